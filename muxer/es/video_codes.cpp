#include "es/shaper_context.h"

#include <cmath>

namespace es {

std::uint8_t videoFormatCode(int width, int height, bool interlaced) {
    if (width >= 1440 || height > 720)
        return interlaced ? 4 : 6; // 1080i / 1080p
    if (width >= 1280 || height > 576)
        return 5; // 720p
    if (height > 480)
        return interlaced ? 2 : 7; // 576i / 576p
    return interlaced ? 1 : 3;     // 480i / 480p
}

std::uint8_t frameRateCode(double fps) {
    struct Rate {
        double fps;
        std::uint8_t code;
    };
    static const Rate rates[] = {{24000.0 / 1001, 1}, {24, 2}, {25, 3}, {30000.0 / 1001, 4}, {50, 6}, {60000.0 / 1001, 7}};
    std::uint8_t best = 0;
    double bestDistance = 0.02;
    for (const Rate& r : rates) {
        double d = std::fabs(r.fps - fps);
        if (d < bestDistance) {
            bestDistance = d;
            best = r.code;
        }
    }
    return best;
}

} // namespace es
