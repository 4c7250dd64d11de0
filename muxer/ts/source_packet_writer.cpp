#include "ts/source_packet_writer.h"

#include "job/job_error.h"
#include "ts/rate_check.h"

#include <cstring>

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

void SourcePacketWriter::measure(std::uint32_t ats, const std::uint8_t* packet) {
    meter_->add(ats, static_cast<std::uint16_t>(((packet[1] & 0x1F) << 8) | packet[2]));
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
