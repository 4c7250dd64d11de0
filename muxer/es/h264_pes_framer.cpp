#include "es/h264_pes_framer.h"

#include <algorithm>

#include "es/nal_units.h"

namespace es {
namespace {

constexpr int kNalSlice = 1, kNalPartitionA = 2, kNalIdr = 5, kNalSei = 6, kNalSps = 7, kNalPps = 8,
              kNalDelimiter = 9;
// What of a unit's NAL units its facts are read from: SEI and parameter
// sets whole (as far as any sensible one goes), of a slice its header.
constexpr std::size_t kSetBytes = 65536, kSliceHeaderBytes = 64;

} // namespace

H264PesFramer::H264PesFramer(const AVStream* stream)
    : timeBase_(stream->time_base), frameRate_(stream->r_frame_rate) {
    // The parameter sets FFmpeg's reader found first are known from the start.
    const AVCodecParameters* par = stream->codecpar;
    if (par->extradata_size > 0)
        pictures_.extradata(par->extradata, std::size_t(par->extradata_size));
}

void H264PesFramer::push(OwnedPacket pes, std::deque<OwnedPacket>& out) {
    const std::uint8_t* data = pes->data;
    const std::size_t size = pes->size > 0 ? std::size_t(pes->size) : 0;
    const PesTimes times{pes->pts, pes->dts, pes->duration};
    const std::int64_t base = stream_.append(std::move(pes), times); // the buffer stays
    scan(data, size, base, out);
}

void H264PesFramer::flush(std::deque<OwnedPacket>& out) {
    if (stream_.end() > stream_.unitStart())
        emit(stream_.end(), out);
}

// One payload, scanned as the parser's byte-wise state machine would scan
// the whole stream, for its start codes.
void H264PesFramer::scan(const std::uint8_t* data, std::size_t size, std::int64_t base,
                         std::deque<OwnedPacket>& out) {
    std::size_t i = 0;
    while (i < size) {
        if (expect_ == Expect::Header) {
            const std::uint8_t byte = data[i++];
            zeros_ = 0; // the header byte is no zero of the next start code
            header(byte, out);
            continue;
        }
        if (expect_ == Expect::SliceHeader) {
            history_[historyCount_++] = data[i++];
            std::uint32_t firstMb = 0;
            if (firstMbRead(firstMb)) {
                zeros_ = 0;
                expect_ = Expect::StartCode;
                slice(firstMb, out);
            }
            continue;
        }
        // A start code whose zeros began in what came before, else the next
        // one within the payload.
        std::size_t j = size;
        int zeros = 0;
        if (data[i] == 1 && zeros_ >= 2) {
            j = i;
            zeros = zeros_;
        } else if (i + 1 < size && data[i] == 0 && data[i + 1] == 1 && zeros_ >= 1) {
            j = i + 1;
            zeros = std::min(3, zeros_ + 1);
        } else if (i + 2 < size) {
            j = std::size_t(findStartCodeOne(data + i + 2, data + size) - data);
            zeros = j >= i + 3 ? (data[j - 3] == 0 ? 3 : 2) : (zeros_ > 0 ? 3 : 2);
        }
        if (j == size) {
            // Zeros at the end may begin a start code in the next payload.
            std::size_t k = size;
            while (k > i && size - k < 3 && data[k - 1] == 0)
                --k;
            const int trailing = int(size - k);
            zeros_ = k == i ? std::min(3, zeros_ + trailing) : trailing;
            return;
        }
        zeros_ = 0;
        i = j + 1;
        // The start code as the parser counts it: four bytes after three
        // zeros or more, else three.
        headerAt_ = base + std::int64_t(j) + 1;
        codeStart_ = headerAt_ - (zeros >= 3 ? 4 : 3);
        if (!nals_.empty() && nals_.back().end < 0)
            nals_.back().end = codeStart_;
        expect_ = Expect::Header;
    }
}

void H264PesFramer::header(std::uint8_t byte, std::deque<OwnedPacket>& out) {
    const int type = byte & 0x1F;
    expect_ = Expect::StartCode;
    if (type == kNalSei || type == kNalSps || type == kNalPps || type == kNalDelimiter) {
        if (sliceSeen_)
            beginUnit(out);
        if (type != kNalDelimiter)
            nals_.push_back(Nal{type, headerAt_, -1});
        return;
    }
    if (type == kNalSlice || type == kNalPartitionA || type == kNalIdr) {
        sliceType_ = type;
        historyCount_ = 0;
        expect_ = Expect::SliceHeader;
    }
}

// first_mb_in_slice from the bytes after the header, read as the parser
// reads it (no emulation prevention removed): known once a bit follows it,
// or after six bytes whatever it is.
bool H264PesFramer::firstMbRead(std::uint32_t& firstMb) const {
    const int bits = historyCount_ * 8;
    auto bit = [&](int n) { return (history_[n / 8] >> (7 - n % 8)) & 1; };
    int zeros = 0;
    while (zeros < bits && !bit(zeros))
        ++zeros;
    if (zeros < 32 && 2 * zeros + 1 < bits) {
        std::uint64_t value = 1;
        for (int n = zeros + 1; n <= 2 * zeros; ++n)
            value = value << 1 | std::uint64_t(bit(n));
        firstMb = std::uint32_t(value - 1);
        return true;
    }
    if (historyCount_ < 6)
        return false;
    firstMb = UINT32_MAX; // a header no encoder writes: never a new picture
    return true;
}

void H264PesFramer::slice(std::uint32_t firstMb, std::deque<OwnedPacket>& out) {
    if (sliceSeen_ && firstMb <= lastMb_)
        beginUnit(out);
    sliceSeen_ = true;
    lastMb_ = firstMb;
    if (!unitHasSlice_ && sliceType_ != kNalPartitionA) {
        unitHasSlice_ = true;
        nals_.push_back(Nal{sliceType_, headerAt_, -1});
    }
}

// A unit begins at the latest start code: the one before is complete.
void H264PesFramer::beginUnit(std::deque<OwnedPacket>& out) {
    emit(codeStart_, out);
    sliceSeen_ = false;
}

void H264PesFramer::emit(std::int64_t end, std::deque<OwnedPacket>& out) {
    // The unit's facts, from its parameter sets, SEI and first slice.
    bool idr = false;
    std::vector<std::pair<const std::uint8_t*, std::size_t>> views;
    if (nalBytes_.size() < nals_.size())
        nalBytes_.resize(nals_.size());
    for (std::size_t n = 0; n < nals_.size(); ++n) {
        const Nal& nal = nals_[n];
        const bool isSlice = nal.type == kNalSlice || nal.type == kNalIdr;
        idr |= nal.type == kNalIdr;
        stream_.copy(nal.header, nal.end >= 0 ? nal.end : end,
                     isSlice ? kSliceHeaderBytes : kSetBytes, nalBytes_[n]);
        views.emplace_back(nalBytes_[n].data(), nalBytes_[n].size());
    }
    const H264UnitFacts facts = views.empty() ? H264UnitFacts() : pictures_.units(views);
    nals_.clear();
    unitHasSlice_ = false;

    OwnedPacket unit = stream_.cut(end);
    if (idr || facts.recoveryPoint)
        unit->flags |= AV_PKT_FLAG_KEY;
    unit->duration = duration(facts);
    applyDecoderModel(facts, *unit);
    out.push_back(std::move(unit));
}

// FFmpeg's reader gives a unit the length of the frames and fields its
// picture shows (from the SPS's clock; one frame of the stream's rate where
// it has none), rounded down.
std::int64_t H264PesFramer::duration(const H264UnitFacts& facts) const {
    // Fields shown beyond the first, by pic_struct.
    static const int kRepeats[9] = {1, 0, 0, 1, 1, 2, 2, 3, 5};
    const int repeats = facts.picStruct >= 0 ? kRepeats[facts.picStruct] : facts.field ? 0 : 1;
    const H264Sps* sps = pictures_.sps();
    if (sps && sps->numUnitsInTick > 0 && sps->timeScale > 0)
        return av_rescale_rnd(std::int64_t(sps->numUnitsInTick) * (1 + repeats), timeBase_.den,
                              std::int64_t(sps->timeScale) * timeBase_.num, AV_ROUND_DOWN);
    if (frameRate_.num > 0 && frameRate_.den > 0)
        return av_rescale_rnd(frameRate_.den, timeBase_.den,
                              std::int64_t(frameRate_.num) * timeBase_.num, AV_ROUND_DOWN);
    return 0;
}

// The parser keeps the decoder model's clock: a picture with a decoding
// time sets the reference (its time less its CPB removal delay), a buffering
// period restarts it, and a picture without times gets them from it.
void H264PesFramer::applyDecoderModel(const H264UnitFacts& facts, AVPacket& unit) {
    const H264Sps* sps = pictures_.sps();
    if (facts.cpbRemovalDelay < 0 || !sps || sps->numUnitsInTick == 0 || sps->timeScale == 0)
        return;
    auto ticks = [&](std::int64_t count) {
        return av_rescale(count, std::int64_t(sps->numUnitsInTick) * timeBase_.den,
                          std::int64_t(sps->timeScale) * timeBase_.num);
    };
    if (unit.dts != AV_NOPTS_VALUE)
        referenceDts_ = unit.dts - ticks(facts.cpbRemovalDelay);
    else if (referenceDts_ != AV_NOPTS_VALUE)
        unit.dts = referenceDts_ + ticks(facts.cpbRemovalDelay);
    if (referenceDts_ != AV_NOPTS_VALUE && unit.pts == AV_NOPTS_VALUE)
        unit.pts = unit.dts + ticks(facts.dpbOutputDelay);
    if (facts.bufferingPeriod)
        referenceDts_ = unit.dts;
}

} // namespace es
