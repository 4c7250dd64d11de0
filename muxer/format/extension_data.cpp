#include "format/extension_data.h"

#include <stdexcept>

namespace bd {

void writeExtensionData(ByteWriter& out, const std::vector<ExtensionDataEntry>& entries) {
    if (entries.size() > 0xFF)
        throw std::invalid_argument("more than 255 extension data entries");
    const std::size_t start = out.position();
    const std::size_t length = out.reserve32();
    // Header (length, data_block_start_address, reserved, count) and table.
    const std::uint32_t dataBlockStart = static_cast<std::uint32_t>(12 + 12 * entries.size());
    out.put32(dataBlockStart);
    out.putZeros(3);
    out.put8(static_cast<std::uint32_t>(entries.size()));
    std::uint32_t address = dataBlockStart;
    for (const ExtensionDataEntry& e : entries) {
        out.put16(e.id1);
        out.put16(e.id2);
        out.put32(address);
        out.put32(static_cast<std::uint32_t>(e.data.size()));
        address += static_cast<std::uint32_t>(e.data.size());
    }
    for (const ExtensionDataEntry& e : entries)
        out.putBytes(e.data);
    if (out.position() - start != address)
        throw std::logic_error("extension data addresses out of step");
    out.closeLength32(length);
}

} // namespace bd
