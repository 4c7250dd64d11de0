// Writes index.bdmv and MovieObject.bdmv of a multi-title disc into the
// folder given: 254 titles, title k playing playlist k - 1 from its first
// mark and then title k + 1, title 254 returning to the Top Menu, which
// selects the first audio and subtitle streams and starts over at title 1.
// The files are built with the muxer's own index and movie object writers.
#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include "format/index_writer.h"
#include "format/movie_object_writer.h"
#include "format/navigation_command.h"

namespace {

using namespace bd;
using namespace bd::hdmv;

using Commands = std::vector<NavigationCommand>;

constexpr int kTitles = 254;
constexpr std::uint16_t kStartObject = 255;    // First Playback and Top Menu
constexpr std::uint32_t kIntroPlaylist = 1300; // played before titles 253 and 254

// Our identification texts: "name version" (19 characters) in the index's
// user data, a volume name and a tool identification (10 characters each).
constexpr char kUserData[] = "vexmar-navgen 0.1.0";
constexpr char kVolumeName[] = "VEXMAR_BD1";
constexpr char kToolName[] = "vexmar 0.1";
static_assert(sizeof kUserData - 1 == 19 && sizeof kVolumeName - 1 == 10 &&
                  sizeof kToolName - 1 == 10,
              "identification texts have fixed lengths");

void putBcd(ByteWriter& out, const char* digits) {
    for (; digits[0] && digits[1]; digits += 2)
        out.put8((digits[0] - '0') << 4 | (digits[1] - '0'));
}

// The authoring block carried in the index's extension data: a descriptive
// part (volume name, date, tool) and the table of the playlists the titles
// play, 00000 to 00253.
std::vector<std::uint8_t> authoringBlock() {
    ByteWriter out;
    out.putText("IDEX", 4);
    out.put32(0);
    const std::size_t tableAddress = out.reserve32();
    out.put32(0);
    out.putZeros(24);

    const std::size_t descriptive = out.reserve32();
    out.putBytes({0x01, 0x03, 0x03, 0xDD});
    out.putText(kVolumeName, 32);
    out.putBytes({0x00, 0x04, 0xFF, 0xFF, 0x1E});
    putBcd(out, "20090913121911");
    out.putBytes({0x00, 0x90});
    out.put8(sizeof kToolName - 1);
    out.putText(kToolName, 259);
    out.closeLength32(descriptive);

    out.patch32(tableAddress, static_cast<std::uint32_t>(out.position()));
    const std::size_t table = out.reserve32();
    out.putBytes({0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00, 0x02});
    out.put32(kTitles);
    for (int i = 0; i < kTitles; ++i) {
        char name[6];
        std::snprintf(name, sizeof name, "%05d", i);
        out.putText(name, 5);
        out.put8(0x01);
        out.put32(i);
    }
    out.closeLength32(table);
    return out.take();
}

IndexFile indexTable() {
    IndexFile index;
    index.versionNumber = "0100";
    index.appInfo.contentProviderUserData = kUserData;
    index.firstPlayback = {kInteractiveTitle, kStartObject};
    index.topMenu = {kInteractiveTitle, kStartObject};
    for (int k = 1; k <= kTitles; ++k)
        index.titles.push_back({0, kMovieTitle, static_cast<std::uint16_t>(k)});
    index.extensionData.push_back({0x1000, 0x0100, authoringBlock()});
    return index;
}

MovieObject object(Commands commands) {
    MovieObject o;
    o.navigationCommands = std::move(commands);
    return o;
}

Commands nops(int count) {
    return Commands(count, nop());
}

Commands operator+(Commands a, const Commands& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Title k: GPR10 takes the mark to start at from GPR0 (then cleared), the
// title's playlist k - 1 plays from that mark, and the next title follows.
Commands playTitle(std::uint32_t k, std::uint32_t next) {
    return {move(gpr(10), gpr(0)), move(gpr(0), imm(0)), playPlaylistAtMark(imm(k - 1), gpr(10)),
            jumpTitle(imm(next))};
}

MovieObjectFile movieObjects() {
    MovieObjectFile file;
    file.versionNumber = "0100";
    auto& objects = file.movieObjects;
    objects.push_back(object(nops(4) + Commands{jumpTitle(imm(1))}));
    for (std::uint32_t k = 1; k <= kTitles - 2; ++k)
        objects.push_back(object(
            Commands{move(gpr(1), imm(1410 + k)), goTo(3), playPlaylist(imm(kIntroPlaylist))} +
            playTitle(k, k + 1)));
    for (std::uint32_t k = kTitles - 1; k <= kTitles; ++k)
        objects.push_back(object(Commands{move(gpr(10), gpr(0)), move(gpr(0), imm(0)),
                                          playPlaylist(imm(kIntroPlaylist))} +
                                 playTitle(k, k == kTitles ? 0 : k + 1)));
    // 255: First Playback and Top Menu.
    objects.push_back(object(Commands{move(gpr(0), imm(0)), move(gpr(2), imm(1)),
                                      move(gpr(3), imm(0xFFFF)), move(gpr(1), imm(1411))} +
                             nops(3) + Commands{jumpObject(imm(256))}));
    // 256: first audio stream, first subtitle stream shown, then title 1.
    StreamSelection first;
    first.setPrimaryAudio = true;
    first.primaryAudio = 1;
    first.setSubtitle = true;
    first.subtitle = 1;
    first.subtitleDisplayed = true;
    objects.push_back(object(Commands{setStream(first)} + nops(6) + Commands{jumpTitle(imm(1))}));
    objects.push_back(object(nops(8)));
    objects.push_back(object(nops(8)));
    // 259: resumes a pending playlist or title from GPR3/GPR4, restores the
    // button page, then replays the playlist in GPR1.
    objects.push_back(object(
        Commands{move(gpr(10), gpr(3)), move(gpr(3), imm(0xFFFF)),
                 compare(NavigationCommand::kNe, gpr(10), imm(0xFFFF)), playPlaylist(gpr(10)),
                 move(gpr(10), gpr(4)), move(gpr(4), imm(0)),
                 compare(NavigationCommand::kNe, gpr(10), imm(0)), jumpTitle(gpr(10)),
                 compare(NavigationCommand::kNe, gpr(2), imm(0xFFFE)),
                 setButtonPage(psr(2), imm(0)), move(gpr(2), imm(0xFFFE)), playPlaylist(gpr(1))} +
        nops(3) + Commands{goTo(11)}));
    return file;
}

bool save(const std::string& path, const std::vector<std::uint8_t>& bytes) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) {
        std::fprintf(stderr, "navgen: cannot create %s\n", path.c_str());
        return false;
    }
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    if (std::fclose(f) != 0 || !written) {
        std::fprintf(stderr, "navgen: cannot write %s\n", path.c_str());
        std::remove(path.c_str());
        return false;
    }
    return true;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: navgen FOLDER\n");
        return 2;
    }
    try {
        const std::string folder = argv[1];
        return save(folder + "/index.bdmv", writeIndex(indexTable())) &&
                       save(folder + "/MovieObject.bdmv", writeMovieObjects(movieObjects()))
                   ? 0
                   : 1;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "navgen: %s\n", e.what());
        return 1;
    }
}
