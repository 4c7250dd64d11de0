// Pieces the audio shapers share: the disc's codes for channels and rates,
// the time of each frame when packets hold several or carry none, and the
// warning a track gets when it lacks what strict players need.
#pragma once

#include <cstdint>
#include <string>
#include <utility>

extern "C" {
#include <libavcodec/packet.h>
}

namespace es {

// audio_presentation_type: 1 mono, 3 stereo, 6 multi-channel.
std::uint8_t audioPresentationCode(int channels);

// sampling_frequency: 1 48 kHz, 4 96 kHz, 5 192 kHz, 14 96 kHz and 12
// 192 kHz over a 48 kHz core; 0 for a rate the disc does not carry.
std::uint8_t audioRateCode(int sampleRate, int coreRate = 0);

// Frame times of one audio track (90 kHz): a packet's own PTS where it has
// one, else where the previous frame ended.
class FrameClock {
public:
    explicit FrameClock(std::string trackName) : name_(std::move(trackName)) {}
    // The time of the first frame of `packet`; throws when nothing gives one.
    std::int64_t packetStart(const AVPacket* packet);
    // Moves on by `samples` at `sampleRate`, keeping the remainder exact.
    std::int64_t advance(int samples, int sampleRate);
    std::int64_t now() const { return now_; }

private:
    std::string name_;
    std::int64_t now_ = 0;
    std::int64_t remainder_ = 0; // samples x 90000 not yet whole ticks
    bool known_ = false;
};

// Prints "Warning: <track>: <text>" on standard output, where the muxer's
// other warnings go.
void warnTrack(const std::string& trackName, const std::string& text);

} // namespace es
