// `vexmar build`: checks the inputs and the disc folder, probes every input
// through the library, makes the title's choices and shows its tracks,
// judges every title before the first is muxed, builds the disc with
// progress and the muxer's warnings under their titles, and handles Ctrl-C,
// SIGTERM, SIGHUP and failures so that no temporary folder is left behind.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include <vexmar/vexmar.h>

#include "build_disc_size.h"
#include "build_options.h"
#include "commands.h"
#include "conversion_choice.h"
#include "converted_rate.h"
#include "disc_image.h"
#include "input_check.h"
#include "input_rates.h"
#include "interrupt.h"
#include "library_messages.h"
#include "library_tracks.h"
#include "messages.h"
#include "muxer_check.h"
#include "output_folder.h"
#include "private_temp.h"
#include "progress_display.h"
#include "track_choices.h"
#include "track_table.h"
#include "video_encoding_choice.h"

namespace vexmar_cli {

namespace {

using Clock = std::chrono::steady_clock;

// Where a build stopped, when it was in the menu's steps.
constexpr int kAtMenu = -1;

struct BuildProgress {
    ProgressDisplay* display;
    Clock::time_point start;
    double lastPercent = 0.0;

    double seconds() const { return std::chrono::duration<double>(Clock::now() - start).count(); }
};

bool onProgress(void* context, double percent) {
    BuildProgress* progress = static_cast<BuildProgress*>(context);
    if (interruptRequested())
        return false;
    progress->lastPercent = percent;
    progress->display->update(percent, progress->seconds());
    return true;
}

// Owns the library's titles of one build.
class Titles {
public:
    ~Titles() {
        for (BD_TitleHandle title : m_titles)
            BD_DeleteTitleObject(title);
    }
    BD_TitleHandle create() {
        m_titles.push_back(BD_CreateTitleObject());
        return m_titles.back();
    }
    const std::vector<BD_TitleHandle>& all() const { return m_titles; }

private:
    std::vector<BD_TitleHandle> m_titles;
};

// The rate each track has on the disc where it is not the file's own: a
// left-out track's is 0, converted audio's is its listing's, converted
// video's its own up to the disc's limit for video.
DiscTrackRates discTrackRates(const Titles& titles) {
    DiscTrackRates rates;
    for (BD_TitleHandle title : titles.all())
        for (const TrackRow& row : readTracks(title)) {
            if (!row.included)
                rates[row.file][row.number] = DiscTrackRate{0, false};
            else if (double rate = convertedAudioRate(row.description))
                rates[row.file][row.number] = DiscTrackRate{rate, false};
            else if (row.kind == BD_TRACK_VIDEO && isConvertedVideo(row.description))
                rates[row.file][row.number] = DiscTrackRate{kDiscVideoMostBitsPerSecond, true};
        }
    return rates;
}

// The library's own default colour, 0x000000ff, is opaque blue to the
// muxer; subtitles are white unless asked otherwise.
const std::int32_t kDefaultFontColor = static_cast<std::int32_t>(0xFFFFFFFFu);

void applyStyle(BD_TitleHandle title, const SubtitleStyle& style) {
    if (style.fontName)
        BD_Subtitle_SetFontName(title, style.fontName->c_str());
    if (style.fontSize)
        BD_Subtitle_SetFontSize(title, *style.fontSize);
    BD_Subtitle_SetFontColor(title, style.fontColor.value_or(kDefaultFontColor));
    if (style.fontBorder)
        BD_Subtitle_SetFontBorder(title, *style.fontBorder);
    if (style.bottomOffset)
        BD_Subtitle_SetBottomOffset(title, *style.bottomOffset);
    if (style.align)
        BD_Subtitle_SetAlign(title, *style.align);
}

// With --verbose, after a failed build: the job file the muxer was given last.
void printJobFile(const PrivateTempFolder& temp) {
    std::string path = temp.lastJobFile();
    std::ifstream file(path);
    if (path.empty() || !file)
        return;
    std::fprintf(stderr, "  the muxer's job file of that title:\n");
    std::string line;
    while (std::getline(file, line))
        std::fprintf(stderr, "    %s\n", line.c_str());
}

std::string titleName(size_t index, size_t count) {
    return "title " + std::to_string(index + 1) + " of " + std::to_string(count);
}

// The library's error text of a failed probe, made readable with the
// muxer's own "Error: " line.
std::string probeErrorText(const LibraryMessages& messages) {
    return withMuxerPath(separateProbeErrorText(BD_GetLastErrorMsg(), messages.errorLine()));
}

// Leaves out, chooses the defaults and sets the chapters of one title as
// its options ask; `notes` receives what the user should know of them.
// Returns kExitOk or the exit status of what it printed.
int makeChoices(const TitlePlan& plan, BD_TitleHandle title, const std::string& name,
                std::vector<std::string>& notes) {
    TrackDecisions decisions;
    std::string error;
    if (!decideTracks(readTracks(title), plan.video, plan.choices, decisions, error)) {
        printError(name + ": " + error);
        return kExitUsage;
    }
    if (!applyChoices(title, decisions, plan.choices.chapters, error)) {
        printError(name + ": the library refused a choice: " + error);
        return kExitFailed;
    }
    notes = decisions.notes;
    return kExitOk;
}

// Probes every input through the library, makes each title's choices and
// shows its tracks with the muxer's words about them.
// Returns kExitOk or the exit status of the failure it printed.
int probeInputs(const BuildPlan& plan, Titles& titles, LibraryMessages& messages) {
    for (size_t i = 0; i < plan.titles.size(); ++i) {
        const TitlePlan& title = plan.titles[i];
        BD_TitleHandle handle = titles.create();
        messages.attach(handle, i);
        std::string name = titleName(i, plan.titles.size());

        messages.clearErrorLine();
        int code = BD_AddVideo(handle, title.video.c_str());
        // Ctrl-C on a terminal reaches the muxer too, which then fails.
        if (interruptRequested())
            return kExitInterrupted;
        if (code != BD_OK) {
            printError(libraryFailure("probing the video file '" + title.video + "' of " + name +
                                          " failed",
                                      code, LibraryCall::Probe, probeErrorText(messages)));
            return kExitFailed;
        }
        for (const SubtitleArgument& subtitle : title.subtitles) {
            if (interruptRequested())
                return kExitInterrupted;
            messages.clearErrorLine();
            code = BD_AddSubtitle(handle, subtitle.path.c_str(), subtitle.lang.c_str(),
                                  subtitle.delayMs);
            if (interruptRequested())
                return kExitInterrupted;
            if (code != BD_OK) {
                printError(libraryFailure("probing the subtitle file '" + subtitle.path + "' of " +
                                              name + " failed",
                                          code, LibraryCall::Probe, probeErrorText(messages)));
                return kExitFailed;
            }
        }
        applyStyle(handle, title.style);
        if (!title.name.empty() && BD_Title_SetName(handle, title.name.c_str()) != BD_OK) {
            printError(name + ": --title-name: " + BD_GetLastErrorMsg());
            return kExitUsage;
        }
        std::vector<std::string> notes;
        int status = makeChoices(title, handle, name, notes);
        if (status != kExitOk)
            return status;
        printTrackTable(stdout, name + ": " + title.video, readTracks(handle), title.video);
        for (const std::string& note : notes)
            std::printf("  note: %s\n", note.c_str());
        messages.flushProbeMessages();
        if (interruptRequested())
            return kExitInterrupted;
    }
    return kExitOk;
}

// Every title is judged before the first one is muxed, with what the disc
// carries and what the muxer converts, so that a build that cannot succeed
// writes nothing. The library decides (BD_CheckTitles); further reasons to
// refuse a track belong there.
int judgeBeforeMuxing() {
    const int code = BD_CheckTitles();
    if (code == BD_OK)
        return kExitOk;
    std::string text = "the disc cannot be built as asked, so nothing was built:";
    const std::string reasons = BD_GetLastErrorMsg();
    size_t start = 0;
    while (start <= reasons.size()) {
        size_t end = reasons.find('\n', start);
        if (end == std::string::npos)
            end = reasons.size();
        if (end > start)
            text += "\n  " + reasons.substr(start, end - start);
        start = end + 1;
    }
    if (code == BD_ERR_TRACK_NOT_CARRIED)
        text += "\n  (leave a track out with --drop-track N after its --title; N is its "
                "number in the table above)";
    printError(text);
    return kExitFailed;
}

void reportInterrupt(const OutputFolder& folder, int titleCount, int stoppedAt, bool finished) {
    std::string message = "interrupted by " + interruptSignalName();
    if (finished)
        message +=
            " too late to stop the last step; the disc in '" + folder.path() + "' is complete";
    else if (stoppedAt < 0)
        message += " while the menu was made; the build stopped.\n  " + folder.leftText();
    else if (stoppedAt == 0)
        message += " before the build began; " + folder.leftText();
    else
        message += " during title " + std::to_string(stoppedAt) + " of " +
                   std::to_string(titleCount) + "; the build stopped.\n  " + folder.leftText();
    printError(message);
}

// Every input can be opened before the muxer is asked about any.
bool checkInputs(const BuildPlan& plan, std::string& error) {
    for (size_t i = 0; i < plan.titles.size(); ++i) {
        std::string name = titleName(i, plan.titles.size());
        if (!checkReadableFile(plan.titles[i].video, "video file", name, error))
            return false;
        for (const SubtitleArgument& subtitle : plan.titles[i].subtitles)
            if (!checkReadableFile(subtitle.path, "subtitle file", name, error))
                return false;
    }
    if (!plan.menu.background.empty() &&
        !checkReadableFile(plan.menu.background, "background image", "the menu", error))
        return false;
    return true;
}

// Gives the library the menu the plan asks for (or none). The heading is
// the disc folder's name unless one is given: the library is given the
// hidden folder the disc is built in.
int applyMenu(const MenuPlan& menu, const std::string& discFolder) {
    const std::string heading = menu.heading ? *menu.heading : folderName(discFolder);
    if (BD_Menu_SetEnabled(menu.enabled) != BD_OK ||
        BD_Menu_SetHeading(menu.enabled ? heading.c_str() : nullptr) != BD_OK ||
        BD_Menu_SetBackground(menu.background.empty() ? nullptr : menu.background.c_str()) !=
            BD_OK ||
        BD_Menu_SetThumbnails(menu.thumbnails) != BD_OK) {
        printError(std::string("the menu: ") + BD_GetLastErrorMsg());
        return kExitBadPath;
    }
    return kExitOk;
}

// The playlists in `folder`/BDMV/PLAYLIST: the titles a build into it has
// finished so far.
int countPlaylists(const std::string& folder) {
    int count = 0;
    std::error_code code;
    for (std::filesystem::directory_iterator it(folder + "/BDMV/PLAYLIST", code), end;
         !code && it != end; it.increment(code))
        if (it->path().extension() == ".mpls")
            ++count;
    return count;
}

// The title a failed or stopped build ended in (1-based). A muxer run that
// fails or is stopped leaves no playlist, and a later title's playlist is
// the last of its files to go into the disc, so the playlists in the build
// folder `built` are the finished titles; a failed copy or navigation step
// (codes 21 to 26) is told by the progress. With a menu, made before the
// first title and copied in after the last, kAtMenu stands for the menu.
int titleStoppedAt(const BuildPlan& plan, int code, double lastPercent, const std::string& built) {
    const int count = static_cast<int>(plan.titles.size());
    const int atStep = ProgressDisplay::titleAt(lastPercent, count, plan.menu.enabled);
    if (plan.menu.enabled && atStep == 0)
        return kAtMenu;
    int title = countPlaylists(built) + 1;
    if (code >= BD_ERR_COPY_CLIPINF && code <= BD_ERR_RELEASE_MOVIEOBJECT)
        title = atStep;
    return std::min(std::max(title, 1), count);
}

void reportBuildFailure(const BuildPlan& plan, int code, int stoppedAt,
                        const std::string& errorText, const OutputFolder& folder) {
    const size_t count = plan.titles.size();
    std::string what = "building the disc into '" + plan.discFolder + "' failed ";
    // The library checks every title's values before the first muxer run;
    // its text names the title at fault.
    if (code == BD_ERR_INVALID_ARGUMENT)
        what += "before any title was muxed";
    else if (stoppedAt == kAtMenu)
        what += "at the menu";
    else
        what += "at " + titleName(static_cast<size_t>(stoppedAt - 1), count) + " (" +
                plan.titles[static_cast<size_t>(stoppedAt - 1)].video + ")";
    printError(libraryFailure(what, code, LibraryCall::Build, withMuxerPath(errorText)) + "\n  " +
               folder.leftText());
}

// The warnings of the whole build once more, at the end.
void printWarningSummary(LibraryMessages& messages) {
    std::string summary = messages.log().summary();
    if (!summary.empty())
        printError(summary.substr(0, summary.size() - 1));
}

// The names messages are shown under: the titles, then the menu.
std::vector<std::string> titleNames(const BuildPlan& plan) {
    std::vector<std::string> names;
    for (size_t i = 0; i < plan.titles.size(); ++i)
        names.push_back(titleName(i, plan.titles.size()) + " (" + plan.titles[i].video + ")");
    if (plan.menu.enabled)
        names.push_back("the menu");
    return names;
}

std::string titlesText(const BuildPlan& plan) {
    const size_t count = plan.titles.size();
    return std::to_string(count) + " title" + (count == 1 ? "" : "s") +
           (plan.menu.enabled ? " and a menu" : "");
}

} // namespace

int runBuild(const std::vector<std::string>& args) {
    BuildPlan plan;
    std::string error;
    if (!parseBuildArguments(args, plan, error)) {
        printUsageError("build", error);
        return kExitUsage;
    }
    if (plan.help) {
        std::fputs(kBuildHelp, stdout);
        return kExitOk;
    }
    if (!checkInputs(plan, error)) {
        printError(error);
        return kExitBadPath;
    }
    if (!checkMuxer(error)) {
        printError(error);
        return kExitFailed;
    }
    // With --iso alone the disc is built in a folder beside the image,
    // which goes away with everything in it when the command ends.
    ScratchDiscFolder scratch;
    if (!plan.isoFile.empty()) {
        if (!checkImageTarget(plan.isoFile, plan.force, error)) {
            printError(error);
            return kExitBadPath;
        }
        if (plan.discFolder.empty()) {
            if (!scratch.create(plan.isoFile, error)) {
                printError(error);
                return kExitBadPath;
            }
            plan.discFolder = scratch.path();
        }
    }
    const bool scratchFolder = !scratch.path().empty();
    // Opened and locked for the whole command; the new disc is built beside
    // an earlier one and replaces it only once complete.
    OutputFolder folder;
    if (!folder.open(plan.discFolder, plan.force, error)) {
        printError(error);
        return kExitBadPath;
    }

    if (plan.noConvert)
        refuseConversion();
    passVideoEncoding(plan);
    installInterruptHandlers();
    PrivateTempFolder temp;
    Titles titles;
    LibraryMessages messages(titleNames(plan), plan.verbose);
    // The menu's lines come without a title.
    if (plan.menu.enabled)
        messages.attach(nullptr, plan.titles.size());
    int status = probeInputs(plan, titles, messages);
    if (status == kExitOk)
        status = applyMenu(plan.menu, plan.discFolder);
    if (status == kExitOk)
        status = judgeBeforeMuxing();
    if (status == kExitOk && interruptRequested())
        status = kExitInterrupted;
    if (status == kExitOk)
        status = checkSizeEstimate(plan, discTrackRates(titles));
    if (status != kExitOk) {
        folder.discard();
        if (status == kExitInterrupted) {
            reportInterrupt(folder, static_cast<int>(plan.titles.size()), 0, false);
            return interruptExitStatus();
        }
        return status;
    }

    const int count = static_cast<int>(plan.titles.size());
    std::printf("building %s %s %s\n", titlesText(plan).c_str(),
                scratchFolder ? "for the image" : "into",
                scratchFolder ? plan.isoFile.c_str() : plan.discFolder.c_str());
    std::fflush(stdout);
    ProgressDisplay display(stderr, ::isatty(STDERR_FILENO) == 1, count, plan.menu.enabled);
    BuildProgress progress{&display, Clock::now()};
    messages.building(&display);
    int code = BD_Execute(folder.buildPath().c_str(), &progress, onProgress);
    messages.building(nullptr);
    display.finish(progress.seconds());
    std::string errorText = BD_GetLastErrorMsg();
    const int stoppedAt = titleStoppedAt(plan, code, progress.lastPercent, folder.heldBuildPath());

    if (code == BD_OK && !folder.commit(error)) {
        folder.discard();
        printError(error + "; " + folder.leftText());
        if (scratchFolder)
            scratch.remove();
        return kExitFailed;
    }
    if (code != BD_OK)
        folder.discard();
    if (scratchFolder && (code != BD_OK || interruptRequested()))
        scratch.remove();
    if (interruptRequested()) {
        reportInterrupt(folder, count, stoppedAt, code == BD_OK);
        printWarningSummary(messages);
        return interruptExitStatus();
    }
    if (code != BD_OK && !folder.replaced().empty()) {
        printError(folder.replaced() + "; the build stopped and " + folder.leftText());
        return kExitFailed;
    }
    if (code != BD_OK) {
        reportBuildFailure(plan, code, stoppedAt, errorText, folder);
        if (plan.verbose)
            printJobFile(temp);
        printWarningSummary(messages);
        return kExitFailed;
    }
    if (scratchFolder)
        std::printf("done: %s built (%.1f s)\n", titlesText(plan).c_str(), progress.seconds());
    else
        std::printf("done: %s holds %s (%.1f s); check it with: %s\n", plan.discFolder.c_str(),
                    titlesText(plan).c_str(), progress.seconds(),
                    inspectCommand(plan.discFolder).c_str());
    status = finishBuiltDisc(plan, scratchFolder, folder.heldPath());
    printWarningSummary(messages);
    return status;
}

} // namespace vexmar_cli
