// The navigation of a disc with one title: index.bdmv and MovieObject.bdmv
// that start the title's playlist as soon as the disc is inserted.
#pragma once

#include <cstdint>
#include <vector>

namespace bd {

struct NavigationFiles {
    std::vector<std::uint8_t> index;       // index.bdmv
    std::vector<std::uint8_t> movieObject; // MovieObject.bdmv
};

// First Playback and title 1 both run movie object 0, which plays playlist
// `playlistNumber` (the five digits of its .mpls name). There is no Top Menu.
NavigationFiles singleTitleNavigation(std::uint32_t playlistNumber);

} // namespace bd
