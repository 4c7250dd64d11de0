#include "es/h264_encoder.h"

#include <cstdio>
#include <stdexcept>

extern "C" {
#include <libavutil/opt.h>
#include <libavutil/pixdesc.h>
}

namespace es {
namespace {

std::string errorText(int code) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {0};
    av_strerror(code, text, sizeof text);
    return text;
}

// The reference frames of x264's presets, fastest first.
int presetReferences(const std::string& preset) {
    struct Refs {
        const char* preset;
        int refs;
    };
    static const Refs table[] = {{"ultrafast", 1}, {"superfast", 1}, {"veryfast", 1}, {"faster", 2},
                                 {"fast", 2},      {"medium", 3},    {"slow", 5},     {"slower", 8},
                                 {"veryslow", 16}, {"placebo", 16}};
    for (const Refs& r : table)
        if (preset == r.preset)
            return r.refs;
    return 3;
}

// The frames x264's presets look ahead, where more than `kMostLookahead`.
int presetLookahead(const std::string& preset) {
    struct Lookahead {
        const char* preset;
        int frames;
    };
    static const Lookahead table[] = {{"fast", 30},   {"medium", 40},   {"slow", 50},
                                      {"slower", 60}, {"veryslow", 60}, {"placebo", 60}};
    for (const Lookahead& l : table)
        if (preset == l.preset)
            return l.frames;
    return 0;
}

// Frames x264 holds for its lookahead cost about 2.5 MiB each at 1080
// lines: 20 keeps a conversion under 500 MiB with the threads below
// (x264's own, 30 at a one-second GOP, takes it past, in ffmpeg's command
// too) and the stream's size within a percent at the same quality.
constexpr int kMostLookahead = 20;

// x264's threads, the same on every machine, so that its memory has a bound
// and its stream does not depend on the cores: the plan's frame threads
// (8 at 1080p; x264's own choice, 1.5 per core, takes 800 MiB on 15 cores)
// encode 1080p medium as fast as its 22 on 15 cores once the lookahead has
// 3 threads of its own: x264 would give it one per 6 frame threads, which
// then paces the whole encoding.
constexpr int kLookaheadThreads = 3;

// The frames the encoder counts: film frames under pulldown, else the disc's.
AVRational codedRate(const VideoConversion& c) {
    return c.fields == FieldMode::Pulldown ? c.frameRate : c.rate;
}

std::string number(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%g", value);
    return text;
}

} // namespace

H264EncoderOptions h264EncoderOptions(const VideoConversion& c,
                                      const job::VideoEncoding& encoding) {
    H264EncoderOptions o;
    o.preset = encoding.speed;
    o.crf = number(encoding.quality);
    o.profile = "high";
    o.level = "4.1";
    o.gop = c.gopFrames;
    o.maxRate = 40000000;
    o.bufferSize = 30000000;
    o.threads = c.frameThreads;
    // One IDR picture per GOP, each starting a closed GOP; the lowest
    // min-keyint lets a scene cut start one anywhere.
    // 8x8dct: High profile at every speed (ultrafast leaves it out otherwise).
    // vbv-init: the buffer starts 0.6 full (18 Mbit), which arrives at the
    // disc's 40 Mbit/s within the half second the multiplexer may send video
    // ahead of its decoding; x264's 0.9 would ask for more than that at the
    // start of a demanding scene.
    o.x264Params = "keyint=" + std::to_string(c.gopFrames) +
                   ":min-keyint=1:slices=" + std::to_string(c.slices) + ":8x8dct=1:vbv-init=0.6" +
                   ":lookahead-threads=" + std::to_string(kLookaheadThreads);
    if (presetLookahead(encoding.speed) > kMostLookahead)
        o.x264Params += ":rc-lookahead=" + std::to_string(kMostLookahead);
    if (presetReferences(encoding.speed) > c.maxReferences)
        o.x264Params += ":ref=" + std::to_string(c.maxReferences);
    switch (c.fields) {
    case FieldMode::KeptFields:
    case FieldMode::WovenFrames:
        o.interlaced = true;
        o.x264Params += c.topFieldFirst ? ":tff=1" : ":bff=1";
        break;
    case FieldMode::FieldsOfFrames:
        o.x264Params += ":fake-interlaced=1:pic-struct=1";
        break;
    case FieldMode::Pulldown:
        o.x264Params += ":pulldown=32:fake-interlaced=1:pic-struct=1";
        break;
    case FieldMode::Progressive:
        break;
    }
    return o;
}

SignalledColours signalledColours(const VideoConversion& c) {
    if (!c.bt601)
        return {AVCOL_PRI_BT709, AVCOL_TRC_BT709, AVCOL_SPC_BT709};
    if (c.height == 576)
        return {AVCOL_PRI_BT470BG, AVCOL_TRC_GAMMA28, AVCOL_SPC_BT470BG};
    return {AVCOL_PRI_SMPTE170M, AVCOL_TRC_SMPTE170M, AVCOL_SPC_SMPTE170M};
}

std::string ffmpegEncoderArguments(const VideoConversion& c, const job::VideoEncoding& encoding) {
    const H264EncoderOptions o = h264EncoderOptions(c, encoding);
    const SignalledColours colours = signalledColours(c);
    return "-c:v libx264 -preset " + o.preset + " -crf " + o.crf + " -profile:v " + o.profile +
           " -level:v " + o.level + " -g " + std::to_string(o.gop) + " -maxrate " +
           std::to_string(o.maxRate) + " -bufsize " + std::to_string(o.bufferSize) +
           " -bluray-compat 1 -aud 1 -nal-hrd vbr -threads " + std::to_string(o.threads) +
           " -x264-params " + o.x264Params + (o.interlaced ? " -flags +ildct+ilme" : "") +
           " -color_primaries " + av_color_primaries_name(colours.primaries) + " -color_trc " +
           av_color_transfer_name(colours.transfer) + " -colorspace " +
           av_color_space_name(colours.matrix);
}

H264Encoder::H264Encoder(const VideoConversion& c, const job::VideoEncoding& encoding,
                         std::string name)
    : name_(std::move(name)) {
    const AVCodec* codec = avcodec_find_encoder_by_name("libx264");
    if (!codec)
        throw std::runtime_error(name_ + ": FFmpeg has no libx264 encoder to convert the video");
    context_.reset(avcodec_alloc_context3(codec));
    if (!context_)
        throw std::bad_alloc();
    AVCodecContext* ctx = context_.get();
    const H264EncoderOptions o = h264EncoderOptions(c, encoding);
    const AVRational rate = codedRate(c);
    ctx->width = c.width;
    ctx->height = c.height;
    ctx->pix_fmt = AV_PIX_FMT_YUV420P;
    ctx->sample_aspect_ratio = c.sampleAspect;
    ctx->framerate = rate;
    ctx->time_base = av_inv_q(rate);
    ctx->gop_size = o.gop;
    ctx->rc_max_rate = o.maxRate;
    ctx->rc_buffer_size = int(o.bufferSize);
    ctx->thread_count = o.threads;
    if (o.interlaced) {
        ctx->flags |= AV_CODEC_FLAG_INTERLACED_DCT | AV_CODEC_FLAG_INTERLACED_ME;
        ctx->field_order = c.topFieldFirst ? AV_FIELD_TT : AV_FIELD_BB;
    } else {
        ctx->field_order = c.interlaced ? AV_FIELD_TT : AV_FIELD_PROGRESSIVE;
    }
    ctx->color_range = AVCOL_RANGE_MPEG;
    const SignalledColours colours = signalledColours(c);
    ctx->color_primaries = colours.primaries;
    ctx->color_trc = colours.transfer;
    ctx->colorspace = colours.matrix;

    AVDictionary* options = nullptr;
    av_dict_set(&options, "preset", o.preset.c_str(), 0);
    av_dict_set(&options, "crf", o.crf.c_str(), 0);
    av_dict_set(&options, "profile", o.profile.c_str(), 0);
    av_dict_set(&options, "level", o.level.c_str(), 0);
    av_dict_set(&options, "bluray-compat", "1", 0);
    av_dict_set(&options, "aud", "1", 0);
    av_dict_set(&options, "nal-hrd", "vbr", 0);
    av_dict_set(&options, "x264-params", o.x264Params.c_str(), 0);
    const int rc = avcodec_open2(ctx, codec, &options);
    av_dict_free(&options);
    if (rc < 0)
        throw std::runtime_error(name_ + ": libx264 refuses the disc's settings: " + errorText(rc));
}

void H264Encoder::encode(AVFrame* frame, const std::function<void(AVPacket*)>& packet) {
    int rc = avcodec_send_frame(context_.get(), frame);
    if (rc < 0 && rc != AVERROR_EOF)
        throw std::runtime_error(name_ + ": libx264 fails to encode: " + errorText(rc));
    OwnedPacket out = allocatePacket();
    while ((rc = avcodec_receive_packet(context_.get(), out.get())) >= 0) {
        packet(out.get());
        av_packet_unref(out.get());
    }
    if (rc != AVERROR(EAGAIN) && rc != AVERROR_EOF)
        throw std::runtime_error(name_ + ": libx264 fails to encode: " + errorText(rc));
}

} // namespace es
