#include "es/ac3_pes_framer.h"

#include "es/eac3_info.h"

namespace es {
namespace {

// Enough bytes for any AC-3 or E-AC-3 header the frame reader reads.
constexpr std::int64_t kHeaderBytes = 8;

} // namespace

void Ac3PesFramer::push(OwnedPacket pes, std::deque<OwnedPacket>& out) {
    PesTimes times{pes->pts, pes->dts, pes->duration};
    if (pes->pts != AV_NOPTS_VALUE && lastPesPts_ != AV_NOPTS_VALUE &&
        pes->pts == lastPesPts_ + lastPesDuration_)
        times.pts = times.dts = AV_NOPTS_VALUE;
    if (pes->size > 0) {
        lastPesPts_ = pes->pts;
        lastPesDuration_ = pes->duration;
    }
    stream_.append(std::move(pes), times);

    std::vector<std::uint8_t> window;
    while (searchFrom_ + kHeaderBytes <= stream_.end()) {
        std::optional<Ac3FrameHeader> header;
        if (stream_.at(searchFrom_) == 0x0B && stream_.at(searchFrom_ + 1) == 0x77) {
            stream_.copy(searchFrom_, stream_.end(), 16, window);
            header = parseAc3FrameHeader(window.data(), window.size());
        }
        if (!header) {
            ++searchFrom_; // the bytes up to the next header stay with the frame
            continue;
        }
        if (header->independent()) {
            if (searchFrom_ > stream_.unitStart())
                emit(searchFrom_, header->samples, header->sampleRate, out);
        }
        samples_ = header->samples;
        sampleRate_ = header->sampleRate;
        searchFrom_ += std::int64_t(header->frameBytes);
    }
}

void Ac3PesFramer::flush(std::deque<OwnedPacket>& out) {
    if (stream_.end() > stream_.unitStart())
        emit(stream_.end(), samples_, sampleRate_, out);
}

// The parser's duration is that of the header read last (the one that ends
// the frame); FFmpeg's reader times a frame without times where the frame
// before it ends.
void Ac3PesFramer::emit(std::int64_t end, int samples, int sampleRate,
                        std::deque<OwnedPacket>& out) {
    OwnedPacket unit = stream_.cut(end);
    unit->duration = sampleRate > 0 ? av_rescale_q_rnd(samples, AVRational{1, sampleRate},
                                                       timeBase_, AV_ROUND_DOWN)
                                    : 0;
    std::int64_t pts = unit->pts != AV_NOPTS_VALUE ? unit->pts : unit->dts;
    if (pts == AV_NOPTS_VALUE)
        pts = nextPts_;
    unit->pts = unit->dts = pts;
    nextPts_ = pts != AV_NOPTS_VALUE ? pts + unit->duration : AV_NOPTS_VALUE;
    unit->flags |= AV_PKT_FLAG_KEY;
    out.push_back(std::move(unit));
}

} // namespace es
