// The pictures of a track's cues, rendered, reduced to a palette and
// run-length coded ahead of the one who takes them in order: by the workers
// of a pool shared with the mux's other text tracks (render_pool.h), or on
// the taker's own thread.
//
// What comes out does not depend on the pool: every cue is rendered by the
// same code from the same text, and the characters no font has are reported
// with every cue that meets them, so the first cue in order that has one
// names it (pgs_cue_sequence.h names each once).
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "subtitles/render_pool.h"
#include "subtitles/srt_reader.h"
#include "subtitles/subtitle_style.h"

namespace subtitles {

// Whether a cue is rendered at all: one that ends before the video starts,
// once shifted, is not.
bool cueIsRendered(const SrtCue& cue, const SubtitleStyle& style);

// One cue's picture drawn with `renderer`, made for `style`.
CuePicture renderCuePicture(CueRenderer& renderer, const SrtCue& cue, const SubtitleStyle& style);

class CuePictures {
public:
    // `cues` must outlive this; a null `pool` renders on the taker's
    // thread. Throws job::JobError when libass cannot start.
    CuePictures(const std::vector<SrtCue>& cues, const SubtitleStyle& style,
                const std::string& fontFamily, std::shared_ptr<RenderPool> pool);
    // Waits for the track's cues in the pool's hands.
    ~CuePictures();
    CuePictures(const CuePictures&) = delete;
    CuePictures& operator=(const CuePictures&) = delete;

    // Cue `index`'s picture; indices are taken in increasing order. Throws
    // what rendering that cue (or starting its renderer) threw.
    CuePicture take(std::size_t index);

private:
    const std::vector<SrtCue>& cues_;
    SubtitleStyle style_;
    std::unique_ptr<CueRenderer> inline_; // without a pool
    std::shared_ptr<RenderPool> pool_;
    int track_ = -1; // in the pool
};

} // namespace subtitles
