#include "es/disc_video_codes.h"
#include "es/shaper_context.h"

namespace es {

std::uint8_t videoFormatCode(int width, int height, bool interlaced) {
    if (std::uint8_t exact = discVideoFormat(width, height, interlaced))
        return exact;
    if (width >= 1440 || height > 720)
        return interlaced ? 4 : 6; // 1080i / 1080p
    if (width >= 1280 || height > 576)
        return 5; // 720p
    if (height > 480)
        return interlaced ? 2 : 7; // 576i / 576p
    return interlaced ? 1 : 3;     // 480i / 480p
}

} // namespace es
