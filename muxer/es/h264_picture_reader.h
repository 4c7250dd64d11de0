// What the access units of an H.264 stream say about their pictures: how
// each picture is coded (frame, MBAFF frame, or one field), whether it is a
// random access point, and the picture structure and source scan that its
// picture timing SEI gives. Reads Annex B units and the length-prefixed units
// of MP4 and Matroska, with their parameter sets from the codec's extradata
// (avcC record or Annex B) or in-band.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <vector>

#include "es/h264_sps.h"

namespace es {

struct H264UnitFacts {
    int pictures = 0; // primary coded pictures begun in the unit
    // Of its first picture:
    bool idr = false;
    bool intra = false;         // I or SI slices
    bool recoveryPoint = false; // a recovery point SEI: decoding may start here
    bool field = false;         // field_pic_flag: one field of a frame
    bool bottomField = false;
    bool mbaffFrame = false; // a frame of an MBAFF sequence
    bool reference = false;  // nal_ref_idc is not 0
    int frameNum = 0;
    int picStruct = -1;     // pic_struct of the picture timing SEI; -1 without one
    int sourceScan = -1;    // ct_type of its first clock timestamp: 0 progressive, 1 interlaced
    int pocBottomDelta = 0; // delta_pic_order_cnt_bottom of a frame, when present
    // The decoder model's delays of its picture timing SEI (in clock ticks;
    // -1 without them), and whether a buffering period SEI goes with it.
    std::int64_t cpbRemovalDelay = -1;
    std::int64_t dpbOutputDelay = -1;
    bool bufferingPeriod = false;
};

class H264PictureReader {
public:
    // The codec's extradata: an avcC record (which also sets the length of
    // the units' size prefix) or Annex B parameter sets.
    void extradata(const std::uint8_t* data, std::size_t size);
    // One access unit as demuxed: length-prefixed after an avcC record,
    // Annex B otherwise.
    H264UnitFacts unit(const std::uint8_t* data, std::size_t size);
    // One access unit given as its NAL units, in order.
    H264UnitFacts units(const std::vector<std::pair<const std::uint8_t*, std::size_t>>& nals);

    // The sequence parameter set of the latest picture (or the latest one
    // read before any picture); null before any.
    const H264Sps* sps() const;

private:
    struct PpsInfo {
        int spsId = 0;
        bool bottomFieldPicOrderPresent = false;
    };
    void nal(const std::uint8_t* nal, std::size_t size, H264UnitFacts& facts,
             std::vector<std::uint8_t>& timing);
    void readPictureTiming(const std::vector<std::uint8_t>& payload, const H264Sps& sps,
                           H264UnitFacts& facts) const;

    std::map<int, H264Sps> sps_;
    std::map<int, PpsInfo> pps_;
    int activeSps_ = -1;
    int lengthSize_ = 0; // 0: Annex B
};

} // namespace es
