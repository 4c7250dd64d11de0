#include "ts/source_packet_writer.h"

#include "job/job_error.h"
#include "ts/rate_check.h"

#include <cstring>
#include <stdexcept>

namespace ts {

namespace {
// 768 KiB a write: large enough that the system calls cost nothing beside
// the copy, small enough to stay in the processor's caches.
constexpr std::size_t kBlockBytes = kAlignedUnitSize * 128;
} // namespace

SourcePacketWriter::SourcePacketWriter(const std::string& path)
    : out_(path, kBlockBytes), block_(out_.block()), blockBytes_(out_.blockBytes()) {}

void SourcePacketWriter::write(const std::uint8_t* packet, std::uint64_t arrival27M) {
    std::memcpy(slot(), packet, kTsPacketSize);
    commit(arrival27M);
}

void SourcePacketWriter::setRateMeter(RateMeter& meter) {
    if (count_ > 0)
        throw std::logic_error("the rate meter is set before the first packet");
    out_.setInspector([&meter](const std::uint8_t* block, std::size_t bytes) {
        for (const std::uint8_t* p = block; p < block + bytes; p += kSourcePacketSize)
            meter.add((std::uint32_t(p[0] & 0x3F) << 24) | (std::uint32_t(p[1]) << 16) |
                          (std::uint32_t(p[2]) << 8) | p[3],
                      static_cast<std::uint16_t>(((p[5] & 0x1F) << 8) | p[6]));
    });
}

void SourcePacketWriter::nextBlock() {
    out_.submit(used_);
    block_ = out_.block();
    used_ = 0;
}

void SourcePacketWriter::close() {
    if (count_ % kPacketsPerAlignedUnit != 0)
        throw job::JobError("the stream ends inside an aligned unit");
    if (used_ > 0)
        out_.submit(used_);
    used_ = 0;
    out_.finish();
}

} // namespace ts
