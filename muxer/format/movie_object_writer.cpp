#include "format/movie_object_writer.h"

#include <stdexcept>

#include "format/byte_writer.h"

namespace bd {

std::vector<std::uint8_t> writeMovieObjects(const MovieObjectFile& file) {
    if (file.movieObjects.size() > 0xFFFF)
        throw std::invalid_argument("more than 65535 movie objects");
    ByteWriter out;
    out.putText("MOBJ", 4);
    out.putText(file.versionNumber, 4);
    out.put32(0); // ExtensionData_start_address: none
    out.putZeros(28);

    const std::size_t length = out.reserve32();
    out.put32(0); // reserved
    out.put16(static_cast<std::uint32_t>(file.movieObjects.size()));
    for (const MovieObject& object : file.movieObjects) {
        if (object.navigationCommands.size() > 0xFFFF)
            throw std::invalid_argument("more than 65535 commands in a movie object");
        out.putFlag(object.resumeIntentionFlag);
        out.putFlag(object.menuCallMask);
        out.putFlag(object.titleSearchMask);
        out.putBits(0, 13);
        out.put16(static_cast<std::uint32_t>(object.navigationCommands.size()));
        for (const NavigationCommand& command : object.navigationCommands)
            command.writeTo(out);
    }
    out.closeLength32(length);
    return out.take();
}

} // namespace bd
