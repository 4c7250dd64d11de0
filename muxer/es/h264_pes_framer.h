// H.264 access units cut from PES payloads, as FFmpeg's H.264 parser cuts
// them (so that the disc is the same either way):
//
//  - a unit begins at the start code of an SEI, sequence or picture
//    parameter set or delimiter that follows a slice of the unit, or of a
//    slice whose first_mb_in_slice is not above that of the slice before
//    (a new picture, or the second field of a pair); the zeros before a
//    three-byte start code but one stay with the unit before;
//  - a PES packet's times go to the first unit that begins in it; one
//    without times, which the decoder model's picture timing SEI times,
//    gets them from there as the parser gives them;
//  - a unit is a key frame when its first slice is an IDR slice or a
//    recovery point SEI precedes it;
//  - its duration is that of what its picture shows.
//
// The payloads are scanned once, for their start codes; a unit within one
// PES packet shares the packet's buffer.
#pragma once

#include <cstdint>
#include <vector>

#include "es/h264_picture_reader.h"
#include "es/pes_framer.h"
#include "es/pes_stream.h"

namespace es {

class H264PesFramer : public PesFramer {
public:
    explicit H264PesFramer(const AVStream* stream);
    void push(OwnedPacket pes, std::deque<OwnedPacket>& out) override;
    void flush(std::deque<OwnedPacket>& out) override;

private:
    enum class Expect { StartCode, Header, SliceHeader };
    struct Nal {
        int type;
        std::int64_t header; // offset of its header byte
        std::int64_t end;    // -1 while it runs on
    };

    void scan(const std::uint8_t* data, std::size_t size, std::int64_t base,
              std::deque<OwnedPacket>& out);
    void header(std::uint8_t byte, std::deque<OwnedPacket>& out);
    void slice(std::uint32_t firstMb, std::deque<OwnedPacket>& out);
    bool firstMbRead(std::uint32_t& firstMb) const;
    void beginUnit(std::deque<OwnedPacket>& out);
    void emit(std::int64_t end, std::deque<OwnedPacket>& out);
    std::int64_t duration(const H264UnitFacts& facts) const;
    void applyDecoderModel(const H264UnitFacts& facts, AVPacket& unit);

    PesStream stream_;
    AVRational timeBase_;
    AVRational frameRate_; // the stream's, as FFmpeg's reader guessed it
    H264PictureReader pictures_;

    // The scan, carried from one payload to the next.
    Expect expect_ = Expect::StartCode;
    int zeros_ = 3; // zero bytes just before the next byte, at most 3 (the parser starts so)
    std::int64_t codeStart_ = 0; // where the latest start code begins
    std::int64_t headerAt_ = 0;  // its NAL header byte
    int sliceType_ = 0;
    std::uint8_t history_[6] = {}; // bytes after a slice's header, for first_mb_in_slice
    int historyCount_ = 0;
    bool sliceSeen_ = false;
    std::uint32_t lastMb_ = 0;

    // The unit being collected.
    std::vector<Nal> nals_; // its parameter sets, SEI and first slice
    bool unitHasSlice_ = false;
    std::vector<std::vector<std::uint8_t>> nalBytes_; // kept to spare allocations

    std::int64_t referenceDts_ = AV_NOPTS_VALUE; // the decoder model's, as the parser keeps it
};

} // namespace es
