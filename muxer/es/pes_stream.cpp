#include "es/pes_stream.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace es {

std::int64_t PesStream::append(OwnedPacket pes, const PesTimes& times) {
    const std::int64_t offset = end_;
    if (pes->size <= 0)
        return offset;
    end_ += pes->size;
    pieces_.push_back(Piece{std::move(pes), offset, times});
    return offset;
}

const PesStream::Piece& PesStream::pieceAt(std::int64_t offset) const {
    // Few pieces are kept (those of the unit being collected).
    for (const Piece& piece : pieces_)
        if (offset < piece.endOffset())
            return piece;
    throw std::logic_error("a PES payload offset beyond what was kept");
}

std::uint8_t PesStream::at(std::int64_t offset) const {
    const Piece& piece = pieceAt(offset);
    return piece.packet->data[offset - piece.offset];
}

void PesStream::copy(std::int64_t from, std::int64_t to, std::size_t limit,
                     std::vector<std::uint8_t>& out) const {
    out.clear();
    to = std::min(to, from + static_cast<std::int64_t>(limit));
    for (const Piece& piece : pieces_) {
        if (from >= to)
            break;
        if (from >= piece.endOffset())
            continue;
        const std::int64_t stop = std::min(to, piece.endOffset());
        const std::uint8_t* data = piece.packet->data + (from - piece.offset);
        out.insert(out.end(), data, data + (stop - from));
        from = stop;
    }
}

OwnedPacket PesStream::cut(std::int64_t end) {
    OwnedPacket unit = allocatePacket();
    const std::int64_t size = end - unitStart_;
    if (size > 0) {
        const Piece& first = pieceAt(unitStart_);
        if (end <= first.endOffset()) {
            // Within one packet: its buffer is shared.
            if (av_packet_ref(unit.get(), first.packet.get()) < 0)
                throw std::bad_alloc();
            unit->data += unitStart_ - first.offset;
            unit->size = static_cast<int>(size);
        } else {
            if (av_new_packet(unit.get(), static_cast<int>(size)) < 0)
                throw std::bad_alloc();
            std::int64_t from = unitStart_;
            std::uint8_t* to = unit->data;
            for (const Piece& piece : pieces_) {
                if (from >= end)
                    break;
                if (from >= piece.endOffset())
                    continue;
                const std::int64_t stop = std::min(end, piece.endOffset());
                std::memcpy(to, piece.packet->data + (from - piece.offset),
                            static_cast<std::size_t>(stop - from));
                to += stop - from;
                from = stop;
            }
        }
        unit->flags = 0;
        for (const Piece& piece : pieces_)
            if (piece.offset < end && piece.endOffset() > unitStart_)
                unit->flags |= piece.packet->flags & AV_PKT_FLAG_CORRUPT;
    }
    // Set last: taking a packet's buffer takes its times too.
    const PesTimes times = timesOfUnit();
    unit->pts = times.pts;
    unit->dts = times.dts;
    unit->duration = times.duration;
    unit->pos = -1;
    previousStart_ = unitStart_;
    unitStart_ = std::max(unitStart_, end);
    while (!pieces_.empty() && pieces_.front().endOffset() <= unitStart_) {
        droppedOffset_ = pieces_.front().offset;
        droppedTimes_ = pieces_.front().times;
        pieces_.pop_front();
    }
    return unit;
}

PesTimes PesStream::timesOfUnit() const {
    std::int64_t offset = droppedOffset_;
    PesTimes times = droppedTimes_;
    for (const Piece& piece : pieces_) {
        if (piece.offset > unitStart_)
            break;
        offset = piece.offset;
        times = piece.times;
    }
    if (offset < 0 || offset <= previousStart_)
        return PesTimes{AV_NOPTS_VALUE, AV_NOPTS_VALUE, times.duration};
    return times;
}

} // namespace es
