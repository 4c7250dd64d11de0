// What a codec's shaper is told when it is created for a track.
#pragma once

#include <memory>
#include <string>

#include "es/packet_shaper.h"
#include "es/spent_packets.h"
#include "es/video_description.h"
#include "es/video_verdict.h"
#include "job/job.h"

extern "C" {
#include <libavformat/avformat.h>
}

namespace es {

struct ShaperContext {
    const AVStream* stream = nullptr;
    const job::TrackLine* spec = nullptr; // the job's line for the track
    bool newAudioPes = true;              // AC-3 on stream_id 0xFD with extension 0x71
    std::string trackName;                // for messages
    // TrueHD from a disc's transport stream: the demuxer hands its AC-3
    // core over as a stream of its own, which is muxed beside it.
    bool ac3CoreBeside = false;
    // Video described from its bitstream (H.264, MPEG-2, VC-1): the first
    // seconds as read, and the table's verdict on them as the job writes
    // them. Null when the track was not described.
    const VideoDescription* video = nullptr;
    const VideoVerdict* verdict = nullptr;
    // Where packet bytes kept in units go back to (es/spent_packets.h);
    // null: freed where the unit goes.
    std::shared_ptr<SpentPackets> spent;
};

using ShaperFactory = std::unique_ptr<PacketShaper> (*)(const ShaperContext&);

std::unique_ptr<PacketShaper> makeH264Shaper(const ShaperContext&);
std::unique_ptr<PacketShaper> makeAc3Shaper(const ShaperContext&);
std::unique_ptr<PacketShaper> makeLpcmShaper(const ShaperContext&);
std::unique_ptr<PacketShaper> makeLpcmPassthroughShaper(const ShaperContext&);
std::unique_ptr<PacketShaper> makePgsShaper(const ShaperContext&);
std::unique_ptr<PacketShaper> makeMpeg2Shaper(const ShaperContext&);
std::unique_ptr<PacketShaper> makeVc1Shaper(const ShaperContext&);
std::unique_ptr<PacketShaper> makeEac3Shaper(const ShaperContext&);
std::unique_ptr<PacketShaper> makeDtsShaper(const ShaperContext&);
std::unique_ptr<PacketShaper> makeTrueHdShaper(const ShaperContext&);

// The disc's video_format for a picture; a cropped picture (1920x800) has
// the format of the frame it was cut from.
std::uint8_t videoFormatCode(int width, int height, bool interlaced);

} // namespace es
