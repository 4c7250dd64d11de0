#include "subtitles/render_pool.h"

#include <algorithm>
#include <cstdlib>

#include "job/threads.h"

namespace subtitles {
namespace {

// Everything a CueRenderer is made from: tracks that agree on it can share
// one. (The cue times, fps and timeshift are the track's own business.)
// Its engine's key is a part of it.
std::string lookOf(const SubtitleStyle& s, const std::string& fontFamily) {
    return fontFamily + '\n' + s.fontName + '\n' + std::to_string(s.fontSize) + ' ' +
           std::to_string(s.argb) + ' ' + std::to_string(s.bold) + std::to_string(s.italic) +
           std::to_string(s.underline) + std::to_string(s.strikeout) + ' ' +
           std::to_string(s.bottomOffset) + ' ' + std::to_string(s.border) + ' ' +
           std::to_string(static_cast<int>(s.align)) + ' ' + std::to_string(s.videoWidth) + 'x' +
           std::to_string(s.videoHeight);
}

} // namespace

int defaultRenderWorkers() {
    if (!job::threadsEnabled())
        return 0;
    // For measuring other sizes.
    if (const char* n = std::getenv("VEXMAR_RENDER_WORKERS"))
        return std::max(1, std::atoi(n));
    // Each worker costs about 11 MiB (its engine's font setup and caches,
    // its malloc arena); three keep two busy text tracks about level with
    // the rest of the mux on the bench jobs, and a mux under 100 MiB.
    const unsigned cores = std::thread::hardware_concurrency();
    return static_cast<int>(std::clamp(cores, 1u, 3u));
}

std::shared_ptr<RenderPool> sharedRenderPool() {
    static std::mutex mutex;
    static std::weak_ptr<RenderPool> shared;
    const int workers = defaultRenderWorkers();
    if (workers <= 0)
        return nullptr;
    std::lock_guard<std::mutex> lock(mutex);
    std::shared_ptr<RenderPool> pool = shared.lock();
    if (!pool) {
        pool = std::make_shared<RenderPool>(workers);
        shared = pool;
    }
    return pool;
}

RenderPool::RenderPool(int workers) {
    workers = std::max(workers, 1);
    // Enough ahead that no worker waits while a taker is busy; each waiting
    // picture is its cue's ink, run-length coded.
    window_ = static_cast<std::size_t>(workers) * 2 + 2;
    for (int i = 0; i < workers; ++i)
        threads_.emplace_back(&RenderPool::work, this);
}

RenderPool::~RenderPool() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    wantWork_.notify_all();
    for (std::thread& t : threads_)
        t.join();
}

int RenderPool::addTrack(std::size_t count, const SubtitleStyle& style,
                         const std::string& fontFamily, RenderCue render) {
    auto track = std::make_unique<Track>();
    track->count = count;
    track->style = style;
    track->fontFamily = fontFamily;
    track->look = lookOf(style, fontFamily);
    track->engine = RenderEngine::keyOf(style, fontFamily);
    track->render = std::move(render);
    bool first;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        first = enginesOf_[track->engine] == 0;
    }
    // The first engine of a key starts here, with the track's look on it,
    // so a libass that cannot start fails the track's opening; a worker
    // takes the engine over.
    std::unique_ptr<RenderEngine> made;
    if (first) {
        made = std::make_unique<RenderEngine>(style.videoWidth, style.videoHeight, fontFamily);
        const CueRenderer look(*made, style, fontFamily); // the style is one libass takes
    }
    std::lock_guard<std::mutex> lock(mutex_);
    if (made && enginesOf_[track->engine] < workers()) {
        ++enginesOf_[track->engine];
        spare_[track->engine].push_back(std::move(made));
    }
    const int id = nextTrack_++;
    tracks_.emplace(id, std::move(track));
    wantWork_.notify_all();
    return id;
}

RenderPool::Track* RenderPool::pickTrack() {
    // A track whose taker waits comes first, then the one least ahead.
    Track* best = nullptr;
    for (auto& [id, t] : tracks_) {
        if (t->leaving || t->nextToRender >= t->count || t->nextToRender >= t->nextToTake + window_)
            continue;
        if (!best || (t->waiting && !best->waiting) ||
            (t->waiting == best->waiting &&
             t->nextToRender - t->nextToTake < best->nextToRender - best->nextToTake))
            best = t.get();
    }
    return best;
}

void RenderPool::work() {
    // The looks' tracks go before the engines they are drawn with.
    std::map<std::string, std::unique_ptr<RenderEngine>> engines;  // by engine key
    std::map<std::string, std::unique_ptr<CueRenderer>> renderers; // by look
    std::unique_lock<std::mutex> lock(mutex_);
    while (true) {
        Track* track = nullptr;
        wantWork_.wait(lock, [&] { return stopping_ || (track = pickTrack()) != nullptr; });
        if (stopping_)
            return;
        const std::size_t index = track->nextToRender++;
        ++track->inHand;
        std::unique_ptr<CueRenderer>& renderer = renderers[track->look];
        std::unique_ptr<RenderEngine>& engine = engines[track->engine];
        bool make = false;
        if (!engine) {
            auto spare = spare_.find(track->engine);
            if (spare != spare_.end() && !spare->second.empty()) {
                engine = std::move(spare->second.back());
                spare->second.pop_back();
            } else {
                ++enginesOf_[track->engine];
                make = true;
            }
        }
        lock.unlock();
        Done done;
        try {
            if (make)
                engine = std::make_unique<RenderEngine>(
                    track->style.videoWidth, track->style.videoHeight, track->fontFamily);
            if (!renderer)
                renderer = std::make_unique<CueRenderer>(*engine, track->style, track->fontFamily);
            done.picture = track->render(*renderer, index);
        } catch (...) {
            done.error = std::current_exception();
        }
        lock.lock();
        if (make && !engine) // it could not start; another cue may try again
            --enginesOf_[track->engine];
        track->done.emplace(index, std::move(done));
        --track->inHand;
        haveResult_.notify_all();
    }
}

CuePicture RenderPool::take(int id, std::size_t index) {
    std::unique_lock<std::mutex> lock(mutex_);
    Track& track = *tracks_.at(id);
    track.waiting = true;
    haveResult_.wait(lock, [&] { return track.done.count(index) != 0; });
    track.waiting = false;
    auto found = track.done.find(index);
    Done done = std::move(found->second);
    track.done.erase(found);
    track.nextToTake = index + 1;
    lock.unlock();
    wantWork_.notify_all();
    if (done.error)
        std::rethrow_exception(done.error);
    return std::move(done.picture);
}

void RenderPool::removeTrack(int id) {
    std::unique_lock<std::mutex> lock(mutex_);
    auto found = tracks_.find(id);
    if (found == tracks_.end())
        return;
    Track& track = *found->second;
    track.leaving = true;
    haveResult_.wait(lock, [&] { return track.inHand == 0; });
    tracks_.erase(found);
}

} // namespace subtitles
