// The tables of a BDAV stream, as complete sections (CRC included): the
// program association table, the program map table with the HDMV
// registration, and the selection information table.
#pragma once

#include <cstdint>
#include <vector>

#include "format/clip_model.h"

namespace ts {

constexpr std::uint16_t kPatPid = 0x0000;
constexpr std::uint16_t kSitPid = 0x001F;
constexpr std::uint16_t kPmtPid = 0x0100;
constexpr std::uint16_t kPcrPid = 0x1001;
constexpr std::uint16_t kNullPid = 0x1FFF;
constexpr std::uint16_t kProgramNumber = 1;

std::vector<std::uint8_t> patSection();
// `streams` in PMT order, with their PIDs.
std::vector<std::uint8_t> pmtSection(const std::vector<bd::StreamAttributes>& streams);
// `peakRate` in bits per second.
std::vector<std::uint8_t> sitSection(std::uint32_t peakRate);

} // namespace ts
