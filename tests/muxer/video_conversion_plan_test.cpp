// The disc format chosen for video the disc cannot carry, as a table of
// sources: size class, frame, where the picture lies, rate and fields,
// colours. Each plan's filter chain then runs through libavfilter on
// frames of its source's size and depth and gives frames of the disc's.
// And the frame rate read from rounded and varying time stamps.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "es/frame_timing.h"
#include "es/h264_encoder.h"
#include "es/video_conversion.h"
#include "es/video_filter_graph.h"
#include "es/video_verdict.h"

extern "C" {
#include <libavutil/imgutils.h>
#include <libavutil/pixdesc.h>
}

using namespace es;

namespace {

constexpr AVRational kFilm{24000, 1001}, kNtsc{30000, 1001}, kNtsc60{60000, 1001};

struct Source {
    int width, height;
    AVRational rate;
    AVRational sar = {0, 1};
    bool interlaced = false, topFirst = true;
    int depth = 8;
    AVColorTransferCharacteristic transfer = AVCOL_TRC_UNSPECIFIED;
    AVColorPrimaries primaries = AVCOL_PRI_UNSPECIFIED;
    AVColorSpace matrix = AVCOL_SPC_UNSPECIFIED;
    bool variable = false;
    int chroma = 1;
};

struct Expected {
    int width, height;
    bool interlaced;
    AVRational rate;
    FieldMode fields;
    AVRational frameRate; // what the frames are made constant at
    int pictureWidth, pictureHeight, pictureX, pictureY;
    AVRational sar = {1, 1};
    bool wide = true;
    ColourChange colour = ColourChange::None;
    bool topFirst = true;
    int gop = 0;
};

struct Case {
    const char* name;
    Source source;
    Expected expected;
};

VideoInput inputOf(const Source& s) {
    VideoInput in;
    in.codec = "HEVC";
    in.width = s.width;
    in.height = s.height;
    in.frameRate = s.rate;
    in.sampleAspect = s.sar;
    in.interlaced = s.interlaced;
    in.topFieldFirst = s.topFirst;
    in.bitDepth = s.depth;
    in.chroma = s.chroma;
    in.transfer = s.transfer;
    in.primaries = s.primaries;
    in.matrix = s.matrix;
    in.variableRate = s.variable;
    if (s.transfer == AVCOL_TRC_SMPTE2084)
        in.primaries = AVCOL_PRI_BT2020;
    return in;
}

using F = FieldMode;
using C = ColourChange;

// clang-format off
const Case kCases[] = {
    {"1080p30 to fields of its frames, one in 1001 left out",
     {1920, 1080, {30, 1}},
     {1920, 1080, true, kNtsc, F::FieldsOfFrames, kNtsc, 1920, 1080, 0, 0, {1, 1}, true, C::None, true, 30}},
    {"1080p60 woven into 1080i",
     {1920, 1080, {60, 1}},
     {1920, 1080, true, kNtsc, F::WovenFrames, kNtsc60, 1920, 1080, 0, 0, {1, 1}, true, C::None, true, 30}},
    {"4K film scaled down",
     {3840, 2160, kFilm},
     {1920, 1080, false, kFilm, F::Progressive, kFilm, 1920, 1080, 0, 0, {1, 1}, true, C::None, true, 24}},
    {"portrait pillarboxed",
     {1080, 1920, {30, 1}},
     {1920, 1080, true, kNtsc, F::FieldsOfFrames, kNtsc, 608, 1080, 656, 0}},
    {"4:3 HD pillarboxed, not scaled",
     {1440, 1080, {30000, 1001}, {1, 1}},
     {1920, 1080, true, kNtsc, F::FieldsOfFrames, kNtsc, 1440, 1080, 240, 0}},
    {"1080p25 as PAL fields",
     {1920, 1080, {25, 1}},
     {1920, 1080, true, {25, 1}, F::FieldsOfFrames, {25, 1}, 1920, 1080, 0, 0, {1, 1}, true, C::None, true, 25}},
    {"720p30 at 59.94, each frame twice",
     {1280, 720, {30, 1}},
     {1280, 720, false, kNtsc60, F::Progressive, kNtsc60, 1280, 720, 0, 0, {1, 1}, true, C::None, true, 60}},
    {"720p25 at 50",
     {1280, 720, {25, 1}},
     {1280, 720, false, {50, 1}, F::Progressive, {50, 1}, 1280, 720, 0, 0}},
    {"720p50 stays",
     {1280, 720, {50, 1}},
     {1280, 720, false, {50, 1}, F::Progressive, {50, 1}, 1280, 720, 0, 0}},
    {"HDV 1440x1080 anamorphic interlaced keeps its pixels and fields",
     {1440, 1080, {25, 1}, {4, 3}, true, false},
     {1440, 1080, true, {25, 1}, F::KeptFields, {25, 1}, 1440, 1080, 0, 0, {4, 3}, true, C::None, false}},
    {"MBAFF 1080i 29.97 10-bit keeps its fields",
     {1920, 1080, kNtsc, {1, 1}, true, true, 10},
     {1920, 1080, true, kNtsc, F::KeptFields, kNtsc, 1920, 1080, 0, 0}},
    {"4K HDR 59.94 tone-mapped into 1080i",
     {3840, 2160, kNtsc60, {1, 1}, false, true, 10, AVCOL_TRC_SMPTE2084},
     {1920, 1080, true, kNtsc, F::WovenFrames, kNtsc60, 1920, 1080, 0, 0, {1, 1}, true, C::ToneMap}},
    {"BT.2020 SDR brought into BT.709",
     {1920, 1080, {25, 1}, {1, 1}, false, true, 10, AVCOL_TRC_BT2020_10, AVCOL_PRI_BT2020, AVCOL_SPC_BT2020_NCL},
     {1920, 1080, true, {25, 1}, F::FieldsOfFrames, {25, 1}, 1920, 1080, 0, 0, {1, 1}, true, C::Gamut}},
    {"BT.601-labelled HD to BT.709",
     {1920, 1080, kFilm, {1, 1}, false, true, 8, AVCOL_TRC_UNSPECIFIED, AVCOL_PRI_UNSPECIFIED, AVCOL_SPC_SMPTE170M},
     {1920, 1080, false, kFilm, F::Progressive, kFilm, 1920, 1080, 0, 0, {1, 1}, true, C::Matrix}},
    {"PAL SD 4:3 fills its frame",
     {720, 576, {25, 1}, {16, 15}},
     {720, 576, true, {25, 1}, F::FieldsOfFrames, {25, 1}, 720, 576, 0, 0, {12, 11}, false}},
    {"640x480 in 480i 4:3, ITU's 704 pixels",
     {640, 480, {30, 1}},
     {720, 480, true, kNtsc, F::FieldsOfFrames, kNtsc, 704, 480, 8, 0, {10, 11}, false}},
    {"854x480 in 480i 16:9",
     {854, 480, {30000, 1001}},
     {720, 480, true, kNtsc, F::FieldsOfFrames, kNtsc, 704, 480, 8, 0, {40, 33}, true}},
    {"640x360 in 480i 16:9, never scaled up",
     {640, 360, {30, 1}},
     {720, 480, true, kNtsc, F::FieldsOfFrames, kNtsc, 528, 360, 96, 60, {40, 33}, true}},
    {"SD film through 3:2 pulldown",
     {720, 480, kFilm, {32, 27}},
     {720, 480, true, kNtsc, F::Pulldown, kFilm, 720, 480, 0, 0, {40, 33}, true, C::None, true, 24}},
    {"SD interlaced bottom first keeps its fields",
     {720, 576, {25, 1}, {64, 45}, true, false},
     {720, 576, true, {25, 1}, F::KeptFields, {25, 1}, 720, 576, 0, 0, {16, 11}, true, C::None, false}},
    {"a variable rate up to 30 made constant at 29.97",
     {1920, 1080, {30, 1}, {1, 1}, false, true, 8, AVCOL_TRC_UNSPECIFIED, AVCOL_PRI_UNSPECIFIED, AVCOL_SPC_UNSPECIFIED, true},
     {1920, 1080, true, kNtsc, F::FieldsOfFrames, kNtsc, 1920, 1080, 0, 0}},
    {"120 fps down to 59.94 in 1080i",
     {1920, 1080, {120, 1}},
     {1920, 1080, true, kNtsc, F::WovenFrames, kNtsc60, 1920, 1080, 0, 0}},
    {"15 fps up to film",
     {1280, 720, {15, 1}},
     {1280, 720, false, kFilm, F::Progressive, kFilm, 1280, 720, 0, 0}},
    {"720 lines interlaced, each field a frame",
     {1280, 720, kNtsc, {1, 1}, true},
     {1280, 720, false, kNtsc60, F::Progressive, kNtsc60, 1280, 720, 0, 0}},
    {"2.40:1 letterboxed, not scaled",
     {1920, 800, {24, 1}},
     {1920, 1080, false, {24, 1}, F::Progressive, {24, 1}, 1920, 800, 0, 140}},
    {"4:2:2 10-bit 1080i",
     {1920, 1080, {25, 1}, {1, 1}, true, true, 10, AVCOL_TRC_BT709, AVCOL_PRI_BT709, AVCOL_SPC_BT709, false, 2},
     {1920, 1080, true, {25, 1}, F::KeptFields, {25, 1}, 1920, 1080, 0, 0}},
};
// clang-format on

bool sameRate(AVRational a, AVRational b) {
    return av_cmp_q(a, b) == 0;
}

TEST(VideoConversionPlan, EverySourceGetsTheDiscFormatItsSizeAndRateCallFor) {
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        const VideoConversion p = planVideoConversion(inputOf(c.source));
        const Expected& e = c.expected;
        EXPECT_EQ(p.width, e.width);
        EXPECT_EQ(p.height, e.height);
        EXPECT_EQ(p.interlaced, e.interlaced);
        EXPECT_TRUE(sameRate(p.rate, e.rate)) << p.rate.num << "/" << p.rate.den;
        EXPECT_EQ(int(p.fields), int(e.fields));
        EXPECT_TRUE(sameRate(p.frameRate, e.frameRate))
            << p.frameRate.num << "/" << p.frameRate.den;
        EXPECT_EQ(p.pictureWidth, e.pictureWidth);
        EXPECT_EQ(p.pictureHeight, e.pictureHeight);
        EXPECT_EQ(p.pictureX, e.pictureX);
        EXPECT_EQ(p.pictureY, e.pictureY);
        EXPECT_TRUE(sameRate(p.sampleAspect, e.sar))
            << p.sampleAspect.num << ":" << p.sampleAspect.den;
        EXPECT_EQ(p.wide, e.wide);
        EXPECT_EQ(int(p.colour), int(e.colour));
        if (p.interlaced) {
            EXPECT_EQ(p.topFieldFirst, e.topFirst);
        }
        if (e.gop) {
            EXPECT_EQ(p.gopFrames, e.gop);
        }
        // The disc format is one a player must play.
        const bool hd1080 = (p.width == 1920 || p.width == 1440) && p.height == 1080;
        const bool hd720 = p.width == 1280 && p.height == 720 && !p.interlaced;
        const bool sd = p.width == 720 && (p.height == 480 || p.height == 576) && p.interlaced;
        EXPECT_TRUE(hd1080 || hd720 || sd);
        // It is a row of the disc's table, and the stream written is one the
        // format table carries as any other track.
        ASSERT_NE(p.format, nullptr);
        EXPECT_EQ(p.format->width, p.width);
        const VideoVerdict verdict = judgeVideo(convertedDescription(p));
        EXPECT_TRUE(verdict.carried()) << verdict.refusalText();
        EXPECT_EQ(verdict.format, p.format);
        EXPECT_EQ(verdict.aspectRatio, p.wide ? 3 : 2);
        EXPECT_LE(p.pictureX + p.pictureWidth, p.width);
        EXPECT_LE(p.pictureY + p.pictureHeight, p.height);
        EXPECT_EQ(p.pictureY % 2, 0);
    }
}

// A source of four times the disc frame's pixels decodes slower than 8 of
// x264's frame threads encode: fewer of them, for less memory, and the
// ffmpeg arguments the benchmark runs say the same count.
TEST(VideoConversionPlan, LargeSourcesGetFewerEncoderThreads) {
    const struct {
        Source source;
        int threads;
    } cases[] = {{{1920, 1080, {30, 1}}, 8},
                 {{2560, 1440, {30, 1}}, 8},
                 {{3840, 2160, {30, 1}}, 6},
                 {{3840, 2160, {30, 1}, {0, 1}, false, true, 10}, 6},
                 {{1280, 720, {30, 1}}, 8}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.source.width) + "x" + std::to_string(c.source.height));
        const VideoConversion p = planVideoConversion(inputOf(c.source));
        EXPECT_EQ(p.frameThreads, c.threads);
        const H264EncoderOptions o = h264EncoderOptions(p, job::VideoEncoding{});
        EXPECT_EQ(o.threads, c.threads);
        EXPECT_NE(ffmpegEncoderArguments(p, job::VideoEncoding{})
                      .find("-threads " + std::to_string(c.threads) + " "),
                  std::string::npos);
    }
}

TEST(VideoConversionPlan, RatesOfEveryFamilyReachADiscRate) {
    struct Row {
        AVRational source, disc;
    };
    const Row rows[] = {{kFilm, kFilm},      {{24, 1}, {24, 1}}, {{25, 1}, {25, 1}},
                        {kNtsc, kNtsc},      {{30, 1}, kNtsc},   {{50, 1}, {50, 1}},
                        {kNtsc60, kNtsc60},  {{60, 1}, kNtsc60}, {{15, 1}, kFilm},
                        {{27, 1}, kNtsc},    {{48, 1}, {50, 1}}, {{100, 1}, kNtsc60},
                        {{122, 5}, {24, 1}}, {{303, 10}, kNtsc}, {{0, 1}, {0, 1}}};
    for (const Row& r : rows) {
        SCOPED_TRACE(std::to_string(r.source.num) + "/" + std::to_string(r.source.den));
        AVRational got = discRateFor(r.source);
        EXPECT_EQ(got.num, r.disc.num);
        EXPECT_EQ(got.den, r.disc.den);
    }
}

TEST(VideoConversionPlan, ListingTextsSayFromWhatToWhat) {
    VideoInput in = inputOf({3840, 2160, kNtsc60, {1, 1}, false, true, 10});
    const VideoConversion p = planVideoConversion(in);
    EXPECT_EQ(describeVideoInput(in), "HEVC 3840x2160 10-bit 59.94p");
    EXPECT_EQ(describeConversionTarget(p), "H.264 1920x1080i29.97");
    EXPECT_EQ(conversionNotes(in, p), "two frames woven into the fields of one");

    VideoInput phone = inputOf({1080, 1920, {30, 1}});
    phone.variableRate = true;
    const VideoConversion q = planVideoConversion(phone);
    EXPECT_EQ(describeVideoInput(phone), "HEVC 1080x1920 30p variable");
    EXPECT_EQ(conversionNotes(phone, q),
              "pillarboxed; frames repeated to a constant rate; progressive frames carried as "
              "fields");
    VideoInput thirty = inputOf({1280, 720, {30, 1}});
    EXPECT_EQ(conversionNotes(thirty, planVideoConversion(thirty)),
              "one frame in 1001 left out; each frame shown twice");
}

// A gray frame of the source's size, depth and chroma.
OwnedFrame sourceFrame(const Source& s, std::int64_t pts) {
    OwnedFrame frame = allocateFrame();
    AVPixelFormat format = AV_PIX_FMT_YUV420P;
    if (s.depth == 10)
        format = s.chroma == 2 ? AV_PIX_FMT_YUV422P10LE : AV_PIX_FMT_YUV420P10LE;
    frame->format = format;
    frame->width = s.width;
    frame->height = s.height;
    frame->pts = pts;
    frame->sample_aspect_ratio = s.sar.num ? s.sar : AVRational{1, 1};
    frame->interlaced_frame = s.interlaced;
    frame->top_field_first = s.topFirst;
    frame->color_trc = s.transfer;
    frame->color_primaries = s.primaries;
    frame->colorspace = s.matrix;
    EXPECT_EQ(av_frame_get_buffer(frame.get(), 0), 0);
    const AVPixFmtDescriptor* d = av_pix_fmt_desc_get(format);
    for (int plane = 0; plane < 3; ++plane) {
        const int rows = plane == 0 ? s.height : AV_CEIL_RSHIFT(s.height, d->log2_chroma_h);
        for (int y = 0; y < rows; ++y) {
            std::uint8_t* line = frame->data[plane] + std::ptrdiff_t(y) * frame->linesize[plane];
            if (s.depth == 8) {
                std::memset(line, plane == 0 ? 100 : 128, std::size_t(frame->linesize[plane]));
            } else {
                auto* words = reinterpret_cast<std::uint16_t*>(line);
                for (int x = 0; x < frame->linesize[plane] / 2; ++x)
                    words[x] = plane == 0 ? 400 : 512;
            }
        }
    }
    return frame;
}

TEST(VideoConversionPlan, EveryChainGivesTheDiscFramesFromItsSourceFrames) {
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        const VideoInput in = inputOf(c.source);
        const VideoConversion p = planVideoConversion(in);
        const std::string chain = conversionFilters(in, p);
        SCOPED_TRACE(chain);
        const AVRational rate = c.source.rate;
        const std::int64_t step = av_rescale(90000, rate.den, rate.num);
        VideoFilterGraph graph(chain, {1, 90000}, step, "test");
        int received = 0;
        OwnedFrame out = allocateFrame();
        auto drain = [&] {
            while (graph.receive(out.get())) {
                ++received;
                EXPECT_EQ(out->width, p.width);
                EXPECT_EQ(out->height, p.height);
                EXPECT_EQ(out->format, AV_PIX_FMT_YUV420P);
                EXPECT_EQ(out->sample_aspect_ratio.num * p.sampleAspect.den,
                          out->sample_aspect_ratio.den * p.sampleAspect.num);
                if (p.interlaced && p.fields != FieldMode::Pulldown) {
                    EXPECT_TRUE(out->interlaced_frame);
                    EXPECT_EQ(bool(out->top_field_first), p.topFieldFirst);
                }
                av_frame_unref(out.get());
            }
        };
        const int frames = 6;
        for (int i = 0; i < frames; ++i) {
            OwnedFrame frame = sourceFrame(c.source, i * step);
            ASSERT_NO_THROW(graph.send(frame.get()));
            drain();
        }
        graph.finish();
        drain();
        // As many frames as the disc's rate gives for the span (fields made
        // from two frames halve them; bob deinterlacing doubles them).
        const double seconds = frames * av_q2d(av_inv_q(rate));
        const double coded = av_q2d(p.fields == FieldMode::Pulldown ? p.frameRate : p.rate);
        EXPECT_NEAR(received, seconds * coded, 1.5);
    }
}

// Presentation times of `frames` frames at `rate`, rounded to `resolution` ticks.
std::vector<std::int64_t> times(AVRational rate, int frames, std::int64_t resolution) {
    std::vector<std::int64_t> t;
    for (int i = 0; i < frames; ++i) {
        const std::int64_t exact = av_rescale(std::int64_t(i) * 90000, rate.den, rate.num);
        t.push_back((exact + resolution / 2) / resolution * resolution);
    }
    return t;
}

TEST(FrameTiming, RoundedTimesGiveTheExactRateAndGapsAVariableOne) {
    struct Row {
        const char* name;
        std::vector<std::int64_t> pts;
        std::int64_t resolution;
        AVRational rate;
        bool variable;
    };
    std::vector<std::int64_t> phone;
    for (std::int64_t t = 0, i = 0; i < 60; ++i, t += i % 5 == 0 ? 9000 : 3000)
        phone.push_back(t); // 33 ms apart, now and then 100 ms
    std::vector<std::int64_t> reordered = times(kNtsc, 90, 1);
    std::swap(reordered[1], reordered[3]); // B-frames: decoding order
    const Row rows[] = {
        {"30 in milliseconds", times({30, 1}, 120, 90), 90, {30, 1}, false},
        {"29.97 in milliseconds", times(kNtsc, 120, 90), 90, kNtsc, false},
        {"23.976 in milliseconds", times(kFilm, 120, 90), 90, kFilm, false},
        {"25 exact", times({25, 1}, 50, 1), 1, {25, 1}, false},
        {"59.94 in an MP4 time scale", times(kNtsc60, 200, 1), 1, kNtsc60, false},
        {"decoding order", reordered, 1, kNtsc, false},
        {"a phone's varying gaps", phone, 90, {30, 1}, true},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        FrameTiming t = measureFrameTiming(r.pts, r.resolution, {0, 1});
        EXPECT_EQ(t.variable, r.variable);
        EXPECT_EQ(t.rate.num, r.rate.num);
        EXPECT_EQ(t.rate.den, r.rate.den);
    }
    // Too few times: what the stream declares.
    FrameTiming few = measureFrameTiming({0, 3003}, 1, {25, 1});
    EXPECT_EQ(few.rate.num, 25);
}

} // namespace
