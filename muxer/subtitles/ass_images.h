// libass's output made into one picture: its images (shadow, outline and
// glyph layers, in its order) composited source-over into a premultiplied
// ARGB canvas the size of what has ink.
#pragma once

#include <cstdint>
#include <vector>

struct ass_image;

namespace subtitles {

struct Canvas {
    int x = 0, y = 0; // top-left on the plane libass drew on
    int width = 0, height = 0;
    std::vector<std::uint32_t> pixels; // premultiplied 0xAARRGGBB, row by row
    bool empty() const { return width <= 0 || height <= 0; }
};

// The part of the images' union with any ink (alpha above zero); empty
// when there is none.
Canvas compositeAssImages(const ass_image* images);

// `canvas` kept to a plane of `planeWidth` x `planeHeight` and padded with
// transparent pixels to the 8x8 a PGS object needs at least.
Canvas fittedToPlane(const Canvas& canvas, int planeWidth, int planeHeight);

} // namespace subtitles
