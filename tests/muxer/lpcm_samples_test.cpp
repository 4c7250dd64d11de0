// PCM tracks become Blu-ray LPCM sample for sample: every input sample
// format (16, 24 and 32 bits, little- and big-endian), mono (carried with
// a silent channel), stereo and 5.1 (reordered into the disc's order),
// each channel with a signal of its own. FFmpeg's pcm_bluray decoder reads
// the disc's stream back in FFmpeg's channel order, which must give the
// source's samples (32-bit ones cut to their top 24 bits).
#include <gtest/gtest.h>

#include <cstring>

#include "muxer_test_support.h"

using namespace muxtest;

namespace {

struct PcmCase {
    const char* name;
    const char* codec;     // FFmpeg's encoder
    const char* container; // wav (keeps the layout) or mkv (big-endian PCM)
    const char* layout;
    int bits;
};

// Interleaved 32-bit samples of the first audio stream of `file`.
std::vector<std::int32_t> samplesOf(const fs::path& file, const fs::path& scratch) {
    const fs::path raw = scratch / (file.filename().string() + ".s32");
    EXPECT_TRUE(ffmpeg("-i " + shellQuoted(file.string()) + " -map 0:a:0 -f s32le " +
                           shellQuoted(raw.string()),
                       scratch));
    const std::vector<std::uint8_t> bytes = readBytes(raw);
    std::vector<std::int32_t> samples(bytes.size() / 4);
    std::memcpy(samples.data(), bytes.data(), samples.size() * 4);
    return samples;
}

TEST(LpcmSamples, EveryPcmFormatAndLayoutArrivesUnchanged) {
    const PcmCase cases[] = {
        {"s16le-stereo", "pcm_s16le", "wav", "stereo", 16},
        {"s16le-5.1side", "pcm_s16le", "wav", "5.1(side)", 16},
        {"s24le-mono", "pcm_s24le", "wav", "mono", 24},
        {"s24le-5.1", "pcm_s24le", "wav", "5.1", 24},
        {"s32le-5.1", "pcm_s32le", "wav", "5.1", 32},
        {"s16be-stereo", "pcm_s16be", "mkv", "stereo", 16},
        {"s24be-mono", "pcm_s24be", "mkv", "mono", 24},
        {"s24be-stereo", "pcm_s24be", "mkv", "stereo", 24},
        {"s32be-stereo", "pcm_s32be", "mkv", "stereo", 32},
    };
    const fs::path dir = workDir("lpcm_samples");
    // Six tones of different pitch and level, one a channel, 1.01 s so the
    // last LPCM frame (1/200 s) is completed with silence.
    const std::string tones =
        "-f lavfi -i \"aevalsrc='0.9*sin(440*2*PI*t)|0.5*sin(550*2*PI*t)|0.3*sin(660*2*PI*t)|"
        "0.7*sin(770*2*PI*t)|0.2*sin(880*2*PI*t)|0.6*sin(990*2*PI*t)':s=48000:d=1.0125:c=5.1\" ";
    for (const PcmCase& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path scratch = dir / c.name;
        fs::create_directories(scratch);
        const fs::path input = scratch / (std::string("in.") + c.container);
        ASSERT_TRUE(ffmpeg(tones + "-af aformat=channel_layouts=" + shellQuoted(c.layout) +
                               " -c:a " + c.codec + " " + shellQuoted(input.string()),
                           scratch));
        writeText(scratch / "job.meta",
                  std::string(defaultMuxOpt()) + "\nA_LPCM, \"" + input.string() + "\", track=1\n");
        RunResult r =
            runMuxer({(scratch / "job.meta").string(), (scratch / "disc").string()}, scratch);
        ASSERT_EQ(r.exitCode, 0) << r.err;

        const std::vector<std::int32_t> source = samplesOf(input, scratch);
        const std::vector<std::int32_t> disc =
            samplesOf(scratch / "disc" / "BDMV" / "STREAM" / "00000.m2ts", scratch);
        ASSERT_FALSE(source.empty());
        // The disc holds whole frames: the source, then silence.
        ASSERT_GE(disc.size(), source.size());
        const std::uint32_t kept = c.bits == 32 ? 0xFFFFFF00u : 0xFFFFFFFFu;
        for (std::size_t i = 0; i < source.size(); ++i)
            ASSERT_EQ(std::uint32_t(disc[i]), std::uint32_t(source[i]) & kept) << "sample " << i;
        for (std::size_t i = source.size(); i < disc.size(); ++i)
            ASSERT_EQ(disc[i], 0) << "sample " << i;
    }
}

} // namespace
