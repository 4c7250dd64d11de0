// The unit the elementary-stream shapers hand to the BDAV multiplexer: the
// payload of one PES packet with its times on the output timeline.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace es {

// Bytes of a unit left where the demuxer put them (no copy), kept alive by
// `keep`; shared, never written, by copies of the unit.
struct UnitTail {
    std::shared_ptr<const void> keep;
    const std::uint8_t* bytes = nullptr;
    std::size_t size = 0;
};

struct AccessUnit {
    // A video access unit, an audio frame, or one PGS segment; with a tail,
    // the payload's first bytes.
    std::vector<std::uint8_t> data;
    UnitTail tail; // the rest of the payload, after `data` (H.264 from MP4 and Matroska)
    std::int64_t pts90k = 0;
    std::int64_t dts90k = 0; // equal to pts90k for streams without reordering
    bool keyFrame = false;   // a random access point (IDR or I picture)
    // With stream_id 0xFD: this unit's stream_id_extension where it differs
    // from the stream's (the AC-3 core interleaved with TrueHD); 0 otherwise.
    std::uint8_t pesStreamIdExtension = 0;

    std::size_t size() const { return data.size() + tail.size; }
};

} // namespace es
