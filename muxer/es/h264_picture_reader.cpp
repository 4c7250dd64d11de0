#include "es/h264_picture_reader.h"

#include "es/nal_units.h"

namespace es {
namespace {

constexpr int kNalSlice = 1, kNalIdr = 5, kNalSei = 6, kNalSps = 7, kNalPps = 8;
constexpr int kSeiBufferingPeriod = 0, kSeiPictureTiming = 1, kSeiRecoveryPoint = 6;

// Calls f(nal, size) for each NAL unit of `data`: Annex B when
// `lengthSize` is 0, else each unit after a big-endian size of that many bytes.
template <typename F>
void forEachUnitNal(const std::uint8_t* data, std::size_t size, int lengthSize, F f) {
    if (lengthSize == 0) {
        forEachNal(data, size, f);
        return;
    }
    std::size_t at = 0;
    while (at + static_cast<std::size_t>(lengthSize) <= size) {
        std::size_t length = 0;
        for (int i = 0; i < lengthSize; ++i)
            length = (length << 8) | data[at + static_cast<std::size_t>(i)];
        at += static_cast<std::size_t>(lengthSize);
        if (length == 0 || length > size - at)
            return;
        f(data + at, length);
        at += length;
    }
}

// Clock timestamps a picture timing SEI carries for each pic_struct.
int clockTimestamps(int picStruct) {
    static const int counts[9] = {1, 1, 1, 2, 2, 3, 3, 2, 3};
    return picStruct >= 0 && picStruct <= 8 ? counts[picStruct] : 0;
}

} // namespace

void H264PictureReader::extradata(const std::uint8_t* data, std::size_t size) {
    H264UnitFacts ignored;
    std::vector<std::uint8_t> timing;
    if (size < 7 || data[0] != 1) {
        forEachNal(data, size,
                   [&](const std::uint8_t* n, std::size_t s) { nal(n, s, ignored, timing); });
        return;
    }
    // avcC: version, profile, compatibility, level, size-prefix length, then
    // the sequence and picture parameter sets, each after a 16-bit size.
    lengthSize_ = (data[4] & 3) + 1;
    std::size_t at = 5;
    for (int list = 0; list < 2 && at < size; ++list) {
        int count = list == 0 ? data[at] & 0x1F : data[at];
        ++at;
        for (int i = 0; i < count && at + 2 <= size; ++i) {
            std::size_t length = (std::size_t(data[at]) << 8) | data[at + 1];
            at += 2;
            if (length == 0 || length > size - at)
                return;
            nal(data + at, length, ignored, timing);
            at += length;
        }
    }
}

H264UnitFacts H264PictureReader::unit(const std::uint8_t* data, std::size_t size) {
    H264UnitFacts facts;
    std::vector<std::uint8_t> timing;
    forEachUnitNal(data, size, lengthSize_,
                   [&](const std::uint8_t* n, std::size_t s) { nal(n, s, facts, timing); });
    const H264Sps* active = sps();
    if (!timing.empty() && active)
        readPictureTiming(timing, *active, facts);
    return facts;
}

H264UnitFacts
H264PictureReader::units(const std::vector<std::pair<const std::uint8_t*, std::size_t>>& nals) {
    H264UnitFacts facts;
    std::vector<std::uint8_t> timing;
    for (const auto& [n, s] : nals)
        nal(n, s, facts, timing);
    const H264Sps* active = sps();
    if (!timing.empty() && active)
        readPictureTiming(timing, *active, facts);
    return facts;
}

const H264Sps* H264PictureReader::sps() const {
    auto found = sps_.find(activeSps_);
    if (found != sps_.end())
        return &found->second;
    return sps_.empty() ? nullptr : &sps_.rbegin()->second;
}

void H264PictureReader::nal(const std::uint8_t* nal, std::size_t size, H264UnitFacts& facts,
                            std::vector<std::uint8_t>& timing) {
    if (size < 2)
        return;
    const int type = nal[0] & 0x1F;
    if (type == kNalSps) {
        if (auto parsed = parseH264Sps(nal, size))
            sps_[parsed->id] = *parsed;
        return;
    }
    if (type == kNalPps) {
        std::vector<std::uint8_t> rbsp = h264Rbsp(nal, size, 16);
        HeaderBitReader r(rbsp.data(), rbsp.size());
        const std::uint32_t id = readUe(r);
        PpsInfo info;
        const std::uint32_t spsId = readUe(r);
        r.skip(1); // entropy_coding_mode_flag
        info.bottomFieldPicOrderPresent = r.bit();
        if (!r.overrun && id <= 255 && spsId <= 31) {
            info.spsId = static_cast<int>(spsId);
            pps_[static_cast<int>(id)] = info;
        }
        return;
    }
    if (type == kNalSei) {
        std::vector<std::uint8_t> rbsp = h264Rbsp(nal, size, size);
        std::size_t at = 0;
        while (at < rbsp.size() && rbsp[at] != 0x80) {
            std::size_t payloadType = 0, payloadSize = 0;
            while (at < rbsp.size() && rbsp[at] == 0xFF)
                payloadType += rbsp[at++];
            if (at >= rbsp.size())
                return;
            payloadType += rbsp[at++];
            while (at < rbsp.size() && rbsp[at] == 0xFF)
                payloadSize += rbsp[at++];
            if (at >= rbsp.size())
                return;
            payloadSize += rbsp[at++];
            if (payloadSize > rbsp.size() - at)
                return;
            if (payloadType == kSeiPictureTiming && facts.pictures == 0)
                timing.assign(rbsp.begin() + std::ptrdiff_t(at),
                              rbsp.begin() + std::ptrdiff_t(at + payloadSize));
            if (payloadType == kSeiRecoveryPoint && facts.pictures == 0)
                facts.recoveryPoint = true;
            if (payloadType == kSeiBufferingPeriod && facts.pictures == 0) {
                // It counts where the parameter set it names is known.
                HeaderBitReader period(rbsp.data() + at, payloadSize);
                const std::uint32_t spsId = readUe(period);
                facts.bufferingPeriod = !period.overrun && sps_.count(int(spsId)) > 0;
            }
            at += payloadSize;
        }
        return;
    }
    if (type != kNalSlice && type != kNalIdr)
        return;
    std::vector<std::uint8_t> rbsp = h264Rbsp(nal, size, 32);
    HeaderBitReader r(rbsp.data(), rbsp.size());
    const std::uint32_t firstMb = readUe(r);
    if (firstMb != 0 || facts.pictures > 0) {
        // A later slice of the picture, or (first_mb_in_slice 0 again) the
        // second field of a pair carried in the same unit.
        if (firstMb == 0)
            ++facts.pictures;
        return;
    }
    const std::uint32_t sliceType = readUe(r) % 5;
    auto pps = pps_.find(static_cast<int>(readUe(r)));
    if (pps == pps_.end())
        return;
    auto sps = sps_.find(pps->second.spsId);
    if (sps == sps_.end())
        return;
    activeSps_ = sps->first;
    const H264Sps& s = sps->second;
    if (s.separateColourPlane)
        r.skip(2);
    H264UnitFacts picture;
    picture.frameNum = static_cast<int>(r.bits(s.log2MaxFrameNum));
    if (!s.frameMbsOnly) {
        picture.field = r.bit();
        if (picture.field)
            picture.bottomField = r.bit();
    }
    picture.mbaffFrame = s.mbAdaptiveFrameField && !picture.field;
    picture.idr = type == kNalIdr;
    if (picture.idr)
        readUe(r); // idr_pic_id
    if (s.pocType == 0) {
        r.skip(static_cast<std::size_t>(s.log2MaxPocLsb));
        if (pps->second.bottomFieldPicOrderPresent && !picture.field)
            picture.pocBottomDelta = readSe(r);
    }
    if (r.overrun)
        return;
    picture.intra = sliceType == 2 || sliceType == 4;
    picture.reference = (nal[0] & 0x60) != 0;
    picture.pictures = 1;
    picture.recoveryPoint = facts.recoveryPoint;
    picture.bufferingPeriod = facts.bufferingPeriod;
    facts = picture;
}

void H264PictureReader::readPictureTiming(const std::vector<std::uint8_t>& payload,
                                          const H264Sps& sps, H264UnitFacts& facts) const {
    HeaderBitReader r(payload.data(), payload.size());
    const H264Hrd* hrd = sps.nalHrd ? &*sps.nalHrd : sps.vclHrd ? &*sps.vclHrd : nullptr;
    if (hrd) {
        const std::int64_t cpb = r.bits(hrd->cpbRemovalDelayLength);
        const std::int64_t dpb = r.bits(hrd->dpbOutputDelayLength);
        if (r.overrun)
            return;
        facts.cpbRemovalDelay = cpb;
        facts.dpbOutputDelay = dpb;
    }
    if (!sps.picStructPresent)
        return;
    const int picStruct = static_cast<int>(r.bits(4));
    if (r.overrun || picStruct > 8)
        return;
    facts.picStruct = picStruct;
    for (int i = 0; i < clockTimestamps(picStruct); ++i) {
        if (!r.bit())
            continue; // clock_timestamp_flag
        const int ctType = static_cast<int>(r.bits(2));
        if (!r.overrun && ctType <= 1)
            facts.sourceScan = ctType;
        return; // the first clock timestamp tells the source's scan
    }
}

} // namespace es
