// One layer of libass's output (a coverage mask in one colour) composited
// source-over onto a premultiplied ARGB picture, a row at a time, with
// libass's colour (0xRRGGBBTT, TT its transparency) made premultiplied
// per coverage value and every product rounded as x / 255 rounds.
#pragma once

#include <cstdint>

namespace subtitles {

class LayerBlend {
public:
    explicit LayerBlend(std::uint32_t assColour);

    // Composites `width` coverage values onto as many pixels.
    void row(const unsigned char* coverage, std::uint32_t* dst, int width) const;

private:
    std::uint32_t source_[256]; // the premultiplied colour for each coverage
};

} // namespace subtitles
