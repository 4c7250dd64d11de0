#include "ts/rate_check.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <stdexcept>

namespace ts {

namespace {

constexpr std::size_t kSourcePacket = 192;
constexpr std::uint64_t kAtsWrap = 1ULL << 30;
constexpr std::uint64_t kClock = 27000000; // one second of the arrival clock
// The rate counts the transport packets themselves, as the recording rate does.
constexpr double kPacketBits = 188 * 8;

struct Arrival {
    std::uint64_t time; // 27 MHz, unwrapped
    std::uint16_t pid;
};

struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};

std::string mbits(double bitsPerSecond) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f Mbit/s", bitsPerSecond / 1e6);
    return text;
}

} // namespace

RateReport measureTransportRate(const std::string& path, double limit) {
    std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path.c_str(), "rb"));
    if (!file)
        throw std::runtime_error("cannot open " + path + ": " + std::strerror(errno));

    RateReport report;
    const std::uint64_t limitPackets = std::uint64_t(limit / kPacketBits); // per window
    std::deque<Arrival> window;           // packets whose one-second window is still open
    std::map<std::uint16_t, std::uint64_t> windowPids;
    std::uint64_t coveredUntil = 0;       // time up to which windows above the limit reach
    std::uint64_t covered = 0;            // playing time in windows above the limit (27 MHz)
    std::uint64_t peakPackets = 0;
    std::uint64_t firstTime = 0, lastTime = 0, previousAts = 0;
    std::map<std::uint16_t, std::uint64_t> peakPids;

    // Closes the window that starts at window.front(): it holds every packet
    // that arrived within one second of it.
    auto closeFront = [&]() {
        const Arrival& front = window.front();
        std::uint64_t count = window.size();
        if (count > limitPackets) {
            // The union of the windows above the limit, within the stream.
            std::uint64_t from = std::max(front.time, coveredUntil);
            std::uint64_t to = std::min(front.time + kClock, lastTime);
            if (to > from)
                covered += to - from;
            coveredUntil = std::max(coveredUntil, to);
        }
        if (count > peakPackets) {
            peakPackets = count;
            peakPids = windowPids;
            report.peakStartSeconds = double(front.time - firstTime) / kClock;
        }
        if (--windowPids[front.pid] == 0)
            windowPids.erase(front.pid);
        window.pop_front();
    };

    std::vector<std::uint8_t> buffer(kSourcePacket * 4096);
    std::uint64_t index = 0;
    for (;;) {
        std::size_t got = std::fread(buffer.data(), 1, buffer.size(), file.get());
        if (got % kSourcePacket != 0)
            throw std::runtime_error(path + " is not a whole number of 192-byte source packets");
        for (std::size_t at = 0; at < got; at += kSourcePacket, ++index) {
            const std::uint8_t* p = buffer.data() + at;
            if (p[4] != 0x47)
                throw std::runtime_error(path + ": no sync byte in source packet " + std::to_string(index));
            std::uint64_t ats = (std::uint64_t(p[0] & 0x3F) << 24) | (std::uint64_t(p[1]) << 16) |
                                (std::uint64_t(p[2]) << 8) | p[3];
            std::uint16_t pid = std::uint16_t(((p[5] & 0x1F) << 8) | p[6]);
            std::uint64_t time = index == 0 ? ats : lastTime + ((ats - previousAts) & (kAtsWrap - 1));
            if (index == 0)
                firstTime = time;
            previousAts = ats;
            lastTime = time;
            while (!window.empty() && time - window.front().time >= kClock)
                closeFront();
            window.push_back({time, pid});
            ++windowPids[pid];
        }
        if (got < buffer.size()) {
            if (std::ferror(file.get()))
                throw std::runtime_error("cannot read " + path + ": " + std::strerror(errno));
            break;
        }
    }
    // The last second: its windows reach past the end and hold what is left.
    while (!window.empty())
        closeFront();

    report.packets = index;
    report.durationSeconds = index ? double(lastTime - firstTime) / kClock : 0;
    report.peakBitsPerSecond = double(peakPackets) * kPacketBits;
    std::uint64_t duration = lastTime - firstTime;
    report.shareAboveLimit = duration ? std::min(1.0, double(covered) / double(duration)) : 0;
    for (const auto& [pid, count] : peakPids)
        report.peakByPid.emplace_back(pid, double(count) * kPacketBits);
    std::sort(report.peakByPid.begin(), report.peakByPid.end(),
              [](const auto& a, const auto& b) { return a.second > b.second; });
    return report;
}

std::string rateWarning(const RateReport& report, const std::string& fileName,
                        const std::vector<std::pair<std::uint16_t, std::string>>& pidNames, double limit) {
    if (!report.aboveLimit(limit))
        return {};
    char share[32];
    std::snprintf(share, sizeof share, "%.1f%%", report.shareAboveLimit * 100);
    char at[32];
    std::snprintf(at, sizeof at, "%.1f s", report.peakStartSeconds);
    std::string text = "Warning: " + fileName + " needs up to " + mbits(report.peakBitsPerSecond) + " (at " + at +
                       "), above the " + mbits(limit) + " a Blu-ray player must deliver; " + share +
                       " of its playing time lies in one-second stretches above it.";
    if (!report.peakByPid.empty()) {
        text += " In the busiest second:";
        // The streams that fill it (the named ones, else any of weight),
        // the busiest first.
        int shown = 0;
        for (const auto& [pid, bits] : report.peakByPid) {
            std::string name;
            for (const auto& [namedPid, label] : pidNames)
                if (namedPid == pid)
                    name = label + " ";
            if (shown == 3 || (pidNames.empty() ? bits < report.peakBitsPerSecond / 100 : name.empty()))
                continue;
            char pidText[16];
            std::snprintf(pidText, sizeof pidText, "0x%04X", pid);
            text += std::string(shown++ ? "," : "") + " " + name + "(PID " + pidText + ") " + mbits(bits);
        }
        text += ".";
    }
    text += " To lower it, re-encode the video at a lower bitrate (or with a smaller peak, e.g. a tighter VBV "
            "maximum), or leave out an audio track or convert it to a smaller format (down-to-ac3, down-to-dts).";
    return text;
}

} // namespace ts
