// Opens the tracks a job names: finds each in its file, checks that it is the
// codec the job says and that a disc can carry it, and puts the codec's
// shaper behind it.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "es/disc_form.h"
#include "es/input_file.h"
#include "es/joined_track.h"
#include "es/unit_source.h"
#include "es/video_look_ahead.h"
#include "job/job.h"

namespace es {

// The files a job reads, each opened once however many tracks use it; a
// track the job names twice gets a reading of the file of its own, since
// one reading hands each packet out once.
class InputCatalog {
public:
    // The files of the job's video tracks: when one of them (a regular
    // file) is first opened, the start of its video is read beside it
    // (es/video_look_ahead.h), unless the muxer runs on one thread.
    void setVideoFiles(std::set<std::string> paths) { videoFiles_ = std::move(paths); }
    // The file's reading for muxing.
    std::shared_ptr<InputFile> open(const std::string& path);
    // What that look ahead read of `path`, waiting for it; once, and
    // nothing when none was begun.
    std::optional<StartLook> takeLookAhead(const std::string& path);
    // A reading of `file` (opened here) on which none of `streams` is read
    // by another track yet: `file` itself, or another reading of its path.
    std::shared_ptr<InputFile> claim(const InputFile& file, const std::set<int>& streams);
    // The time line that joins `paths` one after the other, the same for
    // every track that names the same list.
    std::shared_ptr<JoinedTimeline> timeline(const std::vector<std::string>& paths);
    // How much of all the files has been read, 0 to 1.
    double progress() const;
    // The longest of the files' (or joined lists') durations; 0 when none is known.
    std::int64_t duration90k() const;

private:
    std::map<std::string, std::shared_ptr<InputFile>> files_;
    std::map<std::vector<std::string>, std::shared_ptr<JoinedTimeline>> timelines_;
    std::set<std::string> videoFiles_;
    std::map<std::string, std::unique_ptr<VideoLookAhead>> lookAheads_;
    // Every reading with the streams claimed on it.
    std::vector<std::pair<std::shared_ptr<InputFile>, std::set<int>>> readings_;
};

// The stream a line names in its first file; throws job::JobError naming
// the line when the file has no such track.
const AVStream* lineStream(const job::TrackLine& spec, InputCatalog& inputs);
// What that stream becomes on the disc, as the line and the environment allow.
DiscForm discFormOfLine(const job::TrackLine& spec, InputCatalog& inputs);

// How a job's tracks are opened.
struct TrackOpening {
    bool newAudioPes = false;
    // A disc is written (not --demux): a video outside the disc's format
    // table is converted, or with conversion off refused before anything is
    // read for muxing; a video muxed as it is is watched to its end.
    bool holdVideo = false;
    // Lossless audio that would be converted to LPCM becomes AC3 at
    // 640 kbit/s, since the title's rate has no room for it.
    bool ac3InsteadOfLpcm = false;
};

// A track line whose codec is read from its files (every codec but
// subtitles that subtitles/ renders). Throws job::JobError naming the track
// when it cannot be muxed. A video of a codec no disc carries, or (with
// `holdVideo`) outside the disc's format table, is converted to H.264
// unless conversion is off (es/video_conversion_track.h).
std::unique_ptr<UnitSource> openTrack(const job::TrackLine& spec, InputCatalog& inputs,
                                      const TrackOpening& opening);

} // namespace es
