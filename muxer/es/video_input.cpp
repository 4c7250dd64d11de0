#include "es/video_input.h"

#include "es/codec_table.h"
#include "es/ffmpeg_handles.h"
#include "es/frame_timing.h"
#include "es/input_file.h"

#include <cstdint>
#include <cstring>
#include <vector>

extern "C" {
#include <libavutil/pixdesc.h>
}

namespace es {
namespace {

// The presentation times of the first seconds of stream `index`, 90 kHz.
std::vector<std::int64_t> firstTimes(AVFormatContext* ctx, int index) {
    std::vector<std::int64_t> times;
    const AVStream* st = ctx->streams[index];
    OwnedPacket packet = allocatePacket();
    std::int64_t first = AV_NOPTS_VALUE;
    std::int64_t bytes = 0;
    while (times.size() < std::size_t(kRateFrames) && bytes < (64ll << 20)) {
        if (av_read_frame(ctx, packet.get()) < 0)
            break;
        bytes += packet->size;
        const std::int64_t pts = packet->pts;
        const bool mine = packet->stream_index == index;
        av_packet_unref(packet.get());
        if (!mine || pts == AV_NOPTS_VALUE)
            continue;
        const std::int64_t t = av_rescale_q(pts, st->time_base, AVRational{1, 90000});
        if (first == AV_NOPTS_VALUE)
            first = t;
        if (t - first > kRateSpan90k)
            break;
        times.push_back(t);
    }
    return times;
}

AVRational declaredRate(const AVStream* st) {
    AVRational rate = st->avg_frame_rate;
    if (rate.num <= 0 || rate.den <= 0 || av_q2d(rate) > 250)
        rate = st->r_frame_rate;
    if (rate.num <= 0 || rate.den <= 0 || av_q2d(rate) > 250)
        return AVRational{0, 1};
    return rate;
}

// A colour field as FFmpeg stored it, or `unknown` where it holds no value
// FFmpeg has a name for: a demuxer passes on whatever number a file
// states, and a number outside the enumeration is not a value of its type
// (the converter would hand FFmpeg a name that does not exist).
template <typename Enum>
Enum namedColour(const Enum& field, Enum count, const char* (*name)(Enum), Enum unknown) {
    static_assert(sizeof(Enum) == sizeof(int), "FFmpeg's enumerations are ints");
    int value;
    std::memcpy(&value, &field, sizeof value);
    if (value < 0 || value >= int(count) || !name(Enum(value)))
        return unknown;
    return Enum(value);
}

// The colours FFmpeg reads of the stream.
void readColours(const AVCodecParameters* par, VideoInput& in) {
    if (par->format == AV_PIX_FMT_YUVJ420P || par->format == AV_PIX_FMT_YUVJ422P ||
        par->format == AV_PIX_FMT_YUVJ444P)
        in.range = AVCOL_RANGE_JPEG;
    in.primaries = namedColour(par->color_primaries, AVCOL_PRI_NB, av_color_primaries_name,
                               AVCOL_PRI_UNSPECIFIED);
    in.transfer =
        namedColour(par->color_trc, AVCOL_TRC_NB, av_color_transfer_name, AVCOL_TRC_UNSPECIFIED);
    in.matrix =
        namedColour(par->color_space, AVCOL_SPC_NB, av_color_space_name, AVCOL_SPC_UNSPECIFIED);
    const AVColorRange range =
        namedColour(par->color_range, AVCOL_RANGE_NB, av_color_range_name, AVCOL_RANGE_UNSPECIFIED);
    if (range != AVCOL_RANGE_UNSPECIFIED)
        in.range = range;
}

AVRational rational(Fraction f) {
    if (!f.known())
        return AVRational{0, 1};
    AVRational r;
    av_reduce(&r.num, &r.den, f.num, f.den, INT32_MAX);
    return r;
}

} // namespace

VideoInput videoInputFrom(const VideoDescription& v, const AVCodecParameters* par) {
    VideoInput in;
    in.codec = codecName(v.codec);
    in.width = v.width;
    in.height = v.height;
    in.sampleAspect = v.sampleAspect.known() ? rational(v.sampleAspect) : AVRational{0, 1};
    // Pulldown is decoded into its film frames; segmented frames are whole frames.
    in.interlaced = v.scan == Scan::Interlaced;
    in.topFieldFirst = v.fieldOrder != FieldOrder::BottomFirst;
    in.frameRate =
        rational(v.scan == Scan::Pulldown && v.filmRate.known() ? v.filmRate : v.frameRate);
    in.variableRate = !v.constantRate;
    in.bitDepth = v.bitDepth;
    in.chroma = v.chromaFormat;
    if (par)
        readColours(par, in);
    return in;
}

VideoInput readVideoInput(AVFormatContext* ctx, int index) {
    const AVStream* st = ctx->streams[index];
    const AVCodecParameters* par = st->codecpar;
    VideoInput in;
    in.codec = codecEntryFor(par).streamType;
    in.width = par->width;
    in.height = par->height;
    in.sampleAspect =
        st->sample_aspect_ratio.num > 0 ? st->sample_aspect_ratio : par->sample_aspect_ratio;
    if (const AVPixFmtDescriptor* d = av_pix_fmt_desc_get(AVPixelFormat(par->format))) {
        in.bitDepth = d->comp[0].depth;
        in.chroma = d->nb_components < 3                             ? 0
                    : d->log2_chroma_w == 1 && d->log2_chroma_h == 1 ? 1
                    : d->log2_chroma_w == 1                          ? 2
                                                                     : 3;
    }
    in.interlaced = par->field_order == AV_FIELD_TT || par->field_order == AV_FIELD_BB ||
                    par->field_order == AV_FIELD_TB || par->field_order == AV_FIELD_BT;
    in.topFieldFirst = par->field_order != AV_FIELD_BB && par->field_order != AV_FIELD_BT;
    readColours(par, in);

    // Times in units coarser than the 90 kHz clock round each frame's time.
    const std::int64_t resolution =
        std::max<std::int64_t>(1, av_rescale_q(1, st->time_base, AVRational{1, 90000}));
    FrameTiming timing = measureFrameTiming(firstTimes(ctx, index), resolution, declaredRate(st));
    in.frameRate = timing.rate;
    in.variableRate = timing.variable;
    // An interlaced stream's packets may each hold one field.
    if (in.interlaced && timing.rate.num > 0 && av_q2d(timing.rate) > 45 &&
        av_q2d(declaredRate(st)) > 0 && av_q2d(declaredRate(st)) < 35)
        in.frameRate = av_mul_q(timing.rate, AVRational{1, 2});
    return in;
}

VideoInput readVideoInput(const std::string& path, int index) {
    InputFile reading(path, InputFile::Purpose::Probe);
    return readVideoInput(reading.context(), index);
}

} // namespace es
