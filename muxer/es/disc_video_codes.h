// The codes the clip information and the playlist use to describe a video
// stream: video_format from the picture size and scan, frame_rate from the
// rate, aspect_ratio from the display shape. 0 means the disc has no code.
#pragma once

#include <cstdint>

namespace es {

// 1 480i, 2 576i, 3 480p, 4 1080i, 5 720p, 6 1080p, 7 576p.
std::uint8_t discVideoFormat(int width, int height, bool interlaced);

// 1 23.976, 2 24, 3 25, 4 29.97, 6 50, 7 59.94 (the rate as num/den frames per second).
std::uint8_t discFrameRate(int num, int den);

// 2 for 4:3, 3 for 16:9 and wider (the display aspect as num/den).
std::uint8_t discAspectRatio(int num, int den);

} // namespace es
