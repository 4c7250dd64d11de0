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

} // namespace vexmar_cli

#endif
