// The framers that cut a transport stream track's units from its PES
// payloads (es/pes_framer.h) on arbitrary payloads: the input chooses the
// codec (H.264, AC-3, E-AC-3), the stream's extradata, and then a run of
// PES packets, each with its size, its times or none. The units must hold
// every payload byte once, in order, none empty, and a unit after the first
// begins where its codec's units begin (an H.264 start code, an AC-3 sync
// word).
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <vector>

#include "es/ffmpeg_handles.h"
#include "es/pes_framer.h"
#include "fuzz_check.h"
#include "fuzz_cursor.h"

namespace {

using fuzz::Cursor;

const AVCodecID kCodecs[] = {AV_CODEC_ID_H264, AV_CODEC_ID_AC3, AV_CODEC_ID_EAC3};

struct ContextFree {
    void operator()(AVFormatContext* c) const { avformat_free_context(c); }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Cursor in(data, size);
    const AVCodecID codec = kCodecs[in.byte() % 3];
    std::unique_ptr<AVFormatContext, ContextFree> ctx(avformat_alloc_context());
    AVStream* st = avformat_new_stream(ctx.get(), nullptr);
    if (!st)
        return 0;
    st->time_base = AVRational{1, 90000};
    st->r_frame_rate = AVRational{25, 1};
    st->codecpar->codec_id = codec;
    std::size_t extraSize = in.byte() % 64;
    const std::uint8_t* extra = in.take(extraSize);
    if (extraSize > 0) {
        st->codecpar->extradata =
            static_cast<std::uint8_t*>(av_mallocz(extraSize + AV_INPUT_BUFFER_PADDING_SIZE));
        std::copy(extra, extra + extraSize, st->codecpar->extradata);
        st->codecpar->extradata_size = int(extraSize);
    }
    std::unique_ptr<es::PesFramer> framer = es::makePesFramer(st);
    FUZZ_CHECK(framer != nullptr);

    std::vector<std::uint8_t> payload;
    std::deque<es::OwnedPacket> out;
    std::int64_t clock = 0;
    while (!in.empty()) {
        const std::uint8_t how = in.byte();
        std::size_t bytes = how & 0x40 ? in.u16() : in.byte();
        const std::uint8_t* at = in.take(bytes);
        es::OwnedPacket pes = es::allocatePacket();
        if (av_new_packet(pes.get(), int(bytes)) < 0)
            return 0;
        std::copy(at, at + bytes, pes->data);
        payload.insert(payload.end(), at, at + bytes);
        clock += how & 0x0F;
        if (how & 0x80) {
            pes->pts = clock * 1800;
            pes->dts = how & 0x20 ? pes->pts - 3600 : pes->pts;
        }
        pes->duration = how & 0x10 ? 2880 : 0;
        framer->push(std::move(pes), out);
    }
    framer->flush(out);

    std::vector<std::uint8_t> joined;
    for (std::size_t i = 0; i < out.size(); ++i) {
        const AVPacket& unit = *out[i];
        FUZZ_CHECK(unit.size > 0);
        if (i > 0 && codec == AV_CODEC_ID_H264)
            FUZZ_CHECK(unit.size >= 4 && unit.data[0] == 0 && unit.data[1] == 0 &&
                       (unit.data[2] == 1 || (unit.data[2] == 0 && unit.data[3] == 1)));
        if (i > 0 && codec != AV_CODEC_ID_H264)
            FUZZ_CHECK(unit.size >= 2 && unit.data[0] == 0x0B && unit.data[1] == 0x77);
        joined.insert(joined.end(), unit.data, unit.data + unit.size);
    }
    FUZZ_CHECK(joined == payload);
    return 0;
}
