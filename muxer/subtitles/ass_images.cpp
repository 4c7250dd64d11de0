#include "subtitles/ass_images.h"

#include <algorithm>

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

} // namespace

Canvas compositeAssImages(const ASS_Image* images) {
    Box ink;
    for (const ASS_Image* img = images; img; img = img->next) {
        if (img->w <= 0 || img->h <= 0)
            continue;
        ink.add(img->dst_x, img->dst_y);
        ink.add(img->dst_x + img->w - 1, img->dst_y + img->h - 1);
    }
    Canvas canvas;
    if (ink.empty())
        return canvas;
    canvas.x = ink.x0;
    canvas.y = ink.y0;
    canvas.width = ink.x1 - ink.x0 + 1;
    canvas.height = ink.y1 - ink.y0 + 1;
    canvas.pixels.assign(static_cast<std::size_t>(canvas.width) * canvas.height, 0);
    for (const ASS_Image* img = images; img; img = img->next) {
        if (img->w <= 0 || img->h <= 0)
            continue;
        // The premultiplied colour for each coverage value.
        const std::uint32_t opacity = 255 - (img->color & 0xFF);
        const std::uint32_t r = img->color >> 24, g = (img->color >> 16) & 0xFF,
                            b = (img->color >> 8) & 0xFF;
        std::uint32_t source[256];
        for (std::uint32_t m = 0; m < 256; ++m) {
            const std::uint32_t a = div255(m * opacity);
            source[m] = a << 24 | div255(r * a) << 16 | div255(g * a) << 8 | div255(b * a);
        }
        for (int yy = 0; yy < img->h; ++yy) {
            const unsigned char* mask = img->bitmap + static_cast<std::ptrdiff_t>(yy) * img->stride;
            std::uint32_t* dst =
                &canvas.pixels[static_cast<std::size_t>(img->dst_y - ink.y0 + yy) * canvas.width +
                               (img->dst_x - ink.x0)];
            for (int xx = 0; xx < img->w; ++xx) {
                if (!mask[xx])
                    continue;
                const std::uint32_t s = source[mask[xx]], d = dst[xx];
                const std::uint32_t keep = 255 - (s >> 24);
                if (d == 0 || keep == 0) {
                    dst[xx] = s;
                    continue;
                }
                // Source over destination, both premultiplied.
                std::uint32_t out = 0;
                for (int shift = 0; shift < 32; shift += 8)
                    out |= (((s >> shift) & 0xFF) + div255(((d >> shift) & 0xFF) * keep)) << shift;
                dst[xx] = out;
            }
        }
    }
    return canvas;
}

Canvas inkedPart(Canvas canvas) {
    Box used;
    for (int yy = 0; yy < canvas.height; ++yy)
        for (int xx = 0; xx < canvas.width; ++xx)
            if (canvas.pixels[static_cast<std::size_t>(yy) * canvas.width + xx] >> 24)
                used.add(xx, yy);
    if (used.empty())
        return Canvas();
    // Cut in place: each kept row moves to an offset no later than its own,
    // so one buffer the size of the drawing is all a cue needs at once.
    const int w = used.x1 - used.x0 + 1, h = used.y1 - used.y0 + 1;
    for (int row = 0; row < h; ++row) {
        const auto from = canvas.pixels.begin() +
                          static_cast<std::ptrdiff_t>(used.y0 + row) * canvas.width + used.x0;
        std::copy(from, from + w, canvas.pixels.begin() + static_cast<std::ptrdiff_t>(row) * w);
    }
    canvas.pixels.resize(static_cast<std::size_t>(w) * h);
    canvas.x += used.x0;
    canvas.y += used.y0;
    canvas.width = w;
    canvas.height = h;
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
