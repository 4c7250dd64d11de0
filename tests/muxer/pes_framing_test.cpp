// Transport streams read for muxing without FFmpeg's parsers, their units
// cut by the muxer's own framers, against FFmpeg's reader with its parsers:
// the same packets (bytes, times, durations, key frames) of H.264, AC-3 and E-AC-3
// tracks, as ffmpeg writes them and laid out otherwise (several units in a
// PES packet, a unit over several, cuts at any byte, packets without times);
// and a disc made from another layout is the disc made from ffmpeg's.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "disc_checks.h"
#include "es/input_file.h"
#include "es/pes_framer.h"
#include "muxer_test_support.h"
#include "pes_relayout.h"

using namespace muxtest;

namespace {

struct Unit {
    std::vector<std::uint8_t> bytes;
    std::int64_t pts, dts, duration;
    bool key;
    bool operator==(const Unit& o) const {
        return bytes == o.bytes && pts == o.pts && dts == o.dts && duration == o.duration &&
               key == o.key;
    }
};

Unit unitOf(const AVPacket& p) {
    return Unit{std::vector<std::uint8_t>(p.data, p.data + p.size), p.pts, p.dts, p.duration,
                (p.flags & AV_PKT_FLAG_KEY) != 0};
}

// Opened as the muxer opens a file, with FFmpeg's parsers or without.
es::OwnedInput opened(const fs::path& file, bool parsers) {
    AVFormatContext* ctx = nullptr;
    AVDictionary* options = nullptr;
    av_dict_set(&options, "probesize", "5000000", 0);
    av_dict_set(&options, "analyzeduration", "5000000", 0);
    const int rc = avformat_open_input(&ctx, file.c_str(), nullptr, &options);
    av_dict_free(&options);
    if (rc < 0)
        return nullptr;
    es::OwnedInput owned(ctx);
    ctx->probesize = 5000000;
    ctx->max_analyze_duration = 5 * AV_TIME_BASE;
    if (!parsers)
        ctx->flags |= AVFMT_FLAG_NOPARSE;
    if (avformat_find_stream_info(ctx, nullptr) < 0)
        return nullptr;
    return owned;
}

// The track's packets as FFmpeg's reader gives them with its parsers.
std::vector<Unit> parsedByFfmpeg(const fs::path& file, int stream) {
    std::vector<Unit> units;
    es::OwnedInput ctx = opened(file, true);
    es::OwnedPacket p = es::allocatePacket();
    while (ctx && av_read_frame(ctx.get(), p.get()) >= 0) {
        if (p->stream_index == stream)
            units.push_back(unitOf(*p));
        av_packet_unref(p.get());
    }
    return units;
}

// The same track read without parsers, through the muxer's framer.
std::vector<Unit> framedByUs(const fs::path& file, int stream) {
    std::vector<Unit> units;
    es::OwnedInput ctx = opened(file, false);
    if (!ctx)
        return units;
    std::unique_ptr<es::PesFramer> framer = es::makePesFramer(ctx->streams[stream]);
    std::deque<es::OwnedPacket> out;
    for (es::OwnedPacket p = es::allocatePacket(); av_read_frame(ctx.get(), p.get()) >= 0;
         p = es::allocatePacket())
        if (p->stream_index == stream)
            framer->push(std::move(p), out);
    framer->flush(out);
    for (const es::OwnedPacket& p : out)
        units.push_back(unitOf(*p));
    return units;
}

// The track through the muxer's reading of the file.
std::vector<Unit> readByMuxer(const fs::path& file, int stream, bool& ownFraming) {
    es::InputFile input(file.string(), es::InputFile::Purpose::Mux);
    ownFraming = input.framesOwnUnits();
    input.select(stream);
    std::vector<Unit> units;
    while (es::OwnedPacket p = input.next(stream))
        units.push_back(unitOf(*p));
    return units;
}

// The first difference, for the message.
std::string firstDifference(const std::vector<Unit>& a, const std::vector<Unit>& b) {
    for (std::size_t i = 0; i < std::min(a.size(), b.size()); ++i)
        if (!(a[i] == b[i]))
            return "unit " + std::to_string(i) + ": " + std::to_string(a[i].bytes.size()) +
                   " bytes, pts " + std::to_string(a[i].pts) + ", dts " + std::to_string(a[i].dts) +
                   ", duration " + std::to_string(a[i].duration) + ", key " +
                   std::to_string(a[i].key) + " against " + std::to_string(b[i].bytes.size()) +
                   " bytes, pts " + std::to_string(b[i].pts) + ", dts " + std::to_string(b[i].dts) +
                   ", duration " + std::to_string(b[i].duration) + ", key " +
                   std::to_string(b[i].key);
    return std::to_string(a.size()) + " units against " + std::to_string(b.size());
}

class PesFraming : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        dir_ = new fs::path(workDir("pes_framing"));
        const std::string tone = "-f lavfi -i sine=sample_rate=48000:frequency=440:duration=3 ";
        // Video a disc carries as it is (else it would be converted):
        // 1080p frames without reordering and AC-3; MBAFF with B-frames and
        // 5.1 AC-3; MBAFF with a decoder model (buffering period and
        // picture timing SEI), open GOPs (recovery points), two slices a
        // picture, and E-AC-3. One audio frame a PES packet, so that every
        // layout below keeps each frame's time.
        const std::string mbaff = "-vf setsar=16/15,setfield=tff -pix_fmt yuv420p -c:v libx264 "
                                  "-preset ultrafast -g 25 -x264-params interlaced=1:tff=1";
        const std::string ts = " -pes_payload_size 0 -f mpegts ";
        ok_ = ffmpeg("-f lavfi -i testsrc2=size=1920x1080:rate=24000/1001:duration=2 " + tone +
                         "-map 0 -map 1 -pix_fmt yuv420p -c:v libx264 -preset ultrafast -g 24 "
                         "-bf 0 -c:a ac3" +
                         ts + shellQuoted(path("frames.ts")),
                     *dir_) &&
              ffmpeg(discVideoSource("3") + tone + "-map 0 -map 1 " + mbaff +
                         " -bf 2 -c:a ac3 -ac 6" + ts + shellQuoted(path("mbaff.ts")),
                     *dir_) &&
              ffmpeg(discVideoSource("3") + tone + "-map 0 -map 1 " + mbaff +
                         ":nal-hrd=vbr:open-gop=1:slices=2 -bf 3 -b:v 2M -maxrate 4M -bufsize 4M "
                         "-c:a eac3" +
                         ts + shellQuoted(path("hrd.ts")),
                     *dir_);
    }
    static void TearDownTestSuite() {
        delete dir_;
        dir_ = nullptr;
    }
    static std::string path(const std::string& name) { return (*dir_ / name).string(); }

    static fs::path* dir_;
    static bool ok_;
};

fs::path* PesFraming::dir_ = nullptr;
bool PesFraming::ok_ = false;

// Relays out both tracks of `input` into `out`.
void relayout(const std::string& input, const std::string& scratch, const std::string& out,
              PesLayout video, int videoN, PesLayout audio, int audioN) {
    relayoutPes(input, scratch, 0x100, video, videoN);
    relayoutPes(scratch, out, 0x101, audio, audioN);
}

TEST_F(PesFraming, FramersGiveTheUnitsOfFfmpegsParsers) {
    ASSERT_TRUE(ok_);
    const struct {
        const char* layout;
        PesLayout video, audio;
        int videoN, audioN;
        // Against the units as written: FFmpeg's parser keeps the times of
        // its last four packets only, and loses some where a unit runs over
        // more; ours are those of the packet each unit begins in. Cut into
        // 3000 bytes, a large picture runs over more than four, and which
        // pictures are that large depends on how many threads encoded the
        // input.
        bool againstWritten;
    } layouts[] = {
        {"one unit a packet", PesLayout::Merged, PesLayout::Merged, 1, 1, false},
        {"several units a packet", PesLayout::Merged, PesLayout::Merged, 2, 3, false},
        {"a unit over several packets", PesLayout::Split, PesLayout::Split, 3, 2, false},
        {"cut anywhere", PesLayout::Cut, PesLayout::Cut, 3000, 700, true},
        {"cut into a few bytes each", PesLayout::Cut, PesLayout::Cut, 40, 20, true},
        {"every other packet without times", PesLayout::TimesDropped, PesLayout::TimesDropped, 2, 2,
         false},
    };
    for (const char* input : {"frames.ts", "mbaff.ts", "hrd.ts"})
        for (const auto& l : layouts) {
            SCOPED_TRACE(std::string(input) + ", " + l.layout);
            const std::string laid = path("laid.ts");
            relayout(path(input), path("video.ts"), laid, l.video, l.videoN, l.audio, l.audioN);
            for (int stream : {0, 1}) {
                SCOPED_TRACE(stream == 0 ? "video" : "audio");
                const std::vector<Unit> parsed =
                    parsedByFfmpeg(l.againstWritten ? path(input) : laid, stream);
                const std::vector<Unit> framed = framedByUs(laid, stream);
                ASSERT_GT(parsed.size(), 20u);
                EXPECT_TRUE(framed == parsed) << firstDifference(framed, parsed);
            }
        }
}

// The muxer reads a file without FFmpeg's parsers where what FFmpeg finds
// of its tracks is as much as with them: not where audio frames run across
// PES packets, from which FFmpeg's decoder learns nothing in the seconds it
// reads ahead. Either way it reads the units FFmpeg's parsers give.
TEST_F(PesFraming, TheMuxerReadsWithoutParsersWhereTheyAddNothing) {
    ASSERT_TRUE(ok_);
    const struct {
        const char* layout;
        PesLayout video, audio;
        int videoN, audioN;
        bool own;
    } layouts[] = {
        {"one unit a packet", PesLayout::Merged, PesLayout::Merged, 1, 1, true},
        {"pictures over several packets, frames several a packet", PesLayout::Cut,
         PesLayout::Merged, 3000, 3, true},
        {"audio frames over several packets", PesLayout::Merged, PesLayout::Split, 1, 2, false},
    };
    for (const auto& l : layouts) {
        SCOPED_TRACE(l.layout);
        relayout(path("hrd.ts"), path("video.ts"), path("laid.ts"), l.video, l.videoN, l.audio,
                 l.audioN);
        for (int stream : {0, 1}) {
            SCOPED_TRACE(stream == 0 ? "video" : "audio");
            bool own = false;
            const std::vector<Unit> read = readByMuxer(path("laid.ts"), stream, own);
            EXPECT_EQ(own, l.own);
            EXPECT_TRUE(read == parsedByFfmpeg(path("laid.ts"), stream));
        }
    }
}

TEST_F(PesFraming, AnotherLayoutMakesTheSameDisc) {
    ASSERT_TRUE(ok_);
    auto disc = [&](const std::string& input, const std::string& name) {
        const fs::path out = *dir_ / name;
        writeText(*dir_ / (name + ".meta"), std::string(defaultMuxOpt()) + "\nV_MPEG4/ISO/AVC, \"" +
                                                path(input) +
                                                "\", insertSEI, contSPS, track=256\nA_AC3, \"" +
                                                path(input) + "\", track=257\n");
        RunResult r = runMuxer({(*dir_ / (name + ".meta")).string(), out.string()}, *dir_);
        EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
        return out / "BDMV" / "STREAM" / "00000.m2ts";
    };
    // Every unit keeps its times: the first packet of each carries them,
    // or (several pictures a packet) the decoder model's SEI give them.
    const struct {
        const char* input;
        PesLayout video, audio;
        int videoN, audioN;
    } cases[] = {
        {"frames.ts", PesLayout::Split, PesLayout::Merged, 4, 2},
        {"mbaff.ts", PesLayout::Cut, PesLayout::Merged, 5000, 4},
        {"hrd.ts", PesLayout::Merged, PesLayout::TimesDropped, 2, 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.input);
        relayout(path(c.input), path("video.ts"), path("laid.ts"), c.video, c.videoN, c.audio,
                 c.audioN);
        const fs::path written = disc(c.input, "written"), laid = disc("laid.ts", "laid");
        const std::vector<std::uint8_t> bytes = readBytes(written);
        ASSERT_FALSE(bytes.empty());
        EXPECT_TRUE(readBytes(laid) == bytes);
        EXPECT_EQ(readBytes(*dir_ / "laid" / "BDMV" / "CLIPINF" / "00000.clpi"),
                  readBytes(*dir_ / "written" / "BDMV" / "CLIPINF" / "00000.clpi"));
        expectTransportInvariants(laid);
        EXPECT_EQ(decodeErrors(laid, 0, *dir_), "");
        EXPECT_EQ(decodeErrors(laid, 1, *dir_), "");
    }
}

} // namespace
