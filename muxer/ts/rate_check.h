// The delivery rate a written m2ts asks of the player: a Blu-ray drive only
// has to deliver 48 Mbit/s. The check reads the file's arrival timestamps
// (27 MHz), slides a one-second window over the packets, and reports the peak
// rate, how much of the stream lies in windows above the limit, and which
// PIDs filled the busiest second.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "ts/ring_queue.h"

namespace ts {

constexpr double kDiscRateLimit = 48e6; // bits per second of transport packets

struct RateReport {
    double peakBitsPerSecond = 0;
    double peakStartSeconds = 0; // from the first packet
    double shareAboveLimit = 0;  // 0..1 of the playing time, in windows above the limit
    double durationSeconds = 0;
    std::uint64_t packets = 0;
    // Bits per second each PID carried in the peak window, highest first.
    std::vector<std::pair<std::uint16_t, double>> peakByPid;

    bool aboveLimit(double limit = kDiscRateLimit) const { return peakBitsPerSecond > limit; }
};

// The measurement packet by packet, for a stream as it is written: no
// second pass over the file.
class RateMeter {
public:
    explicit RateMeter(double limit = kDiscRateLimit);
    // One source packet: its 30-bit arrival time stamp and PID.
    void add(std::uint32_t ats, std::uint16_t pid);
    // The report over everything added; call once, at the end.
    RateReport finish();

private:
    struct Arrival {
        std::uint64_t time; // 27 MHz, unwrapped
        std::uint16_t pid;
    };
    void closeFront();
    void notePeak(std::uint64_t start, std::uint64_t count);

    std::uint64_t limitPackets_;
    RateReport report_;
    RingQueue<Arrival> window_;             // packets whose one-second window is still open
    std::vector<std::uint32_t> windowPids_; // packets per PID in the window
    std::vector<std::uint16_t> seenPids_;
    std::vector<std::pair<std::uint16_t, std::uint64_t>> peakPids_;
    std::uint64_t coveredUntil_ = 0; // time up to which windows above the limit reach
    std::uint64_t covered_ = 0;      // playing time in windows above the limit (27 MHz)
    std::uint64_t peakPackets_ = 0;
    std::uint64_t firstTime_ = 0, lastTime_ = 0, previousAts_ = 0, packets_ = 0;
};

// Reads `path` (192-byte source packets). Throws job::JobError naming
// the file when it cannot be read or is not a whole number of packets.
RateReport measureTransportRate(const std::string& path, double limit = kDiscRateLimit);

// The warning for a report above the limit; empty when the rate is within.
// `pidNames` gives how to call a PID ("video", "audio track 2").
std::string rateWarning(const RateReport& report, const std::string& fileName,
                        const std::vector<std::pair<std::uint16_t, std::string>>& pidNames = {},
                        double limit = kDiscRateLimit);

} // namespace ts
