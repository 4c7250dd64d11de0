// index.bdmv: the disc's index table, which names the movie object run at
// disc insertion (First Playback), for the Top Menu and for every title.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "format/extension_data.h"

namespace bd {

enum HdmvPlaybackType : std::uint8_t { kMovieTitle = 0, kInteractiveTitle = 1 };

constexpr std::uint16_t kNoMovieObject = 0xFFFF;

// An HDMV index entry (First Playback, Top Menu).
struct IndexObject {
    HdmvPlaybackType playbackType = kMovieTitle;
    std::uint16_t mobjIdRef = kNoMovieObject;
};

struct IndexTitle {
    std::uint8_t titleAccessType = 0; // 0 permitted, 1 jump prohibited, 3 hidden as well
    HdmvPlaybackType playbackType = kMovieTitle;
    std::uint16_t mobjIdRef = 0;
};

struct AppInfoBdmv {
    bool initialOutputModePreference = false; // false: 2D
    bool ssContentExistFlag = false;
    std::uint8_t initialDynamicRangeType = 0;
    std::uint8_t videoFormat = 0; // 0: not given
    std::uint8_t frameRate = 0;
    std::string contentProviderUserData; // at most 32 bytes, padded with zeros
};

struct IndexFile {
    std::string versionNumber = "0200";
    AppInfoBdmv appInfo;
    IndexObject firstPlayback;
    IndexObject topMenu;
    std::vector<IndexTitle> titles;                // title 1 first
    std::vector<ExtensionDataEntry> extensionData; // empty: none
};

// Throws std::invalid_argument for values the layout cannot hold.
std::vector<std::uint8_t> writeIndex(const IndexFile& file);

} // namespace bd
