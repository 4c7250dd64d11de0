// Text subtitles to presentation graphics: the entry point of the subtitle
// renderer.
//
// The multiplexer takes a text track's segments one at a time as it muxes
// (text_subtitle_track.h, over pgs_cue_sequence.h), so the cues are rendered
// while the title is muxed and never all held. The functions here make the
// whole stream at once, for tests and benchmarks; what they make is what the
// multiplexer gets.
//
// The stream holds one access unit per PGS segment, in stream order, each
// to be carried in a PES packet of its own (stream_id 0xBD) with its PTS and
// DTS. DTS never decreases from one unit to the next; PTS may (a PCS is
// presented after the segments that follow it are decoded). Times are
// 90 kHz on the video's timeline: 0 is the first picture shown, the
// timeshift is already applied, and cue times are moved to the nearest
// frame start at the style's fps. A cue that starts at 0 needs up to about
// 0.1 s of decoding before it, so the first DTS may be negative.
//
// Warnings (damaged cues, a missing font) go to `warn` and never stop the
// rendering; a file that holds no cue gives one empty display set, so the
// stream is still valid. Throws job::JobError naming the file when it cannot
// be read or the renderer cannot start. A pool of `workers` renders cues
// ahead on threads of its own (0: on the calling thread); the stream is the
// same.
#pragma once

#include <string>
#include <vector>

#include "es/access_unit.h"
#include "subtitles/cue_pictures.h"
#include "subtitles/srt_reader.h"
#include "subtitles/subtitle_style.h"

namespace subtitles {

std::vector<es::AccessUnit> renderSrtToPgs(const std::string& srtPath, const SubtitleStyle& style,
                                           const WarningSink& warn,
                                           int workers = defaultRenderWorkers());

// The same for cues already read; `name` names the file in messages.
// Returns the number of cues shown.
int renderCuesToPgs(const std::vector<SrtCue>& cues, const SubtitleStyle& style,
                    const std::string& name, std::vector<es::AccessUnit>& out,
                    const WarningSink& warn, int workers = defaultRenderWorkers());

} // namespace subtitles
