// Units cut from a transport stream's PES payloads by our own code, in
// place of FFmpeg's parsers, which scan every byte of the video a second
// time (as much work as all the rest of a remux). A framer gives the very
// packets FFmpeg's reader gives with its parser: the same bytes in each,
// the PES times on the unit that begins first in each PES, the same key
// frames. A transport stream is read without FFmpeg's parsers only when
// every track it carries is framed here or has no parser at all.
#pragma once

#include <deque>
#include <memory>

#include "es/ffmpeg_handles.h"

namespace es {

class PesFramer {
public:
    virtual ~PesFramer() = default;
    // One packet as FFmpeg's reader hands it over without a parser (a PES
    // payload with its times); completed units go to `out`.
    virtual void push(OwnedPacket pes, std::deque<OwnedPacket>& out) = 0;
    // The end of the track: the unit still open.
    virtual void flush(std::deque<OwnedPacket>& out) = 0;
};

// Whether a track of this codec reads right without FFmpeg's parser: it is
// framed here, or FFmpeg has no parser for it (its packets are the same
// either way).
bool readsWithoutParser(AVCodecID codec);

// The framer of a track read without FFmpeg's parser; null where the
// packets pass as they are.
std::unique_ptr<PesFramer> makePesFramer(const AVStream* stream);

} // namespace es
