// Turns the packets a demuxer delivers for one track into the access units a
// Blu-ray stream carries (Annex B H.264 with delimiters, one AC-3 frame per
// unit, HDMV LPCM frames, one PGS segment per unit). One implementation per
// codec, created through the codec table.
#pragma once

#include <deque>

#include "es/access_unit.h"
#include "es/stream_description.h"

extern "C" {
#include <libavcodec/packet.h>
}

namespace es {

class PacketShaper {
public:
    virtual ~PacketShaper() = default;
    virtual const StreamDescription& description() const = 0;
    // `packet` has its times in 90 kHz units (AV_NOPTS_VALUE when unknown).
    virtual void push(AVPacket* packet, std::deque<AccessUnit>& out) = 0;
    // The end of the track: hands over what is still held back.
    virtual void flush(std::deque<AccessUnit>& /*out*/) {}
};

} // namespace es
