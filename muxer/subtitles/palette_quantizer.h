// Reduces a premultiplied ARGB picture to 8-bit palette indices for a PGS
// object: index 0 is fully transparent, indices 1..255 hold the colours.
// Pictures with at most 255 distinct colours keep them exactly; others are
// reduced by median cut over the colours weighted by their pixel counts.
#pragma once

#include <cstdint>
#include <vector>

namespace subtitles {

struct IndexedPicture {
    int width = 0, height = 0;
    std::vector<std::uint8_t> indices;  // row by row
    std::vector<std::uint32_t> palette; // straight (not premultiplied) ARGB; entry 0 transparent
};

IndexedPicture quantizePicture(const std::vector<std::uint32_t>& premultiplied, int width,
                               int height);

// The same picture with its indices run-length coded into `rle` (the code
// encodeRle in pgs_segments.h makes of them, as a PGS object carries it)
// instead of kept: `indices` stays empty. Cheaper than the two steps.
IndexedPicture quantizePictureToRle(const std::vector<std::uint32_t>& premultiplied, int width,
                                    int height, std::vector<std::uint8_t>& rle);

} // namespace subtitles
