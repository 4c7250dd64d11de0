// The display aspect ratio a job's `ar=` asks for ("4:3", "16:9", "1:1",
// "2.21:1"), and what it becomes in each video codec's own header.
#pragma once

#include <optional>
#include <string>

namespace es {

struct DisplayAspect {
    int num = 16; // display width : display height, reduced
    int den = 9;
};

// Reads "W:H" where W and H are positive decimal numbers ("2.21:1" gives
// 221:100). Empty for anything else.
std::optional<DisplayAspect> parseDisplayAspect(const std::string& text);

// MPEG-2 aspect_ratio_information: 1 square pixels ("1:1"), 2 4:3, 3 16:9,
// 4 2.21:1; 0 when MPEG-2 has no code for it.
int mpeg2AspectCode(const DisplayAspect& aspect);

// The pixel (sample) aspect ratio that gives `aspect` on a picture of
// width x height, reduced. "1:1" stands for square pixels.
DisplayAspect sampleAspectFor(const DisplayAspect& aspect, int width, int height);

} // namespace es
