// The payload of one transport stream track as one run of bytes, kept as
// the PES packets FFmpeg's reader hands over when it runs no parser, from
// which units (access units, audio frames) are cut at any byte. A unit that
// lies within one packet shares that packet's buffer; one across packets is
// copied. Offsets count the track's payload bytes from its first.
#pragma once

#include <cstdint>
#include <deque>
#include <vector>

#include "es/ffmpeg_handles.h"

namespace es {

// The times a PES packet carries (its stream's time base), and the duration
// FFmpeg's reader gave it.
struct PesTimes {
    std::int64_t pts = AV_NOPTS_VALUE;
    std::int64_t dts = AV_NOPTS_VALUE;
    std::int64_t duration = 0;
};

class PesStream {
public:
    // Keeps a packet's payload (an empty one is no payload), with `times`
    // standing for its own; returns the offset of its first byte.
    std::int64_t append(OwnedPacket pes, const PesTimes& times);
    // The offset after the last byte kept.
    std::int64_t end() const { return end_; }
    // Where the unit being collected begins.
    std::int64_t unitStart() const { return unitStart_; }

    // The bytes from unitStart() to `end` as one packet, the next unit
    // beginning at `end`. A packet's times go to the first unit that begins
    // in it: the unit has those of the latest packet that begins at or
    // before its start, when that packet began after the unit before it
    // did, and none otherwise (the duration is that packet's all the same).
    // AV_PKT_FLAG_CORRUPT is set where a packet it draws from had it.
    OwnedPacket cut(std::int64_t end);

    // The byte at `offset` (kept: at or after unitStart()).
    std::uint8_t at(std::int64_t offset) const;
    // Bytes from `from` up to `to` (kept), at most `limit` of them.
    void copy(std::int64_t from, std::int64_t to, std::size_t limit,
              std::vector<std::uint8_t>& out) const;

private:
    struct Piece {
        OwnedPacket packet;
        std::int64_t offset;
        PesTimes times;
        std::int64_t endOffset() const { return offset + packet->size; }
    };
    const Piece& pieceAt(std::int64_t offset) const;
    PesTimes timesOfUnit() const;

    std::deque<Piece> pieces_;
    std::int64_t end_ = 0;
    std::int64_t unitStart_ = 0;
    std::int64_t previousStart_ = -1; // of the unit before
    // The latest packet dropped (all its bytes cut off): a unit beginning
    // where it ended may still take its times.
    std::int64_t droppedOffset_ = -1;
    PesTimes droppedTimes_;
};

} // namespace es
