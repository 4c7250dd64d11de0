// What the size estimate needs to know of the inputs of a build, read with
// FFmpeg's demuxers: the playing time of each title's video file and the
// bit rate of each track the disc will carry. Where a container names no
// rate for a track, the tracks without one share what the file's size over
// its playing time leaves; text subtitles, rendered into pictures on the
// way, count at the rate such pictures take; a track the muxer converts
// counts at the rate of what it becomes, and one left out counts nothing.
#ifndef VEXMAR_CLI_INPUT_RATES_H
#define VEXMAR_CLI_INPUT_RATES_H

#include <map>
#include <string>
#include <vector>

#include "size_estimate.h"

namespace vexmar_cli {

// Per file, track number (as listings give it) to the rate the track has on
// the disc where that is not its own: what the muxer converts it into, or 0
// for a track the disc leaves out.
using DiscTrackRates = std::map<std::string, std::map<int, double>>;

struct TitleInputs {
    std::string video;
    std::vector<std::string> subtitles;
};

// Fills one TitleEstimate per title. Fails with a message naming the file
// when one cannot be read or has no playing time.
bool estimateInputs(const std::vector<TitleInputs>& titles, std::vector<TitleEstimate>& estimates,
                    std::string& error, const DiscTrackRates& onDisc = DiscTrackRates());

} // namespace vexmar_cli

#endif
