// Every Blu-ray codec through the stand-in tsMuxer: MPEG-2 with E-AC3, DTS,
// TrueHD and AC3 (made by Debian's ffmpeg) and two PGS tracks on one title,
// VC-1 built from the format, the video parameters (fps=, ar=, level=,
// delPulldown), down-to-dts, the warnings for E-AC3 and TrueHD without an
// AC3 core, and the codecs a disc cannot carry. Read back with libbluray,
// ffprobe/ffmpeg and the transport stream reader.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <sstream>

#include "disc_checks.h"
#include "es/codec_bits.h"
#include "es/dts_info.h"
#include "es/eac3_info.h"
#include "es/truehd_info.h"
#include "es/unit_source.h"
#include "pgs_fixture.h"
#include "ts/bdav_muxer.h"
#include "ts/rate_check.h"
#include "ts/source_packet_writer.h"
#include "vc1_test_stream.h"

using namespace muxtest;

namespace {

// One picture at 25 fps in 90 kHz ticks, 3600, the tolerance for durations read back from a disc.
constexpr double kFrame25 = 90000.0 / 25;

// The temporary stream is flushed and closed at the end of the statement, so a command started
// right after the call reads the whole file.
void writeBytes(const fs::path& file, const std::vector<std::uint8_t>& bytes) {
    std::ofstream(file, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
}

// The inputs are made once for the suite and shared by its tests. Each test writes its jobs and
// outputs beside them in the same folder, so a new test must pick names that neither an input nor
// another test uses.
class CodecsMux : public ::testing::Test {
protected:
    // Runs once, before the first test of the suite. The order matters: dir_ must be set before
    // file() is called, and core.dts must exist before hd.dts is made from it.
    static void SetUpTestSuite() {
        dir_ = workDir("codecs_mux");
        const std::string tone = "-f lavfi -i sine=frequency=440:sample_rate=48000:duration=2 ";
        // The sine is mapped four times and encoded differently each time, which fixes the track
        // numbers the jobs use: 1 is the video, 2 E-AC3 with six channels, 3 DTS with six, 4
        // TrueHD in stereo and 5 AC3 in stereo.
        ASSERT_TRUE(ffmpeg(
            "-f lavfi -i testsrc=size=720x576:rate=25:duration=2 " + tone +
                "-map 0 -map 1 -map 1 -map 1 -map 1 -c:v mpeg2video -b:v 3M -g 12 "
                "-flags +ilme+ildct -top 1 -aspect 4:3 "
                "-c:a:0 eac3 -ac:a:0 6 -c:a:1 dca -strict -2 -ac:a:1 6 -c:a:2 truehd -strict -2 "
                "-ac:a:2 2 -c:a:3 ac3 -ac:a:3 2 " +
                shellQuoted(file("all.mkv")),
            dir_));
        ASSERT_TRUE(ffmpeg(tone + "-c:a ac3 " + shellQuoted(file("tone.ac3")), dir_));
        ASSERT_TRUE(
            ffmpeg(tone + "-ac 6 -c:a dca -strict -2 " + shellQuoted(file("core.dts")), dir_));
        // Encoded at level 4.0 so that the test asking for level=4.1 can see the value change.
        ASSERT_TRUE(ffmpeg(discVideoSource("2", "testsrc") + discH264() + "-level 4.0 " +
                               shellQuoted(file("avc.mkv")),
                           dir_));
        // The picture rate is 23.976 here and 24 in mpeg720.mkv below; the fps= cases turn each
        // into the other, so a parameter that had no effect would show.
        ASSERT_TRUE(ffmpeg("-f lavfi -i testsrc2=size=1280x720:rate=24000/1001:duration=1 -c:v "
                           "libx264 -preset ultrafast -g 24 " +
                               shellQuoted(file("avc720.mkv")),
                           dir_));
        ASSERT_TRUE(ffmpeg("-f lavfi -i testsrc2=size=1280x720:rate=24:duration=1 -c:v mpeg2video "
                           "-g 12 " +
                               shellQuoted(file("mpeg720.mkv")),
                           dir_));
        // The captions are made for 720x576, the size of the video in all.mkv they are muxed with.
        writeBytes(dir_ / "subs.sup", captionSup(720, 576));
        // 1440x1080 with pixels 4:3 wide (16:9), and with square pixels (4:3).
        Vc1StreamShape shape;
        shape.width = 1440;
        shape.height = 1080;
        // With this code the pixel shape comes from the two fields below: 1440 * 4 / 3 = 1920, and
        // 1920x1080 is 16:9.
        shape.aspectRatio = 15;
        shape.aspectHoriz = 4;
        shape.aspectVert = 3;
        // Four groups of 12 make 48 frames. The VC-1 test relies on both numbers: it expects four
        // entry points and a duration of 48 frames.
        shape.groups = 4;
        shape.framesPerGroup = 12; // 2 s at 23.976
        writeBytes(dir_ / "video.vc1", buildVc1Stream(shape).bytes);
        // The other fields of the shape carry over, so both streams have the same size, rate and
        // frame count. This one is 4:3 as it stands, which lets ar=16:9 make a visible difference.
        shape.aspectRatio = 1;
        writeBytes(dir_ / "square.vc1", buildVc1Stream(shape).bytes);
        // Derived from core.dts, so that taking the extension away again must give back core.dts
        // byte for byte.
        writeBytes(dir_ / "hd.dts", withMasterAudioSubstreams(readBytes(dir_ / "core.dts")));
    }

    static std::string file(const std::string& name) { return (dir_ / name).string(); }

    // A DTS-HD Master Audio stand-in: the core frames, each followed by an
    // extension substream whose asset is an XLL (lossless) sync word.
    static std::vector<std::uint8_t>
    withMasterAudioSubstreams(const std::vector<std::uint8_t>& core) {
        std::vector<std::uint8_t> out;
        // The loop has no step of its own: the position moves on by the length each core header
        // states, so the frames need not be equally long.
        for (std::size_t at = 0; at < core.size();) {
            auto h = es::parseDtsCoreHeader(core.data() + at, core.size() - at);
            // Ends at the end of the core frames. Bytes from the first unreadable header on are
            // not copied, so the byte comparison in DownToDtsKeepsTheCore needs an input made of
            // whole frames.
            if (!h)
                break;
            out.insert(out.end(), core.begin() + std::ptrdiff_t(at),
                       core.begin() + std::ptrdiff_t(at + h->frameBytes));
            at += h->frameBytes;
            // Zero-filled, so what the two copies below do not set stays zero, both the rest of
            // the header and the rest of the asset.
            std::vector<std::uint8_t> sub(64, 0);
            // Sync, then user bits 0, index 0, short sizes: header 16 bytes, frame 64 bytes.
            const std::uint8_t head[] = {0x64, 0x58, 0x20, 0x25, 0x00, 0x01, 0xE0, 0x07, 0xE0};
            std::copy(head, head + 9, sub.begin());
            const std::uint8_t xll[] = {0x41, 0xA2, 0x95, 0x47};
            // The asset starts where the 16-byte header ends, hence the offset.
            std::copy(xll, xll + 4, sub.begin() + 16);
            out.insert(out.end(), sub.begin(), sub.end());
        }
        return out;
    }

    // Muxes `tracks` (the job's lines after MUXOPT) into dir/<name>.
    static RunResult mux(const std::string& name, const std::string& tracks,
                         const std::string& muxopt = defaultMuxOpt(),
                         const std::string& environment = std::string()) {
        // The name decides three paths: the job is <name>.meta, the output folder <name> and the
        // muxer's working folder run_<name>. The result is returned unchecked, since some tests
        // expect a failure; callers look at the exit code themselves.
        fs::path job = dir_ / (name + ".meta");
        writeText(job, muxopt + "\n" + tracks);
        return runMuxer({job.string(), file(name)}, dir_ / ("run_" + name), environment);
    }

    // Static because SetUpTestSuite fills it before a test object exists.
    static fs::path dir_;
};

fs::path CodecsMux::dir_;

// Checks one mux from four sides: the muxer's own messages, the disc's tables through libbluray,
// the transport packets, and FFmpeg's view and decoding of the streams.
TEST_F(CodecsMux, EveryAudioCodecAndTwoSubtitleTracksOnTheirPids) {
    const std::string in = file("all.mkv"), sup = file("subs.sup");
    // Track numbers count from 1 within each input file. The same subtitle file is named twice to
    // get two PGS tracks, told apart later by their languages.
    RunResult r = mux("all", "V_MPEG-2, \"" + in +
                                 "\", track=1\n"
                                 "A_AC3, \"" +
                                 in +
                                 "\", track=2, lang=eng\n"
                                 "A_DTS, \"" +
                                 in +
                                 "\", track=3, lang=fra\n"
                                 "A_AC3, \"" +
                                 in +
                                 "\", track=4, lang=deu\n"
                                 "A_AC3, \"" +
                                 in +
                                 "\", track=5, lang=spa\n"
                                 "S_HDMV/PGS, \"" +
                                 sup +
                                 "\", fps=25, track=1, lang=ita\n"
                                 "S_HDMV/PGS, \"" +
                                 sup + "\", fps=25, track=1, lang=jpn\n");
    ASSERT_EQ(r.exitCode, 0) << r.err;
    // FFmpeg's E-AC3 and TrueHD encoders write no AC3 core: muxed, with a warning each.
    EXPECT_NE(r.out.find("Warning: track 2 (E-AC3)"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("Warning: track 4 (TRUE-HD)"), std::string::npos) << r.out;
    // Exactly two, so together with the two searches above no other track carries this warning.
    // Track 5 is plain AC3 and must not be warned about.
    EXPECT_EQ(countOf(r.out, "strict players need the AC3 core"), 2) << r.out;
    EXPECT_EQ(r.out.find("Warning: track 5"), std::string::npos) << r.out;

    DiscTitles titles(dir_ / "all");
    const BLURAY_TITLE_INFO* t = titles.playlist(0);
    ASSERT_NE(t, nullptr);
    // Two seconds are 180000 ticks, and one picture more or less is accepted.
    EXPECT_NEAR(double(t->duration), 2 * 90000.0, kFrame25);
    ASSERT_EQ(t->clip_count, 1u);
    const BLURAY_CLIP_INFO& c = t->clips[0];
    ASSERT_EQ(c.video_stream_count, 1);
    EXPECT_EQ(c.video_streams[0].coding_type, 0x02);
    EXPECT_EQ(c.video_streams[0].pid, 0x1011);
    // Interlaced, because the input was encoded with the interlaced flags; 25 is the rate in
    // frames, not fields.
    EXPECT_EQ(c.video_streams[0].format, BLURAY_VIDEO_FORMAT_576I);
    EXPECT_EQ(c.video_streams[0].rate, BLURAY_VIDEO_RATE_25);
    struct Audio {
        std::uint8_t coding;
        const char* lang;
        std::uint8_t format;
    };
    // In the order of the job's lines, as the index is used for the PID as well: 0x1100 for E-AC3,
    // 0x1101 for DTS, 0x1102 for TrueHD and 0x1103 for AC3.
    const Audio audio[] = {{0x84, "eng", BLURAY_AUDIO_FORMAT_MULTI_CHAN},
                           {0x82, "fra", BLURAY_AUDIO_FORMAT_MULTI_CHAN},
                           {0x83, "deu", BLURAY_AUDIO_FORMAT_STEREO},
                           {0x81, "spa", BLURAY_AUDIO_FORMAT_STEREO}};
    ASSERT_EQ(c.audio_stream_count, 4);
    for (int i = 0; i < 4; ++i) {
        // Adds the index to a failure message, which would otherwise not tell which of the four
        // tracks was wrong.
        SCOPED_TRACE(i);
        EXPECT_EQ(c.audio_streams[i].coding_type, audio[i].coding);
        EXPECT_EQ(c.audio_streams[i].pid, 0x1100 + i);
        EXPECT_STREQ(reinterpret_cast<const char*>(c.audio_streams[i].lang), audio[i].lang);
        EXPECT_EQ(c.audio_streams[i].format, audio[i].format);
        EXPECT_EQ(c.audio_streams[i].rate, BLURAY_AUDIO_RATE_48);
    }
    ASSERT_EQ(c.pg_stream_count, 2);
    EXPECT_EQ(c.pg_streams[0].pid, 0x1200);
    EXPECT_EQ(c.pg_streams[1].pid, 0x1201);
    EXPECT_STREQ(reinterpret_cast<const char*>(c.pg_streams[0].lang), "ita");
    EXPECT_STREQ(reinterpret_cast<const char*>(c.pg_streams[1].lang), "jpn");

    fs::path m2ts = dir_ / "all" / "BDMV" / "STREAM" / "00000.m2ts";
    expectTransportInvariants(m2ts);
    ts::RateReport rate = ts::measureTransportRate(m2ts.string());
    // The peak is checked, not the average: a short burst of 48 Mbit/s or more fails even when the
    // file as a whole is far below it.
    EXPECT_LT(rate.peakBitsPerSecond, 48e6);
    // ffprobe: each stream on its PID with its codec (FFmpeg adds an empty
    // AC3 stream beside TrueHD for the core its stream type allows).
    std::string streams = probeStreams(m2ts, dir_);
    // The trailing comma closes the PID field, so that a longer value starting with the same
    // digits cannot match.
    for (const char* line :
         {"mpeg2video,0x1011,", "eac3,0x1100,", "dts,0x1101,", "truehd,0x1102,", "ac3,0x1103,",
          "hdmv_pgs_subtitle,0x1200,", "hdmv_pgs_subtitle,0x1201,"})
        EXPECT_NE(streams.find(line), std::string::npos) << line << "\n" << streams;
    // FFmpeg's indices follow its own list: 0 is the video, 1 E-AC3, 2 DTS, 3 TrueHD and 5 the
    // real AC3 track. The subtitles come after these and are not decoded here.
    for (int index : {0, 1, 2, 3, 5}) // 4 is that empty stream
        EXPECT_EQ(decodeErrors(m2ts, index, dir_), "") << "stream " << index;
}

// Every file of a folder, by its path inside it.
std::map<std::string, std::vector<std::uint8_t>> treeBytes(const fs::path& root) {
    // Keys are relative to the root, so two discs written to different folders can be compared
    // path by path.
    std::map<std::string, std::vector<std::uint8_t>> files;
    for (const auto& entry : fs::recursive_directory_iterator(root))
        if (entry.is_regular_file())
            files[fs::relative(entry.path(), root).string()] = readBytes(entry.path());
    return files;
}

TEST_F(CodecsMux, OneThreadWritesTheSameDiscAsMany) {
    // Reading, rendering and writing beside the multiplexer must not change
    // a byte: every codec, text subtitles rendered by workers among them.
    writeText(dir_ / "cues.srt", "1\n00:00:00,200 --> 00:00:00,700\nFirst <i>cue</i>\n\n"
                                 "2\n00:00:00,720 --> 00:00:01,100\nSecond, close after\n\n"
                                 "3\n00:00:01,200 --> 00:00:01,900\nThird\nof two lines\n");
    // The second cue starts 20 ms after the first ends, less than one 40 ms picture at 25 fps, and
    // the third has two lines, so close timing and taller captions are compared too.
    const std::string text = "S_TEXT/UTF8, \"" + file("cues.srt") +
                             "\",font-name=\"DejaVu Sans\",font-size=40,font-color=0x00ffffff,"
                             "bottom-offset=24,font-border=3,text-align=center,video-width=720,"
                             "video-height=576,fps=25, track=1, lang=eng\n";
    const std::string all = file("all.mkv");
    // Between them the cases cover the three video formats, the audio formats with and without
    // their extension, PGS, and text tracks, one of them given twice in the same job.
    const struct {
        const char* name;
        std::string tracks;
    } cases[] = {
        {"mpeg2_all_audio", "V_MPEG-2, \"" + all + "\", track=1\nA_AC3, \"" + all +
                                "\", track=2\nA_DTS, \"" + all + "\", track=3\nA_AC3, \"" + all +
                                "\", track=4\nA_AC3, \"" + all + "\", track=5\nS_HDMV/PGS, \"" +
                                file("subs.sup") + "\", fps=25, track=1\n" + text + text},
        {"avc_ac3_dts", "V_MPEG4/ISO/AVC, \"" + file("avc.mkv") +
                            "\", insertSEI, contSPS, track=1\nA_AC3, \"" + file("tone.ac3") +
                            "\"\nA_DTS, \"" + file("hd.dts") + "\"\n" + text},
        {"vc1_dts_core", "V_MS/VFW/WVC1, \"" + file("video.vc1") + "\"\nA_DTS, \"" +
                             file("hd.dts") + "\", down-to-dts\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path job = dir_ / (std::string(c.name) + ".meta");
        // One job file serves both runs of a case, so the thread setting and the output folder are
        // the only differences between them.
        writeText(job, std::string(defaultMuxOpt()) + "\n" + c.tracks);
        std::map<std::string, std::vector<std::uint8_t>> trees[2];
        // The variable is both flag and index: trees[0] is the run with the default threads,
        // trees[1] the run limited to one.
        for (int one = 0; one < 2; ++one) {
            const fs::path out = dir_ / (std::string(c.name) + (one ? "_one" : "_many"));
            // Calls run() and not mux(), which would tie the output folder to the job's name. The
            // setting is put before the command as a shell assignment, so it needs the space after
            // it.
            RunResult r =
                run(std::string(one ? "VEXMAR_MUX_THREADS=1 " : "") + shellQuoted(TSMUXER_PATH) +
                        " " + shellQuoted(job.string()) + " " + shellQuoted(out.string()),
                    dir_ / ("run_" + out.filename().string()));
            ASSERT_EQ(r.exitCode, 0) << r.err;
            trees[one] = treeBytes(out);
        }
        // Without this and the size check below, two runs that both wrote nothing would count as
        // equal.
        ASSERT_TRUE(trees[0].count("BDMV/STREAM/00000.m2ts"));
        EXPECT_GT(trees[0]["BDMV/STREAM/00000.m2ts"].size(), 0u);
        // Equal counts, with each path of the first tree found in the second, mean that both hold
        // the same set of files.
        ASSERT_EQ(trees[0].size(), trees[1].size());
        for (const auto& [path, bytes] : trees[0]) {
            ASSERT_TRUE(trees[1].count(path)) << path;
            // Compared inside EXPECT_TRUE so that a difference prints the path and not the
            // contents of both files.
            EXPECT_TRUE(bytes == trees[1][path]) << path << " differs";
        }
    }
}

// The muxer's output without its progress lines (their count and the speed
// they show depend on timing) and with FFmpeg's context addresses left out
// of its messages ("[h264 @ 0x55d0...] ..." becomes "[h264] ..."): which
// address a decoder gets depends on what was freed before it.
std::vector<std::string> messagesWithoutTiming(const std::string& out) {
    std::vector<std::string> lines;
    std::istringstream in(out);
    for (std::string line; std::getline(in, line);) {
        // Both forms of progress output are dropped as whole lines, before anything is edited, so
        // they leave no gaps in the list that is compared.
        if (line.find("% complete") != std::string::npos ||
            line.find(" frames/s") != std::string::npos)
            continue;
        // When there is no address, the search for the bracket starts at npos and finds nothing
        // either; the next line tests both results before erasing.
        const std::size_t at = line.find(" @ 0x"), end = line.find(']', at);
        // Restricted to FFmpeg's lines, so the muxer's own messages are compared unchanged. The
        // erase stops before the bracket, which stays.
        if (line.rfind("FFmpeg: ", 0) == 0 && at != std::string::npos && end != std::string::npos)
            line.erase(at, end - at);
        lines.push_back(line);
    }
    return lines;
}

// Runs the same damaged job with many threads and with one, and requires the same messages in the
// same order. The run with one thread is the reference for where they belong.
TEST_F(CodecsMux, FfmpegsMessagesOfTheVideosLookAheadComeWhereOneThreadShowsThem) {
    // Damaged pictures at the video's start: identifying the file decodes
    // them, when it is opened for muxing and again for reading the video's
    // start ahead, which runs on a thread of its own unless one thread is
    // asked for. Its complaints still come where one thread shows them:
    // after the note on the audio track opened between the two.
    std::vector<std::uint8_t> bytes = readBytes(file("avc.mkv"));
    // Overwrites 16 bytes at each fortieth of the file from 1/40 to 8/40. In a file of 400000
    // bytes these are the offsets 10000, 20000 and so on to 80000, so the first fortieth and
    // everything after the first fifth keep their bytes.
    for (std::size_t k = 1; k <= 8; ++k)
        std::fill_n(bytes.begin() + std::ptrdiff_t(bytes.size() * k / 40), 16, 0xff);
    writeBytes(dir_ / "damaged.mkv", bytes);
    const std::string tone = "-f lavfi -i sine=frequency=440:sample_rate=48000:duration=2 ";
    // AAC has to be converted for a disc, and the note on that conversion is the landmark the
    // order is checked against.
    ASSERT_TRUE(ffmpeg(tone + "-c:a aac " + shellQuoted(file("tone-aac.mkv")), dir_));
    // The audio comes first in the job on purpose: its note then falls between the two readings of
    // the video.
    const std::string tracks = "A_AC3, \"" + file("tone-aac.mkv") + "\"\nV_MPEG4/ISO/AVC, \"" +
                               file("damaged.mkv") + "\", insertSEI, contSPS, track=1\n";
    std::vector<std::string> lines[2];
    for (int one = 0; one < 2; ++one) {
        const std::string name = one ? "damaged_one" : "damaged_many";
        // Removes what an earlier run of the suite may have left, so that both muxes start without
        // an output folder.
        fs::remove_all(file(name));
        RunResult r = mux(name, tracks, defaultMuxOpt(), one ? "VEXMAR_MUX_THREADS=1" : "");
        ASSERT_EQ(r.exitCode, 0) << r.err;
        lines[one] = messagesWithoutTiming(r.out);
    }
    // One thread: the muxing reading's complaints, the note, then the look
    // ahead's (and, as the video is converted, the converter's).
    auto fromH264 = [](const std::string& l) { return l.rfind("FFmpeg: [h264]", 0) == 0; };
    const std::vector<std::string>& one = lines[1];
    // The first note splits the output: complaints before it belong to opening the file, those
    // after it to the look ahead and the conversion.
    auto note = std::find_if(one.begin(), one.end(), [](const std::string& l) {
        return l.find("Note: ") != std::string::npos;
    });
    ASSERT_NE(note, one.end()) << "no note on the converted audio";
    // Guards the test itself. If FFmpeg stopped complaining about this damage, the comparison at
    // the end would pass without showing anything.
    ASSERT_TRUE(std::any_of(one.begin(), note, fromH264))
        << "the damage no longer makes FFmpeg complain";
    EXPECT_TRUE(std::any_of(note + 1, one.end(), fromH264));
    // Compares the complete lists, so a message that is missing, repeated or moved fails, whoever
    // wrote it.
    EXPECT_EQ(lines[0], lines[1]);
}

TEST_F(CodecsMux, AMuxFailingMidwayEndsItsThreadsAndLeavesNothing) {
    // The video file is cut short (a fifth of it): the failure comes at its
    // end, while the text tracks' workers render ahead and the writer's
    // thread writes.
    const std::vector<std::uint8_t> whole = readBytes(file("all.mkv"));
    // Integer division, so the cut falls at an arbitrary byte and not at the end of a frame or
    // block.
    writeBytes(dir_ / "cut.mkv",
               std::vector<std::uint8_t>(whole.begin(), whole.begin() + whole.size() / 5));
    std::string cues;
    // Cue i starts at i tenths of a second and lasts 90 ms. For i = 13 this gives number 14, from
    // 00:00:01,300 to 00:00:01,390. Twenty cues fill the two seconds of the uncut video, so there
    // is text left to render when the input ends early.
    for (int i = 0; i < 20; ++i)
        cues += std::to_string(i + 1) + "\n00:00:0" + std::to_string(i / 10) + "," +
                std::to_string(i % 10) + "00 --> 00:00:0" + std::to_string(i / 10) + "," +
                std::to_string(i % 10) + "90\nCue number " + std::to_string(i) + "\n\n";
    writeText(dir_ / "many.srt", cues);
    const std::string text = "S_TEXT/UTF8, \"" + file("many.srt") +
                             "\",font-name=\"DejaVu Sans\",font-size=40,font-color=0x00ffffff,"
                             "bottom-offset=24,font-border=3,text-align=center,video-width=720,"
                             "video-height=576,fps=25, track=1, lang=eng\n";
    // Each entry is put directly before the command: the empty one leaves the muxer its default
    // threads, the other asks for one and brings its own separating space.
    for (const char* threads : {"", "VEXMAR_MUX_THREADS=1 "}) {
        SCOPED_TRACE(threads);
        // Both rounds use the same job and output paths, which is why the folder is removed before
        // each run; otherwise leftovers of the first round could be blamed on the second.
        const fs::path job = dir_ / "cut.meta", out = dir_ / "cut_out";
        writeText(job, std::string(defaultMuxOpt()) + "\nV_MPEG-2, \"" + file("cut.mkv") +
                           "\", track=1\nA_AC3, \"" + file("cut.mkv") + "\", track=5\n" + text +
                           text);
        fs::remove_all(out);
        RunResult r = run(std::string(threads) + shellQuoted(TSMUXER_PATH) + " " +
                              shellQuoted(job.string()) + " " + shellQuoted(out.string()),
                          dir_ / "run_cut");
        // Exactly 1, the muxer's orderly failure. A crash or a kill by signal would give another
        // code.
        EXPECT_EQ(r.exitCode, 1) << r.out << r.err;
        EXPECT_NE(r.err.find("is cut short"), std::string::npos) << r.err;
        EXPECT_FALSE(fs::exists(out / "BDMV")) << "a tree was left";
        // The muxer may leave the empty folder or remove it. The test for existence comes first
        // because fs::is_empty throws on a path that is not there.
        if (fs::exists(out)) {
            EXPECT_TRUE(fs::is_empty(out)) << "files were left";
        }
    }
}

// The same pictures must give the same disc structure whichever way the headers reach the muxer,
// so every check below runs for both inputs.
TEST_F(CodecsMux, Vc1BuiltFromTheFormatWithItsHeadersAtEveryEntry) {
    // The raw stream, and the same in Matroska (headers in the codec's
    // private data, as containers keep them).
    ASSERT_TRUE(ffmpeg("-f vc1 -r 24000/1001 -i " + shellQuoted(file("video.vc1")) + " -c copy " +
                           shellQuoted(file("vc1.mkv")),
                       dir_));
    for (const char* input : {"video.vc1", "vc1.mkv"}) {
        SCOPED_TRACE(input);
        // Gives the outputs the names vc1_es and vc1_mkv.
        const std::string name =
            std::string("vc1_") + (std::string(input) == "vc1.mkv" ? "mkv" : "es");
        RunResult r = mux(name, "V_MS/VFW/WVC1, \"" + file(input) + "\"\nA_AC3, \"" +
                                    file("tone.ac3") + "\", lang=eng\n");
        ASSERT_EQ(r.exitCode, 0) << r.err;
        DiscTitles titles(dir_ / name);
        const BLURAY_TITLE_INFO* t = titles.playlist(0);
        ASSERT_NE(t, nullptr);
        // 48 frames at 24000/1001 last 180180 ticks, and one frame, 3753.75 ticks, is allowed
        // either way.
        EXPECT_NEAR(double(t->duration), 48 * 90000.0 * 1001 / 24000, 90000.0 * 1001 / 24000);
        ASSERT_EQ(t->clips[0].video_stream_count, 1);
        EXPECT_EQ(t->clips[0].video_streams[0].coding_type, 0xEA);
        EXPECT_EQ(t->clips[0].video_streams[0].rate, BLURAY_VIDEO_RATE_24000_1001);

        fs::path m2ts = dir_ / name / "BDMV" / "STREAM" / "00000.m2ts";
        expectTransportInvariants(m2ts);
        EXPECT_NE(probeStreams(m2ts, dir_).find("vc1,0x1011,"), std::string::npos);
        // One EP map entry per entry point; each PES there opens with the
        // sequence header, so that decoding can start at any of them.
        CLPI_CL* cl = bd_read_clpi((dir_ / name / "BDMV" / "CLIPINF" / "00000.clpi").c_str());
        ASSERT_NE(cl, nullptr);
        ASSERT_EQ(cl->cpi.num_stream_pid, 1);
        const CLPI_EP_MAP_ENTRY& ep = cl->cpi.entry[0];
        // One for each of the four groups the fixture's stream was built with.
        EXPECT_EQ(ep.num_ep_fine, 4u);
        std::vector<std::uint8_t> ts = readBytes(m2ts);
        for (int i = 0; i < int(ep.num_ep_fine); ++i) {
            // A fine entry holds the low 17 bits of the packet number and the coarse entry the
            // bits above. With a coarse value of 0x20010 and a fine one of 0x00123 the packet is
            // 0x20123. The first coarse entry is used for all four, so they must share its upper
            // bits; that span is 0x20000 packets, about 25 MB.
            std::uint32_t spn = (ep.coarse[0].spn_ep & ~0x1FFFFu) + ep.fine[i].spn_ep;
            // A source packet is 192 bytes, a 4-byte header and a 188-byte transport packet, so
            // the packet number times 192 is the offset in the file.
            TsPacketView v = viewPacket(ts.data() + std::size_t(spn) * 192);
            ASSERT_EQ(v.pid, 0x1011);
            // Has to hold before the payload is read as a PES header: otherwise the fixed offsets
            // below would point into the middle of picture data.
            ASSERT_TRUE(v.unitStart);
            const std::uint8_t* pes = v.payload;
            EXPECT_EQ(pes[3], 0xFD); // the extended stream id VC-1 uses
            // The fixed part of a PES header is 9 bytes, and the last of them gives the length of
            // the optional fields after it. With a length of 10 the stream's own data starts at
            // offset 19.
            const std::uint8_t* es = pes + 9 + pes[8];
            EXPECT_EQ(std::vector<std::uint8_t>(es, es + 4),
                      (std::vector<std::uint8_t>{0, 0, 1, 0x0F}))
                << i;
        }
        bd_free_clpi(cl);
    }
}

// A changed parameter has to arrive in two places, the disc's tables and the video stream itself.
// Each case is therefore read back with libbluray and with ffprobe.
TEST_F(CodecsMux, VideoParametersRewriteTheStreams) {
    // The job's video line, the rate and aspect libbluray should report, and the texts that must
    // appear in ffprobe's output.
    struct Case {
        const char* name;
        std::string line;
        int rate;
        int aspect;
        std::vector<std::string> probe;
    };
    // Each case asks for at least one value its input does not have: 24 becomes 23.976, 4:3
    // becomes 16:9, level 4.0 becomes 4.1. The aspect expected for the two fps= cases is simply
    // that of 1280x720.
    const Case cases[] = {
        {"mpeg2_fps",
         "V_MPEG-2, \"" + file("mpeg720.mkv") + "\", fps=23.976, track=1\n",
         BLURAY_VIDEO_RATE_24000_1001,
         BLURAY_ASPECT_RATIO_16_9,
         {"r_frame_rate=24000/1001", "display_aspect_ratio=16:9"}},
        {"mpeg2_ar",
         "V_MPEG-2, \"" + file("all.mkv") + "\", ar=16:9, track=1\n",
         BLURAY_VIDEO_RATE_25,
         BLURAY_ASPECT_RATIO_16_9,
         {"r_frame_rate=25/1", "display_aspect_ratio=16:9"}},
        {"vc1_params",
         "V_MS/VFW/WVC1, \"" + file("square.vc1") + "\", fps=24, ar=16:9\n",
         BLURAY_VIDEO_RATE_24,
         BLURAY_ASPECT_RATIO_16_9,
         {"r_frame_rate=24/1", "display_aspect_ratio=16:9"}},
        {"avc_params",
         "V_MPEG4/ISO/AVC, \"" + file("avc.mkv") + "\", level=4.1, ar=16:9, track=1\n",
         BLURAY_VIDEO_RATE_25,
         BLURAY_ASPECT_RATIO_16_9,
         {"level=41", "display_aspect_ratio=16:9"}},
        {"avc_fps",
         "V_MPEG4/ISO/AVC, \"" + file("avc720.mkv") + "\", fps=24, track=1\n",
         BLURAY_VIDEO_RATE_24,
         BLURAY_ASPECT_RATIO_16_9,
         {"r_frame_rate=24/1"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RunResult r = mux(c.name, c.line);
        ASSERT_EQ(r.exitCode, 0) << r.err;
        DiscTitles titles(dir_ / c.name);
        const BLURAY_TITLE_INFO* t = titles.playlist(0);
        ASSERT_NE(t, nullptr);
        EXPECT_EQ(t->clips[0].video_streams[0].rate, c.rate);
        EXPECT_EQ(t->clips[0].video_streams[0].aspect, c.aspect);
        fs::path m2ts = dir_ / c.name / "BDMV" / "STREAM" / "00000.m2ts";
        expectTransportInvariants(m2ts);
        // Prints one key=value per line without section headers, which is the form the expected
        // texts are written in.
        std::string probe =
            run("ffprobe -v error -select_streams v -show_entries stream=r_frame_rate,"
                "display_aspect_ratio,level -of default=noprint_wrappers=1 " +
                    shellQuoted(m2ts.string()),
                dir_)
                .out;
        // Searches for each text anywhere in the output, so the order in which ffprobe prints the
        // fields does not matter.
        for (const std::string& entry : c.probe)
            EXPECT_NE(probe.find(entry), std::string::npos) << entry << "\n" << probe;
    }
}

TEST_F(CodecsMux, DelPulldownPlaysEachFilmFrameOnce) {
    // 29.97 interlaced MPEG-2 whose film frames repeat a field every other
    // frame (soft 3:2 pulldown).
    ASSERT_TRUE(
        ffmpeg("-f lavfi -i testsrc=size=1920x1080:rate=30000/1001:duration=2 -c:v mpeg2video "
               "-flags +ilme+ildct -top 1 -aspect 16:9 -f mpeg2video " +
                   shellQuoted(file("soft.m2v")),
               dir_));
    // The pulldown is made by setting flags in the finished stream. No byte is added or removed,
    // so every position stays valid while the loop walks on.
    std::vector<std::uint8_t> data = readBytes(dir_ / "soft.m2v");
    int picture = 0;
    // Steps from start code to start code. The bound leaves room for the furthest byte touched
    // below, at + 8, and the search resumes after the three-byte prefix so that it does not find
    // the same code again.
    for (std::size_t at = es::findStartCode(data.data(), data.size(), 0); at + 8 < data.size();
         at = es::findStartCode(data.data(), data.size(), at + 3)) {
        // The coding extension follows the header of its picture, so the count already includes
        // the picture being patched: the 2nd, 4th, 6th and so on, in stream order, get the extra
        // field.
        if (data[at + 3] == 0x00) {
            ++picture;
        } else if (data[at + 3] == 0xB5 && (data[at + 4] >> 4) == 8 && picture % 2 == 0) {
            data[at + 7] |= 0x02; // repeat_first_field
            // MPEG-2 allows a repeated first field only in a progressive frame, so the two flags
            // are set together.
            data[at + 8] |= 0x80; // progressive_frame
        }
    }
    writeBytes(dir_ / "soft.m2v", data);
    RunResult r = mux("pulldown", "V_MPEG-2, \"" + file("soft.m2v") + "\", delPulldown\n");
    ASSERT_EQ(r.exitCode, 0) << r.err;
    DiscTitles titles(dir_ / "pulldown");
    const BLURAY_TITLE_INFO* t = titles.playlist(0);
    ASSERT_NE(t, nullptr);
    // Two pictures with one extra field between them take five fields, so four pictures fill the
    // time of five frames: 30000/1001 * 4 / 5 = 24000/1001.
    EXPECT_EQ(t->clips[0].video_streams[0].rate, BLURAY_VIDEO_RATE_24000_1001);
    fs::path m2ts = dir_ / "pulldown" / "BDMV" / "STREAM" / "00000.m2ts";
    std::string frames = run("ffprobe -v error -show_frames -show_entries frame=repeat_pict "
                             "-of default=noprint_wrappers=1 " +
                                 shellQuoted(m2ts.string()),
                             dir_)
                             .out;
    EXPECT_EQ(countOf(frames, "repeat_pict=1"), 0) << frames;
    // Guards the check above, which empty output would also satisfy. The source has about 60
    // pictures, and dropping pulldown must not drop pictures.
    EXPECT_GT(countOf(frames, "repeat_pict=0"), 40);
    EXPECT_EQ(decodeErrors(m2ts, 0, dir_), "");
}

// The core is checked twice: as a demuxed file, where it can be compared byte for byte, and on a
// disc, where the stream type must change with it.
TEST_F(CodecsMux, DownToDtsKeepsTheCore) {
    const std::string muxopt =
        "MUXOPT --no-pcr-on-video-pid --new-audio-pes --demux --vbr  --vbv-len=500";
    RunResult r =
        mux("dts_core", "A_DTS, \"" + file("hd.dts") + "\", down-to-dts, lang=eng\n", muxopt);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    // The demuxed file is named after the input and its track number. Its contents equal core.dts
    // only if every extension substream was removed and nothing else.
    EXPECT_EQ(readBytes(dir_ / "dts_core" / "hd.track_1.dts"), readBytes(dir_ / "core.dts"));

    RunResult disc = mux("dts_disc", "A_DTS, \"" + file("hd.dts") + "\", down-to-dts, lang=eng\n");
    ASSERT_EQ(disc.exitCode, 0) << disc.err;
    DiscTitles titles(dir_ / "dts_disc");
    ASSERT_NE(titles.playlist(0), nullptr);
    // 0x82 is plain DTS. A type for DTS-HD here would announce an extension that is no longer in
    // the stream.
    EXPECT_EQ(titles.playlist(0)->clips[0].audio_streams[0].coding_type, 0x82);
}

// A disc's TrueHD track as authoring tools write it: the TrueHD units and
// an AC-3 frame every 1536 samples on one PID, told apart by their PES
// stream_id extension (0x72, 0x76). Written here with the multiplexer's own
// parts, from ffmpeg's TrueHD and AC3 streams.
// Muxes one stream made in the test, framed as a disc frames it, into an m2ts.
void muxPreparedStream(const es::StreamDescription& description, std::vector<es::AccessUnit> units,
                       const fs::path& m2ts) {
    // The source, the writer and the muxer are used together by reference, so all three live in
    // this function until the run is over.
    std::unique_ptr<es::UnitSource> source = es::makePreparedSource(description, std::move(units));
    ts::SourcePacketWriter out(m2ts.string());
    ts::BdavMuxer muxer(out, ts::MuxSettings());
    muxer.addStream(*source);
    muxer.run([](std::int64_t) {});
    // Closed explicitly, so that the file is complete before the caller hands it to ffprobe or the
    // muxer.
    out.close();
}

// Returns nothing because the ASSERT macros need a void function. A failure in here ends this
// function but not the test that called it, which goes on to its own checks.
void writeDiscTrueHd(const fs::path& thdFile, const fs::path& ac3File, const fs::path& m2ts) {
    std::vector<std::uint8_t> thd = readBytes(thdFile), ac3 = readBytes(ac3File);
    std::vector<es::AccessUnit> units;
    std::int64_t t = 0;
    // A TrueHD unit covers 40 samples at 48 kHz, and 40 * 90000 / 48000 = 75 ticks. The time
    // advances in the loop header, the position at the end of the body.
    for (std::size_t at = 0; at < thd.size(); t += 75) {
        auto unit = es::parseTrueHdUnit(thd.data() + at, thd.size() - at);
        ASSERT_TRUE(unit);
        es::AccessUnit u;
        u.data.assign(thd.begin() + std::ptrdiff_t(at),
                      thd.begin() + std::ptrdiff_t(at + unit->bytes));
        // Time starts at one second, for the TrueHD units and the AC-3 frames alike; the shared
        // origin keeps the two in step.
        u.pts90k = u.dts90k = 90000 + t;
        u.keyFrame = true;
        units.push_back(std::move(u));
        at += unit->bytes;
    }
    std::int64_t core = 0;
    for (const auto& [at, h] : es::splitAc3Frames(ac3.data(), ac3.size())) {
        es::AccessUnit u;
        u.data.assign(ac3.begin() + std::ptrdiff_t(at),
                      ac3.begin() + std::ptrdiff_t(at + h.frameBytes));
        u.pts90k = u.dts90k = 90000 + core;
        u.keyFrame = true;
        // Marks this unit as part of the core. The TrueHD units above set no value of their own;
        // the description further down gives 0x72 for the stream.
        u.pesStreamIdExtension = 0x76;
        units.push_back(std::move(u));
        // 1536 samples at 48 kHz are 32 ms, or 2880 ticks. That is 38.4 TrueHD units, so a core
        // frame usually falls between two unit times.
        core += 2880;
    }
    // The units were appended one kind after the other and must be in time order for the muxer.
    // The sort has to be stable: where times are equal, as at the start and every 14400 ticks
    // after it, the TrueHD unit stays ahead of the core frame.
    std::stable_sort(
        units.begin(), units.end(),
        [](const es::AccessUnit& a, const es::AccessUnit& b) { return a.dts90k < b.dts90k; });
    es::StreamDescription d;
    d.kind = es::StreamKind::Audio;
    d.attributes.codingType = 0x83;
    d.attributes.audioFormat = 3;
    d.attributes.sampleRate = 1;
    d.pesStreamId = 0xFD;
    d.pesStreamIdExtension = 0x72;
    d.maxBitrate = 18640000;
    d.bufferBytes = 524288;
    // The same 75 ticks by which the unit times above advance; the two must be changed together.
    d.frameDuration90k = 75;
    d.name = "disc TrueHD";
    muxPreparedStream(d, std::move(units), m2ts);
}

// Builds a disc-like track once and sends it through four paths: the listing, a remux, a demux and
// a reduction to the core.
TEST_F(CodecsMux, TrueHdFromADiscKeepsItsAc3Core) {
    ASSERT_TRUE(ffmpeg("-f lavfi -i sine=frequency=440:sample_rate=48000:duration=2 -ac 2 -c:a "
                       "truehd -strict -2 " +
                           shellQuoted(file("stereo.thd")),
                       dir_));
    fs::path disc = dir_ / "disc_truehd.m2ts";
    writeDiscTrueHd(dir_ / "stereo.thd", dir_ / "tone.ac3", disc);
    // FFmpeg's reader finds both on the PID: the framing is the disc's.
    std::string before = probeStreams(disc, dir_);
    // These are ASSERTs because the rest means nothing if the prepared file does not already show
    // both codecs on one PID.
    ASSERT_NE(before.find("truehd,0x1100,"), std::string::npos) << before;
    ASSERT_NE(before.find("ac3,0x1100,2.0"), std::string::npos) << before;

    // The listing shows one track: the core is part of it.
    RunResult listing = runMuxer({disc.string()}, dir_ / "probe_truehd");
    EXPECT_EQ(countOf(listing.out, "Track ID:"), 1) << listing.out;
    EXPECT_NE(listing.out.find("Stream type: TRUE-HD"), std::string::npos) << listing.out;

    // Remuxed: the core stays (no warning), on the same PID.
    RunResult r = mux("truehd_core", "A_AC3, \"" + disc.string() + "\", track=4352, lang=eng\n");
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out.find("no AC3 core"), std::string::npos) << r.out;
    fs::path m2ts = dir_ / "truehd_core" / "BDMV" / "STREAM" / "00000.m2ts";
    std::string after = probeStreams(m2ts, dir_);
    EXPECT_NE(after.find("truehd,0x1100,"), std::string::npos) << after;
    EXPECT_NE(after.find("ac3,0x1100,2.0"), std::string::npos) << after;
    // Stream 0 is the TrueHD part and stream 1 the core. Both are decoded, since being listed does
    // not prove that the data survived.
    EXPECT_EQ(decodeErrors(m2ts, 0, dir_), "");
    EXPECT_EQ(decodeErrors(m2ts, 1, dir_), "");
    expectTransportInvariants(m2ts);

    // --demux writes the TrueHD units alone, as they came.
    RunResult demux =
        mux("truehd_demux", "A_AC3, \"" + disc.string() + "\", track=4352\n",
            "MUXOPT --no-pcr-on-video-pid --new-audio-pes --demux --vbr  --vbv-len=500");
    ASSERT_EQ(demux.exitCode, 0) << demux.err;
    // Equality with the original file shows that no core frame slipped in between the units and
    // that no unit was lost.
    EXPECT_EQ(readBytes(dir_ / "truehd_demux" / "disc_truehd.track_4352.thd"),
              readBytes(dir_ / "stereo.thd"));

    // down-to-ac3 keeps the core alone, as AC3.
    RunResult core = mux("truehd_to_ac3",
                         "A_AC3, \"" + disc.string() + "\", down-to-ac3, track=4352, lang=eng\n");
    ASSERT_EQ(core.exitCode, 0) << core.err;
    DiscTitles titles(dir_ / "truehd_to_ac3");
    ASSERT_NE(titles.playlist(0), nullptr);
    // 0x81 is AC3: with the TrueHD units gone, the disc must no longer announce 0x83.
    EXPECT_EQ(titles.playlist(0)->clips[0].audio_streams[0].coding_type, 0x81);
    fs::path ac3 = dir_ / "truehd_to_ac3" / "BDMV" / "STREAM" / "00000.m2ts";
    EXPECT_NE(probeStreams(ac3, dir_).find("ac3,0x1100,2.0"), std::string::npos);
    EXPECT_EQ(decodeErrors(ac3, 0, dir_), "");
}

// A disc's E-AC3 track: each unit an AC-3 frame (the core) followed by an
// E-AC3 dependent substream, written with the multiplexer's own parts.
void writeDiscEac3(const fs::path& ac3File, const fs::path& eac3File, const fs::path& m2ts) {
    std::vector<std::uint8_t> ac3 = readBytes(ac3File), eac3 = readBytes(eac3File);
    auto cores = es::splitAc3Frames(ac3.data(), ac3.size());
    auto extensions = es::splitAc3Frames(eac3.data(), eac3.size());
    ASSERT_FALSE(cores.empty());
    ASSERT_FALSE(extensions.empty());
    std::vector<es::AccessUnit> units;
    // One access unit for each core frame, holding the core and its extension back to back. The
    // number of cores sets the length of the track.
    for (std::size_t i = 0; i < cores.size(); ++i) {
        es::AccessUnit u;
        const auto& [at, h] = cores[i];
        u.data.assign(ac3.begin() + std::ptrdiff_t(at),
                      ac3.begin() + std::ptrdiff_t(at + h.frameBytes));
        // The index wraps around, so a shorter E-AC3 file still gives every core an extension.
        const auto& [eat, eh] = extensions[i % extensions.size()];
        // Taken before the append: it is where the E-AC3 frame will start within the unit.
        std::size_t dependent = u.data.size();
        u.data.insert(u.data.end(), eac3.begin() + std::ptrdiff_t(eat),
                      eac3.begin() + std::ptrdiff_t(eat + eh.frameBytes));
        // The stream type is the top two bits of the byte after the two-byte sync word. The mask
        // keeps the six bits below, so 0x07 becomes 0x47 and the rest of the header is unchanged.
        u.data[dependent + 2] =
            std::uint8_t((u.data[dependent + 2] & 0x3F) | 0x40); // strmtyp 1: dependent
        // Frame i starts 32 ms after the one before it: frame 2 is at 90000 + 2 * 2880 = 95760.
        u.pts90k = u.dts90k = 90000 + std::int64_t(i) * 2880;
        u.keyFrame = true;
        units.push_back(std::move(u));
    }
    es::StreamDescription d;
    d.kind = es::StreamKind::Audio;
    d.attributes.codingType = 0x84;
    d.attributes.audioFormat = 6;
    d.attributes.sampleRate = 1;
    d.pesStreamId = 0xBD;
    d.maxBitrate = 4736000;
    d.bufferBytes = 131072;
    d.frameDuration90k = 2880;
    d.name = "disc E-AC3";
    // Unlike the TrueHD track, nothing is sorted here: the units are built in time order, and the
    // core travels inside each of them.
    muxPreparedStream(d, std::move(units), m2ts);
}

TEST_F(CodecsMux, Eac3FromADiscKeepsItsAc3Core) {
    ASSERT_TRUE(
        ffmpeg("-f lavfi -i sine=frequency=440:sample_rate=48000:duration=2 -ac 6 -c:a eac3 " +
                   shellQuoted(file("six.eac3")),
               dir_));
    ASSERT_TRUE(
        ffmpeg("-f lavfi -i sine=frequency=440:sample_rate=48000:duration=2 -ac 2 -c:a ac3 " +
                   shellQuoted(file("two.ac3")),
               dir_));
    fs::path disc = dir_ / "disc_eac3.m2ts";
    writeDiscEac3(dir_ / "two.ac3", dir_ / "six.eac3", disc);
    ASSERT_NE(probeStreams(disc, dir_).find("eac3,0x1100,"), std::string::npos)
        << probeStreams(disc, dir_);

    RunResult r = mux("eac3_core", "A_AC3, \"" + disc.string() + "\", track=4352, lang=eng\n");
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out.find("no AC3 core"), std::string::npos) << r.out;
    DiscTitles titles(dir_ / "eac3_core");
    ASSERT_NE(titles.playlist(0), nullptr);
    // Still E-AC3: keeping the core must not turn the track into AC3, which happens only with
    // down-to-ac3 below.
    EXPECT_EQ(titles.playlist(0)->clips[0].audio_streams[0].coding_type, 0x84);

    // down-to-ac3 on --demux gives back the AC3 frames, byte for byte.
    RunResult core =
        mux("eac3_to_ac3", "A_AC3, \"" + disc.string() + "\", down-to-ac3, track=4352\n",
            "MUXOPT --no-pcr-on-video-pid --new-audio-pes --demux --vbr  --vbv-len=500");
    ASSERT_EQ(core.exitCode, 0) << core.err;
    EXPECT_EQ(readBytes(dir_ / "eac3_to_ac3" / "disc_eac3.track_4352.ac3"),
              readBytes(dir_ / "two.ac3"));
}

// With conversion refused (the muxer's VEXMAR_CONVERT=never), as the
// muxer did before it converted.
TEST_F(CodecsMux, RefusalsNameTheTrackAndLeaveNothing) {
    const std::string video = "-f lavfi -i testsrc=size=320x240:rate=25:duration=1 ";
    const std::string disc = discVideoSource("1");
    const std::string tone = "-f lavfi -i sine=sample_rate=48000:duration=1 ";
    // The input is the part of the ffmpeg command before the output file, and the message is text
    // the error output must contain.
    struct Refused {
        const char* name;
        std::string input;
        std::string lines;
        const char* message;
    };
    // The first five are codecs a disc cannot carry. The last two use codecs it can, but ask for
    // something impossible: an aspect MPEG-2 has no code for, and the AC3 core of a track without
    // one.
    const Refused cases[] = {
        {"mp3", tone + "-c:a libmp3lame", "A_MP3, \"{in}\", track=1\n", "track 1 (MP3)"},
        {"opus", tone + "-c:a libopus", "A_OPUS, \"{in}\", track=1\n", "track 1 (Opus)"},
        {"vorbis", tone + "-c:a libvorbis", "A_VORBIS, \"{in}\", track=1\n", "track 1 (Vorbis)"},
        {"flac", tone + "-c:a flac", "A_FLAC, \"{in}\", track=1\n", "track 1 (FLAC)"},
        {"hevc", video + "-c:v libx265 -preset ultrafast -x265-params log-level=none",
         "V_MPEGH/ISO/HEVC, \"{in}\", track=1\n", "track 1 (HEVC)"},
        {"aspect", disc + "-c:v mpeg2video -flags +ilme+ildct -top 1 -aspect 4:3",
         "V_MPEG-2, \"{in}\", ar=1.85:1, track=1\n", "ar=1.85:1 cannot be signalled in MPEG-2"},
        {"no_core", tone + "-c:a eac3", "A_AC3, \"{in}\", down-to-ac3, track=1\n", "has none"},
    };
    for (const Refused& c : cases) {
        SCOPED_TRACE(c.name);
        std::string in = file(std::string("refused_") + c.name + ".mkv");
        ASSERT_TRUE(ffmpeg(c.input + " " + shellQuoted(in), dir_));
        std::string lines = c.lines;
        // Each job line holds {in} once, and the 4 is its length. The path is filled in here
        // because it depends on the name of the case.
        lines.replace(lines.find("{in}"), 4, in);
        RunResult r = mux(std::string("out_") + c.name, lines, defaultMuxOpt(), noConversion());
        EXPECT_NE(r.exitCode, 0);
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        // The list of accepted codecs belongs to the refusal of a codec. The two cases left out
        // fail over a parameter, so they are checked for their own message alone.
        if (std::string(c.name) != "aspect" && std::string(c.name) != "no_core") {
            EXPECT_NE(r.err.find("it accepts video H.264, MPEG-2, VC-1; audio AC3, E-AC3, DTS"),
                      std::string::npos)
                << r.err;
        }
        fs::path out = dir_ / (std::string("out_") + c.name);
        EXPECT_FALSE(fs::exists(out / "BDMV")) << "a tree was left";
        // An empty folder is accepted, as in the test of the failing mux; what counts is that no
        // file remains in it.
        if (fs::exists(out)) {
            EXPECT_TRUE(fs::is_empty(out)) << "files were left";
        }
    }
}

} // namespace
