#include "subtitles/ass_images.h"

#include <algorithm>
#include <cstring>

#include "subtitles/layer_blend.h"

extern "C" {
#include <ass/ass.h>
}

namespace subtitles {
namespace {

constexpr int kMinObjectSide = 8;

// x / 255, rounded, for 0 <= x <= 255 * 255.
inline std::uint32_t div255(std::uint32_t x) {
    x += 128;
    return (x + (x >> 8)) >> 8;
}

struct Box {
    int x0 = 1 << 30, y0 = 1 << 30, x1 = -1, y1 = -1; // inclusive
    bool empty() const { return x1 < x0 || y1 < y0; }
    void add(int x, int y) {
        x0 = std::min(x0, x);
        y0 = std::min(y0, y);
        x1 = std::max(x1, x);
        y1 = std::max(y1, y);
    }
};

Canvas part(const Canvas& c, int x0, int y0, int w, int h) {
    Canvas out;
    out.x = c.x + x0;
    out.y = c.y + y0;
    out.width = w;
    out.height = h;
    out.pixels.resize(static_cast<std::size_t>(w) * h);
    for (int row = 0; row < h; ++row)
        std::copy_n(&c.pixels[static_cast<std::size_t>(y0 + row) * c.width + x0], w,
                    &out.pixels[static_cast<std::size_t>(row) * w]);
    return out;
}

// The least coverage at which a layer of this opacity leaves any ink: the
// premultiplied alpha div255(coverage * opacity) is zero below it. 256 when
// the layer leaves none.
int leastInkingCoverage(std::uint32_t opacity) {
    for (int m = 1; m < 256; ++m)
        if (div255(static_cast<std::uint32_t>(m) * opacity))
            return m;
    return 256;
}

// The first of a mask row's `w` pixels with coverage `least` or more, or `w`.
int firstInking(const unsigned char* row, int w, int least) {
    int x = 0;
    if (least == 1) { // the usual case, where any coverage inks: empty bytes eight at a time
        std::uint64_t eight = 0;
        while (x + 8 <= w && (std::memcpy(&eight, row + x, 8), eight == 0))
            x += 8;
    }
    while (x < w && row[x] < least)
        ++x;
    return x;
}

// Grows `ink` by the pixels of `img` whose coverage is at least `least`.
// A row inside the rows found so far is only searched outside the columns
// found so far, so most rows cost a few bytes from each end.
void addInk(const ASS_Image* img, int least, Box& ink) {
    for (int yy = 0; yy < img->h; ++yy) {
        const unsigned char* row = img->bitmap + static_cast<std::ptrdiff_t>(yy) * img->stride;
        const int y = img->dst_y + yy;
        if (ink.empty() || y < ink.y0 || y > ink.y1) {
            const int first = firstInking(row, img->w, least);
            if (first == img->w)
                continue;
            int last = img->w - 1;
            while (row[last] < least)
                --last;
            ink.add(img->dst_x + first, y);
            ink.add(img->dst_x + last, y);
            continue;
        }
        const int leftEnd = std::clamp(ink.x0 - img->dst_x, 0, img->w);
        for (int xx = 0; xx < leftEnd; ++xx)
            if (row[xx] >= least) {
                ink.add(img->dst_x + xx, y);
                break;
            }
        const int rightEnd = std::clamp(ink.x1 - img->dst_x + 1, 0, img->w);
        for (int xx = img->w - 1; xx >= rightEnd; --xx)
            if (row[xx] >= least) {
                ink.add(img->dst_x + xx, y);
                break;
            }
    }
}

} // namespace

Canvas compositeAssImages(const ASS_Image* images) {
    // A pixel ends with ink exactly where some layer gives it a non-zero
    // alpha (over never takes alpha back to zero), so the inked box is
    // found from the masks and only it is composited.
    Box ink;
    for (const ASS_Image* img = images; img; img = img->next) {
        if (img->w <= 0 || img->h <= 0)
            continue;
        const int least = leastInkingCoverage(255 - (img->color & 0xFF));
        if (least < 256)
            addInk(img, least, ink);
    }
    Canvas canvas;
    if (ink.empty())
        return canvas;
    canvas.x = ink.x0;
    canvas.y = ink.y0;
    canvas.width = ink.x1 - ink.x0 + 1;
    canvas.height = ink.y1 - ink.y0 + 1;
    canvas.pixels.resize(static_cast<std::size_t>(canvas.width) * canvas.height); // zeroed
    for (const ASS_Image* img = images; img; img = img->next) {
        // The part of the layer inside the inked box; outside it every
        // coverage gives zero alpha, which leaves a pixel as it is.
        const int x0 = std::max(img->dst_x, ink.x0), x1 = std::min(img->dst_x + img->w, ink.x1 + 1);
        const int y0 = std::max(img->dst_y, ink.y0), y1 = std::min(img->dst_y + img->h, ink.y1 + 1);
        if (x1 <= x0 || y1 <= y0)
            continue;
        const LayerBlend layer(img->color);
        for (int y = y0; y < y1; ++y)
            layer.row(
                img->bitmap + static_cast<std::ptrdiff_t>(y - img->dst_y) * img->stride +
                    (x0 - img->dst_x),
                &canvas.pixels[static_cast<std::size_t>(y - ink.y0) * canvas.width + (x0 - ink.x0)],
                x1 - x0);
    }
    return canvas;
}

Canvas fittedToPlane(const Canvas& canvas, int planeWidth, int planeHeight) {
    if (canvas.empty())
        return canvas;
    // The part on the plane.
    const int x0 = std::max(canvas.x, 0), y0 = std::max(canvas.y, 0);
    const int x1 = std::min(canvas.x + canvas.width, planeWidth);
    const int y1 = std::min(canvas.y + canvas.height, planeHeight);
    if (x1 <= x0 || y1 <= y0)
        return Canvas();
    Canvas on = part(canvas, x0 - canvas.x, y0 - canvas.y, x1 - x0, y1 - y0);
    if (on.width >= kMinObjectSide && on.height >= kMinObjectSide)
        return on;
    // Pad evenly, moving the picture back onto the plane where the padding would leave it.
    const int w = std::max(on.width, kMinObjectSide), h = std::max(on.height, kMinObjectSide);
    Canvas padded;
    padded.width = w;
    padded.height = h;
    padded.x = std::clamp(on.x - (w - on.width) / 2, 0, std::max(planeWidth - w, 0));
    padded.y = std::clamp(on.y - (h - on.height) / 2, 0, std::max(planeHeight - h, 0));
    padded.pixels.assign(static_cast<std::size_t>(w) * h, 0);
    const int dx = on.x - padded.x, dy = on.y - padded.y;
    for (int row = 0; row < on.height; ++row)
        std::copy_n(&on.pixels[static_cast<std::size_t>(row) * on.width], on.width,
                    &padded.pixels[static_cast<std::size_t>(row + dy) * w + dx]);
    return padded;
}

} // namespace subtitles
