#include "disc/title_tracks.h"

#include "disc/conversion_rate.h"
#include "disc/transport_rate.h"
#include "job/conversion_policy.h"
#include "subtitles/converted_subtitles.h"
#include "subtitles/text_subtitle_track.h"

#include <set>
#include <string>

namespace disc {
namespace {

// A line whose subtitles are drawn on the video's plane (ASS, DVD and DVB
// subtitles converted to PGS), so it opens once the video is open.
bool drawnOnVideo(const job::TrackLine& spec, es::InputCatalog& inputs) {
    if (spec.codecId != "S_HDMV/PGS" || !job::conversionAllowed(spec))
        return false;
    es::Conversion c = es::discFormOfLine(spec, inputs).conversion;
    return c == es::Conversion::OwnStyledText || c == es::Conversion::Bitmap;
}

std::unique_ptr<es::UnitSource> openText(const job::TrackLine& spec) {
    if (job::conversionAllowed(spec) && subtitles::isSubtitleInsideFile(spec))
        return subtitles::openTextSubtitleInsideFile(spec);
    return subtitles::openTextSubtitleTrack(spec);
}

// The video's picture and frame rate; a full HD plane at 23.976 without video.
subtitles::GraphicsPlane videoPlane(const std::vector<std::unique_ptr<es::UnitSource>>& sources) {
    subtitles::GraphicsPlane plane;
    for (const auto& source : sources) {
        if (!source || source->description().kind != es::StreamKind::Video)
            continue;
        const es::StreamDescription& d = source->description();
        if (d.width > 0 && d.height > 0) {
            plane.width = d.width;
            plane.height = d.height;
        }
        if (d.frameDuration90k > 0)
            plane.fps = 90000.0 / static_cast<double>(d.frameDuration90k);
        break;
    }
    return plane;
}

// A disc's video is held against what the disc carries; --demux writes
// the streams as they are.
es::TrackOpening openingFor(const job::MuxOptions& options, bool ac3InsteadOfLpcm) {
    es::TrackOpening opening;
    opening.newAudioPes = options.newAudioPes;
    opening.holdVideo = options.output != job::OutputKind::Demux;
    opening.ac3InsteadOfLpcm = ac3InsteadOfLpcm;
    return opening;
}

} // namespace

TitleTracks::TitleTracks(const job::Job& job) : cuts(job.options) {
    sources.resize(job.tracks.size());
    std::set<std::string> videoFiles;
    for (const job::TrackLine& spec : job.tracks)
        if (spec.codecId.rfind("V_", 0) == 0)
            videoFiles.insert(spec.files.begin(), spec.files.end());
    inputs.setVideoFiles(std::move(videoFiles));
    const std::vector<bool> ac3Instead =
        lpcmBeyondRate(job, inputs, deliveryRateLimit(job.options));
    std::vector<std::size_t> drawnLater;
    for (std::size_t i = 0; i < job.tracks.size(); ++i) {
        const job::TrackLine& spec = job.tracks[i];
        if (spec.codecId == "S_TEXT/UTF8")
            sources[i] = openText(spec);
        else if (drawnOnVideo(spec, inputs))
            drawnLater.push_back(i);
        else
            sources[i] = es::openTrack(spec, inputs, openingFor(job.options, ac3Instead[i]));
    }
    const subtitles::GraphicsPlane plane = videoPlane(sources);
    for (std::size_t i : drawnLater)
        sources[i] = subtitles::openConvertedGraphicsTrack(job.tracks[i], plane);
    for (std::size_t i = 0; i < job.tracks.size(); ++i)
        sources[i] = cuts.wrap(std::move(sources[i]), job.tracks[i], inputs);
}

} // namespace disc
