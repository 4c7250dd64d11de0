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
    // With stream_id 0xFD: this unit's stream_id_extension where it differs
    // from the stream's (the AC-3 core interleaved with TrueHD); 0 otherwise.
    std::uint8_t pesStreamIdExtension = 0;
};

} // namespace es
