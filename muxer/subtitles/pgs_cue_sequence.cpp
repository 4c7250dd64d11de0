#include "subtitles/pgs_cue_sequence.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "job/stop_request.h"
#include "subtitles/font_lookup.h"

namespace subtitles {
namespace {

// Milliseconds to 90 kHz ticks at the nearest start of a frame.
std::int64_t toFrameTicks(std::int64_t ms, double fps) {
    double frames = std::round(static_cast<double>(ms) * fps / 1000.0);
    return std::llround(frames * 90000.0 / fps);
}

std::string at(const std::string& name, const SrtCue& cue) {
    return name + " line " + std::to_string(cue.line) + ": ";
}

} // namespace

PgsCueSequence::PgsCueSequence(std::vector<SrtCue> cues, const SubtitleStyle& style,
                               std::string name, WarningSink warn, std::shared_ptr<RenderPool> pool)
    : cues_(std::move(cues)), style_(style), name_(std::move(name)), warn_(std::move(warn)),
      timeline_(style.videoWidth, style.videoHeight, style.fps, pending_) {
    if (cues_.empty())
        return;
    FontChoice font = findFont(style_.fontName, style_.bold, style_.italic);
    if (font.substituted)
        warn_(name_ + ": the font \"" + style_.fontName +
              "\" is not installed; the subtitles use \"" + font.family + "\"");
    pictures_ = std::make_unique<CuePictures>(cues_, style_, font.family, std::move(pool));
}

bool PgsCueSequence::next(es::AccessUnit& unit) {
    while (pendingAt_ == pending_.size()) {
        if (finished_)
            return false;
        pending_.clear();
        pendingAt_ = 0;
        step();
    }
    unit = std::move(pending_[pendingAt_++]);
    return true;
}

void PgsCueSequence::reportMissing(const SrtCue& cue, const std::vector<std::uint32_t>& glyphs) {
    std::string list;
    int count = 0;
    for (std::uint32_t c : glyphs) {
        if (!reported_.insert(c).second)
            continue;
        char code[16];
        std::snprintf(code, sizeof code, "U+%04X", c);
        list += (list.empty() ? "" : ", ") + std::string(code);
        ++count;
    }
    if (count)
        warn_(at(name_, cue) + "no installed font has " + list + "; install a font that has " +
              (count > 1 ? "them" : "it"));
}

void PgsCueSequence::step() {
    if (cue_ == cues_.size()) {
        shown_ = timeline_.finish();
        pictures_.reset(); // the track leaves the pool here, not with the muxer
        finished_ = true;
        return;
    }
    // A track made while muxing still stops between its cues.
    job::throwIfStopRequested();
    const std::size_t index = cue_++;
    const SrtCue& cue = cues_[index];
    if (!cueIsRendered(cue, style_)) {
        warn_(at(name_, cue) + "the cue ends before the video starts once shifted; it is skipped");
        pictures_->take(index);
        return;
    }
    const CuePicture shot = pictures_->take(index);
    reportMissing(cue, shot.missingGlyphs);
    if (!shot.drawn) {
        warn_(at(name_, cue) + "the cue's text draws nothing; it is skipped");
        return;
    }
    const std::int64_t startMs = cue.startMs + style_.timeshiftMs,
                       endMs = cue.endMs + style_.timeshiftMs;
    timeline_.show(shot.picture, shot.rle, shot.x, shot.y,
                   toFrameTicks(std::max<std::int64_t>(startMs, 0), style_.fps),
                   toFrameTicks(endMs, style_.fps), at(name_, cue), warn_);
}

} // namespace subtitles
