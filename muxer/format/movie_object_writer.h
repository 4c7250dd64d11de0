// MovieObject.bdmv: the HDMV movie objects that the index table and the
// navigation commands refer to by number (their position in the file).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "format/navigation_command.h"

namespace bd {

struct MovieObject {
    bool resumeIntentionFlag = true; // the title may be resumed after a menu call
    bool menuCallMask = false;       // true: menu call forbidden
    bool titleSearchMask = false;    // true: title search forbidden
    std::vector<NavigationCommand> navigationCommands;
};

struct MovieObjectFile {
    std::string versionNumber = "0200";
    std::vector<MovieObject> movieObjects;
};

// Throws std::invalid_argument for more objects or commands than the file's
// 16-bit counts hold.
std::vector<std::uint8_t> writeMovieObjects(const MovieObjectFile& file);

} // namespace bd
