// Playlist and clip information times are 45 kHz counts of the 33-bit
// 90 kHz PTS. A start rounds down and an end rounds up, so that an odd
// 90 kHz value never cuts off presentation.
#pragma once

#include <cstdint>

namespace bd {

inline std::uint32_t clipTimeStart(std::uint64_t pts90k) {
    return static_cast<std::uint32_t>((pts90k & 0x1FFFFFFFFull) >> 1);
}

inline std::uint32_t clipTimeEnd(std::uint64_t pts90k) {
    return static_cast<std::uint32_t>(((pts90k & 0x1FFFFFFFFull) + 1) >> 1);
}

} // namespace bd
