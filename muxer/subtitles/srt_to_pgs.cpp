#include "subtitles/srt_to_pgs.h"

#include <stdexcept>

#include "job/job_error.h"
#include "subtitles/pgs_cue_sequence.h"

namespace subtitles {

int renderCuesToPgs(const std::vector<SrtCue>& cues, const SubtitleStyle& style,
                    const std::string& name, std::vector<es::AccessUnit>& out,
                    const WarningSink& warn, int workers) {
    PgsCueSequence sequence(cues, style, name, warn,
                            workers > 0 ? std::make_shared<RenderPool>(workers) : nullptr);
    es::AccessUnit unit;
    while (sequence.next(unit))
        out.push_back(std::move(unit));
    return sequence.shown();
}

std::vector<es::AccessUnit> renderSrtToPgs(const std::string& srtPath, const SubtitleStyle& style,
                                           const WarningSink& warn, int workers) {
    const std::vector<SrtCue> cues = readSrtFile(srtPath, warn);
    std::vector<es::AccessUnit> out;
    try {
        renderCuesToPgs(cues, style, srtPath, out, warn, workers);
    } catch (const std::exception& e) {
        // The renderer's own failures (no font at all, libass refusing)
        // reach the user naming the file they stopped.
        throw job::JobError(srtPath + ": " + e.what());
    }
    return out;
}

} // namespace subtitles
