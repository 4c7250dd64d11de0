// A video the disc cannot carry, converted while it is muxed: decoded with
// libavcodec, made into the disc's frames by libavfilter
// (es/video_filter_graph.h) and encoded by libx264 (es/h264_encoder.h) as
// the title's H.264 track. Nothing is written but the disc's stream.
//
// Three threads share the work, besides those of the decoder and x264:
// the muxer's hands packets over, one decodes and filters, one encodes; a
// few packets and frames wait between them, so memory stays small. The
// units keep the source's clock: each frame is shown within half a frame
// of when the source showed it. An error on either thread reaches the
// muxer at its next call.
#pragma once

#include <cstdint>
#include <memory>

#include "es/shaper_context.h"
#include "es/video_conversion.h"
#include "job/video_encoding.h"

namespace es {

// The threads decoding the source, the same on every machine: each holds
// frames of its own (about 7 MiB at 1080 lines), and 3 decode 1080p HEVC
// at more than twice the pace x264 encodes it.
constexpr int kConversionDecoderThreads = 3;

// `input` as read from the track (with the job's fps= and ar= applied),
// `conversion` its plan. Throws job::JobError naming the track when the
// decoder or the encoder cannot be set up.
std::unique_ptr<PacketShaper> makeVideoConverter(const ShaperContext& context,
                                                 const VideoInput& input,
                                                 const VideoConversion& conversion,
                                                 const job::VideoEncoding& encoding);

// The frames every converter of this process has encoded so far.
std::int64_t framesConverted();

} // namespace es
