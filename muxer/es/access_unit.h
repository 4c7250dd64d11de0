// The unit the elementary-stream shapers hand to the BDAV multiplexer: the
// payload of one PES packet with its times on the output timeline.
#pragma once

#include <cstdint>
#include <vector>

namespace es {

struct AccessUnit {
    std::vector<std::uint8_t> data; // a video access unit, an audio frame, or one PGS segment
    std::int64_t pts90k = 0;
    std::int64_t dts90k = 0; // equal to pts90k for streams without reordering
    bool keyFrame = false;   // a random access point (IDR or I picture)
};

} // namespace es
