// The vexmar command end to end: the real library, the real stand-in muxer
// beside the command, small generated clips, and the discs read back with
// libbluray as well as with `vexmar inspect`.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <libbluray/bluray.h>
#include <libbluray/log_control.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <regex>
#include <string>
#include <vector>

#include "command_run.h"
#include "navigation_walk.h"

namespace fs = std::filesystem;

namespace {

// The command's path and the clip folder come from macros set outside this source. Tests that need
// other files beside the command copy it into a folder of their own and pass that copy as
// `program`.
const std::string kVexmar = VEXMAR_PATH;
const fs::path kMedia = MEDIA_DIR;

// One frame at 23.976 frames a second, in 90 kHz ticks.
const double kFrameTicks = 90000.0 * 1001 / 24000;
// One frame is 90000 * 1001 / 24000 = 3753.75 ticks, so the sum stays in double. 72 frames give
// 270270 ticks, or 3.003 seconds.
double framesToTicks(int frames) {
    return frames * kFrameTicks;
}

// Runs vexmar (or `program`) with `args`; `onErrorLine` sees each line of
// standard error as it arrives, with the child's process id.
CommandRun vexmar(const std::vector<std::string>& args,
                  const std::function<void(pid_t, const std::string&)>& onErrorLine = {},
                  const std::string& program = kVexmar) {
    return runCommand(program, args, onErrorLine);
}

// Gives a test an empty folder, first deleting whatever an earlier run left under that name. The
// name must therefore be used once only: a second call with it would wipe what the first caller
// still works with. Tests append "disc" to the result to get a path that does not exist yet.
fs::path workDir(const std::string& name) {
    fs::path dir = fs::path(WORK_DIR) / name;
    fs::remove_all(dir);
    fs::create_directories(dir);
    return dir;
}

// Collects entries whose name starts with "__bd"; rfind with position 0 can match at the very
// start only. The error_code overloads end the loop rather than throw, so a folder that cannot be
// opened gives an empty list too. An empty result proves something only once the build is known to
// have succeeded.
std::vector<std::string> temporaryFoldersIn(const fs::path& disc) {
    std::vector<std::string> found;
    std::error_code code;
    for (fs::directory_iterator it(disc, code), end; !code && it != end; it.increment(code))
        if (it->path().filename().string().rfind("__bd", 0) == 0)
            found.push_back(it->path().filename().string());
    return found;
}

// Gives the command runs of this test a TMPDIR of their own; empty() then
// tells whether they left anything there.
struct OwnTempFolder {
    // Must be constructed before the first command run it is meant to cover, because a child takes
    // its environment when it starts. The variable belongs to the whole test process and keeps its
    // value after the object is gone.
    fs::path path;
    explicit OwnTempFolder(const fs::path& dir) : path(dir / "tmp") {
        fs::create_directories(path);
        setenv("TMPDIR", path.c_str(), 1);
    }
    // is_empty throws when the path does not exist, so the check relies on the constructor having
    // made the folder and on the command not deleting it.
    bool empty() const { return fs::is_empty(path); }
};

std::string media(const char* name) {
    return (kMedia / name).string();
}

struct ExpectedTitle {
    int frames;
    const char* audioLang;
    const char* subtitleLang; // nullptr: no subtitle stream
};

// Reads `disc` with libbluray and compares every title with `expected`.
void expectDiscHolds(const fs::path& disc, const std::vector<ExpectedTitle>& expected) {
    // Keeps libbluray's own log messages out of the test output. The ASSERT macros below return
    // from this helper alone; the calling test carries on after a failure here.
    bd_set_debug_mask(0);
    BLURAY* bd = bd_open(disc.c_str(), nullptr);
    ASSERT_NE(bd, nullptr) << disc;
    const BLURAY_DISC_INFO* info = bd_get_disc_info(bd);
    ASSERT_NE(info, nullptr);
    EXPECT_TRUE(info->bluray_detected) << "index.bdmv does not parse";
    // TITLES_ALL with a minimum length of 0 leaves nothing filtered out, neither duplicates nor
    // short titles, so a leftover playlist shows up as a wrong count.
    EXPECT_EQ(bd_get_titles(bd, TITLES_ALL, 0), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE("playlist " + std::to_string(i));
        // Asks by playlist number, not by libbluray's title index: entry 0 has to be 00000.mpls.
        // This ties the order of the --title options to the file names on the disc.
        BLURAY_TITLE_INFO* title = bd_get_playlist_info(bd, static_cast<uint32_t>(i), 0);
        ASSERT_NE(title, nullptr);
        // The allowance is one frame either way: for 72 frames, 270270 ticks give or take 3753.75.
        EXPECT_NEAR(static_cast<double>(title->duration), framesToTicks(expected[i].frames),
                    kFrameTicks);
        ASSERT_EQ(title->clip_count, 1u);
        const BLURAY_CLIP_INFO& clip = title->clips[0];
        // "%05zu" pads to five digits, so title 2 gives "00002". A 64-bit size_t has at most 20
        // digits, which with the closing NUL fits in 24 characters.
        char clipId[24];
        std::snprintf(clipId, sizeof clipId, "%05zu", i);
        EXPECT_STREQ(clip.clip_id, clipId);
        EXPECT_GT(clip.pkt_count, 0u) << "the clip information was not found or used";
        ASSERT_EQ(clip.video_stream_count, 1);
        EXPECT_EQ(clip.video_streams[0].coding_type, BLURAY_STREAM_TYPE_VIDEO_H264);
        EXPECT_EQ(clip.video_streams[0].format, BLURAY_VIDEO_FORMAT_720P);
        ASSERT_EQ(clip.audio_stream_count, 1);
        EXPECT_EQ(clip.audio_streams[0].coding_type, BLURAY_STREAM_TYPE_AUDIO_AC3);
        // libbluray keeps the language as unsigned bytes ending in NUL, hence the cast before
        // comparing it as a C string.
        EXPECT_STREQ(reinterpret_cast<const char*>(clip.audio_streams[0].lang),
                     expected[i].audioLang);
        if (expected[i].subtitleLang) {
            ASSERT_EQ(clip.pg_stream_count, 1);
            EXPECT_EQ(clip.pg_streams[0].coding_type, BLURAY_STREAM_TYPE_SUB_PG);
            EXPECT_STREQ(reinterpret_cast<const char*>(clip.pg_streams[0].lang),
                         expected[i].subtitleLang);
        } else {
            EXPECT_EQ(clip.pg_stream_count, 0);
        }
        // The values above come from the playlist and the clip information. This looks for the
        // stream file itself, under the same five-digit name.
        EXPECT_TRUE(fs::is_regular_file(disc / "BDMV/STREAM" / (std::string(clipId) + ".m2ts")));
        bd_free_title_info(title);
    }
    bd_close(bd);
}

// Each search resumes one character after the last hit, so overlapping matches count: "aa" occurs
// twice in "aaa".
int countOf(const std::string& text, const std::string& what) {
    int n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}

// Seconds of a clock "h:mm:ss.mmm" in the inspect output.
double clockSeconds(const std::string& text) {
    // "0:00:03.003" gives 3.003; %lf takes the seconds together with their fraction. Fields that
    // do not parse stay 0, so garbled text yields a small number which then fails the caller's
    // comparison.
    int h = 0, m = 0;
    double s = 0;
    std::sscanf(text.c_str(), "%d:%d:%lf", &h, &m, &s);
    return h * 3600 + m * 60 + s;
}

} // namespace

// Builds one disc and has three readers look at it: libbluray, the navigation walk and `vexmar
// inspect`. A copy with one playlist removed then shows the warning, and the closing loop goes
// back to the output for the intact disc. The frame counts and languages are properties of the
// three clips and appear twice, in the call to expectDiscHolds and in the arrays before the loop.
TEST(CliEndToEnd, ThreeTitleDiscIsSeenAlikeByInspectAndLibbluray) {
    fs::path dir = workDir("three");
    OwnTempFolder temp(dir);
    fs::path disc = dir / "disc";
    CommandRun build = vexmar({"build", "-o", disc.string(), "--title", media("first.mkv"),
                               "--title", media("second.mkv"), "--title", media("third.mkv")});
    ASSERT_EQ(build.status, 0) << build.describe();
    // The track table names every title's tracks before the build.
    EXPECT_NE(build.out.find("title 3 of 3: " + media("third.mkv")), std::string::npos);
    // " +" allows for the padding between table columns. A dot does not match a line end in this
    // regex grammar, so the next pattern has to find AC3 and deu in one row.
    EXPECT_TRUE(std::regex_search(build.out, std::regex("H\\.264 +V_MPEG4/ISO/AVC"))) << build.out;
    EXPECT_TRUE(std::regex_search(build.out, std::regex("AC3 .* deu "))) << build.out;
    // Not a terminal: plain progress lines up to 100 %.
    EXPECT_NE(build.err.find("progress: 100%  title 3/3"), std::string::npos) << build.err;
    EXPECT_TRUE(temporaryFoldersIn(disc).empty());
    EXPECT_TRUE(temp.empty()) << "a job file or folder is left in TMPDIR";

    expectDiscHolds(disc, {{72, "eng", nullptr}, {48, "fra", nullptr}, {60, "deu", nullptr}});
    // A player plays the three titles one after another and comes round.
    navwalk::expectPlaysTitlesInOrder(disc.string(), 3);

    CommandRun inspect = vexmar({"inspect", disc.string()});
    ASSERT_EQ(inspect.status, 0) << inspect.describe();
    EXPECT_NE(inspect.out.find("titles: 3 (index.bdmv lists 3 titles, first play, top menu)"),
              std::string::npos)
        << inspect.out;
    // The intact disc must inspect without a word on standard error, which is what gives the
    // warning for the changed copy its meaning.
    EXPECT_EQ(inspect.err, "");

    // With a playlist gone, the index lists a title the disc cannot play.
    const fs::path changed = dir / "changed";
    // The copy leaves the first disc whole for the checks in the loop below. The playlist goes
    // together with its duplicate under BACKUP, so that a reader cannot fall back on the
    // duplicate.
    fs::copy(disc, changed, fs::copy_options::recursive);
    fs::remove(changed / "BDMV/PLAYLIST/00002.mpls");
    fs::remove(changed / "BDMV/BACKUP/PLAYLIST/00002.mpls");
    CommandRun warned = vexmar({"inspect", changed.string()});
    // A title listed in the index without a playlist is only a warning, so the status stays 0. A
    // playlist that names an absent clip is an error with status 1, as the test of --force shows.
    EXPECT_EQ(warned.status, 0) << warned.describe();
    EXPECT_NE(warned.out.find("titles: 2 (index.bdmv lists 3 titles"), std::string::npos)
        << warned.out;
    EXPECT_NE(warned.err.find("warning: '" + changed.string() +
                              "': index.bdmv lists 3 titles, but the disc holds 2 playlists"),
              std::string::npos)
        << warned.describe();
    // From here on `inspect` is read again, not `warned`. The expected durations are 72, 48 and 60
    // frames * 1001 / 24000 = 3.003, 2.002 and 2.5025 seconds, each within one frame of about
    // 0.042 seconds.
    const int frames[] = {72, 48, 60};
    const char* langs[] = {"eng", "fra", "deu"};
    for (int i = 0; i < 3; ++i) {
        // The match keeps iterators into inspect.out, so that string must stay alive and unchanged
        // while the groups are read. Group 1 is the clock, group 2 the number of chapters.
        std::smatch match;
        std::regex line("title " + std::to_string(i + 1) + ": playlist 0000" + std::to_string(i) +
                        "\\.mpls, duration ([0-9:.]+), ([0-9]+) chapter");
        ASSERT_TRUE(std::regex_search(inspect.out, match, line)) << inspect.out;
        EXPECT_NEAR(clockSeconds(match[1]), frames[i] * 1001.0 / 24000.0, 1001.0 / 24000.0);
        EXPECT_GE(std::stoi(match[2]), 1);
        // This searches the whole output and does not tie the language to title i; expectDiscHolds
        // has already checked which title carries which language.
        EXPECT_NE(inspect.out.find(std::string("audio     AC3      lang ") + langs[i]),
                  std::string::npos)
            << inspect.out;
    }
    // 0x1011 is 4113 in decimal, the track ID that the scripted muxer scenarios further down give
    // their H.264 track.
    EXPECT_TRUE(std::regex_search(inspect.out,
                                  std::regex("video +H\\.264 +lang - +pid 0x1011  720p 23\\.976")))
        << inspect.out;
}

// The subtitle belongs to the first title alone, so the second must come out with no subtitle
// stream. The real muxer renders the text here; how the style options reach the job file is the
// subject of the next test.
TEST(CliEndToEnd, StyledSubtitleReachesTheDiscInItsLanguage) {
    fs::path disc = workDir("subtitle") / "disc";
    CommandRun build = vexmar({"build",
                               "-o",
                               disc.string(),
                               "--font-name",
                               "DejaVu Sans",
                               "--font-size",
                               "48",
                               "--title",
                               media("first.mkv"),
                               "--subtitle",
                               media("subtitle.srt") + ":fra:250",
                               "--font-color",
                               "0xFFFF00",
                               "--font-border",
                               "3",
                               "--bottom-offset",
                               "40",
                               "--align",
                               "center",
                               "--title",
                               media("second.mkv")});
    ASSERT_EQ(build.status, 0) << build.describe();
    // The argument ends in ":fra:250", the language and a delay in milliseconds, and the table
    // must show both. The plus sign in the pattern repeats the space before it and is not a sign
    // of the delay.
    EXPECT_TRUE(std::regex_search(build.out, std::regex("SRT .* fra +250ms"))) << build.out;
    expectDiscHolds(disc, {{72, "eng", "fra"}, {48, "fra", nullptr}});
    CommandRun inspect = vexmar({"inspect", disc.string()});
    ASSERT_EQ(inspect.status, 0) << inspect.describe();
    EXPECT_NE(inspect.out.find("subtitle  PGS      lang fra"), std::string::npos) << inspect.out;
}

// A file that cannot be opened gives an empty string and no error, so callers either assert that
// the text is not empty or search for something that must be in it.
std::string readText(const fs::path& path) {
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The style options reach each title's job file as the command line scoped
// them. The scriptable test muxer stands in (it keeps a copy of every job
// file), in a copy of the bin/ and lib/ layout.
TEST(CliEndToEnd, StyleOptionsReachEachTitlesJobFileAsScoped) {
    // The command looks for tsMuxer in its own folder, so putting the test muxer there under that
    // name is enough to have it used. The library is copied under the name libvexmar.so.0,
    // whatever the file behind LIBRARY_PATH is called once its links are resolved.
    fs::path dir = workDir("style");
    fs::create_directories(dir / "bin");
    fs::create_directories(dir / "lib");
    fs::copy_file(kVexmar, dir / "bin/vexmar");
    fs::copy_file(TEST_MUXER_PATH, dir / "bin/tsMuxer");
    fs::copy_file(fs::canonical(LIBRARY_PATH), dir / "lib/libvexmar.so.0");
    for (const char* name : {"a.mkv", "a.srt", "b.mkv", "b.srt"})
        std::ofstream(dir / name) << "input";
    // Runs 1 to 4 probe the four files (the library's probes are the only
    // ones): the videos (runs 1 and 3) list one H.264 track, the subtitles
    // one text subtitle track. Runs 5 and 6 mux the two titles.
    const std::string video = "out Track ID:    4113\n"
                              "out Stream type: H.264\n"
                              "out Stream ID:   V_MPEG4/ISO/AVC\n"
                              "out Stream info: Profile: High@4.1  Resolution: 1920:1080p  "
                              "Frame rate: 23.976\n";
    // The lines before the first "[run N]" serve the runs without a section of their own: runs 2
    // and 4, the two subtitle files. The + operators bind tighter than <<, so the sections are
    // joined before they are written. The temporary stream closes at the end of the statement,
    // which puts the whole file on disk before the command starts.
    std::ofstream(dir / "scenario") << "out Track ID:    1\n"
                                       "out Stream type: SRT\n"
                                       "out Stream ID:   S_TEXT/UTF8\n"
                                       "out Stream info: Text subtitles\n"
                                    << "[run 1]\n" + video + "[run 3]\n" + video
                                    << "[run 5]\nout 50.0% complete\nmux\nout 100.0% complete\n"
                                       "[run 6]\nout 50.0% complete\nmux\nout 100.0% complete\n";
    fs::create_directories(dir / "log");
    // Both variables reach the muxer through the environment of the vexmar process that starts it,
    // so they have to be set before the run.
    setenv("VEXMAR_TEST_MUXER_SCENARIO", (dir / "scenario").c_str(), 1);
    setenv("VEXMAR_TEST_MUXER_LOG", (dir / "log").c_str(), 1);
    // Font size 40 and left alignment stand before the first --title and so hold for both titles.
    // The colour follows the first title's subtitle and stays with it. The second title sets its
    // own size of 60, which wins over 40, but says nothing about alignment and keeps "left". Its
    // ":deu:-120" asks for a negative delay.
    CommandRun build = vexmar({"build",
                               "-o",
                               (dir / "disc").string(),
                               "--font-size",
                               "40",
                               "--align",
                               "left",
                               "--title",
                               (dir / "a.mkv").string(),
                               "--subtitle",
                               (dir / "a.srt").string() + ":eng",
                               "--font-color",
                               "0x112233",
                               "--title",
                               (dir / "b.mkv").string(),
                               "--subtitle",
                               (dir / "b.srt").string() + ":deu:-120",
                               "--font-name",
                               "DejaVu Serif",
                               "--font-size",
                               "60",
                               "--bottom-offset",
                               "10",
                               "--font-border",
                               "2"},
                              {}, (dir / "bin/vexmar").string());
    // Cleared straight after the run and before the first ASSERT, which could leave the test
    // early. A scenario that stayed set would also be inherited by the commands of later tests.
    unsetenv("VEXMAR_TEST_MUXER_SCENARIO");
    unsetenv("VEXMAR_TEST_MUXER_LOG");
    ASSERT_EQ(build.status, 0) << build.describe();

    // Runs 5 and 6 are the two muxes, after four probes. An extra probe in the library would shift
    // these numbers and the scenario's sections alike.
    std::string first = readText(dir / "log/run-5.meta");
    std::string second = readText(dir / "log/run-6.meta");
    ASSERT_FALSE(first.empty()) << "no job file for the first title";
    ASSERT_FALSE(second.empty()) << "no job file for the second title";
    // The colour 0x112233 comes out as 0xff112233, with full opacity put in front. The comma at
    // the end of "font-size=40," keeps a longer number such as 400 from matching.
    for (const char* part :
         {"font-size=40,", "font-color=0xff112233,", "text-align=left,", "lang=eng"})
        EXPECT_NE(first.find(part), std::string::npos) << part << "\n" << first;
    for (const char* part : {"font-name=\"DejaVu Serif\",", "font-size=60,", "bottom-offset=10,",
                             "font-border=2,", "text-align=left,", "timeshift=-120ms",
                             "font-color=0xffffffff,", // white unless asked otherwise
                             "lang=deu"})
        EXPECT_NE(second.find(part), std::string::npos) << part << "\n" << second;
    // The checks above show that the options arrive; these two show that they do not leak into the
    // other title, in either direction.
    EXPECT_EQ(second.find("0xff112233"), std::string::npos) << "title 1's colour reached title 2";
    EXPECT_EQ(first.find("DejaVu Serif"), std::string::npos) << "title 2's font reached title 1";
}

// The menu's heading is the disc folder's name unless one is given, though
// the library builds in a hidden folder inside it; a name that is not UTF-8
// is read as Latin-1. The test muxer keeps the menu's description.
TEST(CliEndToEnd, TheMenuHeadingIsTheDiscFoldersName) {
    // The same private bin/ and lib/ layout as in the style test, here with one clip and a menu,
    // so each build makes three muxer runs: probe, menu, title.
    const fs::path dir = workDir("heading");
    fs::create_directories(dir / "bin");
    fs::create_directories(dir / "lib");
    fs::copy_file(kVexmar, dir / "bin/vexmar");
    fs::copy_file(TEST_MUXER_PATH, dir / "bin/tsMuxer");
    fs::copy_file(fs::canonical(LIBRARY_PATH), dir / "lib/libvexmar.so.0");
    std::ofstream(dir / "a.mkv") << "input";
    // Run 1 probes the video, run 2 makes the menu, run 3 the title.
    std::ofstream(dir / "scenario") << "[run 1]\nout Track ID:    4113\n"
                                       "out Stream type: H.264\n"
                                       "out Stream ID:   V_MPEG4/ISO/AVC\n"
                                       "out Stream info: Profile: High@4.1  Resolution: "
                                       "1920:1080p  Frame rate: 23.976\n"
                                       "[run 2]\nmux\n[run 3]\nmux\n";
    setenv("VEXMAR_TEST_MUXER_SCENARIO", (dir / "scenario").c_str(), 1);
    // The single byte E9 is an accented e in Latin-1 but no complete UTF-8 sequence. In UTF-8 the
    // same character takes two bytes: C0 + (E9 >> 6) = C3, and 80 + (E9 & 3F) = A9. The second
    // case needs a file system that accepts such a byte in a name.
    const std::pair<const char*, const char*> cases[] = {{"Summer 2024", "Summer 2024"},
                                                         {"caf\xe9", "caf\xc3\xa9"}};
    for (const auto& [folder, heading] : cases) {
        SCOPED_TRACE(folder);
        // Each build logs to a folder of its own, and the menu is run 2 in both. The folder is
        // named after the length of the disc's name, log-11 and log-4, which keeps the odd byte
        // out of the log's path. Another case would need a name of a different length.
        const fs::path log = dir / ("log-" + std::to_string(std::strlen(folder)));
        fs::create_directories(log);
        setenv("VEXMAR_TEST_MUXER_LOG", log.c_str(), 1);
        CommandRun build = vexmar(
            {"build", "-o", (dir / folder).string(), "--menu", "--title", (dir / "a.mkv").string()},
            {}, (dir / "bin/vexmar").string());
        ASSERT_EQ(build.status, 0) << build.describe();
        const std::string menu = readText(log / "run-2.menu");
        // The line breaks on both sides pin the whole line, so a heading with the path in front or
        // anything after the name does not match.
        EXPECT_NE(menu.find(std::string("\nheading=") + heading + "\n"), std::string::npos) << menu;
    }
    unsetenv("VEXMAR_TEST_MUXER_SCENARIO");
    unsetenv("VEXMAR_TEST_MUXER_LOG");
}

// Runs the same build three times, once for each signal, and sends the signal while the second
// title is being muxed. Statuses follow the shell's habit of 128 plus the signal number for SIGINT
// (130) and SIGHUP (129). SIGTERM shares 130 with SIGINT and does not give 143.
TEST(CliEndToEnd, InterruptDuringTheSecondTitleStopsCleanly) {
    // SIGHUP is what closing the terminal sends; it ends the build as cleanly.
    for (auto [signalToSend, status] : {std::pair{SIGINT, 130}, {SIGTERM, 130}, {SIGHUP, 129}}) {
        const int signal = signalToSend; // a lambda cannot capture a structured binding in C++17
        SCOPED_TRACE(strsignal(signal));
        fs::path dir = workDir(std::string("interrupt-") + std::to_string(signal));
        OwnTempFolder temp(dir);
        fs::path disc = dir / "disc";
        // The lambda runs for each line of standard error while the child is still working. `sent`
        // makes sure the signal goes out once only, even though later progress lines also pass the
        // threshold.
        bool sent = false;
        double sentAt = 0;
        // The percentage covers the whole build, and 35 has to fall inside the second title,
        // because the message expected below names title 2 of 2. Clips of other lengths would move
        // that point. Sending to -pid addresses a process group, so for SIGHUP the child must lead
        // a group of its own.
        CommandRun build =
            vexmar({"build", "-o", disc.string(), "--title", media("first.mkv"), "--title",
                    media("long.mkv")},
                   [&](pid_t pid, const std::string& line) {
                       // sscanf returns the number of values stored, so 1 means that the line
                       // began with "progress: " and a number. Other lines on standard error are
                       // passed over.
                       int percent = 0;
                       if (!sent && std::sscanf(line.c_str(), "progress: %d%%", &percent) == 1 &&
                           percent >= 35) {
                           // A closing terminal hangs up the whole job, the
                           // muxer too; the others reach vexmar alone.
                           kill(signal == SIGHUP ? -pid : pid, signal);
                           sent = true;
                           sentAt = percent;
                       }
                   });
        // Checked before the status: if the build ended without reaching 35 percent, no signal
        // went out and the exit status would say nothing about interruption.
        ASSERT_TRUE(sent) << build.describe();
        ASSERT_EQ(build.status, status)
            << "the build went on after the signal at " << sentAt << "%\n"
            << build.describe();
        std::string name = signal == SIGINT ? "SIGINT" : signal == SIGTERM ? "SIGTERM" : "SIGHUP";
        EXPECT_NE(build.err.find("interrupted by " + name + " during title 2 of 2"),
                  std::string::npos)
            << build.err;
        // The disc is built beside the folder's contents and put in place
        // only when complete: the folder this build made goes again.
        EXPECT_NE(
            build.err.find("nothing is left on disk ('" + disc.string() + "' is removed again)"),
            std::string::npos)
            << build.err;
        // Neither the job files nor the disc folder may outlive the interrupted build. `disc` did
        // not exist before, so it has to be gone again.
        EXPECT_TRUE(temp.empty()) << "a job file or folder is left in TMPDIR";
        EXPECT_FALSE(fs::exists(disc));
    }
}

// The cases pin the exit statuses: 1 when the library or a reader rejects the content, 2 for a
// wrong command line, and 3 when a file or folder cannot be read, created or written. Each message
// must also name the file, folder or word concerned.
TEST(CliEndToEnd, FailuresSayWhatFailedWithWhichFileAndExitNonZero) {
    fs::path dir = workDir("failures");
    std::ofstream(dir / "plain-file") << "not a folder";
    fs::create_directories(dir / "full");
    std::ofstream(dir / "full/notes.txt") << "someone's notes";
    // `said` lists pieces that must all occur on standard error, in whatever order; `name` only
    // labels a failure in the test's output.
    struct Case {
        const char* name;
        std::vector<std::string> args;
        int status;
        std::vector<std::string> said;
    };
    // In the first case the expected "\n  " means that the library's own text follows on an
    // indented line below vexmar's sentence.
    const std::string bad = media("not-media.mkv");
    const std::string missing = (dir / "missing.srt").string();
    const std::vector<Case> cases = {
        {"bad input file",
         {"build", "-o", (dir / "bad").string(), "--title", bad},
         1,
         {"vexmar: probing the video file '" + bad + "' of title 1 of 1 failed: library code ",
          "\n  "}},
        {"missing subtitle file",
         {"build", "-o", (dir / "nosub").string(), "--title", media("first.mkv"), "--subtitle",
          missing + ":eng"},
         3,
         {"vexmar: cannot read the subtitle file '" + missing +
          "' (title 1 of 1): No such file or directory"}},
        {"output below a plain file",
         {"build", "-o", (dir / "plain-file/disc").string(), "--title", media("first.mkv")},
         3,
         {"vexmar: cannot create the output folder '" + (dir / "plain-file/disc").string() +
          "': "}},
        {"output not empty",
         {"build", "-o", (dir / "full").string(), "--title", media("first.mkv")},
         3,
         {"is not empty", "--force"}},
        {"unknown option", {"build", "--colour", "red"}, 2, {"unknown option --colour", "--help"}},
        {"unknown command", {"burn"}, 2, {"unknown command 'burn'"}},
        {"inspect of a folder that is no disc",
         {"inspect", dir.string()},
         1,
         {"not a readable Blu-ray disc: '" + dir.string() + "' has no BDMV folder"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CommandRun run = vexmar(c.args);
        EXPECT_EQ(run.status, c.status) << run.describe();
        for (const std::string& text : c.said)
            EXPECT_NE(run.err.find(text), std::string::npos) << "missing: " << text << "\n"
                                                             << run.describe();
        // This fallback text would mean that an error came back from the library without an
        // explanation, so it may not turn up in any of the cases.
        EXPECT_EQ(run.err.find("the library gave no error text"), std::string::npos)
            << run.describe();
    }
    EXPECT_FALSE(fs::exists(dir / "bad")) << "a failed probe leaves its new folder behind";
    EXPECT_FALSE(fs::exists(dir / "nosub"));
    // The refused build must leave a folder that already had contents as it was.
    EXPECT_TRUE(fs::exists(dir / "full/notes.txt"));

    if (geteuid() != 0) { // root writes anywhere
        fs::create_directories(dir / "locked");
        // Read and execute without write let the command enter and list the folder but create
        // nothing in it. The call replaces all permission bits, so group and others get none.
        fs::permissions(dir / "locked", fs::perms::owner_read | fs::perms::owner_exec);
        CommandRun run =
            vexmar({"build", "-o", (dir / "locked").string(), "--title", media("first.mkv")});
        EXPECT_EQ(run.status, 3) << run.describe();
        EXPECT_NE(run.err.find("cannot write into the output folder"), std::string::npos);
        // Write permission comes back so that workDir can clear the folder on the next run even if
        // something was created in it.
        fs::permissions(dir / "locked", fs::perms::owner_all);
    }
}

TEST(CliEndToEnd, ForceReplacesAnEarlierDiscWholeAndInspectFindsMissingClips) {
    // Builds three titles, is refused a second build at the same path, then replaces the disc with
    // --force by two titles in another order. The result is finally damaged to see what inspect
    // reports.
    fs::path disc = workDir("force") / "disc";
    CommandRun first = vexmar({"build", "-o", disc.string(), "--title", media("first.mkv"),
                               "--title", media("second.mkv"), "--title", media("third.mkv")});
    ASSERT_EQ(first.status, 0) << first.describe();
    // A file that is not part of the disc. It must survive the forced build, which replaces the
    // disc but not the rest of the folder.
    std::ofstream(disc / "notes.txt") << "keep me";

    CommandRun again = vexmar({"build", "-o", disc.string(), "--title", media("second.mkv")});
    // Without --force a folder with contents is refused with status 3, even when those contents
    // are an earlier disc.
    EXPECT_EQ(again.status, 3) << again.describe();

    // The order and the number of titles both differ from the first disc, so each kind of leftover
    // shows: an old playlist 00000 would last 72 frames and not 60, and an old 00002 would make
    // the count 3 and not 2.
    CommandRun forced = vexmar({"build", "--force", "-o", disc.string(), "--title",
                                media("third.mkv"), "--title", media("first.mkv")});
    ASSERT_EQ(forced.status, 0) << forced.describe();
    // The third playlist of the earlier disc must not survive as a stale title.
    expectDiscHolds(disc, {{60, "deu", nullptr}, {72, "eng", nullptr}});
    EXPECT_TRUE(fs::exists(disc / "notes.txt"));

    // A disc whose playlist names a missing clip, or whose playlist or
    // navigation file does not parse, is not readable.
    fs::remove(disc / "BDMV/STREAM/00001.m2ts");
    // The text starts like a playlist header and then stops, so the file must fail in the parsing
    // and not for its first bytes. The forced disc had no playlist 00002, so this adds a third;
    // the next line overwrites a file that is there.
    std::ofstream(disc / "BDMV/PLAYLIST/00002.mpls") << "MPLS0200 but nothing more";
    std::ofstream(disc / "BDMV/MovieObject.bdmv") << "not a movie object file";
    CommandRun inspect = vexmar({"inspect", disc.string()});
    // All three problems must be reported by one run, so inspect has to go on after the first.
    EXPECT_EQ(inspect.status, 1) << inspect.describe();
    for (const std::string& problem :
         {"playlist 00001.mpls names clip 00001, but " +
              (disc / "BDMV/STREAM/00001.m2ts").string() + " is missing",
          std::string("playlist 00002.mpls cannot be read"),
          std::string("BDMV/MovieObject.bdmv cannot be read")})
        EXPECT_NE(inspect.err.find(problem), std::string::npos) << problem << "\n"
                                                                << inspect.describe();
    // Three playlist files are present, and the two that parse are counted. 00001 counts although
    // its clip is gone.
    EXPECT_NE(inspect.out.find("titles: 2"), std::string::npos) << inspect.out;
}

TEST(CliEndToEnd, ProbeListsTheTracksAndVerboseShowsTheMuxersLines) {
    // The track table and, with --verbose, the muxer's raw lines both go to standard output; the
    // "tsMuxer| " prefix tells the raw lines from the table.
    CommandRun probe = vexmar({"probe", "--verbose", media("second.mkv")});
    ASSERT_EQ(probe.status, 0) << probe.describe();
    EXPECT_TRUE(std::regex_search(probe.out, std::regex("H\\.264 +V_MPEG4/ISO/AVC +- ")))
        << probe.out;
    EXPECT_TRUE(std::regex_search(probe.out, std::regex("AC3 +A_AC3 +fra "))) << probe.out;
    EXPECT_NE(probe.out.find("tsMuxer| Stream type: AC3"), std::string::npos) << probe.out;

    // A file the muxer cannot read ends the probe with status 1 and a message that carries the
    // library's error code.
    CommandRun bad = vexmar({"probe", media("not-media.mkv")});
    EXPECT_EQ(bad.status, 1) << bad.describe();
    EXPECT_NE(bad.err.find("library code"), std::string::npos) << bad.describe();
}

// A video's scan, aspect and depth are shown; one a disc cannot carry is
// shown with every reason and the command that converts it, and a build
// that holds it is refused before any title is muxed.
TEST(CliEndToEnd, VideoTheDiscCannotCarryIsShownAndRefusedBeforeAnythingIsWritten) {
    // With conversion off: else such video is converted.
    CommandRun legal = vexmar({"probe", "--no-convert", media("first.mkv")});
    ASSERT_EQ(legal.status, 0) << legal.describe();
    EXPECT_NE(legal.out.find("progressive, aspect 16:9, 8-bit 4:2:0"), std::string::npos)
        << legal.out;
    // The counterpart to the portrait clip: a video that fits must not get the "not on the disc"
    // line, or finding it below would prove little.
    EXPECT_EQ(legal.out.find("not on the disc"), std::string::npos) << legal.out;

    CommandRun portrait = vexmar({"probe", "--no-convert", media("portrait.mp4")});
    // A probe only reports, so it ends with 0 even for a video the disc cannot carry. The build
    // further down turns the same finding into status 1.
    ASSERT_EQ(portrait.status, 0) << portrait.describe();
    EXPECT_NE(portrait.out.find("progressive, aspect 9:16"), std::string::npos) << portrait.out;
    EXPECT_NE(portrait.out.find("not on the disc: picture size 1080x1920"), std::string::npos)
        << portrait.out;
    EXPECT_NE(portrait.out.find("convert it first, for example with: ffmpeg -i "),
              std::string::npos)
        << portrait.out;

    // The clip that does not fit is the second title, after one that does, so the test shows that
    // all titles are judged before the first is muxed.
    const fs::path disc = workDir("refused") / "disc";
    CommandRun build = vexmar({"build", "--no-convert", "-o", disc.string(), "--title",
                               media("first.mkv"), "--title", media("portrait.mp4")});
    EXPECT_EQ(build.status, 1) << build.describe();
    // Picture size and frame rate are both wrong for the disc, and both must be named; stopping at
    // the first reason would fail here.
    for (const std::string& said :
         {"nothing was built:\n  title 2: track 1 of \"" + media("portrait.mp4") + "\" (H.264): ",
          std::string("picture size 1080x1920"), std::string("frame rate 30"),
          std::string("convert it first, for example with: ffmpeg -i ")})
        EXPECT_NE(build.err.find(said), std::string::npos) << said << "\n" << build.describe();
    EXPECT_EQ(build.out.find("building"), std::string::npos) << "a mux was begun";
    EXPECT_FALSE(fs::exists(disc)) << "a folder was left";
}

// AAC audio and SubRip tracks inside the file are converted while muxing and
// the track table says so; --no-convert refuses them as the muxer did
// before it converted.
TEST(CliEndToEnd, TracksTheDiscCannotCarryAreConvertedUnlessNoConvert) {
    fs::path dir = workDir("converted");
    // The second title's text subtitles are rendered with the font named here. The option stands
    // before the first --title and so holds for both.
    CommandRun build = vexmar({"build", "-o", (dir / "disc").string(), "--font-name", "DejaVu Sans",
                               "--title", media("aac.mkv"), "--title", media("film.mkv")});
    ASSERT_EQ(build.status, 0) << build.describe();
    EXPECT_TRUE(std::regex_search(
        build.out,
        std::regex("AC3 +A_AC3 +eng +- +converted from AAC 2\\.0 48 kHz to AC3 448 kbit/s")))
        << build.out;
    EXPECT_TRUE(std::regex_search(build.out, std::regex("SRT +S_TEXT/UTF8 +fra +- +converted from "
                                                        "SubRip to PGS")))
        << build.out;
    // The two sentences belong to different titles: one AAC track in aac.mkv, two SubRip tracks in
    // film.mkv. They also pin singular and plural.
    EXPECT_NE(build.out.find("(1 track is converted while muxing"), std::string::npos) << build.out;
    EXPECT_NE(build.out.find("(2 tracks are converted while muxing"), std::string::npos)
        << build.out;
    // expectDiscHolds does not fit this disc, since it allows one subtitle stream at most and the
    // second title has two. The streams are therefore read directly.
    bd_set_debug_mask(0);
    BLURAY* bd = bd_open((dir / "disc").c_str(), nullptr);
    ASSERT_NE(bd, nullptr);
    ASSERT_EQ(bd_get_titles(bd, TITLES_ALL, 0), 2u);
    BLURAY_TITLE_INFO* first = bd_get_playlist_info(bd, 0, 0);
    BLURAY_TITLE_INFO* second = bd_get_playlist_info(bd, 1, 0);
    ASSERT_TRUE(first && second);
    EXPECT_EQ(first->clips[0].audio_streams[0].coding_type, BLURAY_STREAM_TYPE_AUDIO_AC3);
    EXPECT_EQ(second->clips[0].pg_stream_count, 2);
    bd_free_title_info(first);
    bd_free_title_info(second);
    bd_close(bd);

    // The file that was converted above is now refused with status 1. In the table an exclamation
    // mark stands before the offending track, here track 2.
    CommandRun strict = vexmar(
        {"build", "--no-convert", "-o", (dir / "strict").string(), "--title", media("aac.mkv")});
    EXPECT_EQ(strict.status, 1) << strict.describe();
    EXPECT_TRUE(std::regex_search(strict.out, std::regex(R"(\n  ! 2 +AAC +A_AAC )"))) << strict.out;
    EXPECT_NE(strict.err.find("a Blu-ray disc carries no AAC audio"), std::string::npos)
        << strict.describe();
    EXPECT_FALSE(fs::exists(dir / "strict")) << "the refused build left its folder";

    // With conversion off, the probe still succeeds but must not promise a conversion; it gives
    // the reason the text track cannot go on the disc.
    CommandRun probe = vexmar({"probe", "--no-convert", media("film.mkv")});
    ASSERT_EQ(probe.status, 0) << probe.describe();
    EXPECT_EQ(probe.out.find("converted from"), std::string::npos) << probe.out;
    EXPECT_NE(probe.out.find("SubRip (.srt) file"), std::string::npos) << probe.out;
}

// A portrait phone clip is converted while muxing, at the speed and quality
// asked; --convert=always converts video the disc carries too. The track
// table says what each becomes, and the disc declares it.
TEST(CliEndToEnd, VideoIsConvertedAsAskedAndTheTableSaysToWhat) {
    fs::path dir = workDir("video_converted");
    // --convert=always stands after the first --title, and yet first.mkv, which follows it and
    // needs no conversion, is converted as well. The option is therefore not limited to the title
    // before it, unlike the style options.
    CommandRun build = vexmar({"build", "-o", (dir / "disc").string(), "--video-speed", "ultrafast",
                               "--video-quality", "30", "--title", media("portrait.mp4"),
                               "--convert=always", "--title", media("first.mkv")});
    ASSERT_EQ(build.status, 0) << build.describe();
    // An upright 1080x1920 picture fitted into a height of 1080 is only about 607 pixels wide, so
    // it gets bars at the sides. 30 progressive frames a second become interlaced 29.97.
    EXPECT_NE(build.out.find("converted from H.264 1080x1920 30p to H.264 1920x1080i29.97 "
                             "(pillarboxed"),
              std::string::npos)
        << build.out;
    EXPECT_NE(build.out.find("converted from H.264 1280x720 23.976p to H.264 1280x720p23.976"),
              std::string::npos)
        << build.out;
    // The row of a converted track describes the result, so the muxer's description of the source
    // stream must not appear.
    EXPECT_EQ(build.out.find("Profile: High@4.1"), std::string::npos) << build.out;
    bd_set_debug_mask(0);
    BLURAY* bd = bd_open((dir / "disc").c_str(), nullptr);
    ASSERT_NE(bd, nullptr);
    ASSERT_EQ(bd_get_titles(bd, TITLES_ALL, 0), 2u);
    // Both fields are single bytes, like the ones libbluray reports, and hold its constants.
    struct Expected {
        std::uint8_t format, rate;
    };
    // The rates are exact fractions: 30000/1001 is the 29.97 and 24000/1001 the 23.976 that the
    // track table prints.
    const Expected expected[] = {{BLURAY_VIDEO_FORMAT_1080I, BLURAY_VIDEO_RATE_30000_1001},
                                 {BLURAY_VIDEO_FORMAT_720P, BLURAY_VIDEO_RATE_24000_1001}};
    for (std::uint32_t i = 0; i < 2; ++i) {
        BLURAY_TITLE_INFO* title = bd_get_playlist_info(bd, i, 0);
        ASSERT_NE(title, nullptr);
        ASSERT_EQ(title->clips[0].video_stream_count, 1);
        EXPECT_EQ(title->clips[0].video_streams[0].format, expected[i].format) << i;
        EXPECT_EQ(title->clips[0].video_streams[0].rate, expected[i].rate) << i;
        bd_free_title_info(title);
    }
    bd_close(bd);
}

// Help was asked for, so it belongs on standard output with status 0, unlike the usage errors,
// which go to standard error with status 2.
TEST(CliEndToEnd, HelpForTheCommandAndEachSubcommandAndTheVersion) {
    struct Case {
        std::vector<std::string> args;
        const char* said;
    };
    // Covers the long option, the short -h and the word "help" before a command's name. The
    // version is matched up to "0." only, so later minor numbers pass.
    const Case cases[] = {
        {{"--help"}, "Usage: vexmar COMMAND"},
        {{"build", "--help"}, "Usage: vexmar build -o DISC"},
        {{"probe", "--help"}, "Usage: vexmar probe"},
        {{"inspect", "-h"}, "Usage: vexmar inspect DISC"},
        {{"help", "build"}, "--font-color C"},
        {{"--version"}, "vexmar 0."},
    };
    for (const Case& c : cases) {
        CommandRun run = vexmar(c.args);
        EXPECT_EQ(run.status, 0) << run.describe();
        EXPECT_NE(run.out.find(c.said), std::string::npos) << run.out;
    }
}

namespace {

// Keeps the order on the disc, which matters to the caller: the language asked for as default has
// to come first. A count of 0 gives an empty list.
std::vector<std::string> streamLangs(const BLURAY_STREAM_INFO* streams, int count) {
    std::vector<std::string> langs;
    for (int i = 0; i < count; ++i)
        langs.emplace_back(reinterpret_cast<const char*>(streams[i].lang));
    return langs;
}

// Chapter starts are in 90 kHz ticks. Dividing by 90 gives milliseconds, which are rounded and
// then turned into seconds: 27000000 ticks become 300000 ms and then 300. The rounding lets the
// tests compare with whole numbers exactly.
std::vector<double> chapterSeconds(const BLURAY_TITLE_INFO* title) {
    std::vector<double> starts;
    for (uint32_t i = 0; i < title->chapter_count; ++i)
        starts.push_back(std::round(static_cast<double>(title->chapters[i].start) / 90.0) / 1000);
    return starts;
}

} // namespace

// The tracks, defaults and chapters each title asks for, read back as a
// player reads the disc; the muxer's warning under its title and once more
// at the end.
TEST(CliEndToEnd, TracksLanguagesAndChaptersReachTheDiscAsAsked) {
    fs::path dir = workDir("choices");
    fs::path disc = dir / "disc";
    const std::string srt = media("subtitle.srt");
    // The two language options stand before the first --title and hold for all four titles. Title
    // 1 takes three tracks of the film plus two subtitle files, title 2 asks for a chapter every
    // five minutes, title 3 gives its chapter times out of order, and title 4 drops tracks and
    // chapters.
    CommandRun build =
        vexmar({"build", "-o", disc.string(), "--audio-lang", "deu", "--subtitle-lang", "fra",
                // The film's own text subtitles cannot be rendered: its tracks 1 to 3 only.
                "--title", media("film.mkv"), "--track", "1", "--track", "2", "--track", "3",
                "--subtitle", srt + ":eng", "--subtitle", srt + ":fra",
                //
                "--title", media("twelve-minutes.mkv"), "--chapters", "every=5",
                //
                "--title", media("eac3.mkv"), "--chapters", "at=1,0",
                //
                "--title", media("film.mkv"), "--drop-track", "2", "--drop-track", "4",
                "--drop-track", "5", "--chapters", "none"});
    ASSERT_EQ(build.status, 0) << build.describe();
    // The table marks what players start with and what is left out.
    EXPECT_TRUE(std::regex_search(build.out, std::regex(R"(\n  \* 3 +AC3 +A_AC3 +deu )")))
        << build.out;
    // The star marks the track players start with and the minus sign one that is left out. Track 4
    // is left out because --track named only 1 to 3.
    EXPECT_TRUE(std::regex_search(build.out, std::regex(R"(\n  - 4 +SRT +S_TEXT/UTF8 +eng )")))
        << build.out;
    // The twelve-minute title has no German audio: a note, no failure.
    EXPECT_NE(build.out.find("note: --audio-lang deu: no audio track in 'deu'"), std::string::npos)
        << build.out;
    // The heading and the start of the warning are searched as one text, so the warning must stand
    // directly under its title, and that may happen once only.
    const std::string eac3Title = "title 3 of 4 (" + media("eac3.mkv") + "):\n  warning: ";
    EXPECT_EQ(countOf(build.err, eac3Title), 1) << build.err;
    EXPECT_NE(build.err.find("has no AC3 core"), std::string::npos) << build.err;
    std::smatch counted;
    ASSERT_TRUE(std::regex_search(
        build.err, counted,
        std::regex("[0-9]+ warnings? \\(shown above under (its title|their titles)\\):")))
        << build.err;
    // The search starts again at the closing summary. Without that offset it would find the
    // earlier warning once more and prove nothing about the repetition.
    const size_t summary = static_cast<size_t>(counted.position(0));
    EXPECT_NE(build.err.find("has no AC3 core", summary), std::string::npos) << build.err;

    bd_set_debug_mask(0);
    BLURAY* bd = bd_open(disc.c_str(), nullptr);
    ASSERT_NE(bd, nullptr);
    // The titles are kept until all checks are done, because `film` and `cut` refer to memory
    // inside them. They are freed before the disc is closed.
    std::vector<BLURAY_TITLE_INFO*> titles;
    for (uint32_t i = 0; i < 4; ++i) {
        titles.push_back(bd_get_playlist_info(bd, i, 0));
        ASSERT_NE(titles.back(), nullptr) << "playlist " << i;
        ASSERT_EQ(titles.back()->clip_count, 1u);
    }
    // In the file the English audio is track 2 and the German one track 3, yet German comes first
    // on the disc because of --audio-lang deu. The French subtitle likewise moves ahead of the
    // English one that was given before it.
    const BLURAY_CLIP_INFO& film = titles[0]->clips[0];
    EXPECT_EQ(streamLangs(film.audio_streams, film.audio_stream_count),
              (std::vector<std::string>{"deu", "eng"}));
    EXPECT_EQ(streamLangs(film.pg_streams, film.pg_stream_count),
              (std::vector<std::string>{"fra", "eng"}));
    EXPECT_EQ(titles[0]->chapter_count, 3u) << "the film's own chapters";
    // Twelve minutes with a chapter every five give starts at 0, 5 and 10 minutes, or 0, 300 and
    // 600 seconds. For the next title "at=1,0" comes out sorted.
    EXPECT_EQ(chapterSeconds(titles[1]), (std::vector<double>{0, 300, 600}));
    EXPECT_EQ(chapterSeconds(titles[2]), (std::vector<double>{0, 1}));
    // Without tracks 2, 4 and 5 only the German audio is left and no subtitle. With "--chapters
    // none" one chapter at 0 still remains.
    const BLURAY_CLIP_INFO& cut = titles[3]->clips[0];
    EXPECT_EQ(streamLangs(cut.audio_streams, cut.audio_stream_count),
              std::vector<std::string>{"deu"});
    EXPECT_EQ(cut.pg_stream_count, 0);
    EXPECT_EQ(chapterSeconds(titles[3]), std::vector<double>{0});
    for (BLURAY_TITLE_INFO* title : titles)
        bd_free_title_info(title);
    bd_close(bd);

    CommandRun inspect = vexmar({"inspect", disc.string()});
    ASSERT_EQ(inspect.status, 0) << inspect.describe();
    // The names come from the film's own chapters. The second may start anywhere in the first two
    // seconds, and the "&" in its name must come out as one plain character.
    EXPECT_TRUE(
        std::regex_search(inspect.out, std::regex("title 1: .*\n  chapter names \\(deu\\):\n"
                                                  " +1 0:00:00\\.000  Opening\n"
                                                  " +2 0:00:0[01]\\.[0-9]+  The middle & more\n")))
        << inspect.out;
}

// A title that cannot be muxed is found before any is: nothing is written.
// (AAC cannot go on the disc as it is, and --no-convert refuses to convert it.)
TEST(CliEndToEnd, AFailingLastTitleIsRefusedBeforeTheFirstIsMuxed) {
    // The title that cannot be built comes last, after three that can, so a check made only when
    // each title's turn comes would already have muxed those three.
    fs::path dir = workDir("judged");
    fs::path disc = dir / "disc";
    CommandRun build = vexmar({"build", "--no-convert", "-o", disc.string(), "--title",
                               media("first.mkv"), "--title", media("second.mkv"), "--title",
                               media("third.mkv"), "--title", media("aac.mkv")});
    EXPECT_EQ(build.status, 1) << build.describe();
    EXPECT_NE(build.err.find("the disc cannot be built as asked, so nothing was built:\n"
                             "  title 4: track 2 of \"" +
                             media("aac.mkv") + "\" (AAC): a Blu-ray disc carries no AAC audio"),
              std::string::npos)
        << build.err;
    EXPECT_TRUE(std::regex_search(build.out, std::regex(R"(\n  ! 2 +AAC )"))) << build.out;
    EXPECT_EQ(build.out.find("building"), std::string::npos) << "a mux was begun";
    EXPECT_FALSE(fs::exists(disc)) << "the new disc folder is left behind";

    // Left out, the track no longer stands in the way.
    CommandRun dropped =
        vexmar({"build", "--no-convert", "-o", disc.string(), "--title", media("first.mkv"),
                "--title", media("aac.mkv"), "--drop-track", "2"});
    // Dropping the AAC track makes the same file acceptable with conversion still off. Its
    // playlist is 00001, since it is the second title here.
    EXPECT_EQ(dropped.status, 0) << dropped.describe();
    EXPECT_TRUE(fs::exists(disc / "BDMV/PLAYLIST/00001.mpls"));
}

// Without tsMuxer beside it, vexmar says where it looked, before anything
// else happens.
TEST(CliEndToEnd, AMissingMuxerIsNamedWithThePathLookedIn) {
    // The library is copied so that the command can start; only tsMuxer is left out of bin/.
    fs::path dir = workDir("nomuxer");
    fs::create_directories(dir / "bin");
    fs::create_directories(dir / "lib");
    fs::copy_file(kVexmar, dir / "bin/vexmar");
    fs::copy_file(fs::canonical(LIBRARY_PATH), dir / "lib/libvexmar.so.0");
    const std::string looked = "looked for it at '" + (dir / "bin/tsMuxer").string() + "'";
    // The first entry spells out its type so that the second can be written as plain braces. Both
    // a probe and a build have to name the path.
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"probe", media("first.mkv")},
          {"build", "-o", (dir / "disc").string(), "--title", media("first.mkv")}}) {
        CommandRun run = vexmar(args, {}, (dir / "bin/vexmar").string());
        EXPECT_EQ(run.status, 1) << run.describe();
        EXPECT_NE(run.err.find(looked), std::string::npos) << run.describe();
    }
    // The build must notice the absent muxer before it creates the output folder.
    EXPECT_FALSE(fs::exists(dir / "disc"));
}

// vexmar loads its modules from lib/vexmar/ beside its own bin/, and names
// the file it looked for when one is missing: `inspect` cannot read the
// disc; `build --disc` builds it, warning that the size was not estimated.
TEST(CliEndToEnd, AMissingModuleIsNamedWithThePathLookedIn) {
    // Like the layout above, but with a muxer that works and an empty module folder, so the
    // modules are the one thing absent. The test then puts them in and repeats the same two
    // commands.
    const fs::path dir = workDir("nomodules");
    fs::create_directories(dir / "bin");
    fs::create_directories(dir / "lib/vexmar");
    fs::copy_file(kVexmar, dir / "bin/vexmar");
    fs::create_symlink(fs::path(kVexmar).parent_path() / "tsMuxer", dir / "bin/tsMuxer");
    fs::copy_file(fs::canonical(LIBRARY_PATH), dir / "lib/libvexmar.so.0");
    const std::string vexmarCopy = (dir / "bin/vexmar").string();
    const fs::path disc = dir / "disc";
    const fs::path modules = dir / "lib/vexmar";
    // The copies keep the names of the module files, because the message has to quote the exact
    // path in this layout where the command looked.
    const fs::path ffmpeg = modules / fs::path(FFMPEG_MODULE_PATH).filename();
    const fs::path bluray = modules / fs::path(BLURAY_MODULE_PATH).filename();

    CommandRun build =
        vexmar({"build", "-o", disc.string(), "--disc", "bd25", "--title", media("first.mkv")}, {},
               vexmarCopy);
    // Only the size estimate for --disc needs this module, so its absence costs a warning and not
    // the build: the status is 0 and the playlist is there.
    EXPECT_EQ(build.status, 0) << build.describe();
    EXPECT_NE(build.err.find("warning: cannot load vexmar's module '" + ffmpeg.string() + "': "),
              std::string::npos)
        << build.describe();
    EXPECT_TRUE(fs::exists(disc / "BDMV/PLAYLIST/00000.mpls"));
    CommandRun inspect = vexmar({"inspect", disc.string()}, {}, vexmarCopy);
    // inspect has nothing to fall back on without its module, so here the absence is an error with
    // status 1.
    EXPECT_EQ(inspect.status, 1) << inspect.describe();
    EXPECT_NE(inspect.err.find("cannot load vexmar's module '" + bluray.string() + "': "),
              std::string::npos)
        << inspect.describe();

    // Put in place, the same files serve.
    fs::copy_file(FFMPEG_MODULE_PATH, ffmpeg);
    fs::copy_file(BLURAY_MODULE_PATH, bluray);
    // --force is needed because the first build already put a disc in this folder.
    build = vexmar(
        {"build", "--force", "-o", disc.string(), "--disc", "bd25", "--title", media("first.mkv")},
        {}, vexmarCopy);
    EXPECT_EQ(build.status, 0) << build.describe();
    EXPECT_NE(build.out.find("estimated disc size: "), std::string::npos) << build.describe();
    inspect = vexmar({"inspect", disc.string()}, {}, vexmarCopy);
    EXPECT_EQ(inspect.status, 0) << inspect.describe();
    EXPECT_NE(inspect.out.find("title 1: playlist 00000.mpls"), std::string::npos)
        << inspect.describe();
}

// Each command's help has examples; the manual page and the bash completion
// know every option the help names, and the completion completes them.
TEST(CliEndToEnd, HelpManualPageAndCompletionAgree) {
    // Both files are read once and searched for each command. An empty text would make every
    // search below fail, so the asserts name the cause first.
    const std::string manual = readText(MAN_PAGE);
    const std::string completion = readText(COMPLETION);
    ASSERT_FALSE(manual.empty());
    ASSERT_FALSE(completion.empty());
    // The manual page writes a '-' of an option as "\-".
    std::string manualOptions = std::regex_replace(manual, std::regex(R"(\\-)"), "-");
    for (const char* command : {"build", "probe", "inspect", "image"}) {
        SCOPED_TRACE(command);
        CommandRun help = vexmar({command, "--help"});
        ASSERT_EQ(help.status, 0);
        EXPECT_NE(help.out.find("\nExamples:\n  vexmar "), std::string::npos) << help.out;
        EXPECT_NE(manualOptions.find(std::string("vexmar ") + command), std::string::npos);
        // Takes the name of a long option without its value: "--chapters every=5" gives
        // "--chapters". Short options such as -o are not compared.
        const std::regex option("--[a-z][a-z-]*");
        // The iterator points into help.out, which must therefore stay unchanged until the loop
        // ends.
        for (std::sregex_iterator it(help.out.begin(), help.out.end(), option), end; it != end;
             ++it) {
            const std::string name = it->str();
            EXPECT_NE(manualOptions.find(name), std::string::npos) << name << " not in the manual";
            EXPECT_NE(completion.find(name), std::string::npos) << name << " not in the completion";
        }
    }

    // Completing "vexmar build --cha" and "--chapters e" in bash.
    fs::path script = fs::path(WORK_DIR) / "complete.sh";
    // This test does not call workDir, so the folder may not exist yet when it runs alone.
    fs::create_directories(script.parent_path());
    // Sets by hand what bash sets when Tab is pressed, then calls the completion function.
    // COMP_CWORD counts from 0, so 2 is "--cha". extglob has to be on before the file is sourced,
    // because bash parses extended patterns as it reads. The temporary stream closes the script
    // before bash opens it.
    std::ofstream(script) << "shopt -s extglob\nsource '" << COMPLETION << "'\n"
                          << "COMP_WORDS=(vexmar build --cha); COMP_CWORD=2; _vexmar; "
                             "echo \"${COMPREPLY[*]}\"\n"
                          << "COMP_WORDS=(vexmar build --chapters e); COMP_CWORD=3; _vexmar; "
                             "echo \"${COMPREPLY[*]}\"\n"
                          << "COMP_WORDS=(vexmar ins); COMP_CWORD=1; _vexmar; "
                             "echo \"${COMPREPLY[*]}\"\n";
    // Standard error is folded into the output, so a complaint from bash breaks the exact
    // comparison at the end and is shown with it.
    std::FILE* bash = popen(("bash " + script.string() + " 2>&1").c_str(), "r");
    ASSERT_NE(bash, nullptr);
    std::string out;
    // fgets returns a longer line in pieces of up to 255 characters; appending them restores it.
    char buffer[256];
    while (std::fgets(buffer, sizeof buffer, bash))
        out += buffer;
    EXPECT_EQ(pclose(bash), 0) << out;
    // One line for each completion: "--cha" fits only --chapters, "e" only the value every=, and
    // "ins" only inspect, while a bare "i" would also fit the image command.
    EXPECT_EQ(out, "--chapters\nevery=\ninspect\n");
}
