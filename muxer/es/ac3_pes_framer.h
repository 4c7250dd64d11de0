// AC-3 and E-AC-3 frames cut from PES payloads, as FFmpeg's AC-3 parser
// cuts them: a packet from one independent frame (AC-3, or independent
// E-AC-3) to the next, its dependent E-AC-3 substreams and any bytes before
// the next header with it; the next header is looked for where the frame's
// own size ends. A frame takes the times of the PES packet it begins first
// in; one without continues the frames before it, as FFmpeg's reader times
// it. A time FFmpeg's reader made up for a PES packet that carries none
// (the previous one's, a packet's length on, when it runs no parser) is no
// time of the packet.
#pragma once

#include <cstdint>

#include "es/pes_framer.h"
#include "es/pes_stream.h"

namespace es {

class Ac3PesFramer : public PesFramer {
public:
    explicit Ac3PesFramer(const AVStream* stream) : timeBase_(stream->time_base) {}
    void push(OwnedPacket pes, std::deque<OwnedPacket>& out) override;
    void flush(std::deque<OwnedPacket>& out) override;

private:
    void emit(std::int64_t end, int samples, int sampleRate, std::deque<OwnedPacket>& out);

    PesStream stream_;
    AVRational timeBase_;
    std::int64_t searchFrom_ = 0;      // where the next header may begin
    int samples_ = 0, sampleRate_ = 0; // of the latest header
    std::int64_t lastPesPts_ = AV_NOPTS_VALUE, lastPesDuration_ = 0;
    std::int64_t nextPts_ = AV_NOPTS_VALUE; // where the frames so far end
};

} // namespace es
