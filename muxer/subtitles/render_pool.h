// Worker threads that render the cues of every text track of a mux, so the
// threads (each with its own malloc arena and libass engines) do not grow
// with the number of tracks or of their looks.
//
// Each track's cues are rendered in increasing order, at most `window` ahead
// of the one who takes them, so memory stays flat with any number of cues,
// and a track whose taker is far behind only stops getting work once its
// window is full: the others go on. A worker keeps one engine (libass
// renderer and fonts, render_engine.h) for each plane size and font family
// it has met, and on it a small libass track for each look (style and
// font); tracks of one look share that. It is sound because a cue's picture
// depends only on its text and its track's look (the style is the libass
// track's, the caches are keyed by what they hold), and libass names a
// character no font has each time it meets it, so the first cue of a track
// that has it reports it whatever was drawn before.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "subtitles/cue_renderer.h"
#include "subtitles/palette_quantizer.h"
#include "subtitles/pgs_segments.h"
#include "subtitles/subtitle_style.h"

namespace subtitles {

struct CuePicture {
    bool drawn = false;     // false: the text draws nothing (or the cue is not rendered at all)
    int x = 0, y = 0;       // top-left on the graphics plane
    IndexedPicture picture; // its size and palette; the indices are in `rle`
    Bytes rle;              // the indices run-length coded, as the object carries them
    std::vector<std::uint32_t> missingGlyphs; // met in this cue by its renderer
};

class RenderPool {
public:
    // Draws cue `index` of a track with a renderer made for its look.
    using RenderCue = std::function<CuePicture(CueRenderer&, std::size_t index)>;

    explicit RenderPool(int workers); // at least one
    // Stops the workers and waits for them; every track must have left.
    ~RenderPool();
    RenderPool(const RenderPool&) = delete;
    RenderPool& operator=(const RenderPool&) = delete;

    int workers() const { return static_cast<int>(threads_.size()); }

    // A track of `count` cues drawn in the look of (`style`, `fontFamily`).
    // Throws job::JobError when libass cannot start (a first engine for a
    // plane size and family is made here, on the calling thread). `render`
    // must stay callable until the track leaves.
    int addTrack(std::size_t count, const SubtitleStyle& style, const std::string& fontFamily,
                 RenderCue render);
    // Cue `index`'s picture; a track's indices are taken in increasing order.
    // Throws what rendering that cue (or starting its renderer) threw.
    CuePicture take(int track, std::size_t index);
    // Waits for the track's cues in hand and forgets the track.
    void removeTrack(int track);

private:
    struct Done {
        CuePicture picture;
        std::exception_ptr error;
    };
    struct Track {
        std::size_t count = 0;
        SubtitleStyle style;
        std::string fontFamily, look, engine; // look and engine: their keys
        RenderCue render;
        std::size_t nextToRender = 0, nextToTake = 0;
        std::map<std::size_t, Done> done;
        int inHand = 0;       // cues being rendered now
        bool waiting = false; // its taker waits for a cue
        bool leaving = false;
    };

    Track* pickTrack(); // the track whose next cue a free worker should render, or null
    void work();

    std::size_t window_; // cues rendered ahead of a track's taker at most
    std::mutex mutex_;
    std::condition_variable wantWork_, haveResult_;
    std::map<int, std::unique_ptr<Track>> tracks_;
    int nextTrack_ = 0;
    // Engines made on a track's thread, waiting for a worker to take them.
    std::map<std::string, std::vector<std::unique_ptr<RenderEngine>>> spare_;
    std::map<std::string, int> enginesOf_; // made so far, per key (spare or in a worker)
    bool stopping_ = false;
    std::vector<std::thread> threads_;
};

// The pool every text track of the mux shares: made when the first track
// asks, gone when the last one that holds it ends. Null (render on the
// taker's thread) when the muxer runs on one thread.
std::shared_ptr<RenderPool> sharedRenderPool();

// The shared pool's size: the machine's cores up to 3, or the environment
// variable VEXMAR_RENDER_WORKERS; 0 when the muxer runs on one thread.
int defaultRenderWorkers();

} // namespace subtitles
