#include "subtitles/cue_renderer.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "job/job_error.h"
#include "subtitles/ass_images.h"
#include "subtitles/srt_markup.h"

extern "C" {
#include <ass/ass.h>
}

namespace subtitles {
namespace {

constexpr int kMinObjectSide = 8;

// "&HAABBGGRR" with libass's transparency (0 opaque) in AA.
std::string assColour(std::uint32_t argb) {
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "&H%02X%02X%02X%02X", 255 - (argb >> 24), argb & 0xFF,
                  (argb >> 8) & 0xFF, (argb >> 16) & 0xFF);
    return buffer;
}

int assAlignment(TextAlign align) {
    switch (align) {
    case TextAlign::Left:
        return 1;
    case TextAlign::Right:
        return 3;
    default:
        return 2;
    }
}

std::string scriptHeader(const SubtitleStyle& s, const std::string& family, int sideMargin) {
    std::string face;
    for (char c : family)
        if (c != ',')
            face += c;
    std::uint32_t outline = s.argb & 0xFF000000; // black, as opaque as the text
    auto flag = [](bool b) { return b ? "-1" : "0"; };
    return "[Script Info]\nScriptType: v4.00+\nPlayResX: " + std::to_string(s.videoWidth) +
           "\nPlayResY: " + std::to_string(s.videoHeight) +
           "\nWrapStyle: 0\nScaledBorderAndShadow: yes\nYCbCr Matrix: None\nKerning: yes\n\n"
           "[V4+ Styles]\nFormat: Name, Fontname, Fontsize, PrimaryColour, SecondaryColour, "
           "OutlineColour, "
           "BackColour, Bold, Italic, Underline, StrikeOut, ScaleX, ScaleY, Spacing, Angle, "
           "BorderStyle, Outline, "
           "Shadow, Alignment, MarginL, MarginR, MarginV, Encoding\nStyle: Default," +
           face + "," + std::to_string(s.fontSize) + "," + assColour(s.argb) + "," +
           assColour(s.argb) + "," + assColour(outline) + ",&HFF000000," + flag(s.bold) + "," +
           flag(s.italic) + "," + flag(s.underline) + "," + flag(s.strikeout) + ",100,100,0,0,1," +
           std::to_string(s.border) + ",0," + std::to_string(assAlignment(s.align)) + "," +
           std::to_string(sideMargin) + "," + std::to_string(sideMargin) + "," +
           std::to_string(s.bottomOffset) +
           ",1\n\n[Events]\nFormat: Layer, Start, End, Style, Name, MarginL, MarginR, MarginV, "
           "Effect, Text\n";
}

// The last row of `img` with any coverage, or -1.
int lowestInkedRow(const ASS_Image* img) {
    for (int r = img->h - 1; r >= 0; --r) {
        const unsigned char* row = img->bitmap + static_cast<std::ptrdiff_t>(r) * img->stride;
        for (int c = 0; c < img->w; ++c)
            if (row[c])
                return r;
    }
    return -1;
}

} // namespace

CueRenderer::CueRenderer(RenderEngine& engine, const SubtitleStyle& style,
                         const std::string& fontFamily)
    : engine_(&engine), style_(style), fontFamily_(fontFamily) {
    readStyle();
}

CueRenderer::CueRenderer(const SubtitleStyle& style, const std::string& fontFamily)
    : ownEngine_(std::make_unique<RenderEngine>(style.videoWidth, style.videoHeight, fontFamily)),
      engine_(ownEngine_.get()), style_(style), fontFamily_(fontFamily) {
    readStyle();
}

void CueRenderer::readStyle() {
    std::string header = scriptHeader(style_, fontFamily_, style_.videoWidth / 20);
    track_ = ass_read_memory(engine_->library(), header.data(), header.size(), nullptr);
    if (!track_)
        throw job::JobError("the subtitle renderer (libass) cannot take the subtitle style");
    engine_->addLook();
}

CueRenderer::~CueRenderer() {
    if (!track_)
        return;
    ass_free_track(track_);
    engine_->removeLook();
}

bool CueRenderer::render(const std::string& srtText, RenderedCue& out) {
    BaseLook base;
    base.bold = style_.bold;
    base.italic = style_.italic;
    base.underline = style_.underline;
    base.strikeout = style_.strikeout;
    base.rgb = style_.argb & 0xFFFFFF;
    base.fontSize = style_.fontSize;
    base.fontName = fontFamily_;
    return renderEventText(srtToAssText(srtText, base), out);
}

bool CueRenderer::renderEventText(const std::string& eventText, RenderedCue& out) {
    std::string chunk = "0,0,Default,,0,0,0,," + eventText;
    // Each cue gets a moment of its own on the renderer's clock.
    const long long start = clockMs_;
    clockMs_ += 10;
    ass_process_chunk(track_, chunk.data(), static_cast<int>(chunk.size()), start, 10);
    int changed = 0;
    ASS_Image* images = ass_render_frame(engine_->renderer(), track_, start + 1, &changed);

    int textBottom = -1;
    for (const ASS_Image* img = images; img; img = img->next) {
        if (img->w <= 0 || img->h <= 0 || img->type != ASS_Image::IMAGE_TYPE_CHARACTER)
            continue;
        int r = lowestInkedRow(img);
        if (r >= 0)
            textBottom = std::max(textBottom, img->dst_y + r);
    }
    Canvas drawn = textBottom >= 0 ? compositeAssImages(images) : Canvas();
    ass_flush_events(track_);
    if (drawn.empty())
        return false;

    // Keep to the plane; move the text so its lowest row sits bottomOffset
    // rows above the bottom edge.
    const int W = style_.videoWidth, H = style_.videoHeight;
    int x0 = 0, y0 = 0, x1 = drawn.width - 1, y1 = drawn.height - 1; // in the drawing
    const int targetBottom = H - 1 - style_.bottomOffset;
    int planeY = drawn.y + (targetBottom - textBottom);
    if (x1 - x0 + 1 > W) { // wider than the plane: keep the middle
        x0 += (x1 - x0 + 1 - W) / 2;
        x1 = x0 + W - 1;
    }
    if (y1 - y0 + 1 > H) // taller than the plane: keep the bottom
        y0 = y1 - H + 1;
    const int cw = x1 - x0 + 1, ch = y1 - y0 + 1;
    planeY += y0;
    // Objects are at least 8x8: pad a smaller one with transparent pixels,
    // above it (the bottom stays) and evenly on both sides.
    const int ow = std::max(cw, kMinObjectSide), oh = std::max(ch, kMinObjectSide);
    const int padLeft = (ow - cw) / 2, padTop = oh - ch;
    out.x = std::clamp(drawn.x + x0 - padLeft, 0, W - ow);
    out.y = std::clamp(planeY - padTop, 0, H - oh);
    out.width = ow;
    out.height = oh;
    if (ow == drawn.width && oh == drawn.height) { // the whole drawing, as it is
        out.pixels = std::move(drawn.pixels);
        return true;
    }
    out.pixels.assign(static_cast<std::size_t>(ow) * oh, 0);
    for (int yy = 0; yy < ch; ++yy)
        std::copy_n(&drawn.pixels[static_cast<std::size_t>(y0 + yy) * drawn.width + x0], cw,
                    &out.pixels[static_cast<std::size_t>(padTop + yy) * ow + padLeft]);
    return true;
}

} // namespace subtitles
