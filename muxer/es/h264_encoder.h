// libx264 through libavcodec, set up for a Blu-ray disc: High profile at
// level 4.1, 8-bit 4:2:0, x264's bluray-compat, a video buffer of 30000 kbit
// filled at up to 40000 kbit/s, GOPs of at most one second, four slices,
// access unit delimiters, HRD parameters with buffering period and picture
// timing SEI, BT.709 (BT.601 in standard definition) signalled, the disc
// format's fields (real, from progressive frames, or 3:2 pulldown). The
// quality is x264's CRF, the speed its preset; x264 runs a fixed number of
// threads, whatever the cores, which bounds its memory.
#pragma once

#include <functional>
#include <string>

#include "es/ffmpeg_handles.h"
#include "es/video_conversion.h"
#include "job/video_encoding.h"

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/pixfmt.h>
}

namespace es {

// The options handed to libx264, as ffmpeg's command line would give them
// (the benchmark runs ffmpeg with the same).
struct H264EncoderOptions {
    std::string preset, crf, profile, level;
    std::string x264Params; // x264's own parameters, "key=value:..."
    int gop = 0;
    int threads = 0;                          // x264's frame threads
    std::int64_t maxRate = 0, bufferSize = 0; // bits per second, bits
    bool interlaced = false;                  // real fields (MBAFF)
};
H264EncoderOptions h264EncoderOptions(const VideoConversion& conversion,
                                      const job::VideoEncoding& encoding);

// The colours the stream says it is in: BT.709, in standard definition
// BT.601 (625 lines' or 525 lines').
struct SignalledColours {
    AVColorPrimaries primaries;
    AVColorTransferCharacteristic transfer;
    AVColorSpace matrix;
};
SignalledColours signalledColours(const VideoConversion& conversion);

// The same encoder settings as ffmpeg's arguments ("-c:v libx264 -preset
// ..."), for the command a probe listing offers and for the benchmark.
std::string ffmpegEncoderArguments(const VideoConversion& conversion,
                                   const job::VideoEncoding& encoding);

class H264Encoder {
public:
    // Throws std::runtime_error (prefixed with `name`) when libx264 is
    // missing or refuses the settings.
    H264Encoder(const VideoConversion& conversion, const job::VideoEncoding& encoding,
                std::string name);

    // The time base of the frames' and packets' times: one frame.
    AVRational timeBase() const { return context_->time_base; }
    // Encodes `frame` (times in timeBase(); null: the end) and hands every
    // packet that is ready to `packet`.
    void encode(AVFrame* frame, const std::function<void(AVPacket*)>& packet);

private:
    OwnedCodecContext context_;
    std::string name_;
};

} // namespace es
