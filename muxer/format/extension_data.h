// ExtensionData(), the block of tagged extra data that index.bdmv, playlists
// and clip information files may end with.
#pragma once

#include <cstdint>
#include <vector>

#include "format/byte_writer.h"

namespace bd {

struct ExtensionDataEntry {
    std::uint16_t id1 = 0;
    std::uint16_t id2 = 0;
    std::vector<std::uint8_t> data;
};

// Writes the block at the writer's position: the entry table, then each
// entry's data in table order. Addresses count from the block's first byte.
void writeExtensionData(ByteWriter& out, const std::vector<ExtensionDataEntry>& entries);

} // namespace bd
