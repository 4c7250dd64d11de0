#include "es/video_conversion.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

namespace es {
namespace {

constexpr AVRational kFilm{24000, 1001}, kCinema{24, 1}, kPal{25, 1}, kNtsc{30000, 1001},
    kPal50{50, 1}, kNtsc60{60000, 1001};

bool same(AVRational a, AVRational b) {
    return a.num > 0 && a.den > 0 && av_cmp_q(a, b) == 0;
}

AVRational twice(AVRational r) {
    return av_mul_q(r, AVRational{2, 1});
}

// A disc frame and the part of it a picture of its shape may fill.
struct Frame {
    int width = 0, height = 0;
    int activeWidth = 0; // standard definition: 704 of the 720 pixels (ITU-R BT.601)
    AVRational sampleAspect{1, 1};
    bool wide = true;

    double boxWidth() const { return activeWidth * av_q2d(sampleAspect); } // display units
};

Frame frame(int width, int height, AVRational sar, bool wide = true, int active = 0) {
    return Frame{width, height, active ? active : width, sar, wide};
}

// Standard definition: 4:3 or 16:9 by the picture's shape, with the pixel
// aspects Blu-ray players know for 720x480 and 720x576.
Frame standardFrame(bool pal, bool wide) {
    if (pal)
        return frame(720, 576, wide ? AVRational{16, 11} : AVRational{12, 11}, wide, 704);
    return frame(720, 480, wide ? AVRational{40, 33} : AVRational{10, 11}, wide, 704);
}

int even(double v) {
    return std::max(2, int(std::lround(v / 2)) * 2);
}

// The picture fitted into the frame at its display shape: scaled down when
// larger, never up, centred.
void place(const VideoInput& in, double displayWidth, const Frame& f, bool fields,
           VideoConversion& c) {
    const double dh = in.height;
    // A 720-pixel standard-definition picture of the frame's own height
    // and shape fills the frame as it is (the 704 or 720 conventions).
    const double shape = displayWidth / dh;
    const double frameShape = f.wide ? 16.0 / 9 : 4.0 / 3;
    if (f.activeWidth != f.width && in.width == f.width && in.height == f.height &&
        std::fabs(shape / frameShape - 1) < 0.03) {
        c.pictureWidth = f.width;
        c.pictureHeight = f.height;
        return;
    }
    double scale = std::min({f.boxWidth() / displayWidth, f.height / dh, 1.0});
    if (scale > 0.99)
        scale = 1.0; // within a percent: the picture's own size
    const double sar = av_q2d(f.sampleAspect);
    c.pictureWidth = std::min(even(displayWidth * scale / sar), f.activeWidth);
    int rows = even(dh * scale);
    if (fields)
        rows = std::max(4, rows / 4 * 4); // both fields the same height, 4:2:0 in each
    c.pictureHeight = std::min(rows, f.height);
    c.pictureX = (f.width - c.pictureWidth) / 4 * 2;
    c.pictureY = (f.height - c.pictureHeight) / 4 * 2;
}

// Whether the frame's box holds the picture without scaling it down.
bool holds(const Frame& f, const VideoInput& in, double displayWidth) {
    if (f.activeWidth != f.width && in.width == f.width && in.height == f.height)
        return true;
    return displayWidth <= f.boxWidth() * 1.01 && in.height <= f.height * 1.01;
}

bool hdr(const VideoInput& in) {
    return in.transfer == AVCOL_TRC_SMPTE2084 || in.transfer == AVCOL_TRC_ARIB_STD_B67;
}

bool bt2020(const VideoInput& in) {
    return in.primaries == AVCOL_PRI_BT2020 || in.matrix == AVCOL_SPC_BT2020_NCL ||
           in.matrix == AVCOL_SPC_BT2020_CL;
}

// BT.601's matrix: said so, or taken so for an unlabelled SD picture.
bool sourceBt601(const VideoInput& in) {
    switch (in.matrix) {
    case AVCOL_SPC_SMPTE170M:
    case AVCOL_SPC_BT470BG:
        return true;
    case AVCOL_SPC_UNSPECIFIED:
    case AVCOL_SPC_RESERVED:
        return in.width < 1280 && in.height <= 576; // as players guess

    default:
        return false;
    }
}

// The source's colours in zscale's words, for the conversions that need
// them said (frames that do not carry them leave zscale without a path).
std::string zscaleInput(const VideoInput& in) {
    std::string transfer = "709";
    switch (in.transfer) {
    case AVCOL_TRC_SMPTE2084:
        transfer = "smpte2084";
        break;
    case AVCOL_TRC_ARIB_STD_B67:
        transfer = "arib-std-b67";
        break;
    case AVCOL_TRC_BT2020_10:
        transfer = "2020_10";
        break;
    case AVCOL_TRC_BT2020_12:
        transfer = "2020_12";
        break;
    default:
        break;
    }
    const char* primaries = in.primaries == AVCOL_PRI_BT709 ? "709" : "2020";
    const char* matrix = in.matrix == AVCOL_SPC_BT2020_CL ? "2020_cl"
                         : in.matrix == AVCOL_SPC_BT709   ? "709"
                                                          : "2020_ncl";
    return std::string(":pin=") + primaries + ":tin=" + transfer + ":min=" + matrix +
           ":rin=" + (in.range == AVCOL_RANGE_JPEG ? "pc" : "tv");
}

int gopFrames(AVRational codedRate) {
    return int(std::ceil(av_q2d(codedRate) - 0.001));
}

// H.264 level 4.1's decoded picture buffer (32768 macroblocks) at this size.
int maxReferences(int width, int height, bool interlaced) {
    const int mbWidth = (width + 15) / 16;
    const int mbHeight = interlaced ? 2 * ((height + 31) / 32) : (height + 15) / 16;
    const int frames = std::min(16, 32768 / (mbWidth * mbHeight));
    return height >= 1080 ? std::min(frames, 4) : std::min(frames, 6);
}

// x264's frame threads: each holds about 22 MiB at 1080 lines, and 8 keep
// up with the decoder of a source of the disc's size. A source of more than
// twice the disc frame's pixels (2160p to 1080p) decodes at most as fast as
// 6 of them encode, and its decoder takes 4 times the memory: 6 there.
int encoderFrameThreads(const VideoInput& in, int width, int height) {
    const std::int64_t source = std::int64_t(in.width) * in.height;
    return source > 2 * std::int64_t(width) * height ? 6 : 8;
}

} // namespace

AVRational discRateFor(AVRational sourceRate) {
    if (sourceRate.num <= 0 || sourceRate.den <= 0)
        return AVRational{0, 1};
    const double v = av_q2d(sourceRate);
    struct Standard {
        double rate;
        AVRational disc;
    };
    static const Standard standards[] = {{24000.0 / 1001, kFilm},   {24, kCinema}, {25, kPal},
                                         {30000.0 / 1001, kNtsc},   {30, kNtsc},   {50, kPal50},
                                         {60000.0 / 1001, kNtsc60}, {60, kNtsc60}};
    // A rate near a standard one is that one (a container's rounding, a
    // variable rate measured from its fastest frames).
    const Standard* nearest = nullptr;
    for (const Standard& s : standards)
        if (!nearest || std::fabs(v / s.rate - 1) < std::fabs(v / nearest->rate - 1))
            nearest = &s;
    if (std::fabs(v / nearest->rate - 1) < 0.02)
        return nearest->disc;
    for (AVRational r : {kFilm, kCinema, kPal, kNtsc, kPal50, kNtsc60})
        if (av_q2d(r) >= v)
            return r;
    return kNtsc60; // faster than any disc rate: frames are left out
}

VideoConversion planVideoConversion(const VideoInput& in) {
    VideoConversion c;
    const double sar =
        in.sampleAspect.num > 0 && in.sampleAspect.den > 0 ? av_q2d(in.sampleAspect) : 1.0;
    const double displayWidth = in.width * sar;
    const double shape = in.height > 0 ? displayWidth / in.height : 16.0 / 9;
    AVRational family = discRateFor(in.frameRate);
    if (!family.num)
        family = kFilm; // no rate at all: film, as the library takes it too
    const bool keepableFields = in.interlaced && (same(family, kPal) || same(family, kNtsc));
    const bool pal = same(family, kPal) || same(family, kPal50);

    // The smallest frame that holds the picture, else 1920x1080 (or
    // 1440x1080 for HDV's anamorphic pictures) with the picture scaled down.
    enum class Size { Standard, Hd720, Hd1080 } size = Size::Hd1080;
    Frame f = standardFrame(pal, shape > (4.0 / 3 + 16.0 / 9) / 2);
    const Frame hd720 = frame(1280, 720, AVRational{1, 1});
    if (holds(f, in, displayWidth)) {
        size = Size::Standard;
    } else if (holds(hd720, in, displayWidth)) {
        size = Size::Hd720;
        f = hd720;
    } else {
        const bool hdv =
            in.width == 1440 && in.height == 1080 && std::fabs(shape * 9 / 16 - 1) < 0.01;
        f = hdv ? frame(1440, 1080, AVRational{4, 3}) : frame(1920, 1080, AVRational{1, 1});
    }
    c.width = f.width;
    c.height = f.height;
    c.sampleAspect = f.sampleAspect;
    c.wide = f.wide;

    // Fields and rate.
    if (keepableFields && size != Size::Hd720) {
        c.fields = FieldMode::KeptFields;
        c.rate = c.frameRate = family;
        c.topFieldFirst = in.topFieldFirst;
    } else {
        AVRational progressive = family;
        if (in.interlaced) {
            c.deinterlace = true;
            // Each field becomes a frame where the disc shows them at that rate.
            c.deinterlaceFields = keepableFields;
            if (keepableFields)
                progressive = twice(family);
        }
        const bool film = same(progressive, kFilm) || same(progressive, kCinema);
        const bool single = same(progressive, kPal) || same(progressive, kNtsc);
        if (size == Size::Hd720) {
            // 25 and 29.97 frames are each shown twice at 50 and 59.94.
            c.rate = c.frameRate = single ? twice(progressive) : progressive;
        } else if (film && size == Size::Standard) {
            c.fields = FieldMode::Pulldown;
            c.frameRate = kFilm;
            c.rate = kNtsc;
        } else if (film) {
            c.rate = c.frameRate = progressive;
        } else if (single) {
            c.fields = FieldMode::FieldsOfFrames;
            c.rate = c.frameRate = progressive;
        } else {
            c.fields = FieldMode::WovenFrames;
            c.frameRate = progressive;
            c.rate = av_mul_q(progressive, AVRational{1, 2});
        }
    }
    c.interlaced = c.fields != FieldMode::Progressive;
    place(in, displayWidth, f, c.fields == FieldMode::KeptFields, c);

    // Colours: BT.709, standard definition BT.601.
    c.bt601 = size == Size::Standard;
    if (hdr(in))
        c.colour = ColourChange::ToneMap;
    else if (bt2020(in))
        c.colour = ColourChange::Gamut;
    else if (sourceBt601(in) != c.bt601)
        c.colour = ColourChange::Matrix;

    c.gopFrames = gopFrames(c.fields == FieldMode::Pulldown ? c.frameRate : c.rate);
    c.maxReferences = maxReferences(c.width, c.height, c.interlaced);
    c.frameThreads = encoderFrameThreads(in, c.width, c.height);
    for (const DiscVideoFormat& f : discVideoFormats())
        if (f.width == c.width && f.height == c.height && f.interlaced == c.interlaced &&
            f.rate.num == c.rate.num && f.rate.den == c.rate.den)
            c.format = &f;
    return c;
}

VideoDescription convertedDescription(const VideoConversion& c) {
    VideoDescription v;
    v.codec = VideoCodec::H264;
    v.headersFound = true;
    v.codedWidth = v.width = c.width;
    v.codedHeight = v.height = c.height;
    v.sampleAspect = Fraction{c.sampleAspect.num, c.sampleAspect.den};
    switch (c.fields) {
    case FieldMode::Progressive:
        v.scan = Scan::Progressive;
        break;
    case FieldMode::FieldsOfFrames:
        v.scan = Scan::ProgressiveInFields;
        break;
    case FieldMode::WovenFrames:
    case FieldMode::KeptFields:
        v.scan = Scan::Interlaced;
        break;
    case FieldMode::Pulldown:
        v.scan = Scan::Pulldown;
        v.filmRate = Fraction{c.frameRate.num, c.frameRate.den};
        break;
    }
    if (c.interlaced)
        v.fieldOrder = c.topFieldFirst ? FieldOrder::TopFirst : FieldOrder::BottomFirst;
    v.frameRate = v.declaredRate = Fraction{c.rate.num, c.rate.den};
    v.profile = "High";
    v.profileCode = 100;
    v.level = 41;
    v.levelText = "4.1";
    v.longestGopFrames = c.gopFrames;
    return v;
}

std::string rateName(AVRational rate) {
    if (rate.num <= 0 || rate.den <= 0)
        return "unknown";
    char text[32];
    std::snprintf(text, sizeof text, "%.3f", av_q2d(rate));
    std::string s = text;
    while (s.back() == '0')
        s.pop_back();
    if (s.back() == '.')
        s.pop_back();
    return s;
}

std::string describeVideoInput(const VideoInput& in) {
    std::string text = in.codec + " " + std::to_string(in.width) + "x" + std::to_string(in.height);
    if (in.bitDepth != 8)
        text += " " + std::to_string(in.bitDepth) + "-bit";
    static const char* const chromaNames[] = {"4:0:0", "4:2:0", "4:2:2", "4:4:4"};
    if (in.chroma != 1 && in.chroma >= 0 && in.chroma <= 3)
        text += std::string(" ") + chromaNames[in.chroma];
    if (in.transfer == AVCOL_TRC_SMPTE2084)
        text += " HDR (PQ)";
    else if (in.transfer == AVCOL_TRC_ARIB_STD_B67)
        text += " HDR (HLG)";
    text += " " + rateName(in.frameRate) + (in.interlaced ? "i" : "p");
    if (in.variableRate)
        text += " variable";
    return text;
}

std::string describeConversionTarget(const VideoConversion& c) {
    return "H.264 " + std::to_string(c.width) + "x" + std::to_string(c.height) +
           (c.interlaced ? "i" : "p") + rateName(c.rate);
}

std::string conversionNotes(const VideoInput& in, const VideoConversion& c) {
    std::vector<std::string> notes;
    if (c.pictureWidth < c.width && c.pictureHeight < c.height)
        notes.push_back("framed in black");
    else if (c.pictureWidth < c.width)
        notes.push_back("pillarboxed");
    else if (c.pictureHeight < c.height)
        notes.push_back("letterboxed");
    if (c.deinterlace)
        notes.push_back("deinterlaced");
    const double source = av_q2d(in.frameRate) * (c.deinterlaceFields ? 2 : 1);
    const double made = av_q2d(c.frameRate);
    double times = source > 0 ? std::max(1.0, std::round(made / source)) : 1;
    if (in.variableRate) {
        notes.push_back("frames repeated to a constant rate");
    } else if (source > 0 && std::fabs(made / (times * source) - 1) < 1e-4) {
        // An exact multiple.
    } else if (source > 0 && std::fabs(times * source / made - 1.001) < 1e-4) {
        notes.push_back("one frame in 1001 left out");
    } else if (source > 0) {
        notes.push_back("frames of " + rateName(in.frameRate) + " repeated or left out");
        times = 1;
    }
    if (times == 2)
        notes.push_back("each frame shown twice");
    switch (c.fields) {
    case FieldMode::FieldsOfFrames:
        notes.push_back("progressive frames carried as fields");
        break;
    case FieldMode::WovenFrames:
        notes.push_back("two frames woven into the fields of one");
        break;
    case FieldMode::Pulldown:
        notes.push_back("3:2 pulldown");
        break;
    case FieldMode::Progressive:
    case FieldMode::KeptFields:
        break;
    }
    if (c.colour == ColourChange::ToneMap)
        notes.push_back("tone-mapped to SDR BT.709");
    else if (c.colour == ColourChange::Gamut)
        notes.push_back("BT.2020 colours brought into BT.709");
    std::string text;
    for (const std::string& n : notes)
        text += (text.empty() ? "" : "; ") + n;
    return text;
}

std::string conversionFilters(const VideoInput& in, const VideoConversion& c) {
    std::vector<std::string> chain;
    auto add = [&](std::string filter) { chain.push_back(std::move(filter)); };
    const std::string size =
        "w=" + std::to_string(c.pictureWidth) + ":h=" + std::to_string(c.pictureHeight);
    const bool resized = c.pictureWidth != in.width || c.pictureHeight != in.height;
    const bool fields = c.fields == FieldMode::KeptFields;

    if (c.deinterlace)
        add(std::string("bwdif=mode=") + (c.deinterlaceFields ? "send_field" : "send_frame"));
    switch (c.colour) {
    case ColourChange::ToneMap:
        // Into linear light, tone-mapped there in BT.709's primaries, then
        // back to BT.709's transfer and matrix.
        add("zscale=" + size + ":filter=bicubic" + zscaleInput(in) + ":p=2020:t=linear:npl=100");
        add("format=gbrpf32le");
        add("zscale=p=709");
        add("tonemap=tonemap=hable:desat=0");
        add("zscale=t=709:m=709:r=tv");
        break;
    case ColourChange::Gamut:
        add("zscale=" + size + ":filter=bicubic" + zscaleInput(in) + ":p=709:t=709:m=709:r=tv");
        break;
    case ColourChange::Matrix:
    case ColourChange::None: {
        const bool convert = c.colour == ColourChange::Matrix;
        const char* from = sourceBt601(in) ? "bt601" : "bt709";
        const char* to = c.bt601 ? "bt601" : "bt709";
        // Sizes, depth, chroma and range all in one pass.
        std::string scale = "scale=" + size + (fields ? ":interl=1" : "");
        if (convert)
            scale += std::string(":in_color_matrix=") + from + ":out_color_matrix=" + to;
        scale += ":out_range=tv";
        const bool plain = in.bitDepth == 8 && in.chroma == 1 && in.range != AVCOL_RANGE_JPEG;
        if (resized || convert || !plain)
            add(scale);
        break;
    }
    }
    if (c.pictureWidth < c.width || c.pictureHeight < c.height)
        add("pad=" + std::to_string(c.width) + ":" + std::to_string(c.height) + ":" +
            std::to_string(c.pictureX) + ":" + std::to_string(c.pictureY) + ":black");
    add("setsar=" + std::to_string(c.sampleAspect.num) + "/" + std::to_string(c.sampleAspect.den));
    add("fps=" + std::to_string(c.frameRate.num) + "/" + std::to_string(c.frameRate.den));
    if (c.fields == FieldMode::WovenFrames)
        add("tinterlace=mode=interleave_top:flags=cvlpf");
    // Fields made here are top first; kept ones say their own order, frame by frame.
    if (c.interlaced && c.fields != FieldMode::Pulldown && c.fields != FieldMode::KeptFields)
        add("setfield=tff");
    add("format=yuv420p");
    std::string text;
    for (const std::string& f : chain)
        text += (text.empty() ? "" : ",") + f;
    return text;
}

} // namespace es
