// A text track's PGS segments one at a time, made as they are asked for:
// each cue's picture (cue_pictures.h, rendered ahead by a pool's workers) placed on
// the stream's time line (pgs_timeline.h), shown and taken off. Only the cues' text and the few
// pictures rendered ahead are held, so memory does not grow with the cues.
//
// The order of the decisions is the cues' order, and so is every warning:
// a cue skipped, one that draws nothing, a character no font has, a cue that
// starts late because the one before leaves too little time to decode it.
// The segments are the same whatever the pool.
#pragma once

#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "es/access_unit.h"
#include "subtitles/cue_pictures.h"
#include "subtitles/pgs_timeline.h"
#include "subtitles/srt_reader.h"
#include "subtitles/subtitle_style.h"

namespace subtitles {

class PgsCueSequence {
public:
    // `name` names the file in messages. Looks the font up (a warning when
    // it is substituted) and joins `pool` (null: renders on the caller's
    // thread); throws job::JobError when libass cannot start.
    PgsCueSequence(std::vector<SrtCue> cues, const SubtitleStyle& style, std::string name,
                   WarningSink warn, std::shared_ptr<RenderPool> pool);

    // The next segment in stream order; false after the last.
    bool next(es::AccessUnit& unit);
    // The cues shown; known once next() has returned false.
    int shown() const { return shown_; }

private:
    void step(); // the next cue's segments into pending_, or the stream's end
    void reportMissing(const SrtCue& cue, const std::vector<std::uint32_t>& glyphs);

    std::vector<SrtCue> cues_;
    SubtitleStyle style_;
    std::string name_;
    WarningSink warn_;
    std::vector<es::AccessUnit> pending_; // the segments of the last step, handed out in turn
    std::size_t pendingAt_ = 0;
    PgsTimeline timeline_; // writes into pending_
    std::unique_ptr<CuePictures> pictures_;
    std::size_t cue_ = 0;
    bool finished_ = false;
    int shown_ = 0;
    std::set<std::uint32_t> reported_; // characters without a glyph, named once
};

} // namespace subtitles
