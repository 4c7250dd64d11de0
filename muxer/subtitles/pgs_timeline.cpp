#include "subtitles/pgs_timeline.h"

#include <algorithm>
#include <cmath>

#include "subtitles/palette_quantizer.h"
#include "subtitles/subtitle_style.h"

namespace subtitles {
namespace {

std::string ms(std::int64_t ticks) {
    return std::to_string((ticks + 45) / 90) + " ms";
}

} // namespace

PgsTimeline::PgsTimeline(int planeWidth, int planeHeight, double fps,
                         std::vector<es::AccessUnit>& out)
    : writer_(planeWidth, planeHeight, frameRateCode(fps)), out_(out), fps_(fps),
      frame_(std::llround(90000.0 / fps)) {}

std::int64_t PgsTimeline::atFrame(std::int64_t ticks) const {
    double frames = std::round(static_cast<double>(ticks) * fps_ / 90000.0);
    return std::llround(frames * 90000.0 / fps_);
}

void PgsTimeline::show(const RenderedCue& picture, std::int64_t start, std::int64_t end,
                       const std::string& where, const WarningSink& warn) {
    Bytes rle;
    const IndexedPicture indexed =
        quantizePictureToRle(picture.pixels, picture.width, picture.height, rle);
    show(indexed, rle, picture.x, picture.y, start, end, where, warn);
}

void PgsTimeline::show(const IndexedPicture& picture, const Bytes& rle, int x, int y,
                       std::int64_t start, std::int64_t end, const std::string& where,
                       const WarningSink& warn) {
    end = std::max(end, start + frame_);
    const std::int64_t lead = writer_.showLead(picture.width, picture.height);
    // Take the previous picture off, unless this one follows too closely
    // for both display sets to be decoded: then this one replaces it.
    if (pendingClear_ && clearAt_ <= start - lead) {
        writer_.clear(clearAt_, out_);
        lastPresented_ = clearAt_;
        pendingClear_ = false;
    }
    // One that cannot be decoded in time after the one before starts late,
    // by at most its own decoding time (or a frame); one that would be later
    // still is left out, the one before staying up to its own end.
    if (lastPresented_ != INT64_MIN && start - lead < lastPresented_) {
        const std::int64_t late = lastPresented_ + lead;
        noteCrowded(where, warn);
        if (late - start > std::max(frame_, lead)) {
            ++crowded_.leftOut;
            return;
        }
        ++crowded_.late;
        crowded_.mostLate90k = std::max(crowded_.mostLate90k, late - start);
        start = late;
        end = std::max(end, start + frame_);
    } else {
        endCrowdedRun();
    }
    pendingClear_ = false;
    writer_.show(picture, rle, x, y, start, out_);
    lastPresented_ = start;
    ++shown_;
    pendingClear_ = true;
    clearAt_ = std::max(end, start + writer_.clearLead());
}

void PgsTimeline::noteCrowded(const std::string& where, const WarningSink& warn) {
    if (crowded_.late + crowded_.leftOut == 0) {
        crowded_.first = where;
        crowded_.warn = warn;
    }
    crowded_.last = where;
}

void PgsTimeline::endCrowdedRun() {
    CrowdedRun& run = crowded_;
    const int count = run.late + run.leftOut;
    if (count == 1 && run.late == 1) {
        run.warn(run.first +
                 "the cue before leaves too little time to decode this one; it starts " +
                 ms(run.mostLate90k) + " late");
    } else if (count > 0) {
        // "name line 12: " names the run's last one as "name line 40".
        std::string last = run.last;
        while (!last.empty() && (last.back() == ' ' || last.back() == ':'))
            last.pop_back();
        run.warn(run.first + "this cue and the " + std::to_string(count - 1) + " after it up to " +
                 last + " follow the one before too closely to be decoded in time: " +
                 std::to_string(run.late) + " start up to " + ms(run.mostLate90k) + " late, " +
                 std::to_string(run.leftOut) + " are left out");
    }
    run = CrowdedRun{};
}

int PgsTimeline::finish() {
    endCrowdedRun();
    if (pendingClear_)
        writer_.clear(clearAt_, out_);
    pendingClear_ = false;
    if (shown_ == 0)
        writer_.empty(0, out_);
    return shown_;
}

} // namespace subtitles
