// H.264 stored length-prefixed, walked directly, against what the muxer did
// before and FFmpeg's own way still does: h264_mp4toannexb, then the
// start-code walk. Both must give the same units, packet by packet, for
// real streams (parameter sets only in the private data, repeated in the
// stream, one IDR after another, several slices a picture) and for packets
// made by hand (trailing zeros, empty units, sets out of their usual
// order, a length past the end). Where the units after the parameter sets
// run to the packet's end as stored, the muxer writes them from the packet
// itself, lengths turned into start codes in place: those bytes must be the
// same units behind start codes.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "es/ffmpeg_handles.h"
#include "es/length_prefixed_walk.h"
#include "es/nal_units.h"
#include "muxer_test_support.h"

extern "C" {
#include <libavcodec/bsf.h>
}

using namespace muxtest;
using Bytes = std::vector<std::uint8_t>;
using Units = std::vector<Bytes>;

namespace {

// One packet's units each way; `dropped` when the packet gives nothing.
struct Split {
    bool dropped = false;
    Units units;
    bool operator==(const Split& o) const { return dropped == o.dropped && units == o.units; }
};

class BothWays {
public:
    explicit BothWays(const Bytes& avcC) {
        walk_ = es::LengthPrefixedWalk::fromAvcC(avcC.data(), avcC.size());
        runWalk_ = es::LengthPrefixedWalk::fromAvcC(avcC.data(), avcC.size());
        AVBSFContext* bsf = nullptr;
        av_bsf_alloc(av_bsf_get_by_name("h264_mp4toannexb"), &bsf);
        bsf_.reset(bsf);
        bsf_->par_in->codec_type = AVMEDIA_TYPE_VIDEO;
        bsf_->par_in->codec_id = AV_CODEC_ID_H264;
        bsf_->par_in->extradata =
            static_cast<std::uint8_t*>(av_mallocz(avcC.size() + AV_INPUT_BUFFER_PADDING_SIZE));
        std::copy(avcC.begin(), avcC.end(), bsf_->par_in->extradata);
        bsf_->par_in->extradata_size = static_cast<int>(avcC.size());
        bsf_->time_base_in = AVRational{1, 90000};
        init_ = av_bsf_init(bsf_.get());
    }
    bool ready() const { return walk_.has_value() && runWalk_.has_value() && init_ == 0; }

    // The packet's units after its parameter sets (as the H.264 shaper
    // keeps them behind the delimiter), turned into byte stream in place in
    // a copy of the packet: whether they ran to its end, and if so whether
    // the bytes from the run on are each unit behind a start code.
    struct InPlace {
        bool run = false;
        bool same = false;
        bool setsBetween = false; // the packet holds a parameter set or delimiter after a kept unit
    };
    InPlace inPlace(const AVPacket& packet) {
        es::OwnedPacket copy(av_packet_clone(&packet));
        av_packet_make_writable(copy.get());
        std::vector<es::NalView> views, rest;
        InPlace r;
        if (!runWalk_->split(*copy, views))
            return r;
        for (const auto& view : views) {
            const int type = view.first[0] & 0x1F;
            if (type != 7 && type != 8 && type != 9)
                rest.push_back(view);
            else if (view.first >= copy->data && view.first < copy->data + copy->size)
                r.setsBetween |= !rest.empty(); // (sets from the private data are no break)
        }
        const std::uint8_t* run = runWalk_->lengthRun(*copy, rest);
        if (!run)
            return r;
        r.run = true;
        Bytes expected;
        for (const auto& [nal, size] : rest) {
            expected.insert(expected.end(), {0, 0, 0, 1});
            expected.insert(expected.end(), nal, nal + size);
        }
        es::LengthPrefixedWalk::toStartCodes(rest);
        const std::uint8_t* end = copy->data + copy->size;
        r.same = Bytes(run, end) == expected;
        return r;
    }

    std::pair<Split, Split> split(const AVPacket& packet) {
        Split direct, converted;
        std::vector<es::NalView> views;
        direct.dropped = !walk_->split(packet, views);
        for (const auto& [nal, size] : views)
            direct.units.emplace_back(nal, nal + size);

        es::OwnedPacket in(av_packet_clone(&packet));
        converted.dropped = true;
        if (av_bsf_send_packet(bsf_.get(), in.get()) == 0) {
            es::OwnedPacket out = es::allocatePacket();
            while (av_bsf_receive_packet(bsf_.get(), out.get()) == 0) {
                converted.dropped = false;
                es::forEachNal(out->data, static_cast<std::size_t>(out->size),
                               [&](const std::uint8_t* nal, std::size_t size) {
                                   converted.units.emplace_back(nal, nal + size);
                               });
                av_packet_unref(out.get());
            }
        }
        return {direct, converted};
    }

private:
    std::optional<es::LengthPrefixedWalk> walk_, runWalk_; // the second for inPlace
    es::OwnedBsf bsf_;
    int init_ = -1;
};

es::OwnedPacket packetOf(const Bytes& bytes) {
    es::OwnedPacket p = es::allocatePacket();
    av_new_packet(p.get(), static_cast<int>(bytes.size()));
    std::copy(bytes.begin(), bytes.end(), p->data);
    return p;
}

// Units with 4-byte lengths.
Bytes prefixed(const Units& units) {
    Bytes out;
    for (const Bytes& u : units) {
        const std::uint32_t n = static_cast<std::uint32_t>(u.size());
        out.insert(out.end(), {std::uint8_t(n >> 24), std::uint8_t(n >> 16), std::uint8_t(n >> 8),
                               std::uint8_t(n)});
        out.insert(out.end(), u.begin(), u.end());
    }
    return out;
}

const Bytes kSps = {0x67, 0x64, 0x00, 0x28, 0xAC, 0xD9, 0x40, 0x78};
const Bytes kPps = {0x68, 0xEB, 0xE3, 0xCB};
const Bytes kIdrFirst = {0x65, 0x88, 0x84, 0x00, 0x21}; // first_mb_in_slice 0
const Bytes kIdrLater = {0x65, 0x30, 0x84, 0x00, 0x21}; // a later slice of the picture
const Bytes kSlice = {0x41, 0x9A, 0x02, 0x04, 0x10};    // a non-IDR slice
const Bytes kSei = {0x06, 0x05, 0x01, 0x00, 0x80};

Bytes avcCOf(const Bytes& sps, const Bytes& pps) {
    Bytes r = {1, sps[1], sps[2], sps[3], 0xFF, 0xE1, 0, std::uint8_t(sps.size())};
    r.insert(r.end(), sps.begin(), sps.end());
    r.insert(r.end(), {1, 0, std::uint8_t(pps.size())});
    r.insert(r.end(), pps.begin(), pps.end());
    return r;
}

} // namespace

TEST(LengthPrefixedWalk, HandMadePacketsGiveTheConversionsUnits) {
    const Bytes withZeros = {0x06, 0x05, 0x01, 0x00, 0x80, 0x00, 0x00};
    const struct {
        const char* name;
        std::vector<Bytes> packets; // each already length-prefixed
        std::vector<bool> runs;     // whether each is written from the packet itself
    } cases[] = {
        {"sets only in the private data",
         {prefixed({kSei, kIdrFirst, kIdrLater}), prefixed({kSlice}), prefixed({kSlice}),
          prefixed({kIdrFirst}), prefixed({kIdrFirst}), prefixed({kSlice})},
         {true, true, true, true, true, true}},
        {"sets in the stream",
         {prefixed({kSps, kPps, kIdrFirst}), prefixed({kSlice}), prefixed({kIdrFirst}),
          prefixed({kSps, kPps, kIdrFirst})},
         {true, true, true, true}},
        {"a sequence set alone, a picture set alone",
         {prefixed({kSps, kIdrFirst, kIdrLater}), prefixed({kSlice}), prefixed({kPps, kIdrFirst}),
          prefixed({kSlice}), prefixed({kIdrFirst})},
         {true, true, true, true, true}},
        {"sets between the units",
         {prefixed({kSei, kSps, kPps, kIdrFirst}), prefixed({kSlice, kPps, kSlice})},
         {false, false}},
        {"trailing zeros and empty units",
         {prefixed({withZeros, kIdrFirst, withZeros}), prefixed({{}, kSlice, {}}),
          prefixed({withZeros, {0, 0}, kSlice}), prefixed({kSlice, withZeros})},
         {false, false, false, true}},
        {"a length past the end drops the packet",
         {prefixed({kIdrFirst}),
          [] {
              Bytes b = prefixed({kSlice});
              b[3] = 0x40;
              return b;
          }(),
          Bytes{0, 0, 1}, prefixed({kSlice}), prefixed({kIdrFirst})},
         {true, false, false, true, true}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        BothWays both(avcCOf(kSps, kPps));
        ASSERT_TRUE(both.ready());
        for (std::size_t i = 0; i < c.packets.size(); ++i) {
            SCOPED_TRACE(i);
            es::OwnedPacket p = packetOf(c.packets[i]);
            auto [direct, converted] = both.split(*p);
            EXPECT_TRUE(direct == converted);
            EXPECT_EQ(direct.dropped, converted.dropped);
            EXPECT_EQ(direct.units.size(), converted.units.size());
            const BothWays::InPlace in = both.inPlace(*p);
            EXPECT_EQ(in.run, c.runs[i]);
            EXPECT_TRUE(!in.run || in.same);
        }
    }
}

TEST(LengthPrefixedWalk, EncodedStreamsGiveTheConversionsUnits) {
    const fs::path dir = workDir("length_prefixed_walk");
    const std::string source = "-f lavfi -i testsrc2=size=640x360:rate=25:duration=3 ";
    const struct {
        const char* name;
        const char* encoding;
    } cases[] = {
        {"b_frames.mkv", "-c:v libx264 -preset fast -g 25 "},
        {"b_frames.mp4", "-c:v libx264 -preset fast -g 25 "},
        {"repeat_headers.mkv", "-c:v libx264 -preset fast -g 25 -x264-params repeat-headers=1 "},
        {"intra.mkv", "-c:v libx264 -preset ultrafast -g 1 "},
        {"slices.mp4", "-c:v libx264 -preset fast -g 25 -x264-params slices=4 "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path file = dir / c.name;
        ASSERT_TRUE(
            ffmpeg(source + c.encoding + "-pix_fmt yuv420p " + shellQuoted(file.string()), dir));
        AVFormatContext* opened = nullptr;
        ASSERT_EQ(avformat_open_input(&opened, file.c_str(), nullptr, nullptr), 0);
        es::OwnedInput input(opened);
        ASSERT_GE(avformat_find_stream_info(input.get(), nullptr), 0);
        const AVCodecParameters* par = input->streams[0]->codecpar;
        BothWays both(Bytes(par->extradata, par->extradata + par->extradata_size));
        ASSERT_TRUE(both.ready());
        es::OwnedPacket packet = es::allocatePacket();
        int packets = 0, runs = 0;
        while (av_read_frame(input.get(), packet.get()) == 0) {
            auto [direct, converted] = both.split(*packet);
            ASSERT_TRUE(direct == converted) << "packet " << packets;
            const BothWays::InPlace in = both.inPlace(*packet);
            EXPECT_EQ(in.run, !in.setsBetween) << "packet " << packets;
            EXPECT_TRUE(!in.run || in.same) << "packet " << packets;
            runs += in.run;
            av_packet_unref(packet.get());
            ++packets;
        }
        EXPECT_EQ(packets, 75);
        EXPECT_GE(runs, 72); // sets come between units only where headers are repeated
    }
}
