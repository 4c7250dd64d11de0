// PCM input as HDMV LPCM: frames of 1/200 s, each a 4-byte header (payload
// size, channel assignment, sampling frequency, bits per sample) followed by
// big-endian samples in the disc's channel order, always an even number of
// channels (odd layouts carry one silent channel). Samples are reordered
// a whole sample at a time through a map, computed once, of where each
// coded channel's sample lies in the input's sample frame, straight into
// the frame's buffer, by a copy loop made for the input's sample format.
#include <algorithm>
#include <cstring>

#include "es/shaper_context.h"
#include "job/job_error.h"

extern "C" {
#include <libavutil/channel_layout.h>
}

namespace es {
namespace {

struct Layout {
    int channels;
    std::uint8_t assignment;
    std::vector<AVChannel> order; // the disc's order
};

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "the word copies below assume it");

constexpr int kMaxChannels = 8; // more than any layout below (5.1 has six)

// One coded sample from the input sample at `s`: its top Out bytes, most
// significant first, as the low bytes (in memory order) of a word whose
// other bytes are zero. Reads 4 bytes for a 3-byte sample.
template <int In, int Out, bool BigEndian> std::uint32_t codedWord(const std::uint8_t* s) {
    if constexpr (In == 2) {
        std::uint16_t w;
        std::memcpy(&w, s, 2);
        return BigEndian ? w : __builtin_bswap16(w);
    } else {
        std::uint32_t w;
        std::memcpy(&w, s, 4);
        if constexpr (BigEndian)
            return w & 0xFFFFFFu;
        else if constexpr (In == 3)
            return __builtin_bswap32(w) >> 8;
        else
            return __builtin_bswap32(w) & 0xFFFFFFu;
    }
}

// Copies `frames` sample frames of `channels` samples each: coded channel
// c takes the input sample at byte `from[c]` of the input frame, keeps its
// top Out bytes and writes them most significant first. The output frame
// is `outStride` bytes (a silent channel at its end stays zero).
//
// A sample is read and written as one word. With 3-byte samples the word
// reaches one byte past the sample: reading, into the next input frame;
// writing, a zero into the next channel's or frame's first byte, which is
// written after it, or into the silent channel. So every frame but the
// last is copied by words, and the last byte by byte, within its bounds.
// `Channels` is the channel count where it is known when compiled (stereo),
// else 0 and `channels` says it.
template <int In, int Out, bool BigEndian, int Channels>
void reorderSamples(const std::uint8_t* in, std::uint8_t* out, std::size_t frames, const int* from,
                    int channels, std::size_t outStride) {
    static_assert(Out == 2 || Out == 3);
    if constexpr (Channels > 0)
        channels = Channels;
    if (frames == 0)
        return;
    // A copy of the map the compiler knows no output byte overwrites.
    int map[kMaxChannels];
    std::copy(from, from + channels, map);
    const std::size_t inStride = static_cast<std::size_t>(In) * channels;
    for (std::size_t f = 0; f + 1 < frames; ++f, in += inStride, out += outStride)
        for (int c = 0; c < channels; ++c) {
            const std::uint32_t word = codedWord<In, Out, BigEndian>(in + map[c]);
            std::memcpy(out + c * Out, &word, Out == 2 ? 2 : 4);
        }
    for (int c = 0; c < channels; ++c) {
        const std::uint8_t* sample = in + map[c];
        // The sample's byte of significance k, 0 the most significant.
        auto top = [sample](int k) { return sample[BigEndian ? k : In - 1 - k]; };
        std::uint8_t* o = out + c * Out;
        o[0] = top(0);
        o[1] = top(1);
        if constexpr (Out == 3)
            o[2] = top(2);
    }
}

using ReorderFunction = void (*)(const std::uint8_t*, std::uint8_t*, std::size_t, const int*, int,
                                 std::size_t);

template <int In, int Out, bool BigEndian> ReorderFunction reorderFor(int channels) {
    return channels == 2 ? reorderSamples<In, Out, BigEndian, 2>
                         : reorderSamples<In, Out, BigEndian, 0>;
}

ReorderFunction reorderFor(int inBytes, bool bigEndian, int channels) {
    switch (inBytes) {
    case 2:
        return bigEndian ? reorderFor<2, 2, true>(channels) : reorderFor<2, 2, false>(channels);
    case 3:
        return bigEndian ? reorderFor<3, 3, true>(channels) : reorderFor<3, 3, false>(channels);
    default: // 32-bit input keeps its top 24 bits
        return bigEndian ? reorderFor<4, 3, true>(channels) : reorderFor<4, 3, false>(channels);
    }
}

const Layout* layoutFor(int channels) {
    static const Layout layouts[] = {
        {1, 1, {AV_CHAN_FRONT_CENTER}},
        {2, 3, {AV_CHAN_FRONT_LEFT, AV_CHAN_FRONT_RIGHT}},
        {6,
         9,
         {AV_CHAN_FRONT_LEFT, AV_CHAN_FRONT_RIGHT, AV_CHAN_FRONT_CENTER, AV_CHAN_BACK_LEFT,
          AV_CHAN_BACK_RIGHT, AV_CHAN_LOW_FREQUENCY}},
    };
    for (const Layout& l : layouts)
        if (l.channels == channels)
            return &l;
    return nullptr;
}

class LpcmShaper : public PacketShaper {
public:
    explicit LpcmShaper(const ShaperContext& c) {
        const AVCodecParameters* par = c.stream->codecpar;
        switch (par->codec_id) {
        case AV_CODEC_ID_PCM_S16LE:
            inBytes_ = 2;
            bigEndian_ = false;
            break;
        case AV_CODEC_ID_PCM_S16BE:
            inBytes_ = 2;
            bigEndian_ = true;
            break;
        case AV_CODEC_ID_PCM_S24LE:
            inBytes_ = 3;
            bigEndian_ = false;
            break;
        case AV_CODEC_ID_PCM_S24BE:
            inBytes_ = 3;
            bigEndian_ = true;
            break;
        case AV_CODEC_ID_PCM_S32LE:
            inBytes_ = 4;
            bigEndian_ = false;
            break;
        case AV_CODEC_ID_PCM_S32BE:
            inBytes_ = 4;
            bigEndian_ = true;
            break;
        default:
            throw job::JobError(c.trackName + ": PCM as " + avcodec_get_name(par->codec_id) +
                                " cannot be converted; signed 16, 24 or 32-bit PCM can");
        }
        outBytes_ = inBytes_ == 2 ? 2 : 3;
        rate_ = par->sample_rate;
        std::uint8_t rateCode = rate_ == 48000 ? 1 : rate_ == 96000 ? 4 : rate_ == 192000 ? 5 : 0;
        if (!rateCode)
            throw job::JobError(c.trackName + ": PCM at " + std::to_string(rate_) +
                                " Hz; Blu-ray LPCM needs 48000, 96000 or 192000 Hz");
        channels_ = par->ch_layout.nb_channels;
        layout_ = layoutFor(channels_);
        if (!layout_)
            throw job::JobError(c.trackName + ": PCM with " + std::to_string(channels_) +
                                " channels; mono, stereo and 5.1 can be converted");
        for (AVChannel ch : layout_->order) {
            int at = av_channel_layout_index_from_channel(&par->ch_layout, ch);
            if (at < 0 && ch == AV_CHAN_BACK_LEFT)
                at = av_channel_layout_index_from_channel(&par->ch_layout, AV_CHAN_SIDE_LEFT);
            if (at < 0 && ch == AV_CHAN_BACK_RIGHT)
                at = av_channel_layout_index_from_channel(&par->ch_layout, AV_CHAN_SIDE_RIGHT);
            if (at < 0)
                at = static_cast<int>(sourceOf_.size()); // unspecified layout: take the input order
            sourceOf_.push_back(at);
        }
        codedChannels_ = channels_ + (channels_ & 1);
        samplesPerFrame_ = rate_ / 200;

        d_.kind = StreamKind::Audio;
        d_.attributes.codingType = bd::kLpcm;
        d_.attributes.audioFormat = channels_ == 1 ? 1 : channels_ == 2 ? 3 : 6;
        d_.attributes.sampleRate = rateCode;
        d_.pesStreamId = 0xBD;
        d_.maxBitrate =
            static_cast<std::uint32_t>(rate_) * codedChannels_ * outBytes_ * 8 + 8 * 4 * 200;
        d_.bufferBytes = d_.maxBitrate / 8 / 5; // 200 ms
        d_.frameDuration90k = 90000 / 200;
        d_.name = c.trackName;
        header_ = {0, 0, static_cast<std::uint8_t>((layout_->assignment << 4) | rateCode),
                   static_cast<std::uint8_t>((outBytes_ == 2 ? 1 : 3) << 6)};
        std::uint16_t payload =
            static_cast<std::uint16_t>(samplesPerFrame_ * codedChannels_ * outBytes_);
        header_[0] = payload >> 8;
        header_[1] = payload & 0xFF;

        // Where each coded channel's sample starts in the input's sample frame.
        for (int ch = 0; ch < channels_; ++ch)
            sampleAt_.push_back(sourceOf_[ch] * inBytes_);
        frameOut_ = static_cast<std::size_t>(codedChannels_) * outBytes_;
        reorder_ = reorderFor(inBytes_, bigEndian_, channels_);
        startFrame();
    }

    const StreamDescription& description() const override { return d_; }

    void push(AVPacket* packet, std::deque<AccessUnit>& out) override {
        if (startPts_ == AV_NOPTS_VALUE) {
            startPts_ = packet->pts != AV_NOPTS_VALUE ? packet->pts : packet->dts;
            if (startPts_ == AV_NOPTS_VALUE)
                startPts_ = 0;
        }
        const std::size_t frameIn = static_cast<std::size_t>(inBytes_) * channels_;
        const std::uint8_t* in = packet->data;
        std::size_t frames = static_cast<std::size_t>(packet->size) / frameIn;
        while (frames > 0) {
            // As many sample frames as the packet has and the frame has room for.
            const std::size_t n = std::min(frames, (frame_.size() - filled_) / frameOut_);
            reorder_(in, frame_.data() + filled_, n, sampleAt_.data(), channels_, frameOut_);
            in += n * frameIn;
            frames -= n;
            filled_ += n * frameOut_;
            if (filled_ == frame_.size())
                emit(out);
        }
    }

    void flush(std::deque<AccessUnit>& out) override {
        if (filled_ == header_.size())
            return;
        // The last frame is completed with silence (the frame was zeroed).
        emit(out);
    }

private:
    // A frame's buffer: the header, then room for its samples, all zero.
    void startFrame() {
        frame_.assign(header_.size() + static_cast<std::size_t>(samplesPerFrame_) * frameOut_, 0);
        std::copy(header_.begin(), header_.end(), frame_.begin());
        filled_ = header_.size();
    }

    void emit(std::deque<AccessUnit>& out) {
        AccessUnit unit;
        unit.data = std::move(frame_);
        unit.pts90k = unit.dts90k = startPts_ + framesOut_ * d_.frameDuration90k;
        unit.keyFrame = true;
        out.push_back(std::move(unit));
        ++framesOut_;
        startFrame();
    }

    StreamDescription d_;
    const Layout* layout_ = nullptr;
    std::vector<int> sourceOf_;
    std::vector<std::uint8_t> header_;
    std::vector<int> sampleAt_; // per coded channel: its sample's byte in the input frame
    std::size_t frameOut_ = 0;  // bytes of a coded sample frame
    ReorderFunction reorder_ = nullptr;
    std::vector<std::uint8_t> frame_; // the frame being filled, header first
    std::size_t filled_ = 0;          // bytes of frame_ written
    int inBytes_ = 2, outBytes_ = 2, rate_ = 48000, channels_ = 2, codedChannels_ = 2;
    int samplesPerFrame_ = 240;
    bool bigEndian_ = false;
    std::int64_t startPts_ = AV_NOPTS_VALUE;
    std::int64_t framesOut_ = 0;
};

} // namespace

std::unique_ptr<PacketShaper> makeLpcmShaper(const ShaperContext& c) {
    return std::make_unique<LpcmShaper>(c);
}

} // namespace es
