#include "es/lpcm_frames.h"

#include <stdexcept>

extern "C" {
#include <libavutil/channel_layout.h>
}

namespace es {
namespace {

std::vector<AVChannel> discOrder(std::uint64_t mask) {
    switch (mask) {
    case AV_CH_LAYOUT_5POINT1:
        return {AV_CHAN_FRONT_LEFT, AV_CHAN_FRONT_RIGHT, AV_CHAN_FRONT_CENTER,
                AV_CHAN_SIDE_LEFT,  AV_CHAN_SIDE_RIGHT,  AV_CHAN_LOW_FREQUENCY};
    case AV_CH_LAYOUT_7POINT0:
        return {AV_CHAN_FRONT_LEFT, AV_CHAN_FRONT_RIGHT, AV_CHAN_FRONT_CENTER, AV_CHAN_SIDE_LEFT,
                AV_CHAN_BACK_LEFT,  AV_CHAN_BACK_RIGHT,  AV_CHAN_SIDE_RIGHT};
    case AV_CH_LAYOUT_7POINT1:
        return {AV_CHAN_FRONT_LEFT, AV_CHAN_FRONT_RIGHT,  AV_CHAN_FRONT_CENTER,
                AV_CHAN_SIDE_LEFT,  AV_CHAN_BACK_LEFT,    AV_CHAN_BACK_RIGHT,
                AV_CHAN_SIDE_RIGHT, AV_CHAN_LOW_FREQUENCY};
    default: {
        std::vector<AVChannel> order;
        for (int bit = 0; bit < 64; ++bit)
            if (mask & (1ULL << bit))
                order.push_back(static_cast<AVChannel>(bit));
        return order;
    }
    }
}

} // namespace

std::uint8_t LpcmFrames::assignment(std::uint64_t mask) {
    switch (mask) {
    case AV_CH_LAYOUT_MONO:
        return 1;
    case AV_CH_LAYOUT_STEREO:
        return 3;
    case AV_CH_LAYOUT_SURROUND:
        return 4;
    case AV_CH_LAYOUT_2_1:
        return 5;
    case AV_CH_LAYOUT_4POINT0:
        return 6;
    case AV_CH_LAYOUT_2_2:
        return 7;
    case AV_CH_LAYOUT_5POINT0:
        return 8;
    case AV_CH_LAYOUT_5POINT1:
        return 9;
    case AV_CH_LAYOUT_7POINT0:
        return 10;
    case AV_CH_LAYOUT_7POINT1:
        return 11;
    default:
        return 0;
    }
}

LpcmFrames::LpcmFrames(std::uint64_t mask, int rate, int bits) {
    const std::uint8_t code = assignment(mask);
    const std::uint8_t rateCode = rate == 48000 ? 1 : rate == 96000 ? 4 : rate == 192000 ? 5 : 0;
    if (!code || !rateCode || (bits != 16 && bits != 24))
        throw std::logic_error("not a layout, rate or depth of Blu-ray LPCM");
    AVChannelLayout layout;
    av_channel_layout_from_mask(&layout, mask);
    for (AVChannel c : discOrder(mask))
        order_.push_back(av_channel_layout_index_from_channel(&layout, c));
    channels_ = layout.nb_channels;
    av_channel_layout_uninit(&layout);
    if (order_.size() & 1)
        order_.push_back(-1);
    bytes_ = bits / 8;
    header23_[0] = static_cast<std::uint8_t>(code << 4 | rateCode);
    header23_[1] = static_cast<std::uint8_t>((bits == 16 ? 1 : 3) << 6);
}

std::vector<std::uint8_t> LpcmFrames::frame(const std::int32_t* in, int samples) const {
    const std::size_t payload = std::size_t(samples) * order_.size() * bytes_;
    std::vector<std::uint8_t> out(4 + payload);
    std::uint8_t* o = out.data();
    *o++ = static_cast<std::uint8_t>(payload >> 8);
    *o++ = static_cast<std::uint8_t>(payload);
    *o++ = header23_[0];
    *o++ = header23_[1];
    // Written in place, a sample at a time; the silent channel stays zero.
    const int* order = order_.data();
    const std::size_t coded = order_.size();
    for (int s = 0; s < samples; ++s, in += channels_)
        for (std::size_t c = 0; c < coded; ++c, o += bytes_) {
            if (order[c] < 0)
                continue;
            const std::uint32_t v = static_cast<std::uint32_t>(in[order[c]]);
            o[0] = static_cast<std::uint8_t>(v >> 24);
            o[1] = static_cast<std::uint8_t>(v >> 16);
            if (bytes_ == 3)
                o[2] = static_cast<std::uint8_t>(v >> 8);
        }
    return out;
}

} // namespace es
