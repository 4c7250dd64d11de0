// What the size estimate needs to know of the inputs of a build, read with
// FFmpeg's demuxers: the playing time of each title's video file and the
// bit rate of each track the disc will carry. Where a container names no
// rate for a track, the tracks without one share what the file's size over
// its playing time leaves; text subtitles, rendered into pictures on the
// way, count at the rate such pictures take; a track the muxer converts
// counts at the rate of what it becomes (converted video, whose rate the
// encoder's quality sets, at its own rate up to the disc's limit for video),
// and one left out counts nothing.
#ifndef VEXMAR_CLI_INPUT_RATES_H
#define VEXMAR_CLI_INPUT_RATES_H

#include <map>
#include <string>
#include <vector>

#include "size_estimate.h"

namespace vexmar_cli {

// The rate a track has on the disc where that is not its own.
struct DiscTrackRate {
    double bitsPerSecond = 0; // what the muxer converts it into; 0: the disc leaves it out
    bool atMost = false;      // its own rate instead, but no more than bitsPerSecond
};

// Per file, track number (as listings give it) to its DiscTrackRate.
using DiscTrackRates = std::map<std::string, std::map<int, DiscTrackRate>>;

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
