#pragma once

#include <cstddef>
#include <cstdint>

namespace ts {

// The CRC of MPEG-2 sections (polynomial 0x04C11DB7, no reflection).
std::uint32_t crc32Mpeg(const std::uint8_t* data, std::size_t size);

} // namespace ts
