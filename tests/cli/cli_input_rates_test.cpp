// The size estimate reads the inputs with FFmpeg: every name is a local
// file, whatever it looks like; a converted video counts up to its ceiling.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "input_rates.h"

namespace fs = std::filesystem;
using namespace vexmar_cli;

// A name with a colon was taken for a URL: "S01E02:pilot.mkv" and "Movie:
// The Sequel.mkv" gave "Protocol not found", "file:decoy.mkv" was read as
// decoy.mkv, and "http:" names would open a network connection.
TEST(InputRates, EveryNameIsALocalFile) {
    const fs::path dir = fs::path(WORK_DIR) / "input-rates";
    fs::remove_all(dir);
    fs::create_directories(dir / "http:" / "127.0.0.1:9");
    const fs::path media = fs::path(MEDIA_DIR) / "first.mkv";
    // The decoy is another clip: read in place of file:decoy.mkv, it gives
    // another playing time.
    fs::copy_file(fs::path(MEDIA_DIR) / "long.mkv", dir / "decoy.mkv");
    std::vector<TitleEstimate> expected;
    std::string error;
    ASSERT_TRUE(estimateInputs({{media.string(), {}}}, expected, error)) << error;

    const fs::path previous = fs::current_path();
    fs::current_path(dir);
    for (const char* name : {"S01E02:pilot.mkv", "Movie: The Sequel.mkv", "file:decoy.mkv",
                             "2024-01-01T10:30.mkv", "http://127.0.0.1:9/x.mkv"}) {
        SCOPED_TRACE(name);
        fs::copy_file(media, name);
        std::vector<TitleEstimate> estimates;
        error.clear();
        EXPECT_TRUE(estimateInputs({{name, {}}}, estimates, error)) << error;
        ASSERT_EQ(estimates.size(), 1u);
        EXPECT_EQ(estimates[0].seconds, expected[0].seconds);
    }
    fs::current_path(previous);
}

// A converted video keeps its own rate (stated, or the file's share) up to
// the ceiling it is given: the uncompressed clip's is far above, the
// phone's clip's below.
TEST(InputRates, AConvertedVideoCountsItsOwnRateUpToItsCeiling) {
    const double ceiling = 40e6;
    for (const char* name : {"raw.mkv", "portrait.mp4"}) {
        SCOPED_TRACE(name);
        const std::string path = (fs::path(MEDIA_DIR) / name).string();
        std::vector<TitleEstimate> own, converted;
        std::string error;
        ASSERT_TRUE(estimateInputs({{path, {}}}, own, error)) << error;
        DiscTrackRates onDisc;
        onDisc[path][1] = DiscTrackRate{ceiling, true};
        ASSERT_TRUE(estimateInputs({{path, {}}}, converted, error, onDisc)) << error;
        ASSERT_EQ(own[0].tracks.size(), 1u);
        ASSERT_EQ(converted[0].tracks.size(), 1u);
        const double rate = own[0].tracks[0].bitsPerSecond;
        EXPECT_GT(rate, 0);
        EXPECT_EQ(converted[0].tracks[0].bitsPerSecond, std::min(rate, ceiling));
        EXPECT_EQ(rate > ceiling, std::string(name) == "raw.mkv") << rate;
    }
}
