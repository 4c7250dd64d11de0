#include "disc/title_writer.h"

#include "disc/chapters.h"
#include "disc/staging_tree.h"
#include "es/track_opener.h"
#include "format/clpi_writer.h"
#include "format/mpls_writer.h"
#include "format/navigation_files.h"
#include "ts/bdav_muxer.h"

#include <algorithm>
#include <cstdio>
#include <stdexcept>

namespace disc {
namespace {

const char* const kClipName = "00000";

} // namespace

void writeTitle(const job::Job& job, const std::string& outDir, ProgressReporter& progress,
                const std::atomic<bool>& stop) {
    std::string unsupported = job::unsupportedFeature(job);
    if (!unsupported.empty())
        throw std::runtime_error(unsupported);

    progress.report(0.0);
    es::InputCatalog inputs;
    std::vector<std::unique_ptr<es::UnitSource>> sources;
    for (const job::TrackSpec& spec : job.tracks)
        sources.push_back(es::openTrack(spec, inputs, job.options.newAudioPes));

    StagingTree tree(outDir);
    ts::SourcePacketWriter stream(tree.streamPath(kClipName));
    ts::MuxSettings settings;
    if (job.options.vbvLenMs)
        settings.videoLead90k = static_cast<std::int64_t>(*job.options.vbvLenMs) * 90;
    ts::BdavMuxer muxer(stream, settings);
    for (std::size_t i = 0; i < sources.size(); ++i) {
        std::optional<std::int64_t> shift;
        if (job.tracks[i].timeshiftMs)
            shift = *job.tracks[i].timeshiftMs * 90;
        muxer.addStream(*sources[i], shift);
    }
    const double duration90k = static_cast<double>(inputs.duration90k());
    ts::MuxResult result = muxer.run([&](std::int64_t written90k) {
        if (stop)
            throw std::runtime_error("interrupted");
        // The time written against the inputs' length; the file position where that is unknown.
        double done = duration90k > 0 ? static_cast<double>(written90k) / duration90k : inputs.progress();
        progress.report(std::min(done, 1.0) * 0.99);
    });
    stream.close();
    if (result.lateUnits > 0)
        std::printf("Warning: %lld units could not be delivered before their decoding time at 48 Mbit/s; "
                    "strict players may stutter\n",
                    static_cast<long long>(result.lateUnits));

    bd::ClipData clip;
    clip.streams = result.streams;
    clip.numberOfSourcePackets = result.sourcePackets;
    clip.presentationStart90k = static_cast<std::uint64_t>(result.presentationStart90k);
    clip.presentationEnd90k = static_cast<std::uint64_t>(result.presentationEnd90k);
    clip.epPid = result.epPid;
    clip.epMap = result.epMap;
    tree.writeWithBackup(std::string("CLIPINF/") + kClipName + ".clpi", bd::writeClipInformation(clip));

    bd::PlaylistData playlist;
    bd::PlayItemData item;
    item.clipName = kClipName;
    item.in90k = clip.presentationStart90k;
    item.out90k = clip.presentationEnd90k;
    playlist.items.push_back(item);
    playlist.streams = result.streams;
    playlist.marks = chapterMarks(job.options, item.in90k, item.out90k);
    tree.writeWithBackup("PLAYLIST/00000.mpls", bd::writePlaylist(playlist));

    bd::NavigationFiles navigation = bd::singleTitleNavigation(0);
    tree.writeWithBackup("index.bdmv", navigation.index);
    tree.writeWithBackup("MovieObject.bdmv", navigation.movieObject);
    if (stop)
        throw std::runtime_error("interrupted");
    tree.commit();
    progress.finish();
}

} // namespace disc
