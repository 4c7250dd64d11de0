#include "ts/pes_packets.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace ts {
namespace {

std::uint8_t* putTime(std::uint8_t* out, std::uint8_t prefix, std::int64_t t) {
    std::uint64_t v = static_cast<std::uint64_t>(t) & 0x1FFFFFFFFull;
    out[0] = static_cast<std::uint8_t>((prefix << 4) | (((v >> 30) & 7) << 1) | 1);
    out[1] = static_cast<std::uint8_t>(v >> 22);
    out[2] = static_cast<std::uint8_t>((((v >> 15) & 0x7F) << 1) | 1);
    out[3] = static_cast<std::uint8_t>(v >> 7);
    out[4] = static_cast<std::uint8_t>(((v & 0x7F) << 1) | 1);
    return out + 5;
}

} // namespace

PesUnit::PesUnit(const es::StreamDescription& d, es::AccessUnit&& unit)
    : data_(std::move(unit.data)), tail_(std::move(unit.tail)), split_(data_.size()),
      payload_(split_ + tail_.size), pts90k_(unit.pts90k), dts90k_(unit.dts90k),
      streamId_(d.pesStreamId),
      idExtension_(unit.pesStreamIdExtension ? unit.pesStreamIdExtension : d.pesStreamIdExtension) {
    const bool extension = idExtension_ != 0;
    const std::size_t firstHeader = (dts90k_ != pts90k_ ? 10 : 5) + (extension ? 3 : 0);
    // Video may use an unbounded PES packet; the rest is cut at the 16-bit length.
    maxChunk_ = d.kind == es::StreamKind::Video ? std::numeric_limits<std::size_t>::max()
                                                : 65535 - 3 - firstHeader;
    const std::size_t packets =
        payload_ == 0 ? 1 : (payload_ - 1) / maxChunk_ + 1; // each a header and a chunk
    size_ = payload_ + 9 + firstHeader + (packets - 1) * (9 + (extension ? 3 : 0));
    startPacket(0);
}

void PesUnit::startPacket(std::size_t at) {
    const bool first = at == 0;
    const bool withDts = dts90k_ != pts90k_;
    const bool extension = idExtension_ != 0;
    const std::size_t chunk = std::min(payload_ - at, maxChunk_);
    const std::size_t thisHeader =
        first ? (withDts ? 10 : 5) + (extension ? 3 : 0) : (extension ? 3 : 0);
    std::size_t length = 3 + thisHeader + chunk;
    if (length > 65535)
        length = 0; // unbounded, allowed for video in a transport stream
    std::uint8_t* h = header_.data();
    h[0] = 0x00;
    h[1] = 0x00;
    h[2] = 0x01;
    h[3] = streamId_;
    h[4] = static_cast<std::uint8_t>(length >> 8);
    h[5] = static_cast<std::uint8_t>(length);
    h[6] = first ? 0x84 : 0x80; // '10', data_alignment_indicator on the unit's start
    h[7] = static_cast<std::uint8_t>((first ? (withDts ? 0xC0 : 0x80) : 0x00) |
                                     (extension ? 0x01 : 0x00));
    h[8] = static_cast<std::uint8_t>(thisHeader);
    std::uint8_t* p = h + 9;
    if (first) {
        p = putTime(p, withDts ? 3 : 2, pts90k_);
        if (withDts)
            p = putTime(p, 1, dts90k_);
    }
    if (extension) { // PES_extension_flag_2 only, then stream_id_extension
        *p++ = 0x0F;
        *p++ = 0x81;
        *p++ = static_cast<std::uint8_t>(idExtension_ & 0x7F);
    }
    headerSize_ = static_cast<std::uint8_t>(p - h);
    headerPos_ = 0;
    pos_ = at;
    end_ = at + chunk;
}

void PesUnit::readPieces(std::uint8_t* out, std::size_t n) {
    done_ += n;
    while (n > 0) {
        std::size_t take;
        if (headerPos_ < headerSize_) {
            take = std::min<std::size_t>(n, headerSize_ - headerPos_);
            std::memcpy(out, header_.data() + headerPos_, take);
            headerPos_ = static_cast<std::uint8_t>(headerPos_ + take);
        } else {
            take = std::min({n, end_ - pos_, inOnePiece(pos_)});
            std::memcpy(out, byteAt(pos_), take);
            pos_ += take;
            if (pos_ == end_ && pos_ < payload_)
                startPacket(pos_);
        }
        out += take;
        n -= take;
    }
}

} // namespace ts
