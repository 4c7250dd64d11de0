// Disc images through the vexmar command: `build --iso`, `image`, the
// chosen disc's capacity before and after the build, and an interrupted
// image. The images are read as a player reads them: libbluray opens the
// image file itself (through libudfread) and must see the disc its folder is.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <libbluray/bluray.h>
#include <libbluray/log_control.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <regex>

#include "../image/image_reader.h"
#include "command_run.h"

namespace fs = std::filesystem;

namespace {

const fs::path kMedia = MEDIA_DIR;

CommandRun vexmar(const std::vector<std::string>& args,
                  const std::function<void(pid_t, const std::string&)>& onErrorLine = {}) {
    return runCommand(VEXMAR_PATH, args, onErrorLine);
}

fs::path workDir(const std::string& name) {
    fs::path dir = fs::path(WORK_DIR) / "image" / name;
    fs::remove_all(dir);
    fs::create_directories(dir);
    return dir;
}

std::string media(const char* name) {
    return (kMedia / name).string();
}

std::vector<std::string> entriesIn(const fs::path& dir) {
    std::vector<std::string> names;
    for (const fs::directory_entry& entry : fs::directory_iterator(dir))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

struct DiscCloser {
    void operator()(BLURAY* bd) const { bd_close(bd); }
};
using Disc = std::unique_ptr<BLURAY, DiscCloser>;

// What a player learns of a disc: per playlist its duration, clips and
// streams, and the first bytes of its transport stream.
std::string playerView(const fs::path& disc) {
    bd_set_debug_mask(0);
    Disc bd(bd_open(disc.c_str(), nullptr));
    if (!bd)
        return "<bd_open fails>";
    const BLURAY_DISC_INFO* info = bd_get_disc_info(bd.get());
    std::ostringstream view;
    view << "bluray " << info->bluray_detected << " titles " << info->num_titles << "\n";
    uint32_t count = bd_get_titles(bd.get(), TITLES_ALL, 0);
    for (uint32_t i = 0; i < count; ++i) {
        BLURAY_TITLE_INFO* title = bd_get_playlist_info(bd.get(), i, 0);
        if (!title)
            continue;
        view << "playlist " << title->playlist << " duration " << title->duration << " chapters "
             << title->chapter_count << "\n";
        for (uint32_t c = 0; c < title->clip_count; ++c) {
            const BLURAY_CLIP_INFO& clip = title->clips[c];
            view << "  clip " << clip.clip_id << " packets " << clip.pkt_count;
            auto streams = [&](const char* kind, const BLURAY_STREAM_INFO* s, int n) {
                for (int k = 0; k < n; ++k)
                    view << " " << kind << ":" << int(s[k].coding_type) << ":" << s[k].pid << ":"
                         << reinterpret_cast<const char*>(s[k].lang);
            };
            streams("v", clip.video_streams, clip.video_stream_count);
            streams("a", clip.audio_streams, clip.audio_stream_count);
            streams("pg", clip.pg_streams, clip.pg_stream_count);
            view << "\n";
        }
        bd_free_title_info(title);
        // The stream file's first aligned units, as a player reads them.
        if (bd_select_playlist(bd.get(), i)) {
            std::string bytes(6144 * 4, '\0');
            int got = bd_read(bd.get(), reinterpret_cast<unsigned char*>(&bytes[0]),
                              static_cast<int>(bytes.size()));
            view << "  read " << got << " bytes, hash " << std::hash<std::string>()(bytes) << "\n";
        }
    }
    return view.str();
}

std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::uint64_t bytesAfter(const std::string& text, const std::string& label) {
    std::smatch match;
    if (!std::regex_search(text, match, std::regex(label + ".*?\\(([0-9,]+) bytes\\)")))
        return 0;
    std::string digits = match[1];
    digits.erase(std::remove(digits.begin(), digits.end(), ','), digits.end());
    return std::stoull(digits);
}

} // namespace

TEST(CliImage, ImagesOfOneAndThreeTitleDiscsPlayAsTheirFolders) {
    struct Case {
        const char* name;
        std::vector<std::string> titles;
    };
    const Case cases[] = {
        {"one", {"--title", media("first.mkv")}},
        {"three",
         {"--title", media("first.mkv"), "--title", media("second.mkv"), "--subtitle",
          media("subtitle.srt") + ":deu", "--title", media("third.mkv")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::path dir = workDir(c.name);
        fs::path disc = dir / "Film Night";
        fs::path iso = dir / "film.iso";
        std::vector<std::string> args = {"build", "-o", disc.string(), "--iso", iso.string()};
        args.insert(args.end(), c.titles.begin(), c.titles.end());
        CommandRun build = vexmar(args);
        ASSERT_EQ(build.status, 0) << build.describe();
        EXPECT_NE(build.out.find("disc size: "), std::string::npos) << build.out;
        EXPECT_NE(build.out.find("fits on a BD-25"), std::string::npos) << build.out;
        EXPECT_EQ(bytesAfter(build.out, "image done: "), fs::file_size(iso)) << build.out;
        EXPECT_EQ(entriesIn(dir), (std::vector<std::string>{"Film Night", "film.iso"}));

        const std::string fromFolder = playerView(disc);
        EXPECT_EQ(playerView(iso), fromFolder);
        EXPECT_NE(fromFolder.find("read 24576 bytes"), std::string::npos) << fromFolder;

        // Every file of the folder, byte for byte, under the folder's name as label.
        UdfReader reader = openImage(iso.string());
        ASSERT_TRUE(reader);
        EXPECT_STREQ(udfread_get_volume_id(reader.get()), "FILM_NIGHT");
        std::map<std::string, std::int64_t> inImage;
        listImage(reader.get(), "", inImage);
        size_t files = 0;
        for (const fs::directory_entry& entry : fs::recursive_directory_iterator(disc)) {
            std::string path = fs::relative(entry.path(), disc).string();
            ASSERT_TRUE(inImage.count(path)) << path;
            if (entry.is_directory())
                continue;
            EXPECT_EQ(readImageFile(reader.get(), path), readFile(entry.path())) << path;
            ++files;
        }
        EXPECT_EQ(files + 0,
                  static_cast<size_t>(std::count_if(inImage.begin(), inImage.end(),
                                                    [](const auto& e) { return e.second >= 0; })));

        CommandRun inspect = vexmar({"inspect", disc.string()});
        EXPECT_EQ(inspect.status, 0) << inspect.describe();
        EXPECT_EQ(bytesAfter(inspect.out, "size: "), fs::file_size(iso)) << inspect.out;
        EXPECT_NE(inspect.out.find("as a disc; fits on a BD-25 ("), std::string::npos)
            << inspect.out;
    }
}

TEST(CliImage, BuildWithIsoAloneLeavesOnlyTheImage) {
    fs::path dir = workDir("alone");
    fs::path iso = dir / "holiday.iso";
    CommandRun build = vexmar({"build", "--iso", iso.string(), "--title", media("second.mkv")});
    ASSERT_EQ(build.status, 0) << build.describe();
    EXPECT_EQ(entriesIn(dir), std::vector<std::string>{"holiday.iso"});
    UdfReader reader = openImage(iso.string());
    ASSERT_TRUE(reader);
    EXPECT_STREQ(udfread_get_volume_id(reader.get()), "HOLIDAY");
    EXPECT_NE(playerView(iso).find("playlist 0 duration"), std::string::npos);
}

TEST(CliImage, ImageCommandLabelsRefusesToOverwriteAndChecksItsArguments) {
    fs::path dir = workDir("command");
    fs::path disc = dir / "my disc";
    CommandRun build = vexmar({"build", "-o", disc.string(), "--title", media("third.mkv")});
    ASSERT_EQ(build.status, 0) << build.describe();
    fs::path iso = dir / "out.iso";

    CommandRun image = vexmar({"image", disc.string(), iso.string()});
    ASSERT_EQ(image.status, 0) << image.describe();
    EXPECT_NE(image.out.find("label MY_DISC"), std::string::npos) << image.out;
    const std::string fromFolder = playerView(disc);
    EXPECT_EQ(playerView(iso), fromFolder);

    CommandRun again = vexmar({"image", disc.string(), iso.string()});
    EXPECT_EQ(again.status, 3) << again.describe();
    EXPECT_NE(again.err.find("exists; give --force"), std::string::npos) << again.err;

    CommandRun relabelled =
        vexmar({"image", "--force", "--label", "Sommer 2024", disc.string(), iso.string()});
    ASSERT_EQ(relabelled.status, 0) << relabelled.describe();
    UdfReader reader = openImage(iso.string());
    ASSERT_TRUE(reader);
    EXPECT_STREQ(udfread_get_volume_id(reader.get()), "Sommer 2024");
    reader.reset();

    struct Case {
        std::vector<std::string> args;
        int status;
        const char* said;
    };
    const Case cases[] = {
        {{"image", disc.string()}, 2, "give a disc folder and an image file"},
        {{"image", "--label", std::string(31, 'L'), disc.string(), "x.iso"}, 2, "too long"},
        {{"image", "--disc", "bd27", disc.string(), "x.iso"}, 2, "is not a disc"},
        {{"image", dir.string(), (dir / "x.iso").string()}, 3, "has no BDMV folder"},
        {{"image", disc.string(), (disc / "inside.iso").string()}, 3, "inside the disc folder"},
        {{"image", disc.string(), (dir / "no/such/x.iso").string()}, 3, "does not exist"},
        {{"image", "--disc", "100k", disc.string(), (dir / "small.iso").string()},
         1,
         "does not fit on a disc of 100k"},
        {{"build", "--label", "X", "-o", (dir / "d").string(), "--title", media("first.mkv")},
         2,
         "give it with --iso"},
    };
    for (const Case& c : cases) {
        CommandRun run = vexmar(c.args);
        EXPECT_EQ(run.status, c.status) << run.describe();
        EXPECT_NE(run.err.find(c.said), std::string::npos) << c.said << "\n" << run.describe();
    }
    EXPECT_FALSE(fs::exists(dir / "small.iso"));
    EXPECT_FALSE(fs::exists(disc / "inside.iso"));
}

TEST(CliImage, ADiscThatWillNotFitIsRefusedBeforeTheFirstMuxAndTheEstimateIsClose) {
    fs::path dir = workDir("capacity");
    fs::path disc = dir / "disc";
    CommandRun refused = vexmar({"build", "-o", disc.string(), "--iso", (dir / "d.iso").string(),
                                 "--disc", "2M", "--title", media("long.mkv")});
    EXPECT_EQ(refused.status, 1) << refused.describe();
    for (const char* said : {"the disc will not fit: the estimate from the inputs is ",
                             "does not fit on a disc of 2M", "too much; nothing was muxed"})
        EXPECT_NE(refused.err.find(said), std::string::npos) << said << "\n" << refused.describe();
    EXPECT_EQ(refused.out.find("building"), std::string::npos) << refused.out;
    EXPECT_FALSE(fs::exists(disc)) << "the refused build left its folder";
    EXPECT_EQ(entriesIn(dir), std::vector<std::string>{});

    // The estimate against what the build then made.
    CommandRun fits = vexmar({"build", "-o", disc.string(), "--disc", "bd25", "--title",
                              media("long.mkv"), "--title", media("first.mkv")});
    ASSERT_EQ(fits.status, 0) << fits.describe();
    const std::uint64_t estimate = bytesAfter(fits.out, "estimated disc size: ");
    const std::uint64_t real = bytesAfter(fits.out, "\ndisc size: ");
    ASSERT_GT(real, 0u) << fits.out;
    EXPECT_GE(estimate, real * 97 / 100) << fits.out;
    EXPECT_LE(estimate, real * 115 / 100) << fits.out;
    EXPECT_NE(fits.out.find("fits on BD-25: "), std::string::npos) << fits.out;

    // A track left out counts nothing: the estimate falls with the disc.
    std::uint64_t estimates[2], reals[2];
    for (int drop = 0; drop < 2; ++drop) {
        fs::path other = dir / ("drop" + std::to_string(drop));
        std::vector<std::string> args = {"build",
                                         "-o",
                                         other.string(),
                                         "--disc",
                                         "bd25",
                                         "--title",
                                         media("twelve-minutes.mkv")};
        if (drop)
            args.insert(args.end(), {"--drop-track", "2"});
        CommandRun run = vexmar(args);
        ASSERT_EQ(run.status, 0) << run.describe();
        estimates[drop] = bytesAfter(run.out, "estimated disc size: ");
        reals[drop] = bytesAfter(run.out, "\ndisc size: ");
    }
    ASSERT_LT(reals[1], reals[0]);
    EXPECT_GE(estimates[0] - estimates[1], (reals[0] - reals[1]) / 2)
        << "estimates " << estimates[0] << " and " << estimates[1] << ", discs " << reals[0]
        << " and " << reals[1];
    EXPECT_LE(estimates[1], reals[1] * 115 / 100) << estimates[1] << " for " << reals[1];
}

// Converted video is encoded within the disc's 40 Mbit/s for video; counted
// at the 118 Mbit/s of the uncompressed source, a second of it was refused
// a 12 MB disc that its 2 MB result fits.
TEST(CliImage, AConvertedVideoCountsAtMostTheDiscsVideoRate) {
    fs::path dir = workDir("converted");
    CommandRun run = vexmar({"build", "-o", (dir / "disc").string(), "--disc", "12M",
                             "--video-speed", "ultrafast", "--title", media("raw.mkv")});
    ASSERT_EQ(run.status, 0) << run.describe();
    EXPECT_NE(run.out.find("converted from RAWVIDEO"), std::string::npos) << run.out;
    const std::uint64_t estimate = bytesAfter(run.out, "estimated disc size: ");
    const std::uint64_t real = bytesAfter(run.out, "\ndisc size: ");
    ASSERT_GT(real, 0u) << run.out;
    // The disc's fixed part and one second at 40 Mbit/s in packets, about.
    EXPECT_GT(estimate, 2u * 1024 * 1024 + 5000000u) << run.out;
    EXPECT_LT(estimate, 2u * 1024 * 1024 + 5800000u) << run.out;
    EXPECT_GE(estimate, real) << run.out;
}

TEST(CliImage, AnInterruptedImageLeavesNoIso) {
    fs::path dir = workDir("interrupt");
    fs::path disc = dir / "disc";
    fs::create_directories(disc / "BDMV/STREAM");
    {
        // Real data (no holes), so that the copy takes a while.
        std::ofstream big(disc / "BDMV/STREAM/00000.m2ts", std::ios::binary);
        std::string block(1 << 20, 'x');
        for (int i = 0; i < 512; ++i)
            big << block;
    }
    fs::path iso = dir / "disc.iso";
    bool sent = false;
    CommandRun image =
        vexmar({"image", disc.string(), iso.string()}, [&](pid_t pid, const std::string& line) {
            if (!sent && line.rfind("image:", 0) == 0) {
                kill(pid, SIGINT);
                sent = true;
            }
        });
    ASSERT_TRUE(sent) << image.describe();
    if (image.status == 0 || image.err.find("too late to stop") != std::string::npos)
        GTEST_SKIP() << "the image was complete before the signal arrived (a file system "
                        "that clones files copies 512 MiB at once)";
    EXPECT_EQ(image.status, 130) << image.describe();
    EXPECT_NE(image.err.find("interrupted while writing the image; no part of '" + iso.string() +
                             "' is left"),
              std::string::npos)
        << image.err;
    EXPECT_EQ(entriesIn(dir), std::vector<std::string>{"disc"});
}
