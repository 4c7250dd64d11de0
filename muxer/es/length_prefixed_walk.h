// The NAL units of H.264 stored length-prefixed (Matroska, MP4), walked as
// they are: each packet's units in order, the parameter sets of the codec's
// private data (avcC) in front of an IDR picture that does not carry its
// own. The units are those FFmpeg's h264_mp4toannexb conversion followed by
// a start-code walk (forEachNal) gives, without writing the byte stream
// and scanning it again:
//
//  - the sets go in front of the first slice of an IDR picture (a new one:
//    after a slice of another picture, or its first macroblock 0) unless
//    sets were seen since the last non-IDR slice; only the picture set
//    when only a sequence set was; a sequence set before a picture set
//    that comes without one;
//  - every unit but the packet's last loses its trailing zero bytes (the
//    walk cannot tell them from a start code's), and empty ones are left
//    out;
//  - a packet whose lengths run past its end is dropped whole.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "es/nal_units.h"

extern "C" {
#include <libavcodec/packet.h>
}

namespace es {

class LengthPrefixedWalk {
public:
    // From an avcC record; empty when it cannot be read (the caller then
    // converts with FFmpeg, which says what is wrong).
    static std::optional<LengthPrefixedWalk> fromAvcC(const std::uint8_t* data, std::size_t size);

    // The packet's units into `out` (replaced); false when the packet is
    // dropped. Views point into the packet and into this walk.
    bool split(const AVPacket& packet, std::vector<NalView>& out);

    // Where `units` (views from split, in order) lie in the packet one right
    // after the other, each behind its 4-byte length, the last ending with
    // the packet: the first one's length field; null when they do not. Such
    // a run becomes byte stream in place, each length replaced by a start
    // code 00 00 00 01 (see toStartCodes).
    const std::uint8_t* lengthRun(const AVPacket& packet, const std::vector<NalView>& units) const;
    static void toStartCodes(const std::vector<NalView>& units);

private:
    int lengthSize_ = 4;
    std::vector<std::vector<std::uint8_t>> sps_, pps_; // of the private data
    // What the conversion remembers from one packet to the next.
    bool newIdr_ = true, spsSeen_ = false, ppsSeen_ = false;
};

} // namespace es
