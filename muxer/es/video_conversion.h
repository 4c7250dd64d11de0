// How a video the disc cannot carry becomes one it does: the disc format
// chosen from the source (the smallest frame that holds the picture, else
// 1920x1080 scaled down; the rate of its family; its fields kept, or made
// from progressive frames), where the picture lies in the frame (never
// scaled up, the rest black), how its frames are timed, and how its colours
// reach BT.709. A pure function of what the source is, so that the probe
// lists the track as it will be and the converter makes it so.
//
// Rates: 23.976 and 24 stay; 25 and 29.97 are carried as interlaced frames
// at 1080 lines and in standard definition, and as 50 and 59.94 (each frame
// shown twice) at 720 lines; 50 and 59.94 become 1080i (two frames woven
// into the fields of one) above 720 lines and stay 720p up to it. 30 and 60
// reach 29.97 and 59.94 by leaving out one frame in 1001, every other frame
// keeping its time, so the other tracks stay as they are. A variable rate
// goes up to the nearest disc rate at or above its fastest frames, frames
// repeated where they last longer.
#pragma once

#include <string>

#include "es/disc_video_formats.h"
#include "es/video_description.h"

extern "C" {
#include <libavutil/pixfmt.h>
#include <libavutil/rational.h>
}

namespace es {

// What a video track is, as far as converting it goes.
struct VideoInput {
    std::string codec;             // "HEVC", "VP9", "H.264"
    int width = 0, height = 0;     // the picture as decoded
    AVRational sampleAspect{0, 1}; // 0/1: not given, taken as square
    // Frames per second; for a variable rate the rate of its fastest frames.
    AVRational frameRate{0, 1};
    bool variableRate = false;
    bool interlaced = false; // two fields of different instants per frame
    bool topFieldFirst = true;
    int bitDepth = 8;
    int chroma = 1; // 0 monochrome, 1 4:2:0, 2 4:2:2, 3 4:4:4
    AVColorPrimaries primaries = AVCOL_PRI_UNSPECIFIED;
    AVColorTransferCharacteristic transfer = AVCOL_TRC_UNSPECIFIED;
    AVColorSpace matrix = AVCOL_SPC_UNSPECIFIED;
    AVColorRange range = AVCOL_RANGE_UNSPECIFIED;
};

// How the disc's frames carry the source's pictures.
enum class FieldMode {
    Progressive,    // progressive frames on a progressive format
    FieldsOfFrames, // each progressive frame carried as the two fields of an interlaced frame
    WovenFrames,    // two progressive frames woven into the two fields of one frame
    KeptFields,     // an interlaced source's fields as they are, in their order
    Pulldown,       // film frames shown as three and two fields (480i)
};

enum class ColourChange {
    None,    // already the disc's colours
    Matrix,  // BT.601 and BT.709 differ in their matrix only (as good as)
    Gamut,   // BT.2020 primaries brought into BT.709's
    ToneMap, // HDR (PQ or HLG) tone-mapped to BT.709 SDR
};

struct VideoConversion {
    // The disc format: its row of the disc's table, and its parts.
    const DiscVideoFormat* format = nullptr;
    int width = 0, height = 0;
    AVRational sampleAspect{1, 1}; // of the disc frame's pixels
    bool wide = true;              // 16:9; 4:3 only in standard definition
    AVRational rate{0, 1};         // frames per second on the disc
    bool interlaced = false;
    bool topFieldFirst = true;
    FieldMode fields = FieldMode::Progressive;

    // How the source's frames reach that rate: made progressive first
    // (twice the frames when `deinterlaceFields`), then made constant at
    // `frameRate` (twice `rate` for woven frames, film for pulldown).
    bool deinterlace = false;
    bool deinterlaceFields = false;
    AVRational frameRate{0, 1};

    // The picture in the frame, in frame pixels; the rest is black.
    int pictureWidth = 0, pictureHeight = 0, pictureX = 0, pictureY = 0;

    ColourChange colour = ColourChange::None;
    bool bt601 = false; // standard definition keeps BT.601, as its players assume

    int gopFrames = 0; // the longest GOP: one second as whole frames
    int slices = 4;
    int maxReferences = 4; // what level 4.1's picture buffer holds at this size
    int frameThreads = 8;  // x264's frame threads (see encoderFrameThreads)
};

VideoConversion planVideoConversion(const VideoInput& input);

// The stream the conversion writes, described as a track read from its
// bitstream would be, so that the disc's format table can judge it
// (es/video_verdict.h) and the stream be declared by it.
VideoDescription convertedDescription(const VideoConversion& conversion);

// The disc's rate for a source rate (a variable rate's fastest frames):
// 23.976, 24, 25, 29.97 (for 29.97 and 30), 50 or 59.94 (59.94 and 60);
// other rates go up to the next of these, above 60 down to 59.94.
AVRational discRateFor(AVRational sourceRate);

// A rate as people write it: "23.976", "29.97", "25", "59.94", "30".
std::string rateName(AVRational rate);
// "HEVC 3840x2160 10-bit 59.94p", "H.264 1920x1080 29.97i", "VP9 1080x1920 30p variable"
std::string describeVideoInput(const VideoInput& input);
// "H.264 1280x720p59.94", "H.264 1920x1080i29.97"
std::string describeConversionTarget(const VideoConversion& conversion);
// What the conversion changes beyond size and rate, for people:
// "pillarboxed; one frame in 1001 left out"; empty when nothing.
std::string conversionNotes(const VideoInput& input, const VideoConversion& conversion);

// The filter chain that makes the disc's frames of the decoded source's, in
// libavfilter's syntax (ffmpeg's -vf takes the same text).
std::string conversionFilters(const VideoInput& input, const VideoConversion& conversion);

} // namespace es
