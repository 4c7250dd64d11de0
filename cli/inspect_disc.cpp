// What `vexmar inspect DISC` reads and prints, with libbluray (built into
// the libbluray module, see module_calls.h): reads a disc folder back as a
// player would and lists its titles. Fails when the folder is not a
// readable disc, when a playlist cannot be parsed, when a playlist names a
// clip whose clip information or stream file is missing, or when a stream
// is not as long as its clip information says. Warns when the index lists
// another number of titles than the disc holds playlists (a menu's
// playlist, shown apart, is none of its titles).
#include "inspect_disc.h"

#include <libbluray/bluray.h>
#include <libbluray/clpi_data.h>
#include <libbluray/log_control.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "backup_check.h"
#include "chapter_names.h"
#include "commands.h"
#include "contract/file_numbers.h"
#include "disc_image.h"
#include "messages.h"
#include "stream_names.h"

namespace fs = std::filesystem;

namespace vexmar_cli {

namespace {

struct DiscCloser {
    void operator()(BLURAY* disc) const { bd_close(disc); }
};
struct TitleInfoFreer {
    void operator()(BLURAY_TITLE_INFO* info) const { bd_free_title_info(info); }
};
using TitleInfo = std::unique_ptr<BLURAY_TITLE_INFO, TitleInfoFreer>;

std::string language(const BLURAY_STREAM_INFO& stream) {
    std::string lang(reinterpret_cast<const char*>(stream.lang), 3);
    lang.erase(std::find(lang.begin(), lang.end(), '\0'), lang.end());
    return lang.empty() ? "-" : lang;
}

void printStreams(const char* kind, const BLURAY_STREAM_INFO* streams, int count, bool video,
                  bool audio) {
    for (int i = 0; i < count; ++i) {
        const BLURAY_STREAM_INFO& stream = streams[i];
        std::string format;
        if (video)
            format = videoFormatName(stream.format, stream.rate);
        else if (audio)
            format = audioFormatName(stream.format, stream.rate);
        std::printf("    %-9s %-8s lang %-4s pid 0x%04x%s%s\n", kind,
                    codingName(stream.coding_type).c_str(), language(stream).c_str(), stream.pid,
                    format.empty() ? "" : "  ", format.c_str());
    }
}

// Why bd_open could not read the folder, in words.
std::string unreadableReason(const std::string& disc) {
    std::error_code code;
    if (!fs::exists(disc, code))
        return "'" + disc + "' does not exist";
    if (!fs::is_directory(disc, code))
        return "'" + disc + "' is not a folder";
    if (!fs::is_directory(fs::path(disc) / "BDMV", code))
        return "'" + disc + "' has no BDMV folder";
    return "neither BDMV/index.bdmv nor any playlist in BDMV/PLAYLIST of '" + disc +
           "' can be read";
}

std::string counted(unsigned count, const char* what) {
    return std::to_string(count) + " " + what + (count == 1 ? "" : "s");
}

// A player lists the titles of the index: more than the disc holds
// playlists shows titles that do not play (made by other software, or a disc
// changed since), fewer leaves playlists that no title reaches.
std::string titleCountMismatch(unsigned listed, unsigned playlists) {
    if (listed == playlists)
        return {};
    return "index.bdmv lists " + counted(listed, "title") + ", but the disc holds " +
           counted(playlists, "playlist") +
           (listed > playlists ? "; players will list titles that do not play"
                               : "; players list only the titles of the index");
}

std::set<unsigned> playlistFiles(const std::string& disc) {
    std::set<unsigned> numbers;
    std::error_code code;
    for (fs::directory_iterator it(fs::path(disc) / "BDMV" / "PLAYLIST", code), end;
         !code && it != end; it.increment(code)) {
        std::string stem = it->path().stem().string();
        if (it->path().extension() == ".mpls" && stem.size() == 5 &&
            stem.find_first_not_of("0123456789") == std::string::npos)
            numbers.insert(static_cast<unsigned>(std::stoul(stem)));
    }
    return numbers;
}

// A menu's playlist: its clips carry interactive graphics and it holds its
// last picture until the viewer chooses; players show it, never list it.
bool isMenu(const BLURAY_TITLE_INFO& title) {
    if (title.clip_count == 0)
        return false;
    for (uint32_t c = 0; c < title.clip_count; ++c)
        if (title.clips[c].ig_stream_count == 0)
            return false;
    return title.clips[title.clip_count - 1].still_mode == BLURAY_STILL_INFINITE;
}

// Every clip's stream holds as many source packets (192 bytes each) as its
// clip information counts: a stream cut short by a full disc or a killed
// copy plays short on a player, however whole the playlists look. A stream
// no clip information describes is only a warning: no title reaches it.
void checkStreamSizes(const std::string& disc, std::vector<std::string>& problems,
                      std::vector<std::string>& warnings) {
    const fs::path bdmv = fs::path(disc) / "BDMV";
    std::error_code code;
    std::set<std::string> described;
    for (fs::directory_iterator it(bdmv / "CLIPINF", code), end; !code && it != end;
         it.increment(code)) {
        if (it->path().extension() != ".clpi")
            continue;
        const std::string clip = it->path().stem().string();
        described.insert(clip);
        const fs::path stream = bdmv / "STREAM" / (clip + ".m2ts");
        std::error_code sizeCode;
        const std::uintmax_t bytes = fs::file_size(stream, sizeCode);
        if (sizeCode)
            continue; // a missing stream is told with the playlist naming it
        CLPI_CL* info = bd_read_clpi(it->path().c_str());
        if (!info) {
            problems.push_back("the clip information " + it->path().string() + " cannot be read");
            continue;
        }
        const std::uint64_t expected = std::uint64_t(info->clip.num_source_packets) * 192;
        bd_free_clpi(info);
        if (bytes != expected)
            problems.push_back(stream.string() + " holds " + std::to_string(bytes) +
                               " bytes, but its clip information counts " +
                               std::to_string(expected / 192) + " source packets (" +
                               std::to_string(expected) + " bytes): the stream is " +
                               (bytes < expected ? "cut short" : "longer than its clip"));
    }
    for (fs::directory_iterator it(bdmv / "STREAM", code), end; !code && it != end;
         it.increment(code))
        if (it->path().extension() == ".m2ts" && !described.count(it->path().stem().string()))
            warnings.push_back(it->path().string() + " has no clip information; no title plays it");
}

// `text` with the folder the disc is read through written as `shown`.
std::string named(const std::string& text, const std::string& root, const std::string& shown) {
    if (root == shown)
        return text;
    std::string result;
    std::size_t from = 0;
    for (std::size_t at = text.find(root); at != std::string::npos; at = text.find(root, at + 1)) {
        const std::size_t end = at + root.size();
        // "/proc/self/fd/3" is not the start of "/proc/self/fd/31".
        if (end < text.size() && std::isdigit(static_cast<unsigned char>(text[end])))
            continue;
        result += text.substr(from, at - from) + shown;
        from = end;
    }
    return result + text.substr(from);
}

} // namespace

// Reads the disc in `disc` as a player would and prints what it holds,
// naming the folder `shown`; the exit status.
int inspectDisc(const std::string& shown, const std::string& disc) {
    bd_set_debug_mask(0); // our own messages say what is wrong
    std::unique_ptr<BLURAY, DiscCloser> bd(bd_open(disc.c_str(), nullptr));
    if (!bd) {
        printError("not a readable Blu-ray disc: " + unreadableReason(shown));
        return kExitFailed;
    }
    const BLURAY_DISC_INFO* info = bd_get_disc_info(bd.get());
    uint32_t count = bd_get_titles(bd.get(), TITLES_ALL, 0);

    std::vector<TitleInfo> titles;
    for (uint32_t i = 0; i < count; ++i)
        if (BLURAY_TITLE_INFO* title = bd_get_title_info(bd.get(), i, 0))
            titles.emplace_back(title);
    // libbluray lists playlists in directory order; the disc's order is by number.
    std::sort(titles.begin(), titles.end(),
              [](const TitleInfo& a, const TitleInfo& b) { return a->playlist < b->playlist; });

    std::size_t menus = 0;
    for (const TitleInfo& title : titles)
        menus += isMenu(*title);
    std::printf("disc: %s\n", shown.c_str());
    std::printf("titles: %zu", titles.size() - menus);
    if (info && info->bluray_detected)
        std::printf(" (index.bdmv lists %s%s%s)", counted(info->num_titles, "title").c_str(),
                    info->first_play_supported ? ", first play" : "",
                    info->top_menu_supported ? ", top menu" : "");
    std::printf("\n");

    std::vector<std::string> problems;
    std::set<unsigned> readPlaylists;
    const fs::path bdmv = fs::path(disc) / "BDMV";
    std::size_t listed = 0; // the titles so far, the menu apart
    for (size_t t = 0; t < titles.size(); ++t) {
        const BLURAY_TITLE_INFO& title = *titles[t];
        std::string playlist = contract::fiveDigits(title.playlist) + ".mpls";
        readPlaylists.insert(title.playlist);
        if (isMenu(title))
            std::printf("menu: playlist %s, %s of video held until a button is chosen\n",
                        playlist.c_str(), ticksToClock(title.duration).c_str());
        else
            std::printf("title %zu: playlist %s, duration %s, %u chapter%s, %u clip%s\n", ++listed,
                        playlist.c_str(), ticksToClock(title.duration).c_str(), title.chapter_count,
                        title.chapter_count == 1 ? "" : "s", title.clip_count,
                        title.clip_count == 1 ? "" : "s");
        const ChapterNames names = readChapterNames(disc, title.playlist);
        if (!names.names.empty()) {
            // One line a chapter, with the name the disc gives it.
            std::printf("  chapter names (%s):\n", names.language.c_str());
            for (uint32_t c = 0; c < title.chapter_count; ++c)
                std::printf("    %2u %s  %s\n", c + 1,
                            ticksToClock(title.chapters[c].start).c_str(),
                            c < names.names.size() ? names.names[c].c_str() : "");
            // Not an error: players play the chapters whatever their names.
            if (names.names.size() != title.chapter_count)
                printError("warning: '" + shown + "': playlist " + playlist + " has " +
                           std::to_string(title.chapter_count) + " chapters but " +
                           std::to_string(names.names.size()) + " chapter names");
        } else if (title.chapter_count > 0 && !isMenu(title)) {
            std::printf("  chapters:");
            for (uint32_t c = 0; c < title.chapter_count; ++c)
                std::printf(" %s", ticksToClock(title.chapters[c].start).c_str());
            std::printf("\n");
        }
        for (uint32_t c = 0; c < title.clip_count; ++c) {
            const BLURAY_CLIP_INFO& clip = title.clips[c];
            std::string id(clip.clip_id, ::strnlen(clip.clip_id, sizeof clip.clip_id));
            std::printf("  clip %s: %s\n", id.c_str(),
                        ticksToClock(clip.out_time - clip.in_time).c_str());
            std::error_code code;
            for (const fs::path& file :
                 {bdmv / "CLIPINF" / (id + ".clpi"), bdmv / "STREAM" / (id + ".m2ts")})
                if (!fs::is_regular_file(file, code))
                    problems.push_back("playlist " + playlist + " names clip " + id + ", but " +
                                       file.string() + " is missing");
            printStreams("video", clip.video_streams, clip.video_stream_count, true, false);
            printStreams("audio", clip.audio_streams, clip.audio_stream_count, false, true);
            printStreams("subtitle", clip.pg_streams, clip.pg_stream_count, false, false);
            printStreams("menu", clip.ig_streams, clip.ig_stream_count, false, false);
            printStreams("audio2", clip.sec_audio_streams, clip.sec_audio_stream_count, false,
                         true);
            printStreams("video2", clip.sec_video_streams, clip.sec_video_stream_count, true,
                         false);
        }
    }
    // A player starts a disc from index.bdmv and its movie objects.
    if (!info || !info->bluray_detected)
        problems.push_back("BDMV/index.bdmv cannot be read; players will not start the disc");
    std::string movieObjects = (bdmv / "MovieObject.bdmv").string();
    if (mobj_objects* objects = bd_read_mobj(movieObjects.c_str()))
        bd_free_mobj(objects);
    else
        problems.push_back("BDMV/MovieObject.bdmv cannot be read; players will not start the "
                           "disc");
    for (unsigned number : playlistFiles(disc))
        if (!readPlaylists.count(number))
            problems.push_back("playlist " + contract::fiveDigits(number) + ".mpls cannot be read");
    if (titles.empty())
        problems.push_back("the disc has no readable title");

    if (info && info->bluray_detected) {
        const std::string mismatch =
            titleCountMismatch(info->num_titles, static_cast<unsigned>(titles.size() - menus));
        if (!mismatch.empty())
            printError("warning: '" + shown + "': " + mismatch);
    }
    // Not an error: the disc plays from BDMV; but a player that falls back to
    // a backup copy would see another disc.
    std::vector<std::string> backup = backupMismatches(disc);
    if (!backup.empty()) {
        std::string list;
        for (const std::string& file : backup)
            list += (list.empty() ? "" : ", ") + file;
        printError("warning: '" + shown + "': BDMV/BACKUP does not match BDMV: " + list);
    }
    // What the disc takes once written: the size of its UDF image.
    std::uint64_t bytes = 0;
    std::string sizeError;
    if (discBytes(disc, bytes, sizeError))
        std::printf("size: %s as a disc; %s\n", sizeText(bytes).c_str(), fitText(bytes).c_str());
    else
        problems.push_back("its size as a disc cannot be told: " + sizeError);
    std::vector<std::string> warnings;
    checkStreamSizes(disc, problems, warnings);
    for (const std::string& warning : warnings)
        printError("warning: '" + shown + "': " + named(warning, disc, shown));
    for (const std::string& problem : problems)
        printError("'" + shown + "': " + named(problem, disc, shown));
    return problems.empty() ? kExitOk : kExitFailed;
}

} // namespace vexmar_cli
