// Building 188-byte transport packets: payload packets with stuffing,
// PCR-only packets, sections and null packets. Each is written where it is
// given, usually its place in the stream's block (ts/source_packet_writer).
#pragma once

#include <array>
#include <cstdint>
#include <vector>

namespace ts {

using TsPacket = std::array<std::uint8_t, 188>;

// The 4-byte header: sync byte, PUSI, PID, adaptation_field_control, continuity.
inline void packetHeader(std::uint8_t* p, std::uint16_t pid, bool unitStart, std::uint8_t afc,
                         std::uint8_t continuity) {
    p[0] = 0x47;
    p[1] = static_cast<std::uint8_t>((unitStart ? 0x40 : 0) | ((pid >> 8) & 0x1F));
    p[2] = static_cast<std::uint8_t>(pid);
    p[3] = static_cast<std::uint8_t>((afc << 4) | (continuity & 0x0F));
}

// The header of a packet carrying the last `payload` (1 to 183) bytes of a
// PES packet: an adaptation field of stuffing fills the rest.
std::uint8_t* shortPayloadHeader(std::uint8_t* p, std::uint16_t pid, std::uint8_t continuity,
                                 std::size_t payload, bool unitStart);

// The header of a packet carrying `payload` (1 to 184) bytes of a PES
// packet; PUSI on the unit's first packet. Returns where the payload goes:
// the packet's last `payload` bytes.
inline std::uint8_t* payloadHeader(std::uint8_t* p, std::uint16_t pid, std::uint8_t& continuity,
                                   std::size_t payload, bool unitStart) {
    const std::uint8_t cc = continuity;
    continuity = (continuity + 1) & 0x0F;
    if (payload < 184)
        return shortPayloadHeader(p, pid, cc, payload, unitStart);
    packetHeader(p, pid, unitStart, 1, cc);
    return p + 4;
}
void pcrPacket(std::uint8_t* p, std::uint16_t pid, std::uint64_t pcr27M);
inline void pcrPacket(TsPacket& p, std::uint16_t pid, std::uint64_t pcr27M) {
    pcrPacket(p.data(), pid, pcr27M);
}
// The longest PSI section: 3 header bytes and a section_length of 1021.
constexpr std::size_t kMaxSectionSize = 1024;
// The packets carrying one section: the first with the unit start and a
// pointer field of 0, each further one with the next bytes, the last
// filled with 0xFF. A PMT of many streams takes several.
std::vector<TsPacket> sectionPackets(std::uint16_t pid, std::uint8_t& continuity,
                                     const std::vector<std::uint8_t>& section);
void nullPacket(std::uint8_t* p);
inline void nullPacket(TsPacket& p) {
    nullPacket(p.data());
}

} // namespace ts
