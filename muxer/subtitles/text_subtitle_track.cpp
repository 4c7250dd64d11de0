#include "subtitles/text_subtitle_track.h"

#include <cstdio>
#include <stdexcept>

#include "contract/muxer_messages.h"
#include "job/job_error.h"
#include "subtitles/pgs_cue_sequence.h"

namespace subtitles {
namespace {

// The track's segments as the multiplexer pulls them: each cue is rendered
// (ahead, by the pool the mux's text tracks share) shortly before it is muxed.
class TextSubtitleSource : public es::UnitSource {
public:
    // `prefix` opens every error's message: the track line and the file.
    TextSubtitleSource(es::StreamDescription d, std::string prefix,
                       std::unique_ptr<PgsCueSequence> sequence)
        : d_(std::move(d)), prefix_(std::move(prefix)), sequence_(std::move(sequence)) {}

    const es::StreamDescription& description() const override { return d_; }

    bool next(es::AccessUnit& unit) override {
        try {
            return sequence_->next(unit);
        } catch (const std::exception& e) {
            // The renderer's own failures (no font at all, libass refusing).
            throw job::JobError(prefix_ + e.what());
        }
    }

private:
    es::StreamDescription d_;
    std::string prefix_;
    std::unique_ptr<PgsCueSequence> sequence_;
};

} // namespace

std::unique_ptr<es::UnitSource> openTextSubtitleTrack(const job::TrackLine& spec,
                                                      WarningSink warn) {
    if (!warn)
        warn = [](const std::string& w) { std::printf("%s\n", contract::warningLine(w).c_str()); };
    if (spec.files.size() != 1)
        throw job::JobError(spec.describe() + ": a text subtitle track reads one SRT file");
    es::StreamDescription d;
    d.kind = es::StreamKind::Graphics;
    d.attributes.codingType = bd::kPgs;
    d.attributes.language = spec.language("und");
    d.pesStreamId = 0xBD;
    d.maxBitrate = 2000000;
    d.bufferBytes = 1 << 20;
    d.timedFromVideoStart = true;
    d.name = "text subtitles \"" + spec.files[0] + "\"";

    const std::string& path = spec.files[0];
    // Failures name the track line and the file, as the rendering's do.
    const std::string prefix = spec.describe() + ": " + path + ": ";
    SubtitleStyle style;
    std::vector<SrtCue> cues;
    try {
        style = parseSubtitleStyle(spec.style, spec.timeshiftMs);
        cues = readSrtFile(path, warn);
    } catch (const job::JobError& e) {
        throw job::JobError(spec.describe() + ": " + e.what());
    }
    std::unique_ptr<PgsCueSequence> sequence;
    try {
        sequence = std::make_unique<PgsCueSequence>(std::move(cues), style, path, warn,
                                                    sharedRenderPool());
    } catch (const std::exception& e) {
        throw job::JobError(prefix + e.what());
    }
    return std::make_unique<TextSubtitleSource>(std::move(d), prefix, std::move(sequence));
}

} // namespace subtitles
