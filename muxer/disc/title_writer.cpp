#include "disc/title_writer.h"

#include "contract/muxer_messages.h"
#include "disc/avchd_limits.h"
#include "disc/chapter_names.h"
#include "disc/chapters.h"
#include "disc/clip_splitter.h"
#include "disc/demux_writer.h"
#include "disc/menu_writer.h"
#include "disc/staging_tree.h"
#include "disc/title_numbers.h"
#include "disc/title_tracks.h"
#include "disc/track_placement.h"
#include "disc/transport_rate.h"
#include "es/time_bounds.h"
#include "format/clpi_writer.h"
#include "format/mpls_writer.h"
#include "format/navigation_files.h"
#include "job/job_error.h"
#include "job/stop_request.h"
#include "ts/bdav_muxer.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>

namespace disc {
namespace {

// The length of the blank playlist that --insertBlankPL adds (90 kHz).
constexpr std::uint64_t kBlankLength90k = 90000;

// The title as one written stream, before it is cut into clips.
struct MuxedTitle {
    std::string path;
    ts::MuxResult result;
    ts::RateReport rate; // measured as written, for the check against what a player delivers
    std::uint64_t start90k = 0, end90k = 0; // the presentation, on the stream's time line
};

// Every track placed on the title's time line and multiplexed into one
// BDAV stream at `path`.
MuxedTitle muxTracks(const job::Job& job, TitleTracks& tracks, const ts::MuxSettings& settings,
                     const std::string& path, ProgressReporter& progress) {
    MuxedTitle title;
    title.path = path;
    ts::RateMeter rate(deliveryRateLimit(job.options)); // fed by the stream's writer
    ts::SourcePacketWriter stream(path);
    stream.setRateMeter(rate);
    ts::BdavMuxer muxer(stream, settings);
    const std::vector<std::int64_t> shifts = placeTracks(job, tracks);
    for (std::size_t i = 0; i < tracks.sources.size(); ++i)
        muxer.addStream(*tracks.sources[i], shifts[i]);
    const double duration90k = static_cast<double>(tracks.inputs.duration90k());
    title.result = muxer.run([&](std::int64_t written90k) {
        job::throwIfStopRequested();
        // The time written against the inputs' length; the file position where that is unknown.
        double done = duration90k > 0 ? static_cast<double>(written90k) / duration90k
                                      : tracks.inputs.progress();
        progress.report(std::min(done, 1.0) * 0.97);
    });
    stream.close();
    if (title.result.lateUnits > 0) {
        char text[200];
        std::snprintf(text, sizeof text,
                      "%lld units could not be delivered before their decoding time at %.1f "
                      "Mbit/s; strict players may stutter",
                      static_cast<long long>(title.result.lateUnits), settings.recordingRate / 1e6);
        std::printf("%s\n", contract::warningLine(text).c_str());
    }
    title.rate = rate.finish();
    title.start90k = static_cast<std::uint64_t>(title.result.presentationStart90k);
    title.end90k = static_cast<std::uint64_t>(title.result.presentationEnd90k);
    return title;
}

// The written stream as the title's clips: one, or one per part of
// --split-duration/--split-size, each cut at a key frame. Warns about a
// stream above the rate a player delivers, naming the clips.
std::vector<ClipPart> cutIntoClips(const job::Job& job, const MuxedTitle& title,
                                   const TitleNumbers& numbers, StagingTree& tree) {
    const ts::MuxResult& result = title.result;
    std::vector<std::size_t> points =
        splitPoints(job.options, result.epMap, title.start90k, result.sourcePackets);
    if ((job.options.splitDurationSec || job.options.splitSizeMb) && result.epMap.empty())
        std::printf("%s\n", contract::noteLine(
                                "the title has no video to split at key frames; it stays one clip")
                                .c_str());
    checkClipCount(numbers, points.size() + 1);
    std::string clips = numbers.clipName(0) + ".m2ts";
    if (!points.empty())
        clips =
            "the title's stream (" + clips + " to " + numbers.clipName(points.size()) + ".m2ts)";
    warnAboutPeakRate(title.rate, clips, result.streams, deliveryRateLimit(job.options));

    auto clipPath = [&](std::size_t i) { return tree.streamPath(numbers.clipName(i)); };
    if (!points.empty()) {
        std::vector<ClipPart> parts = splitClip(title.path, result.epMap, points, result.epPid,
                                                title.start90k, title.end90k, clipPath);
        std::filesystem::remove(title.path);
        return parts;
    }
    ClipPart whole;
    whole.path = clipPath(0);
    whole.sourcePackets = result.sourcePackets;
    whole.epMap = result.epMap;
    whole.start90k = title.start90k;
    whole.end90k = title.end90k;
    std::filesystem::rename(title.path, whole.path);
    return {whole};
}

// Entry marks on the title's time line, each given to the PlayItem it falls in.
std::vector<bd::MarkData> marksOnItems(std::vector<bd::MarkData> marks,
                                       const std::vector<bd::PlayItemData>& items) {
    for (bd::MarkData& m : marks) {
        m.playItem = 0;
        for (std::size_t i = 0; i < items.size(); ++i)
            if (m.time90k >= items[i].in90k)
                m.playItem = static_cast<std::uint16_t>(i);
    }
    return marks;
}

// The chapters of the file the title's video comes from, when the job sets
// no chapters of its own, measured from the clip's first picture: the
// video's start, or with a cut start the key frame the clip begins with.
// None for a title without video.
std::vector<InputChapter> videoFileChapters(const job::Job& job, TitleTracks& tracks) {
    if (job.options.customChapters90k || job.options.autoChaptersMinutes)
        return {};
    for (std::size_t i = 0; i < tracks.sources.size(); ++i) {
        if (tracks.sources[i]->description().kind != es::StreamKind::Video)
            continue;
        const job::TrackLine& line = job.tracks[i];
        std::shared_ptr<es::InputFile> file = tracks.inputs.open(line.files.at(0));
        int stream = line.track ? file->streamIndexOf(*line.track) : -1;
        for (unsigned s = 0; stream < 0 && s < file->context()->nb_streams; ++s)
            if (file->context()->streams[s]->codecpar->codec_type == AVMEDIA_TYPE_VIDEO)
                stream = static_cast<int>(s);
        return inputChapters(*file,
                             tracks.cuts.firstVideoPts().value_or(streamStart90k(*file, stream)));
    }
    return {};
}

// The language the chapter names are filed under: the title's first audio
// track's, the language the title is mainly heard in.
std::string chapterNamesLanguage(const job::Job& job, const TitleTracks& tracks) {
    for (std::size_t i = 0; i < tracks.sources.size(); ++i)
        if (tracks.sources[i]->description().kind == es::StreamKind::Audio) {
            std::string code = job::languageCode(job.tracks[i].lang);
            if (!code.empty())
                return code;
            break;
        }
    return "und";
}

// A cut that begins after the video's last picture (or ends before its
// first) would give a playlist that plays nothing.
std::string nothingLeftByTheCut(const job::MuxOptions& o) {
    if (o.cutStart90k && *o.cutStart90k > 0)
        return "--cut-start=" + es::clockText(*o.cutStart90k) +
               " lies at or after the video's end: nothing of the title is left to play";
    return "--cut-end=" + es::clockText(o.cutEnd90k.value_or(0)) +
           " lies at or before the video's start: nothing of the title is left to play";
}

// One clip information file per clip, and the title's playlist playing
// them in turn from the cut's IN to its OUT, with the job's chapters (or
// the video file's, with their names beside the playlist).
bd::PlaylistData writeClipsAndPlaylist(const job::Job& job, const MuxedTitle& title,
                                       const std::vector<ClipPart>& parts,
                                       const TitleNumbers& numbers, TitleTracks& tracks,
                                       const ts::MuxSettings& settings, StagingTree& tree) {
    const ts::MuxResult& result = title.result;
    const TrackCuts& cuts = tracks.cuts;
    bd::PlaylistData playlist;
    playlist.streams = result.streams;
    const std::uint64_t in = cuts.inTime(title.start90k, title.end90k);
    const std::uint64_t out = cuts.outTime(title.start90k, title.end90k);
    if (out <= in)
        throw job::JobError(nothingLeftByTheCut(job.options));
    for (std::size_t i = 0; i < parts.size(); ++i) {
        const ClipPart& part = parts[i];
        const std::string name = numbers.clipName(i);
        bd::ClipData clip;
        clip.streams = result.streams;
        clip.tsRecordingRate = clipRecordingRate(settings);
        clip.numberOfSourcePackets = part.sourcePackets;
        clip.presentationStart90k = part.start90k;
        clip.presentationEnd90k = part.end90k;
        clip.epPid = result.epPid;
        clip.epMap = part.epMap;
        tree.writeWithBackup("CLIPINF/" + name + ".clpi", bd::writeClipInformation(clip));

        bd::PlayItemData item;
        item.clipName = name;
        item.in90k = i == 0 ? in : part.start90k;
        item.out90k = i + 1 == parts.size() ? out : part.end90k;
        playlist.items.push_back(item);
    }
    const TitleChapters chapters =
        titleChapters(job.options, title.start90k, in, out, videoFileChapters(job, tracks));
    playlist.marks = marksOnItems(chapters.marks, playlist.items);
    tree.writeWithBackup("PLAYLIST/" + fileNumber(numbers.playlist) + ".mpls",
                         bd::writePlaylist(playlist));
    if (std::any_of(chapters.names.begin(), chapters.names.end(),
                    [](const std::string& name) { return !name.empty(); }))
        tree.write(chapterNamesPath(chapterNamesLanguage(job, tracks), numbers.playlist),
                   chapterNamesXml(chapters.names));
    return playlist;
}

// --insertBlankPL: a short playlist of its own beside the title's, playing
// the title's opening second.
void writeBlankPlaylist(const bd::PlaylistData& title, std::uint32_t number, StagingTree& tree) {
    bd::PlaylistData blank;
    blank.streams = title.streams;
    bd::PlayItemData item = title.items.front();
    item.out90k = std::min(item.out90k, item.in90k + kBlankLength90k);
    blank.items.push_back(item);
    tree.writeWithBackup("PLAYLIST/" + fileNumber(number) + ".mpls", bd::writePlaylist(blank));
}

// The navigation of a disc of this one title, playing its playlist.
void writeNavigation(std::uint32_t playlist, StagingTree& tree) {
    bd::NavigationOptions playFrom;
    playFrom.firstPlaylist = playlist;
    bd::NavigationFiles navigation = bd::discNavigation(1, playFrom);
    tree.writeWithBackup("index.bdmv", navigation.index);
    tree.writeWithBackup("MovieObject.bdmv", navigation.movieObject);
}

} // namespace

void writeTitle(const job::Job& job, const std::string& outDir, ProgressReporter& progress) {
    std::string unsupported = job::unsupportedFeature(job);
    if (!unsupported.empty())
        throw job::JobError(unsupported);
    if (job.options.output == job::OutputKind::Demux) {
        writeElementaryStreams(job, outDir, progress);
        return;
    }
    if (job.tracks.size() == 1 && job.tracks[0].codecId == job::kMenuCodecId) {
        writeMenu(job, outDir, progress);
        return;
    }
    // Bad numbers and rates are refused before anything is read or written.
    const TitleNumbers numbers = titleNumbers(job);
    const ts::MuxSettings settings = muxSettingsFor(job.options);

    progress.report(0.0);
    TitleTracks tracks(job);
    if (job.options.output == job::OutputKind::Avchd)
        checkAvchdStreams(tracks.sources);

    StagingTree tree(outDir);
    const MuxedTitle title = muxTracks(job, tracks, settings, tree.streamPath("whole"), progress);
    const std::vector<ClipPart> parts = cutIntoClips(job, title, numbers, tree);
    progress.report(0.99);
    const bd::PlaylistData playlist =
        writeClipsAndPlaylist(job, title, parts, numbers, tracks, settings, tree);
    if (numbers.blankPlaylist)
        writeBlankPlaylist(playlist, *numbers.blankPlaylist, tree);
    writeNavigation(numbers.playlist, tree);
    job::throwIfStopRequested();
    tree.commit();
    progress.finish();
}

} // namespace disc
