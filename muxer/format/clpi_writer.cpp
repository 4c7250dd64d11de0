#include "format/clpi_writer.h"

#include <stdexcept>
#include <string>

#include "format/byte_writer.h"
#include "format/clip_time.h"
#include "format/ep_map.h"
#include "format/stream_category.h"

namespace bd {
namespace {

constexpr std::uint8_t kClipStreamTypeAv = 1;
constexpr std::uint8_t kApplicationTypeMainMovie = 1;
constexpr std::uint8_t kCpiTypeEpMap = 1;

void writeClipInfo(ByteWriter& out, const ClipData& clip) {
    const std::size_t length = out.reserve32();
    out.put16(0);
    out.put8(kClipStreamTypeAv);
    out.put8(kApplicationTypeMainMovie);
    out.putBits(0, 31);
    out.putFlag(false); // is_ATC_delta
    out.put32(clip.tsRecordingRate);
    out.put32(clip.numberOfSourcePackets);
    out.putZeros(128);

    // TS_type_info_block.
    const std::size_t blockLength = out.reserve16();
    out.put8(0x80); // validity_flags
    out.putText("HDMV", 4);
    out.putZeros(9);  // network_information
    out.putZeros(16); // stream_format_name
    out.closeLength16(blockLength);
    out.closeLength32(length);
}

void writeSequenceInfo(ByteWriter& out, const ClipData& clip) {
    const std::size_t length = out.reserve32();
    out.put8(0);
    out.put8(1);  // number_of_ATC_sequences
    out.put32(0); // SPN_ATC_start
    out.put8(1);  // number_of_STC_sequences
    out.put8(0);  // offset_STC_id
    out.put16(clip.pcrPid);
    out.put32(0); // SPN_STC_start
    out.put32(clipTimeStart(clip.presentationStart90k));
    out.put32(clipTimeEnd(clip.presentationEnd90k));
    out.closeLength32(length);
}

// StreamCodingInfo: five bytes of attributes, the ISRC, reserved bytes.
void writeStreamCodingInfo(ByteWriter& out, const StreamAttributes& s) {
    const std::size_t length = out.reserve8();
    out.put8(s.codingType);
    switch (streamCategory(s.codingType)) {
    case StreamCategory::kVideo:
        out.putBits(s.videoFormat, 4);
        out.putBits(s.frameRate, 4);
        out.putBits(s.aspectRatio, 4);
        out.putBits(0, 2);
        out.putFlag(false); // oc_flag
        out.putBits(0, 17);
        break;
    case StreamCategory::kAudio:
    case StreamCategory::kSecondaryAudio:
        out.putBits(s.audioFormat, 4);
        out.putBits(s.sampleRate, 4);
        out.putText(checkedLanguage(s), 3);
        break;
    case StreamCategory::kPresentationGraphics:
    case StreamCategory::kInteractiveGraphics:
        out.putText(checkedLanguage(s), 3);
        out.put8(0);
        break;
    case StreamCategory::kTextSubtitle:
        throw std::invalid_argument("text subtitle streams are not written into clips (PID " +
                                    std::to_string(s.pid) + ")");
    }
    out.putZeros(12); // ISRC
    out.putZeros(4);
    out.closeLength8(length);
}

void writeProgramInfo(ByteWriter& out, const ClipData& clip) {
    if (clip.streams.size() > 0xFF)
        throw std::invalid_argument("more than 255 streams in a clip");
    const std::size_t length = out.reserve32();
    out.put8(0);
    out.put8(1);  // number_of_program_sequences
    out.put32(0); // SPN_program_sequence_start
    out.put16(clip.pmtPid);
    out.put8(static_cast<std::uint32_t>(clip.streams.size()));
    out.put8(0); // number_of_groups
    for (const StreamAttributes& s : clip.streams) {
        out.put16(s.pid);
        writeStreamCodingInfo(out, s);
    }
    out.closeLength32(length);
}

void writeCpi(ByteWriter& out, const ClipData& clip) {
    const std::size_t length = out.reserve32();
    if (clip.epPid == 0 || clip.epMap.empty())
        return; // length 0: no CPI
    out.putBits(0, 12);
    out.putBits(kCpiTypeEpMap, 4);
    writeEpMap(out, clip.epPid, clip.epStreamType, clip.epMap);
    out.closeLength32(length);
}

void checkClip(const ClipData& clip) {
    if (clip.numberOfSourcePackets % 32 != 0)
        throw std::invalid_argument("clip of " + std::to_string(clip.numberOfSourcePackets) +
                                    " source packets does not end on an aligned unit");
    if (!clip.epMap.empty() && clip.epMap.back().spn >= clip.numberOfSourcePackets)
        throw std::invalid_argument("EP map points past the clip's last source packet");
    if (clipTimeEnd(clip.presentationEnd90k) <= clipTimeStart(clip.presentationStart90k))
        throw std::invalid_argument("clip presentation ends before it starts");
}

} // namespace

std::vector<std::uint8_t> writeClipInformation(const ClipData& clip) {
    checkClip(clip);
    ByteWriter out;
    out.putText("HDMV", 4);
    out.putText("0200", 4);
    const std::size_t sequenceInfoStart = out.reserve32();
    const std::size_t programInfoStart = out.reserve32();
    const std::size_t cpiStart = out.reserve32();
    const std::size_t clipMarkStart = out.reserve32();
    out.put32(0); // ExtensionData_start_address: none
    out.putZeros(12);

    writeClipInfo(out, clip);
    out.patch32(sequenceInfoStart, static_cast<std::uint32_t>(out.position()));
    writeSequenceInfo(out, clip);
    out.patch32(programInfoStart, static_cast<std::uint32_t>(out.position()));
    writeProgramInfo(out, clip);
    out.patch32(cpiStart, static_cast<std::uint32_t>(out.position()));
    writeCpi(out, clip);
    out.patch32(clipMarkStart, static_cast<std::uint32_t>(out.position()));
    out.put32(0); // ClipMark: empty
    return out.take();
}

} // namespace bd
