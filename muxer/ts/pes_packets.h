// An access unit as the PES packets that carry it, read out in the pieces
// the transport packets take. The unit's payload is not copied: the PES
// headers are built beside it, and each transport packet's share is copied
// once, straight into its place in the stream. The payload is the unit's
// data and then its tail (es::UnitTail), read as one run of bytes.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "es/access_unit.h"
#include "es/stream_description.h"

namespace ts {

class PesUnit {
public:
    PesUnit() = default;
    // Takes the unit's data. Usually one PES packet; graphics segments and
    // audio frames too long for one are carried by several. Times are 90 kHz.
    PesUnit(const es::StreamDescription& d, es::AccessUnit&& unit);

    // All the PES bytes, headers included.
    std::size_t size() const { return size_; }
    std::size_t left() const { return size_ - done_; }
    // Copies the next `n` bytes (at most left()) to `out`.
    void read(std::uint8_t* out, std::size_t n) {
        if (n == kFullPayload && headerPos_ == headerSize_ && end_ - pos_ > kFullPayload &&
            (pos_ >= split_ || split_ - pos_ >= kFullPayload)) {
            // Most packets: a whole packet's payload from inside the unit's data.
            std::memcpy(out, byteAt(pos_), kFullPayload);
            pos_ += kFullPayload;
            done_ += kFullPayload;
            return;
        }
        readPieces(out, n);
    }

    // How many whole packets' payloads (184 bytes each) lie ahead inside
    // this PES packet's data, with more of it after them, in one piece
    // (the data or the tail).
    std::size_t wholePacketsAhead() const {
        if (headerPos_ != headerSize_ || end_ <= pos_)
            return 0;
        return std::min((end_ - pos_ - 1) / kFullPayload, inOnePiece(pos_) / kFullPayload);
    }
    // The next `packets` of them (at most wholePacketsAhead()), in a row.
    const std::uint8_t* takeWhole(std::size_t packets) {
        const std::uint8_t* at = byteAt(pos_);
        pos_ += packets * kFullPayload;
        done_ += packets * kFullPayload;
        return at;
    }

private:
    static constexpr std::size_t kFullPayload = 184; // a transport packet's payload

    void readPieces(std::uint8_t* out, std::size_t n);
    // The payload byte at `pos` and how many follow it in the same piece.
    const std::uint8_t* byteAt(std::size_t pos) const {
        return pos < split_ ? data_.data() + pos : tail_.bytes + (pos - split_);
    }
    std::size_t inOnePiece(std::size_t pos) const {
        return pos < split_ ? split_ - pos : payload_ - pos;
    }
    // The header of the PES packet whose payload starts at payload byte `at`.
    void startPacket(std::size_t at);

    std::vector<std::uint8_t> data_;
    es::UnitTail tail_;
    std::size_t split_ = 0;   // where the tail begins: data_.size()
    std::size_t payload_ = 0; // data_ and the tail
    std::size_t size_ = 0, done_ = 0;
    std::size_t pos_ = 0;      // the next payload byte, once the header is out
    std::size_t end_ = 0;      // where this PES packet's payload ends
    std::size_t maxChunk_ = 0; // the payload a PES packet holds at most
    std::int64_t pts90k_ = 0, dts90k_ = 0;
    std::uint8_t streamId_ = 0, idExtension_ = 0;
    std::uint8_t headerSize_ = 0, headerPos_ = 0;
    std::array<std::uint8_t, 22> header_{}; // 9 fixed bytes, PTS, DTS, extension
};

} // namespace ts
