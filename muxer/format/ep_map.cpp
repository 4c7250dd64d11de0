#include "format/ep_map.h"

#include <stdexcept>
#include <string>

namespace bd {

EpMapForOneStreamPid buildEpMap(const std::vector<EpPoint>& points) {
    constexpr std::size_t kMaxFine = (1u << 18) - 1;
    constexpr std::size_t kMaxCoarse = 0xFFFF;
    if (points.size() > kMaxFine)
        throw std::invalid_argument("EP map of " + std::to_string(points.size()) +
                                    " entries exceeds " + std::to_string(kMaxFine));
    EpMapForOneStreamPid map;
    map.fine.reserve(points.size());
    for (std::size_t i = 0; i < points.size(); ++i) {
        const std::uint64_t pts = points[i].pts90k & 0x1FFFFFFFFull;
        const std::uint32_t spn = points[i].spn;
        if (i > 0 && (spn <= points[i - 1].spn || pts <= (points[i - 1].pts90k & 0x1FFFFFFFFull)))
            throw std::invalid_argument("EP map entry " + std::to_string(i) +
                                        " does not follow its predecessor in time and position");
        const std::uint16_t ptsCoarse = static_cast<std::uint16_t>((pts >> 19) & 0x3FFF);
        if (map.coarse.empty() || map.coarse.back().ptsEpCoarse != ptsCoarse ||
            (map.coarse.back().spnEpCoarse >> 17) != (spn >> 17)) {
            if (map.coarse.size() == kMaxCoarse)
                throw std::invalid_argument("EP map needs more than 65535 coarse entries");
            map.coarse.push_back({static_cast<std::uint32_t>(i), ptsCoarse, spn});
        }
        EpFineEntry fine;
        fine.ptsEpFine = static_cast<std::uint16_t>((pts >> 9) & 0x7FF);
        fine.spnEpFine = spn & 0x1FFFF;
        map.fine.push_back(fine);
    }
    return map;
}

void writeEpMap(ByteWriter& out, std::uint16_t pid, std::uint8_t epStreamType,
                const std::vector<EpPoint>& points) {
    const EpMapForOneStreamPid map = buildEpMap(points);
    const std::size_t epMapStart = out.position();
    out.put8(0);
    out.put8(1); // number_of_stream_PID_entries
    out.put16(pid);
    out.putBits(0, 10);
    out.putBits(epStreamType, 4);
    out.putBits(map.coarse.size(), 16);
    out.putBits(map.fine.size(), 18);
    const std::size_t streamStart = out.reserve32();

    const std::size_t oneStreamStart = out.position();
    out.patch32(streamStart, static_cast<std::uint32_t>(oneStreamStart - epMapStart));
    out.put32(static_cast<std::uint32_t>(4 + 8 * map.coarse.size())); // EP_fine_table_start_address
    for (const EpCoarseEntry& c : map.coarse) {
        out.putBits(c.refToEpFineId, 18);
        out.putBits(c.ptsEpCoarse, 14);
        out.put32(c.spnEpCoarse);
    }
    for (const EpFineEntry& f : map.fine) {
        out.putFlag(f.isAngleChangePoint);
        out.putBits(f.iEndPositionOffset, 3);
        out.putBits(f.ptsEpFine, 11);
        out.putBits(f.spnEpFine, 17);
    }
}

} // namespace bd
