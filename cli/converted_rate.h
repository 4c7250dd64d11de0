// The rate a track has on the disc once the muxer has converted it, read
// from the muxer's own description of the conversion.
#ifndef VEXMAR_CLI_CONVERTED_RATE_H
#define VEXMAR_CLI_CONVERTED_RATE_H

#include <string>

namespace vexmar_cli {

// The rate of a converted track from its listing's "Stream info:"
// ("converted from AAC 2.0 44.1 kHz to AC3 448 kbit/s", "... to LPCM 7.1
// 48 kHz 24-bit"), in bits per second; 0 when the text names no
// conversion to audio.
double convertedAudioRate(const std::string& streamInfo);

// Video on a Blu-ray disc runs at no more than 40 Mbit/s, and the muxer
// encodes converted video within it (x264's maximum rate). The quality
// (a constant rate factor) names no rate of its own: a converted video
// counts at its source's rate up to this.
inline constexpr double kDiscVideoMostBitsPerSecond = 40000000;

// Whether a video track's listing's "Stream info:" says it is converted.
bool isConvertedVideo(const std::string& streamInfo);

} // namespace vexmar_cli

#endif
