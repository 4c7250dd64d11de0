#include "subtitles/converted_subtitles.h"

#include <cstdio>
#include <cstring>
#include <stdexcept>

#include "es/ffmpeg_handles.h"
#include "es/local_input.h"
#include "job/job_error.h"
#include "subtitles/ass_track_renderer.h"
#include "subtitles/bitmap_subtitles.h"
#include "subtitles/pgs_cue_sequence.h"
#include "subtitles/subtitle_packets.h"
#include "subtitles/subtitle_style.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

namespace subtitles {
namespace {

bool isStyledText(const AVCodecParameters* par) {
    switch (par->codec_id) {
    case AV_CODEC_ID_SUBRIP:
    case AV_CODEC_ID_TEXT:
    case AV_CODEC_ID_WEBVTT:
    case AV_CODEC_ID_MOV_TEXT:
        return true;
    default:
        return false;
    }
}

bool isOwnStyledText(const AVCodecParameters* par) {
    return par->codec_id == AV_CODEC_ID_ASS || par->codec_id == AV_CODEC_ID_SSA;
}

bool isBitmap(const AVCodecParameters* par) {
    return par->codec_id == AV_CODEC_ID_DVD_SUBTITLE || par->codec_id == AV_CODEC_ID_DVB_SUBTITLE;
}

WarningSink orStandardOutput(WarningSink warn) {
    if (!warn)
        warn = [](const std::string& w) {
            std::printf("Warning: %s\n", w.c_str());
            std::fflush(stdout);
        };
    return warn;
}

es::StreamDescription graphicsDescription(const job::TrackLine& spec, const std::string& name) {
    es::StreamDescription d;
    d.kind = es::StreamKind::Graphics;
    d.attributes.codingType = bd::kPgs;
    d.attributes.language = spec.language("und");
    d.pesStreamId = 0xBD;
    d.maxBitrate = 2000000;
    d.bufferBytes = 1 << 20;
    d.name = name;
    return d;
}

// Where the track's times count from: the file's video start, the
// timeshift before the title's start for a file of subtitles alone.
std::int64_t originOf(const SubtitlePackets& track, const job::TrackLine& spec) {
    if (track.subtitlesOnly())
        return -spec.timeshiftMs.value_or(0) * 90;
    return track.videoStart90k();
}

// Units timed from the video's first picture, as the multiplexer takes
// them: for a file of subtitles alone they are, and they hold the
// timeshift, as an SRT file's do; others go back to the file's own clock,
// which the multiplexer places like any track of that file.
std::unique_ptr<es::UnitSource> source(const job::TrackLine& spec, const SubtitlePackets& track,
                                       std::vector<es::AccessUnit> units) {
    es::StreamDescription d = graphicsDescription(spec, "subtitles " + track.name());
    d.timedFromVideoStart = track.subtitlesOnly();
    if (!d.timedFromVideoStart)
        for (es::AccessUnit& unit : units) {
            unit.pts90k += track.videoStart90k();
            unit.dts90k += track.videoStart90k();
        }
    return es::makePreparedSource(std::move(d), std::move(units));
}

// A text track's segments made as the multiplexer asks for them (the cues
// rendered a few ahead by the shared pool, none kept once muxed), moved onto the
// video's clock like a prepared track's.
class StreamedCues : public es::UnitSource {
public:
    StreamedCues(es::StreamDescription d, std::int64_t shift90k, std::string name,
                 std::unique_ptr<PgsCueSequence> sequence)
        : d_(std::move(d)), shift90k_(shift90k), name_(std::move(name)),
          sequence_(std::move(sequence)) {}

    const es::StreamDescription& description() const override { return d_; }

    bool next(es::AccessUnit& unit) override {
        try {
            if (!sequence_->next(unit))
                return false;
        } catch (const job::JobError&) {
            throw;
        } catch (const std::exception& e) {
            // The renderer's own failures (no font at all, libass refusing).
            throw job::JobError(name_ + ": " + e.what());
        }
        unit.pts90k += shift90k_;
        unit.dts90k += shift90k_;
        return true;
    }

private:
    es::StreamDescription d_;
    std::int64_t shift90k_;
    std::string name_;
    std::unique_ptr<PgsCueSequence> sequence_;
};

// The text of the cue a packet holds: SubRip as it is; WebVTT and MP4
// text through FFmpeg's decoder, which gives the renderer's event text.
class CueText {
public:
    explicit CueText(const AVCodecParameters* par, const std::string& name) {
        if (par->codec_id == AV_CODEC_ID_SUBRIP || par->codec_id == AV_CODEC_ID_TEXT)
            return;
        const AVCodec* codec = avcodec_find_decoder(par->codec_id);
        ctx_.reset(codec ? avcodec_alloc_context3(codec) : nullptr);
        if (!ctx_ || avcodec_parameters_to_context(ctx_.get(), par) < 0 ||
            avcodec_open2(ctx_.get(), codec, nullptr) < 0)
            throw job::JobError(name + ": FFmpeg cannot decode " + avcodec_get_name(par->codec_id) +
                                " subtitles");
        packet_ = es::allocatePacket();
    }

    bool eventText() const { return ctx_ != nullptr; }

    std::string of(const SubtitlePacket& p) {
        if (!ctx_) {
            std::string text(p.data.begin(), p.data.end());
            while (!text.empty() &&
                   (text.back() == '\0' || text.back() == '\n' || text.back() == '\r'))
                text.pop_back();
            std::string lines;
            for (char c : text)
                if (c != '\r')
                    lines += c;
            return lines;
        }
        if (av_new_packet(packet_.get(), static_cast<int>(p.data.size())) < 0)
            throw std::bad_alloc();
        std::copy(p.data.begin(), p.data.end(), packet_->data);
        packet_->pts = p.pts90k;
        packet_->duration = p.duration90k;
        AVSubtitle sub{};
        int got = 0;
        const int rc = avcodec_decode_subtitle2(ctx_.get(), &sub, &got, packet_.get());
        av_packet_unref(packet_.get());
        std::string text;
        if (rc >= 0 && got) {
            for (unsigned i = 0; i < sub.num_rects; ++i) {
                const char* ass = sub.rects[i]->ass;
                if (!ass)
                    continue;
                // "ReadOrder, Layer, Style, Name, MarginL, MarginR, MarginV, Effect, Text"
                const char* at = ass;
                for (int field = 0; field < 8 && at; ++field) {
                    at = std::strchr(at, ',');
                    if (at)
                        ++at;
                }
                if (at)
                    text += (text.empty() ? "" : "\\N") + std::string(at);
            }
            avsubtitle_free(&sub);
        }
        return text;
    }

private:
    es::OwnedCodecContext ctx_;
    es::OwnedPacket packet_;
};

} // namespace

bool isSubtitleInsideFile(const job::TrackLine& spec) {
    if (spec.files.size() != 1)
        return false;
    es::LocalInput input;
    try {
        input = es::openLocalInput(spec.files[0], {});
    } catch (const job::JobError&) {
        return false; // not a regular file FFmpeg reads: the SRT reader says what it is
    }
    const AVFormatContext* ctx = input.context.get();
    return ctx->iformat && std::strcmp(ctx->iformat->name, "srt") != 0;
}

std::unique_ptr<es::UnitSource> openTextSubtitleInsideFile(const job::TrackLine& spec,
                                                           WarningSink warn) {
    warn = orStandardOutput(warn);
    SubtitleStyle style;
    try {
        style = parseSubtitleStyle(spec.style, std::nullopt);
    } catch (const job::JobError& e) {
        throw job::JobError(spec.describe() + ": " + e.what());
    }
    SubtitlePackets track(spec.files.at(0), spec.track, isStyledText, spec.describe());
    CueText text(track.parameters(), track.name());
    // Cue times from the video's start, in milliseconds as the SRT path counts them.
    const std::int64_t origin = originOf(track, spec);
    std::vector<SrtCue> cues;
    const auto& packets = track.packets();
    for (std::size_t i = 0; i < packets.size(); ++i) {
        const SubtitlePacket& p = packets[i];
        SrtCue cue;
        cue.line = static_cast<int>(i + 1);
        cue.startMs = (p.pts90k - origin) / 90;
        std::int64_t end = p.duration90k > 0        ? p.pts90k + p.duration90k
                           : i + 1 < packets.size() ? packets[i + 1].pts90k
                                                    : p.pts90k + 5 * 90000;
        cue.endMs = (end - origin) / 90;
        cue.text = text.of(p);
        cue.assMarkup = text.eventText();
        if (!cue.text.empty())
            cues.push_back(std::move(cue));
    }
    es::StreamDescription d = graphicsDescription(spec, "subtitles " + track.name());
    d.timedFromVideoStart = track.subtitlesOnly();
    const std::int64_t shift = d.timedFromVideoStart ? 0 : track.videoStart90k();
    auto sequence = std::make_unique<PgsCueSequence>(std::move(cues), style, track.name() + " cue",
                                                     warn, sharedRenderPool());
    return std::make_unique<StreamedCues>(std::move(d), shift, spec.describe(),
                                          std::move(sequence));
}

std::unique_ptr<es::UnitSource> openConvertedGraphicsTrack(const job::TrackLine& spec,
                                                           const GraphicsPlane& plane,
                                                           WarningSink warn) {
    warn = orStandardOutput(warn);
    if (spec.files.size() != 1)
        throw job::JobError(spec.describe() + ": converted subtitles read one file");
    SubtitlePackets track(
        spec.files[0], spec.track,
        [](const AVCodecParameters* par) { return isOwnStyledText(par) || isBitmap(par); },
        spec.describe());
    GraphicsPlane drawn = plane;
    if (spec.fps)
        drawn.fps = *spec.fps;
    std::vector<es::AccessUnit> units;
    if (isOwnStyledText(track.parameters()))
        renderAssTrack(track, drawn, originOf(track, spec), units, warn);
    else
        renderBitmapTrack(track, drawn, originOf(track, spec), units, warn);
    return source(spec, track, std::move(units));
}

} // namespace subtitles
