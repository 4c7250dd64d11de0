// Text subtitles rendered and encoded as presentation graphics, read back
// with FFmpeg's PGS decoder: one event per cue at its time, a cleared screen
// at its end, and pictures with the style's colour, place and size.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "job_error_of.h"
#include "pgs_decoding.h"
#include "subtitles/cue_pictures.h"
#include "subtitles/font_lookup.h"
#include "subtitles/palette_quantizer.h"
#include "subtitles/pgs_cue_sequence.h"
#include "subtitles/pgs_display_sets.h"
#include "subtitles/pgs_segments.h"
#include "subtitles/srt_to_pgs.h"

namespace fs = std::filesystem;
using namespace subtitles;
using muxtest::jobErrorOf;
using muxtest::PgsEvent;

namespace {

constexpr std::int64_t kFrame = 3754; // 90 kHz ticks of one frame at 23.976

struct Rendering {
    bool ok = false;
    std::string error;
    std::vector<std::string> warnings;
    std::vector<es::AccessUnit> units;
    std::vector<PgsEvent> events;
    std::vector<PgsEvent> shown() const {
        std::vector<PgsEvent> s;
        std::copy_if(events.begin(), events.end(), std::back_inserter(s),
                     [](const PgsEvent& e) { return e.shown; });
        return s;
    }
};

Rendering render(const std::string& srt, const SubtitleStyle& style,
                 const std::string& file = "cues.srt") {
    fs::path dir = fs::path(MUXER_TEST_WORK_DIR) / "subtitles_pgs";
    fs::create_directories(dir);
    fs::path path = dir / file;
    std::ofstream(path, std::ios::binary) << srt;
    Rendering r;
    r.error = jobErrorOf([&] {
        r.units = renderSrtToPgs(path.string(), style,
                                 [&](const std::string& w) { r.warnings.push_back(w); });
    });
    r.ok = r.error.empty();
    if (r.ok)
        r.events = muxtest::decodePgs(r.units);
    return r;
}

// A style whose font is installed, so that no warning is about the font.
SubtitleStyle installedFont() {
    SubtitleStyle s;
    s.fontName = "DejaVu Sans";
    return s;
}

std::string oneCue(const std::string& text) {
    return "1\n00:00:01,000 --> 00:00:02,000\n" + text + "\n";
}

// The plane rows and columns that hold any visible pixel.
struct Ink {
    int left = 1 << 30, right = -1, top = 1 << 30, bottom = -1;
};
Ink inkOf(const PgsEvent& e) {
    Ink ink;
    for (int y = 0; y < e.height; ++y)
        for (int x = 0; x < e.width; ++x)
            if ((e.at(x, y) >> 24) > 0) {
                ink.left = std::min(ink.left, e.x + x);
                ink.right = std::max(ink.right, e.x + x);
                ink.top = std::min(ink.top, e.y + y);
                ink.bottom = std::max(ink.bottom, e.y + y);
            }
    return ink;
}

int channelDistance(std::uint32_t a, std::uint32_t b) {
    int d = 0;
    for (int s = 0; s < 24; s += 8)
        d = std::max(
            d, std::abs(static_cast<int>((a >> s) & 0xFF) - static_cast<int>((b >> s) & 0xFF)));
    return d;
}

// The decoder model: DTS never goes back and every PTS follows its DTS; a
// display set starts decoding once the one before is presented;
// composition numbers count up; shows are epoch starts, clears normal.
void expectDecoderModel(const std::vector<es::AccessUnit>& units) {
    std::int64_t lastDts = INT64_MIN, lastPcsPts = INT64_MIN;
    unsigned number = 0;
    for (const es::AccessUnit& u : units) {
        EXPECT_GE(u.dts90k, lastDts);
        EXPECT_GE(u.pts90k, u.dts90k);
        EXPECT_LE(u.data.size(), 0xFFFFu - 13);
        lastDts = u.dts90k;
        if (u.data[0] == kPcs) {
            EXPECT_GE(u.dts90k, lastPcsPts);
            EXPECT_LE(u.pts90k - u.dts90k, 9000); // well under 0.1 s at 1080p
            lastPcsPts = u.pts90k;
            EXPECT_EQ((u.data[8] << 8) | u.data[9], number++);
            bool shows = u.data[13] > 0;
            EXPECT_EQ(u.data[10], shows ? kEpochStart : kNormal);
            EXPECT_EQ(u.data[7], 0x10); // 23.976
        }
    }
}

} // namespace

TEST(SubtitlesToPgs, EveryCueShowsAtItsTimeAndIsTakenOffAtItsEnd) {
    SubtitleStyle style;
    style.timeshiftMs = 500;
    // The third cue follows the second at once, so it replaces it.
    Rendering r = render("1\n00:00:01,000 --> 00:00:02,000\nOne\n\n"
                         "2\n00:00:03,000 --> 00:00:04,500\nTwo\n\n"
                         "3\n00:00:04,500 --> 00:00:06,000\nThree\nlines\n\n"
                         "4\n00:00:10,000 --> 00:00:11,000\n<i>Four</i>\n",
                         style);
    ASSERT_TRUE(r.ok) << r.error;
    std::vector<std::pair<bool, double>> expected = {{true, 1.5},  {false, 2.5}, {true, 3.5},
                                                     {true, 5.0},  {false, 6.5}, {true, 10.5},
                                                     {false, 11.5}};
    ASSERT_EQ(r.events.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(r.events[i].shown, expected[i].first) << i;
        EXPECT_NEAR(static_cast<double>(r.events[i].pts90k), expected[i].second * 90000, kFrame)
            << i;
    }
    EXPECT_EQ(r.shown().size(), 4u);

    // A cue too short for the next one to be decoded after it delays the
    // next one, with a warning.
    Rendering tight =
        render("1\n00:00:01,000 --> 00:00:01,040\nA\n\n2\n00:00:01,040 --> 00:00:02,000\nB\n",
               installedFont());
    ASSERT_EQ(tight.shown().size(), 2u);
    ASSERT_EQ(tight.warnings.size(), 1u);
    EXPECT_NE(tight.warnings[0].find(
                  "line 6: the cue before leaves too little time to decode this one; it starts "),
              std::string::npos)
        << tight.warnings[0];
    EXPECT_GT(tight.shown()[1].pts90k - tight.shown()[0].pts90k, 4000);
    EXPECT_LT(tight.shown()[1].pts90k - tight.shown()[0].pts90k, 9000);
    expectDecoderModel(tight.units);
    expectDecoderModel(r.units);
}

// A run of cues a frame apart cannot each be decoded in time. Each cue that
// is shown starts within its decoding time of its own time, however long the
// run, the rest are left out, and the run gets one warning.
TEST(SubtitlesToPgs, CrowdedCuesNeverDrift) {
    std::string srt;
    const int cues = 60;
    for (int i = 0; i < cues; ++i) {
        char line[96];
        std::snprintf(line, sizeof line, "%d\n00:00:%02d,%03d --> 00:00:%02d,%03d\nCue %d\n\n",
                      i + 1, 1 + i * 42 / 1000, i * 42 % 1000, 1 + (i + 1) * 42 / 1000,
                      (i + 1) * 42 % 1000, i);
        srt += line;
    }
    srt += "99\n00:00:10,000 --> 00:00:11,000\nOn time\n";
    Rendering r = render(srt, installedFont());
    ASSERT_TRUE(r.ok) << r.error;
    const std::vector<PgsEvent> shown = r.shown();
    ASSERT_GE(shown.size(), 3u);
    // The run ends at 1 s + 60 * 42 ms: a cue shown later than its decoding
    // time after that has drifted (pushed after each one before, the last
    // came seconds late).
    const double runEnd = 90000.0 + cues * 42 * 90.0;
    for (std::size_t i = 0; i + 1 < shown.size(); ++i)
        EXPECT_LT(static_cast<double>(shown[i].pts90k), runEnd + 0.15 * 90000) << i;
    EXPECT_NEAR(static_cast<double>(shown.back().pts90k), 10.0 * 90000, kFrame);
    ASSERT_EQ(r.warnings.size(), 1u);
    EXPECT_NE(r.warnings[0].find("follow the one before too closely to be decoded in time"),
              std::string::npos)
        << r.warnings[0];
    expectDecoderModel(r.units);
}

TEST(SubtitlesToPgs, ThePictureHasTheStylesColourPlaceAndSize) {
    SubtitleStyle style;
    style.argb = colorFromJobValue(0x00ff8000);
    style.bottomOffset = 40;
    style.border = 3;
    style.fontSize = 60;
    Rendering r = render(oneCue("Hello there"), style);
    ASSERT_TRUE(r.ok) << r.error;
    ASSERT_EQ(r.shown().size(), 1u);
    const PgsEvent e = r.shown()[0];
    // The commonest opaque colour is the text's own.
    std::map<std::uint32_t, int> counts;
    for (int y = 0; y < e.height; ++y)
        for (int x = 0; x < e.width; ++x)
            if ((e.at(x, y) >> 24) == 0xFF && (e.at(x, y) & 0xFFFFFF) != 0)
                ++counts[e.at(x, y)];
    auto commonest =
        std::max_element(counts.begin(), counts.end(),
                         [](const auto& a, const auto& b) { return a.second < b.second; });
    ASSERT_NE(commonest, counts.end());
    EXPECT_LE(channelDistance(commonest->first, 0xFF8000), 3) << std::hex << commonest->first;
    // The text's lowest row is 40 rows above the bottom; its outline reaches below.
    Ink ink = inkOf(e);
    EXPECT_GE(ink.bottom, 1080 - 1 - 40);
    EXPECT_LE(ink.bottom, 1080 - 1 - 40 + 3);
    EXPECT_NEAR((ink.left + ink.right) / 2.0, 960, 3);

    // Alignment inside margins of 1/20 of the width.
    for (auto [align, name] :
         {std::pair{TextAlign::Left, "left"}, std::pair{TextAlign::Right, "right"}}) {
        SCOPED_TRACE(name);
        style.align = align;
        Rendering a = render(oneCue("Hello there"), style);
        ASSERT_EQ(a.shown().size(), 1u);
        Ink i = inkOf(a.shown()[0]);
        EXPECT_NEAR(i.right - i.left, ink.right - ink.left, 1);
        if (align == TextAlign::Left)
            EXPECT_NEAR(i.left, 96 - 3, 6);
        else
            EXPECT_NEAR(i.right, 1920 - 96 + 3, 6);
    }

    // A bigger font makes a taller picture; two lines stack upwards.
    style.align = TextAlign::Center;
    style.fontSize = 120;
    Rendering big = render(oneCue("Hello there"), style);
    ASSERT_EQ(big.shown().size(), 1u);
    Ink bigInk = inkOf(big.shown()[0]);
    EXPECT_GT(bigInk.bottom - bigInk.top, 1.7 * (ink.bottom - ink.top));
    EXPECT_LE(bigInk.bottom, 1080 - 1 - 40 + 3);
    style.fontSize = 60;
    Rendering two = render(oneCue("Hello\nthere"), style);
    ASSERT_EQ(two.shown().size(), 1u);
    EXPECT_GT(inkOf(two.shown()[0]).bottom - inkOf(two.shown()[0]).top,
              1.8 * (ink.bottom - ink.top));

    // A speck of text still makes an object of at least 8x8, its ink in place.
    style.fontSize = 8;
    style.border = 0;
    Rendering speck = render(oneCue("."), style);
    ASSERT_EQ(speck.shown().size(), 1u);
    EXPECT_GE(speck.shown()[0].width, 8);
    EXPECT_GE(speck.shown()[0].height, 8);
    EXPECT_EQ(inkOf(speck.shown()[0]).bottom, 1080 - 1 - 40);
}

TEST(SubtitlesToPgs, StyleWordsAndInlineTagsChangeThePicture) {
    SubtitleStyle style;
    Rendering plain = render(oneCue("Styled words"), style);
    style.bold = true;
    Rendering bold = render(oneCue("Styled words"), style);
    ASSERT_EQ(plain.shown().size(), 1u);
    ASSERT_EQ(bold.shown().size(), 1u);
    EXPECT_GT(bold.shown()[0].width, plain.shown()[0].width);
    style.bold = false;
    Rendering red = render(oneCue("<font color=\"#ff0000\">Styled</font> words"), style);
    ASSERT_EQ(red.shown().size(), 1u);
    bool sawRed = false, sawWhite = false;
    const PgsEvent e = red.shown()[0];
    for (std::uint32_t c : e.palette) {
        sawRed |= (c >> 24) == 0xFF && channelDistance(c, 0xFF0000) <= 3;
        sawWhite |= (c >> 24) == 0xFF && channelDistance(c, 0xFFFFFF) <= 3;
    }
    EXPECT_TRUE(sawRed && sawWhite);
}

TEST(SubtitlesToPgs, LargeObjectsAreSplitIntoFragmentsAndDecodeExactly) {
    IndexedPicture p;
    p.width = 700;
    p.height = 300;
    std::mt19937 random(7);
    p.indices.resize(static_cast<std::size_t>(p.width) * p.height);
    for (auto& i : p.indices)
        i = static_cast<std::uint8_t>(random() % 256);
    // Long runs too, of both run-length forms.
    std::fill_n(p.indices.begin(), 5000, 0);
    std::fill_n(p.indices.begin() + 6000, 650, 9);
    std::fill_n(p.indices.begin() + 7000, 40, 0);
    std::fill_n(p.indices.begin() + 7100, 4, 200);
    p.palette.assign(1, 0);
    for (int i = 1; i < 256; ++i)
        p.palette.push_back(0xFF000000u | static_cast<std::uint32_t>(i * 0x010305 % 0xFFFFFF));
    PgsDisplaySetWriter writer(1920, 1080, 1);
    std::vector<es::AccessUnit> units;
    writer.show(p, 100, 200, 90000, units);
    writer.clear(180000, units);
    int fragments = 0;
    for (const auto& u : units) {
        fragments += u.data[0] == kOds;
        EXPECT_LE(u.data.size(), 0xFFFFu - 13);
    }
    EXPECT_GE(fragments, 3);
    std::vector<PgsEvent> events = muxtest::decodePgs(units);
    ASSERT_EQ(events.size(), 2u);
    const PgsEvent& e = events[0];
    ASSERT_EQ(e.width, 700);
    ASSERT_EQ(e.height, 300);
    EXPECT_EQ(e.x, 100);
    EXPECT_EQ(e.y, 200);
    EXPECT_TRUE(e.indices == p.indices);
    for (int i = 1; i < 256; ++i)
        EXPECT_LE(channelDistance(e.palette[i], p.palette[i]), 3) << i;
    EXPECT_EQ(e.palette[0] >> 24, 0u);
    EXPECT_FALSE(events[1].shown);
}

TEST(SubtitlesToPgs, PicturesWithManyColoursGetAPaletteOf255) {
    const int w = 256, h = 64;
    std::vector<std::uint32_t> pixels(static_cast<std::size_t>(w) * h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            std::uint32_t a = y < 8 ? 0 : 255, r = x, g = (y * 4) & 0xFF, b = 255 - x;
            pixels[static_cast<std::size_t>(y) * w + x] = a ? (a << 24 | r << 16 | g << 8 | b) : 0;
        }
    IndexedPicture p = quantizePicture(pixels, w, h);
    ASSERT_LE(p.palette.size(), 256u);
    EXPECT_EQ(p.palette.size(), 256u);
    double error = 0;
    for (int i = 0; i < w * h; ++i) {
        if (pixels[i] == 0) {
            EXPECT_EQ(p.indices[i], 0);
            continue;
        }
        ASSERT_NE(p.indices[i], 0);
        error += channelDistance(p.palette[p.indices[i]], pixels[i]);
    }
    EXPECT_LT(error / (w * (h - 8)), 10.0);
    // Few colours stay exact.
    std::vector<std::uint32_t> few = {0, 0xFF102030, 0x80402010, 0xFF102030};
    IndexedPicture q = quantizePicture(few, 4, 1);
    ASSERT_EQ(q.palette.size(), 3u);
    EXPECT_EQ(q.palette[q.indices[1]], 0xFF102030u);
    EXPECT_EQ(q.palette[q.indices[2]], 0x80804020u); // premultiplied 0x80402010 made straight
    EXPECT_EQ(q.indices[0], 0);
}

TEST(SubtitlesToPgs, AMissingFontFallsBackAndAnEmptyFileGivesAnEmptyStream) {
    SubtitleStyle style;
    style.fontName = "No Such Font Anywhere";
    Rendering r = render(oneCue("Still shown"), style);
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(r.shown().size(), 1u);
    ASSERT_FALSE(r.warnings.empty());
    EXPECT_NE(r.warnings[0].find(
                  "the font \"No Such Font Anywhere\" is not installed; the subtitles use \""),
              std::string::npos)
        << r.warnings[0];

    // A character no font has is named once, where it first occurs.
    Rendering glyphless = render("1\n00:00:01,000 --> 00:00:02,000\nAb \xF4\x8F\xBF\xBD\n\n"
                                 "2\n00:00:03,000 --> 00:00:04,000\nCd \xF4\x8F\xBF\xBD\n",
                                 installedFont(), "glyphless.srt");
    ASSERT_TRUE(glyphless.ok);
    EXPECT_EQ(glyphless.shown().size(), 2u);
    ASSERT_EQ(glyphless.warnings.size(), 1u);
    EXPECT_NE(
        glyphless.warnings[0].find(
            "glyphless.srt line 2: no installed font has U+10FFFD; install a font that has it"),
        std::string::npos)
        << glyphless.warnings[0];

    Rendering empty = render("", SubtitleStyle{}, "empty.srt");
    ASSERT_TRUE(empty.ok) << empty.error;
    ASSERT_EQ(empty.warnings.size(), 1u);
    EXPECT_NE(empty.warnings[0].find("empty.srt: the file holds no subtitle cues"),
              std::string::npos);
    ASSERT_EQ(empty.events.size(), 1u);
    EXPECT_FALSE(empty.events[0].shown);

    // Damaged cues are skipped; the good ones all reach the stream.
    Rendering damaged =
        render("1\n00:00:01,000 --> 00:00:02,000\nGood\n\n2\nbroken --> line\nBad\n\n"
               "3\n00:00:04,000 --> 00:00:03,000\nBackwards\n\n4\n00:00:05,000 --> "
               "00:00:06,000\nGood too\n",
               installedFont());
    ASSERT_TRUE(damaged.ok);
    EXPECT_EQ(damaged.shown().size(), 2u);
    EXPECT_EQ(damaged.warnings.size(), 2u);

    // A timeshift that moves a cue before the video's start drops it.
    SubtitleStyle shifted = installedFont();
    shifted.timeshiftMs = -1500;
    Rendering early =
        render("1\n00:00:01,000 --> 00:00:01,400\nGone\n\n2\n00:00:02,000 --> 00:00:03,000\nKept\n",
               shifted);
    ASSERT_TRUE(early.ok);
    ASSERT_EQ(early.shown().size(), 1u);
    EXPECT_NEAR(static_cast<double>(early.shown()[0].pts90k), 45000, kFrame);
    ASSERT_EQ(early.warnings.size(), 1u);
    EXPECT_NE(early.warnings[0].find("line 2: the cue ends before the video starts"),
              std::string::npos);

    EXPECT_EQ(jobErrorOf([] {
                  renderSrtToPgs("/nonexistent/x.srt", SubtitleStyle{}, [](const std::string&) {});
              }),
              "cannot open the subtitle file /nonexistent/x.srt: No such file or directory");
}

namespace {

// Many cues: some close enough to start late, characters no font has in
// several, one shifted before the video's start.
std::string busySrt() {
    std::string srt;
    const char* words[] = {"night", "door", "waited", "listen", "quiet", "hours", "twice"};
    for (int i = 0; i < 40; ++i) {
        // Every eighth starts 20 ms after the one before, too soon to be
        // decoded in time; the first ends 100 ms before the shifted start.
        const int start = 1000 + i * 700 - (i % 8 == 3 ? 680 : 0),
                  end = i == 0 ? 1400 : start + (i % 5 == 0 ? 690 : 400);
        char times[64];
        std::snprintf(times, sizeof times, "00:00:%02d,%03d --> 00:00:%02d,%03d", start / 1000,
                      start % 1000, end / 1000, end % 1000);
        std::string text =
            std::string(words[i % 7]) + " " + words[(i * 3) % 7] + " " + std::to_string(i);
        if (i % 4 == 1)
            text += "\n<i>" + std::string(words[(i + 2) % 7]) + "</i>";
        if (i == 6 || i == 19)
            text += " \xF4\x8F\xBF\xBD"; // U+10FFFD
        if (i == 19 || i == 33)
            text += " \xF3\xB0\x80\x81"; // U+F0001
        srt += std::to_string(i + 1) + "\n" + times + "\n" + text + "\n\n";
    }
    return srt;
}

} // namespace

TEST(SubtitlesToPgs, WorkersMakeTheSameStreamAndWarningsAsOneThread) {
    SubtitleStyle style = installedFont();
    style.timeshiftMs = -1500; // the first cue ends before the video starts
    const std::vector<SrtCue> cues = parseSrt(busySrt(), "busy.srt", [](const std::string&) {});
    auto make = [&](int workers, std::vector<std::string>& warnings) {
        std::vector<es::AccessUnit> units;
        renderCuesToPgs(
            cues, style, "busy.srt", units, [&](const std::string& w) { warnings.push_back(w); },
            workers);
        return units;
    };
    std::vector<std::string> alone;
    const std::vector<es::AccessUnit> reference = make(0, alone);
    // The case has what could come out differently: a skipped cue, late
    // cues, characters named once in the cue that first has them.
    auto count = [&](const std::string& what) {
        return std::count_if(alone.begin(), alone.end(),
                             [&](const std::string& w) { return w.find(what) != w.npos; });
    };
    EXPECT_EQ(count("ends before the video starts"), 1);
    EXPECT_GE(count("starts "), 1);
    EXPECT_EQ(count("U+10FFFD"), 1);
    EXPECT_EQ(count("U+F0001"), 1);
    for (int workers : {1, 3, 8}) {
        SCOPED_TRACE(workers);
        std::vector<std::string> warnings;
        const std::vector<es::AccessUnit> units = make(workers, warnings);
        EXPECT_EQ(warnings, alone);
        ASSERT_EQ(units.size(), reference.size());
        for (std::size_t i = 0; i < units.size(); ++i) {
            ASSERT_EQ(units[i].data, reference[i].data) << "segment " << i;
            ASSERT_EQ(units[i].pts90k, reference[i].pts90k) << "segment " << i;
            ASSERT_EQ(units[i].dts90k, reference[i].dts90k) << "segment " << i;
        }
    }
}

TEST(SubtitlesToPgs, ASequenceLeftPartWayStopsItsWorkers) {
    const std::vector<SrtCue> cues = parseSrt(busySrt(), "busy.srt", [](const std::string&) {});
    for (int taken : {0, 1, 12}) {
        SCOPED_TRACE(taken);
        PgsCueSequence sequence(
            cues, installedFont(), "busy.srt", [](const std::string&) {},
            std::make_shared<RenderPool>(4));
        es::AccessUnit unit;
        for (int i = 0; i < taken; ++i)
            ASSERT_TRUE(sequence.next(unit));
        // Leaving the scope joins the workers, some of them mid-render.
    }
}

namespace {

// What a taker got for one cue, or the error that came instead.
struct Taken {
    std::string error;
    CuePicture picture;
};

void expectSamePicture(const Taken& got, const Taken& want) {
    EXPECT_EQ(got.error, want.error);
    EXPECT_EQ(got.picture.drawn, want.picture.drawn);
    EXPECT_EQ(got.picture.x, want.picture.x);
    EXPECT_EQ(got.picture.y, want.picture.y);
    EXPECT_EQ(got.picture.picture.width, want.picture.picture.width);
    EXPECT_EQ(got.picture.picture.height, want.picture.picture.height);
    EXPECT_EQ(got.picture.picture.palette, want.picture.picture.palette);
    EXPECT_EQ(got.picture.rle, want.picture.rle);
    EXPECT_EQ(got.picture.missingGlyphs, want.picture.missingGlyphs);
}

} // namespace

TEST(SubtitlesToPgs, TracksSharingAPoolEachGetTheirOwnCuesAndErrors) {
    const std::vector<SrtCue> cues = parseSrt(busySrt(), "busy.srt", [](const std::string&) {});
    constexpr int kLooks = 4;
    SubtitleStyle looks[kLooks] = {installedFont(), installedFont(), installedFont(),
                                   installedFont()};
    looks[1].bold = true;
    looks[1].fontSize = 50;
    looks[1].timeshiftMs = -1500; // its first cue is not rendered
    // Looks 0 to 2 share an engine in a worker; look 3 has one of its own.
    looks[2].italic = true;
    looks[2].argb = 0xC0FFD000;
    looks[2].border = 1;
    looks[2].align = TextAlign::Left;
    looks[2].bottomOffset = 90;
    looks[3].fontName = "DejaVu Serif";
    looks[3].align = TextAlign::Right;
    std::string families[kLooks];
    // Each look's pictures drawn in order on one thread by a renderer of its own.
    std::vector<Taken> alone[kLooks];
    for (int l = 0; l < kLooks; ++l) {
        families[l] = findFont(looks[l].fontName, looks[l].bold, looks[l].italic).family;
        CueRenderer renderer(looks[l], families[l]);
        for (const SrtCue& cue : cues)
            alone[l].push_back({"", renderCuePicture(renderer, cue, looks[l])});
    }
    // The looks draw differently.
    for (int l = 1; l < kLooks; ++l)
        EXPECT_NE(alone[l][2].picture.rle, alone[0][2].picture.rle) << "look " << l;
    // Renderers are shared because libass names a character no font has
    // every time it meets it, not only the first time (cues 7 and 20 have U+10FFFD).
    for (std::size_t i : {6u, 19u})
        EXPECT_EQ(std::count(alone[0][i].picture.missingGlyphs.begin(),
                             alone[0][i].picture.missingGlyphs.end(), 0x10FFFDu),
                  1);
    struct Case {
        const char* what;
        int workers;
        std::vector<int> looks; // each track's
        bool oneAfterAnother;   // else the takers take in turn, cue by cue
        int failingCue;         // of the first track, or -1
    };
    const Case cases[] = {
        {"two tracks of one look, taken in turn", 2, {0, 0}, false, -1},
        {"three tracks of two looks on one worker", 1, {0, 1, 0}, false, -1},
        {"five tracks of four looks on one worker", 1, {2, 0, 3, 1, 2}, false, -1},
        {"four looks, one taker far ahead", 2, {3, 2, 1, 0}, true, -1},
        {"one taker far ahead of the others", 3, {0, 1, 0}, true, -1},
        {"an error in one track's cue", 2, {0, 0, 1}, false, 7},
        {"an error with the others far behind", 4, {0, 1}, true, 12},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RenderPool pool(c.workers);
        const std::size_t tracks = c.looks.size();
        std::vector<int> ids;
        for (std::size_t t = 0; t < tracks; ++t) {
            const SubtitleStyle& style = looks[c.looks[t]];
            const int failing = t == 0 ? c.failingCue : -1;
            ids.push_back(pool.addTrack(
                cues.size(), style, families[c.looks[t]],
                [&cues, style, failing](CueRenderer& renderer, std::size_t i) {
                    if (static_cast<int>(i) == failing)
                        throw std::runtime_error("cue " + std::to_string(i) + " cannot be drawn");
                    return renderCuePicture(renderer, cues[i], style);
                }));
        }
        auto take = [&](std::size_t t, std::size_t i) {
            Taken got;
            try {
                got.picture = pool.take(ids[t], i);
            } catch (const std::exception& e) {
                got.error = e.what();
            }
            Taken want = alone[c.looks[t]][i];
            if (t == 0 && static_cast<int>(i) == c.failingCue)
                want = {"cue " + std::to_string(i) + " cannot be drawn", {}};
            SCOPED_TRACE("track " + std::to_string(t) + " cue " + std::to_string(i));
            expectSamePicture(got, want);
        };
        if (c.oneAfterAnother) {
            for (std::size_t t = 0; t < tracks; ++t)
                for (std::size_t i = 0; i < cues.size(); ++i)
                    take(t, i);
        } else {
            for (std::size_t i = 0; i < cues.size(); ++i)
                for (std::size_t t = 0; t < tracks; ++t)
                    take(t, i);
        }
        for (int id : ids)
            pool.removeTrack(id);
    }
}

TEST(SubtitlesToPgs, SequencesSharingAPoolMakeTheStreamsOfOneThread) {
    const std::vector<SrtCue> cues = parseSrt(busySrt(), "busy.srt", [](const std::string&) {});
    SubtitleStyle styles[2] = {installedFont(), installedFont()};
    styles[1].timeshiftMs = -1500;
    std::vector<es::AccessUnit> alone[2];
    std::vector<std::string> aloneWarnings[2];
    for (int t = 0; t < 2; ++t)
        renderCuesToPgs(
            cues, styles[t], "busy.srt", alone[t],
            [&, t](const std::string& w) { aloneWarnings[t].push_back(w); }, 0);
    // The characters no font has are named in each track, in the cue that
    // first has them, though the tracks' cues share renderers.
    for (int t = 0; t < 2; ++t)
        EXPECT_EQ(std::count_if(aloneWarnings[t].begin(), aloneWarnings[t].end(),
                                [](const std::string& w) { return w.find("U+10FFFD") != w.npos; }),
                  1);
    auto pool = std::make_shared<RenderPool>(3);
    std::vector<std::string> warnings[2];
    std::unique_ptr<PgsCueSequence> sequences[2];
    for (int t = 0; t < 2; ++t)
        sequences[t] = std::make_unique<PgsCueSequence>(
            cues, styles[t], "busy.srt", [&, t](const std::string& w) { warnings[t].push_back(w); },
            pool);
    std::vector<es::AccessUnit> units[2];
    // Taken in turn, a segment at a time, as the multiplexer takes tracks.
    for (bool more = true; more;) {
        more = false;
        for (int t = 0; t < 2; ++t) {
            es::AccessUnit unit;
            if (sequences[t]->next(unit)) {
                units[t].push_back(std::move(unit));
                more = true;
            }
        }
    }
    for (int t = 0; t < 2; ++t) {
        SCOPED_TRACE(t);
        EXPECT_EQ(warnings[t], aloneWarnings[t]);
        ASSERT_EQ(units[t].size(), alone[t].size());
        for (std::size_t i = 0; i < units[t].size(); ++i) {
            ASSERT_EQ(units[t][i].data, alone[t][i].data) << "segment " << i;
            ASSERT_EQ(units[t][i].pts90k, alone[t][i].pts90k) << "segment " << i;
        }
    }
}
