#include "ts/transport_packets.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace ts {
namespace {

constexpr std::size_t kPacketBytes = 188;

} // namespace

std::uint8_t* shortPayloadHeader(std::uint8_t* p, std::uint16_t pid, std::uint8_t continuity,
                                 std::size_t payload, bool unitStart) {
    packetHeader(p, pid, unitStart, 3, continuity);
    const std::size_t afLength = 183 - payload;
    p[4] = static_cast<std::uint8_t>(afLength);
    if (afLength > 0) {
        p[5] = 0x00;
        std::memset(p + 6, 0xFF, afLength - 1);
    }
    return p + kPacketBytes - payload;
}

void pcrPacket(std::uint8_t* p, std::uint16_t pid, std::uint64_t pcr27M) {
    packetHeader(p, pid, false, 2, 0);
    p[4] = 183;
    p[5] = 0x10; // PCR_flag
    std::uint64_t base = (pcr27M / 300) & 0x1FFFFFFFFull;
    std::uint32_t ext = static_cast<std::uint32_t>(pcr27M % 300);
    p[6] = static_cast<std::uint8_t>(base >> 25);
    p[7] = static_cast<std::uint8_t>(base >> 17);
    p[8] = static_cast<std::uint8_t>(base >> 9);
    p[9] = static_cast<std::uint8_t>(base >> 1);
    p[10] = static_cast<std::uint8_t>(((base & 1) << 7) | 0x7E | ((ext >> 8) & 1));
    p[11] = static_cast<std::uint8_t>(ext);
    std::memset(p + 12, 0xFF, kPacketBytes - 12);
}

std::vector<TsPacket> sectionPackets(std::uint16_t pid, std::uint8_t& continuity,
                                     const std::vector<std::uint8_t>& section) {
    if (section.size() > kMaxSectionSize)
        throw std::logic_error("a table section longer than 1024 bytes");
    std::vector<TsPacket> packets;
    std::size_t at = 0;
    do {
        TsPacket& p = packets.emplace_back();
        const bool first = at == 0;
        packetHeader(p.data(), pid, first, 1, continuity);
        continuity = (continuity + 1) & 0x0F;
        std::size_t offset = 4;
        if (first)
            p[offset++] = 0; // pointer_field: the section begins right after it
        const std::size_t used = std::min(section.size() - at, p.size() - offset);
        std::memcpy(p.data() + offset, section.data() + at, used);
        std::memset(p.data() + offset + used, 0xFF, p.size() - offset - used);
        at += used;
    } while (at < section.size());
    return packets;
}

void nullPacket(std::uint8_t* p) {
    packetHeader(p, 0x1FFF, false, 1, 0);
    std::memset(p + 4, 0xFF, 184);
}

} // namespace ts
