// Clip information files (CLIPINF/xxxxx.clpi): what a player needs to know
// about one .m2ts before reading it — rates and sizes, the clock sequences,
// the streams, and the EP map that turns a time into a source packet.
#pragma once

#include <cstdint>
#include <vector>

#include "format/clip_model.h"

namespace bd {

// Version "0200", one ATC and one STC sequence, one program sequence, an
// EP map for `clip.epPid` (none when the PID is 0 or the map is empty), no
// clip marks. Throws std::invalid_argument for data the layout cannot hold
// or that contradicts itself: an unknown coding type, a bad language code, a
// packet count that is not a whole number of aligned units (32 packets), an
// EP map that does not ascend, points past the last packet or has more
// entries than its counts hold, a presentation end not after its start.
std::vector<std::uint8_t> writeClipInformation(const ClipData& clip);

} // namespace bd
