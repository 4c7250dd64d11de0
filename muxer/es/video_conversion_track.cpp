#include "es/video_conversion_track.h"

#include "contract/conversion.h"
#include "contract/track_listing.h"
#include "contract/video_encoding.h"
#include "es/aspect_ratio.h"
#include "es/avfilter_library.h"
#include "es/codec_table.h"
#include "es/input_file.h"
#include "es/video_input.h"
#include "es/video_overrides.h"
#include "es/video_verdict.h"
#include "job/conversion_policy.h"

#include <cstdlib>
#include <cstring>

extern "C" {
#include <libavcodec/avcodec.h>
}

namespace es {
namespace {

// What keeps a planned conversion from being made; empty when nothing.
std::string refusalOf(const AVCodecParameters* par, const VideoInput& in,
                      const VideoConversion& c) {
    if (!avcodec_find_decoder(par->codec_id))
        return std::string("FFmpeg has no decoder for ") + avcodec_get_name(par->codec_id) +
               ", so it cannot be converted";
    if (!avcodec_find_encoder_by_name("libx264"))
        return "FFmpeg has no libx264 encoder to convert it with";
    if (in.width <= 0 || in.height <= 0)
        return "the stream gives no picture size, so it cannot be converted";
    // The plan is held to the same table as any track the disc carries.
    const VideoVerdict verdict = judgeVideo(convertedDescription(c));
    if (!c.format || !verdict.carried())
        return "it would be converted to " + describeConversionTarget(c) +
               ", which a disc does not carry either: " + verdict.refusalText();
    if (c.colour == ColourChange::ToneMap || c.colour == ColourChange::Gamut) {
        const std::string colours =
            "its " + std::string(c.colour == ColourChange::ToneMap ? "HDR" : "BT.2020") +
            " colours cannot be brought into BT.709: ";
        std::string error;
        const AvFilterCalls* filters = avfilterCalls(error);
        if (!filters)
            return colours + error;
        if (!filters->getByName("zscale") || !filters->getByName("tonemap"))
            return colours + "FFmpeg's zscale and tonemap filters are missing";
    }
    return {};
}

std::string decimalText(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.3f", value);
    std::string s = text;
    while (s.back() == '0')
        s.pop_back();
    if (s.back() == '.')
        s.pop_back();
    return s;
}

} // namespace

bool convertsEveryVideo() {
    const char* value = std::getenv(contract::kConvertVariable);
    return value && std::strcmp(value, contract::kConvertAlways) == 0;
}

bool convertsVideoCodec(const AVCodecParameters* par) {
    if (par->codec_type != AVMEDIA_TYPE_VIDEO)
        return false;
    return convertsEveryVideo() || codecEntryFor(par).carriage == Carriage::NotOnDisc;
}

bool convertsVideo(const AVCodecParameters* par, const VideoDescription* described, bool allowed) {
    if (!allowed || par->codec_type != AVMEDIA_TYPE_VIDEO)
        return false;
    return convertsVideoCodec(par) || (described && !judgeVideo(*described).carried());
}

TrackConversion planTrackConversion(const std::string& path, int index, const job::TrackLine* line,
                                    const VideoDescription* described) {
    TrackConversion track;
    InputFile reading(path, InputFile::Purpose::Probe);
    const AVCodecParameters* par = reading.context()->streams[index]->codecpar;
    if (described) {
        // fps= and ar= are in the description already.
        track.input = videoInputFrom(*described, par);
        track.conversion = planVideoConversion(track.input);
        track.refusal = refusalOf(par, track.input, track.conversion);
        // A clock that runs back is no rate to convert from (the converter
        // refuses it where it comes later).
        if (track.refusal.empty() && described->rateMeasured && described->shortestFrameMs < 0)
            track.refusal = "its time stamps jump back (frames " +
                            decimalText(described->shortestFrameMs) +
                            " ms apart: pieces joined as bytes?), so it cannot be converted; "
                            "remux it first, e.g. ffmpeg -i IN -map 0 -c copy OUT.mkv";
        return track;
    }
    track.input = readVideoInput(reading.context(), index);
    if (line && line->fps) {
        track.input.frameRate = rateFromFps(*line->fps);
        track.input.variableRate = false;
    }
    if (line) {
        if (std::optional<DisplayAspect> aspect = requestedAspect(line, line->describe())) {
            DisplayAspect sar = sampleAspectFor(*aspect, track.input.width, track.input.height);
            track.input.sampleAspect = AVRational{sar.num, sar.den};
        }
    }
    track.conversion = planVideoConversion(track.input);
    track.refusal = refusalOf(par, track.input, track.conversion);
    return track;
}

std::string TrackConversion::text() const {
    std::string text =
        job::conversionText(describeVideoInput(input), describeConversionTarget(conversion));
    const std::string notes = conversionNotes(input, conversion);
    if (!notes.empty())
        text += " (" + notes + ")";
    return text;
}

std::string convertedVideoInfo(const TrackConversion& track) {
    const VideoConversion& c = track.conversion;
    return track.text() + "  Profile: High@4.1  " + contract::kResolutionKey +
           std::to_string(c.width) + ":" + std::to_string(c.height) + (c.interlaced ? "i" : "p") +
           "  " + contract::kFrameRateKey + decimalText(av_q2d(c.rate));
}

} // namespace es
