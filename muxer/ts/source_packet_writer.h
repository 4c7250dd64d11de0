// Writes 192-byte source packets (arrival time stamp + transport packet) to
// a file, counting them: the count is the next packet's SPN. The file is
// written in blocks of whole aligned units (32 packets, 6144 bytes), each
// with one write call, by a thread of its own (ts/block_writer), which also
// hands each block's packets to the rate meter.
#pragma once

#include <cstdint>
#include <string>

#include "ts/block_writer.h"

namespace ts {

class RateMeter;

constexpr std::size_t kTsPacketSize = 188;
constexpr std::size_t kSourcePacketSize = 192;
constexpr std::uint32_t kPacketsPerAlignedUnit = 32;
constexpr std::size_t kAlignedUnitSize = kPacketsPerAlignedUnit * kSourcePacketSize;

class SourcePacketWriter {
public:
    // Creates (truncates) the file; throws job::JobError naming it.
    explicit SourcePacketWriter(const std::string& path);
    SourcePacketWriter(const SourcePacketWriter&) = delete;
    SourcePacketWriter& operator=(const SourcePacketWriter&) = delete;

    // `packet` is 188 bytes; `arrival27M` the 27 MHz arrival time.
    void write(const std::uint8_t* packet, std::uint64_t arrival27M);
    // The next packet's 188 bytes, in its place in the block: a packet
    // written there directly and then committed costs no copy.
    std::uint8_t* slot() const { return block_ + used_ + 4; }
    // Room for this many packets is left in the block.
    std::size_t slotsInBlock() const { return (blockBytes_ - used_) / kSourcePacketSize; }
    // The slot `i` places after slot() (i < slotsInBlock()).
    std::uint8_t* slot(std::size_t i) const { return slot() + i * kSourcePacketSize; }
    // The `count` packets from slot() on (at most slotsInBlock()) are
    // complete; the first arrives at `arrival27M`, each next `step` later.
    void commitRun(std::size_t count, std::uint64_t arrival27M, std::uint64_t step) {
        for (std::size_t i = 0; i < count; ++i)
            putArrival(block_ + used_ + i * kSourcePacketSize, arrival27M + i * step);
        used_ += count * kSourcePacketSize;
        count_ += static_cast<std::uint32_t>(count);
        if (used_ == blockBytes_)
            nextBlock();
    }
    // The packet in slot() is complete; it arrives at `arrival27M`.
    void commit(std::uint64_t arrival27M) {
        putArrival(block_ + used_, arrival27M);
        used_ += kSourcePacketSize;
        ++count_;
        if (used_ == blockBytes_)
            nextBlock();
    }
    std::uint32_t count() const { return count_; }
    // Every packet is also measured by `meter`, which must outlive the
    // writer; set before the first packet. The meter is complete once the
    // writer is closed.
    void setRateMeter(RateMeter& meter);
    // Writes what is left and closes; throws when anything could not be
    // written. The packets written are a whole number of aligned units.
    void close();

private:
    // The source packet's header: copy_permission_indicator 0, then the low
    // 30 bits of the arrival time.
    static void putArrival(std::uint8_t* p, std::uint64_t arrival27M) {
        const std::uint32_t ats = static_cast<std::uint32_t>(arrival27M & 0x3FFFFFFFu);
        p[0] = static_cast<std::uint8_t>(ats >> 24);
        p[1] = static_cast<std::uint8_t>(ats >> 16);
        p[2] = static_cast<std::uint8_t>(ats >> 8);
        p[3] = static_cast<std::uint8_t>(ats);
    }
    void nextBlock();

    BlockWriter out_;
    std::uint8_t* block_;
    std::size_t blockBytes_;
    std::size_t used_ = 0;
    std::uint32_t count_ = 0;
};

} // namespace ts
