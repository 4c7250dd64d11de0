#include "ts/rate_check.h"

#include "contract/muxer_messages.h"
#include "job/job_error.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

namespace ts {

namespace {

constexpr std::size_t kSourcePacket = 192;
constexpr std::uint64_t kAtsWrap = 1ULL << 30;
constexpr std::uint64_t kClock = 27000000; // one second of the arrival clock
// The rate counts the transport packets themselves, as the recording rate does.
constexpr double kPacketBits = 188 * 8;

struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};

std::string mbits(double bitsPerSecond) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f Mbit/s", bitsPerSecond / 1e6);
    return text;
}

} // namespace

RateMeter::RateMeter(double limit)
    : limitPackets_(std::uint64_t(limit / kPacketBits)), windowPids_(0x2000, 0) {}

// A new highest count: the window starting at `start` and what each PID has in it.
void RateMeter::notePeak(std::uint64_t start, std::uint64_t count) {
    peakPackets_ = count;
    peakPids_.clear();
    for (std::uint16_t pid : seenPids_)
        if (windowPids_[pid])
            peakPids_.emplace_back(pid, windowPids_[pid]);
    report_.peakStartSeconds = double(start - firstTime_) / kClock;
}

// Closes the window that starts at window_.front(): it holds every packet
// that arrived within one second of it.
inline void RateMeter::closeFront() {
    const Arrival& front = window_.front();
    const std::uint64_t count = window_.size();
    if (count > limitPackets_) {
        // The union of the windows above the limit, within the stream.
        std::uint64_t from = std::max(front.time, coveredUntil_);
        std::uint64_t to = std::min(front.time + kClock, lastTime_);
        if (to > from)
            covered_ += to - from;
        coveredUntil_ = std::max(coveredUntil_, to);
    }
    if (count > peakPackets_)
        notePeak(front.time, count);
    --windowPids_[front.pid];
    window_.pop_front();
}

void RateMeter::add(std::uint32_t ats30, std::uint16_t pid) {
    const std::uint64_t ats = ats30 & (kAtsWrap - 1);
    pid &= 0x1FFF;
    if (packets_ == 0)
        firstTime_ = lastTime_ = ats;
    else
        lastTime_ += (ats - previousAts_) & (kAtsWrap - 1);
    const std::uint64_t time = lastTime_;
    previousAts_ = ats;
    ++packets_;
    while (!window_.empty() && time - window_.front().time >= kClock)
        closeFront();
    window_.push_back({time, pid});
    if (windowPids_[pid]++ == 0 &&
        std::find(seenPids_.begin(), seenPids_.end(), pid) == seenPids_.end())
        seenPids_.push_back(pid);
}

RateReport RateMeter::finish() {
    // The last second: its windows reach past the end and hold what is left.
    while (!window_.empty())
        closeFront();
    RateReport report = report_;
    report.packets = packets_;
    std::uint64_t duration = lastTime_ - firstTime_;
    report.durationSeconds = double(duration) / kClock;
    report.peakBitsPerSecond = double(peakPackets_) * kPacketBits;
    report.shareAboveLimit = duration ? std::min(1.0, double(covered_) / double(duration)) : 0;
    for (const auto& [pid, count] : peakPids_)
        report.peakByPid.emplace_back(pid, double(count) * kPacketBits);
    std::sort(report.peakByPid.begin(), report.peakByPid.end(),
              [](const auto& a, const auto& b) { return a.second > b.second; });
    return report;
}

RateReport measureTransportRate(const std::string& path, double limit) {
    std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path.c_str(), "rb"));
    if (!file)
        throw job::JobError("cannot open " + path + ": " + std::strerror(errno));
    RateMeter meter(limit);
    std::vector<std::uint8_t> buffer(kSourcePacket * 4096);
    std::uint64_t index = 0;
    for (;;) {
        std::size_t got = std::fread(buffer.data(), 1, buffer.size(), file.get());
        if (got % kSourcePacket != 0)
            throw job::JobError(path + " is not a whole number of 192-byte source packets");
        for (std::size_t at = 0; at < got; at += kSourcePacket, ++index) {
            const std::uint8_t* p = buffer.data() + at;
            if (p[4] != 0x47)
                throw job::JobError(path + ": no sync byte in source packet " +
                                    std::to_string(index));
            std::uint32_t ats = (std::uint32_t(p[0]) << 24) | (std::uint32_t(p[1]) << 16) |
                                (std::uint32_t(p[2]) << 8) | p[3];
            meter.add(ats, std::uint16_t(((p[5] & 0x1F) << 8) | p[6]));
        }
        if (got < buffer.size()) {
            if (std::ferror(file.get()))
                throw job::JobError("cannot read " + path + ": " + std::strerror(errno));
            break;
        }
    }
    return meter.finish();
}

std::string rateWarning(const RateReport& report, const std::string& fileName,
                        const std::vector<std::pair<std::uint16_t, std::string>>& pidNames,
                        double limit) {
    if (!report.aboveLimit(limit))
        return {};
    char share[32];
    std::snprintf(share, sizeof share, "%.1f%%", report.shareAboveLimit * 100);
    char at[32];
    std::snprintf(at, sizeof at, "%.1f s", report.peakStartSeconds);
    std::string text = contract::warningLine(fileName) + " needs up to " +
                       mbits(report.peakBitsPerSecond) + " (at " + at + "), above the " +
                       mbits(limit) + " a Blu-ray player must deliver; " + share +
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
            if (shown == 3 ||
                (pidNames.empty() ? bits < report.peakBitsPerSecond / 100 : name.empty()))
                continue;
            char pidText[16];
            std::snprintf(pidText, sizeof pidText, "0x%04X", pid);
            text += std::string(shown++ ? "," : "") + " " + name + "(PID " + pidText + ") " +
                    mbits(bits);
        }
        text += ".";
    }
    text += " To lower it, re-encode the video at a lower bitrate (or with a smaller peak, e.g. a "
            "tighter VBV "
            "maximum), or leave out an audio track or convert it to a smaller format (down-to-ac3, "
            "down-to-dts).";
    return text;
}

} // namespace ts
