// The EP map of a clip: its random access points as coarse entries (upper
// bits of time and packet number) and fine entries (lower bits), so that a
// player finds the packet to start reading at for any time.
#pragma once

#include <cstdint>
#include <vector>

#include "format/byte_writer.h"
#include "format/clip_model.h"

namespace bd {

struct EpCoarseEntry {
    std::uint32_t refToEpFineId = 0; // 18 bits: the first fine entry it covers
    std::uint16_t ptsEpCoarse = 0;   // 14 bits: PTS bits 32..19
    std::uint32_t spnEpCoarse = 0;   // the full SPN of that first fine entry
};

struct EpFineEntry {
    bool isAngleChangePoint = true;
    std::uint8_t iEndPositionOffset = 0; // 3 bits
    std::uint16_t ptsEpFine = 0;         // 11 bits: PTS bits 19..9
    std::uint32_t spnEpFine = 0;         // 17 bits: SPN bits 16..0
};

struct EpMapForOneStreamPid {
    std::vector<EpCoarseEntry> coarse;
    std::vector<EpFineEntry> fine;
};

// One fine entry per point; a new coarse entry for the first point and
// wherever PTS bits 32..19 or SPN bits 31..17 change, so that every fine entry
// shares its coarse entry's upper bits. Throws std::invalid_argument unless
// the points ascend in SPN and PTS and fit the tables' counts.
EpMapForOneStreamPid buildEpMap(const std::vector<EpPoint>& points);

// EP_map() for one stream PID, at the writer's position.
void writeEpMap(ByteWriter& out, std::uint16_t pid, std::uint8_t epStreamType,
                const std::vector<EpPoint>& points);

} // namespace bd
