#include "es/track_opener.h"

#include "contract/muxer_messages.h"
#include "es/audio_converter.h"
#include "es/audio_shaping.h"
#include "es/background_shaper.h"
#include "es/codec_table.h"
#include "es/disc_form.h"
#include "es/disc_video_target.h"
#include "es/ffmpeg_messages.h"
#include "es/time_bounds.h"
#include "es/truehd_core_source.h"
#include "es/video_as_written.h"
#include "es/video_conversion_track.h"
#include "es/video_converter.h"
#include "es/video_describer.h"
#include "es/video_verdict.h"
#include "es/video_watch.h"
#include "job/conversion_policy.h"
#include "job/job_error.h"
#include "job/threads.h"
#include "job/video_encoding.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <system_error>

namespace es {
namespace {

// A track read from a container through its codec's shaper.
class DemuxedTrack : public UnitSource {
public:
    DemuxedTrack(std::shared_ptr<InputFile> file, int stream, std::unique_ptr<PacketShaper> shaper,
                 const std::string& language, std::unique_ptr<VideoWatch> watch = nullptr)
        : file_(std::move(file)), stream_(stream), shaper_(std::move(shaper)),
          d_(shaper_->description()), watch_(std::move(watch)),
          timeBase_(file_->context()->streams[stream]->time_base) {
        d_.attributes.language = language;
        file_->select(stream_);
    }

    const StreamDescription& description() const override { return d_; }

    bool next(AccessUnit& unit) override {
        while (pending_.empty() && !ended_) {
            OwnedPacket packet = file_->next(stream_);
            if (!packet) {
                shaper_->flush(pending_);
                if (watch_)
                    watch_->finish();
                ended_ = true;
                break;
            }
            av_packet_rescale_ts(packet.get(), timeBase_, AVRational{1, 90000});
            // A damaged stamp far beyond any title counts as missing: the
            // shaper then times the packet from its neighbours.
            packet->pts = plausibleTime90k(packet->pts);
            packet->dts = plausibleTime90k(packet->dts);
            if (watch_)
                watch_->add(*packet);
            shaper_->push(packet.get(), pending_);
            file_->recycle(std::move(packet));
        }
        if (pending_.empty())
            return false;
        unit = std::move(pending_.front());
        pending_.pop_front();
        return true;
    }

private:
    std::shared_ptr<InputFile> file_;
    int stream_;
    std::unique_ptr<PacketShaper> shaper_;
    StreamDescription d_;
    std::deque<AccessUnit> pending_;
    bool ended_ = false;
    std::unique_ptr<VideoWatch> watch_;
    AVRational timeBase_; // kept: the file's streams are the reader thread's once reading starts
};

// A video track described from the first seconds of its file, on a
// reading of its own; empty for a codec not described from its bitstream,
// and for a file that cannot be read twice (a pipe: its data would be taken
// from the mux).
std::optional<VideoDescription> describeStart(const std::string& path, int stream,
                                              InputCatalog& inputs) {
    std::error_code error;
    if (!std::filesystem::is_regular_file(path, error))
        return std::nullopt;
    std::unique_ptr<InputFile> reading;
    if (std::optional<StartLook> look = inputs.takeLookAhead(path)) {
        for (const std::string& line : look->openMessages)
            ffmpegMessage(line.c_str());
        if (look->error)
            std::rethrow_exception(look->error);
        if (!look->reading) {
            if (look->stream != stream)
                return std::nullopt;
            for (const std::string& line : look->describeMessages)
                ffmpegMessage(line.c_str());
            return look->description;
        }
        reading = std::move(look->reading); // a file of several videos
    } else {
        reading = std::make_unique<InputFile>(path, InputFile::Purpose::Probe);
    }
    if (!VideoDescriber::describes(reading->context()->streams[stream]->codecpar->codec_id))
        return std::nullopt;
    std::map<int, VideoDescription> described = describeVideoTracks(reading->context(), stream);
    auto found = described.find(stream);
    if (found == described.end())
        return std::nullopt;
    return found->second;
}

// Whether a line naming `codecId` may mean the stream: by its own codec
// ID, or by the one it becomes on the disc when converted (whether it may
// be is asked when it is opened, so a refusal names the codec).
bool named(const AVStream* st, const job::TrackLine& spec) {
    return codecEntryFor(st->codecpar).streamId == spec.codecId ||
           discFormOf(st->codecpar, true).codec.streamId == spec.codecId;
}

// How many tracks the line's codec ID names come before `stream` in its file.
int codecRank(const InputFile& file, int stream, const job::TrackLine& spec) {
    int rank = 0;
    for (int i = 0; i < stream; ++i)
        rank += named(file.context()->streams[i], spec);
    return rank;
}

// The track the line names in `file`: by its number (track=), else the
// first of the line's codec. A later file of a joined list whose tracks are
// numbered otherwise (Matroska after a transport stream) has the track of
// the same codec and rank as in the first file (`rank`).
int findStream(const InputFile& file, const job::TrackLine& spec,
               std::optional<int> rank = std::nullopt) {
    AVFormatContext* ctx = file.context();
    if (spec.track) {
        int index = file.streamIndexOf(*spec.track);
        if (index >= 0 && (!rank || named(ctx->streams[index], spec)))
            return index;
        if (!rank)
            throw job::JobError(spec.describe() + ": \"" + file.path() + "\" has no track " +
                                std::to_string(*spec.track));
    }
    int wanted = rank.value_or(0);
    for (unsigned i = 0; i < ctx->nb_streams; ++i)
        if (named(ctx->streams[i], spec) && wanted-- == 0)
            return static_cast<int>(i);
    throw job::JobError(
        spec.describe() + ": \"" + file.path() + "\" has no " + spec.codecId + " track" +
        (rank && *rank > 0 ? " number " + std::to_string(*rank + 1) : std::string()));
}

// The job's lang= if given, else the file's own tag, else "und".
std::string trackLanguage(const job::TrackLine& spec, const AVStream* st) {
    const AVDictionaryEntry* tag = av_dict_get(st->metadata, "language", nullptr, 0);
    std::string tagged = tag && tag->value ? job::languageCode(tag->value) : std::string();
    return spec.language(tagged.empty() ? "und" : tagged);
}

} // namespace

std::shared_ptr<InputFile> InputCatalog::open(const std::string& path) {
    auto found = files_.find(path);
    if (found != files_.end())
        return found->second;
    std::error_code error;
    if (videoFiles_.count(path) && job::threadsEnabled() &&
        std::filesystem::is_regular_file(path, error)) {
        try {
            lookAheads_[path] = std::make_unique<VideoLookAhead>(path);
        } catch (const std::system_error&) {
            // No thread to be had: the start is read when the video is opened.
        }
    }
    auto file = std::make_shared<InputFile>(path, InputFile::Purpose::Mux);
    files_[path] = file;
    readings_.emplace_back(file, std::set<int>());
    return file;
}

std::optional<StartLook> InputCatalog::takeLookAhead(const std::string& path) {
    auto found = lookAheads_.find(path);
    if (found == lookAheads_.end() || !found->second)
        return std::nullopt;
    StartLook look = found->second->take();
    found->second.reset();
    return look;
}

std::shared_ptr<InputFile> InputCatalog::claim(const InputFile& file,
                                               const std::set<int>& streams) {
    for (auto& entry : readings_) {
        // Named references, not a structured binding: C++17 lets a lambda
        // capture only variables, and clang holds to that.
        const std::shared_ptr<InputFile>& reading = entry.first;
        std::set<int>& claimed = entry.second;
        if (reading->path() != file.path())
            continue;
        bool free = std::none_of(streams.begin(), streams.end(),
                                 [&](int s) { return claimed.count(s) > 0; });
        if (free) {
            claimed.insert(streams.begin(), streams.end());
            return reading;
        }
    }
    readings_.emplace_back(std::make_shared<InputFile>(file.path(), InputFile::Purpose::Mux),
                           streams);
    return readings_.back().first;
}

std::shared_ptr<JoinedTimeline> InputCatalog::timeline(const std::vector<std::string>& paths) {
    std::shared_ptr<JoinedTimeline>& line = timelines_[paths];
    if (!line) {
        std::vector<std::shared_ptr<InputFile>> files;
        for (const std::string& path : paths)
            files.push_back(open(path));
        line = std::make_shared<JoinedTimeline>(files);
    }
    return line;
}

double InputCatalog::progress() const {
    if (readings_.empty())
        return 0;
    double sum = 0;
    for (const auto& [file, claimed] : readings_)
        sum += file->progress();
    return sum / static_cast<double>(readings_.size());
}

std::int64_t InputCatalog::duration90k() const {
    std::int64_t longest = 0;
    for (const auto& [path, file] : files_) {
        std::int64_t d = file->context()->duration;
        if (d != AV_NOPTS_VALUE && d > 0)
            longest = std::max(longest, av_rescale(d, 90000, AV_TIME_BASE));
    }
    for (const auto& [paths, line] : timelines_)
        longest = std::max(longest, line->announcedDuration90k());
    return longest;
}

namespace {

// A track of audio the disc cannot carry, converted as it is muxed.
std::unique_ptr<UnitSource> openConverted(const job::TrackLine& spec, InputCatalog& inputs,
                                          std::shared_ptr<InputFile> file, int stream,
                                          const std::string& name, const TrackOpening& opening) {
    file = inputs.claim(*file, {stream});
    const AVStream* st = file->context()->streams[stream];
    AudioConversion target = planAudioConversion(st->codecpar, spec.ac3BitrateKbps);
    std::string why;
    if (opening.ac3InsteadOfLpcm && target.codec == AudioTargetCodec::Lpcm) {
        why = describeAudioTarget(target, st->codecpar) +
              " would take the title past the rate a player reads, so ";
        target = ac3InsteadOf(target);
    }
    std::string text = job::conversionText(
        describeAudioSource(codecEntryFor(st->codecpar).streamType, st->codecpar),
        describeAudioTarget(target, st->codecpar));
    std::printf("Note: %s: %s%s%s\n", name.c_str(), why.c_str(), text.c_str(),
                target.note.empty() ? "" : ("; " + target.note).c_str());
    std::fflush(stdout);
    ShaperContext context;
    context.stream = st;
    context.spec = &spec;
    context.newAudioPes = opening.newAudioPes;
    context.trackName = name;
    // The conversion runs on a thread of its own, beside the multiplexing.
    return std::make_unique<DemuxedTrack>(
        file, stream, inBackground(makeAudioConverter(context, target)), trackLanguage(spec, st));
}

// A video the disc cannot carry as it is, converted to H.264 as it is
// muxed; `described` is its description as the job writes it, when its
// codec is one described from its bitstream.
std::unique_ptr<UnitSource> openConvertedVideo(const job::TrackLine& spec, InputCatalog& inputs,
                                               std::shared_ptr<InputFile> file, int stream,
                                               const std::string& name,
                                               const VideoDescription* described) {
    const TrackConversion plan = planTrackConversion(file->path(), stream, &spec, described);
    if (!plan.refusal.empty())
        throw job::JobError(name + ": " + plan.refusal);
    if (spec.level && *spec.level != 4.1)
        warnTrack(name, "level= does not apply to converted video; it is encoded at level 4.1");
    file = inputs.claim(*file, {stream});
    const AVStream* st = file->context()->streams[stream];
    ShaperContext context;
    context.stream = st;
    context.spec = &spec;
    context.trackName = name;
    std::printf("%s%s: %s\n", std::string(contract::kNotePrefix).c_str(), name.c_str(),
                plan.text().c_str());
    std::fflush(stdout);
    return std::make_unique<DemuxedTrack>(
        file, stream,
        makeVideoConverter(context, plan.input, plan.conversion, job::videoEncodingFor(&spec)),
        trackLanguage(spec, st));
}

// The job's track in one file.
std::unique_ptr<UnitSource> openPart(const job::TrackLine& spec, const std::string& path,
                                     InputCatalog& inputs, const TrackOpening& opening,
                                     std::optional<int> rank = std::nullopt) {
    std::shared_ptr<InputFile> file = inputs.open(path);
    int stream = findStream(*file, spec, rank);
    const AVStream* st = file->context()->streams[stream];
    CodecEntry codec = codecEntryFor(st->codecpar);
    std::string name = "track " + std::to_string(file->trackIdOf(stream)) + " (" +
                       codec.streamType + ") of \"" + file->path() + "\"";
    if (!named(st, spec))
        throw job::JobError(spec.describe() + ": " + name + " is " + codec.streamId + ", not " +
                            spec.codecId);
    const DiscForm form = discFormOf(st->codecpar, job::conversionAllowed(spec));
    if (spec.ac3BitrateKbps && form.conversion != Conversion::Audio &&
        !(spec.downToAc3 && st->codecpar->codec_id == AV_CODEC_ID_EAC3))
        throw job::JobError(spec.describe() + ": ac3-bitrate= applies to audio converted to AC3; " +
                            name + " is carried as it is");
    if (form.conversion == Conversion::Audio)
        return openConverted(spec, inputs, file, stream, name, opening);
    // A video is described from its bitstream and held against the disc's
    // table before anything is written; what the table refuses is converted.
    std::optional<VideoDescription> video;
    std::optional<VideoVerdict> verdict;
    if (VideoDescriber::describes(st->codecpar->codec_id))
        video = describeStart(path, stream, inputs);
    std::optional<VideoDescription> written;
    if (video)
        written = videoAsWritten(*video, &spec);
    // --demux converts a codec no disc carries, and keeps the rest as it is.
    const VideoDescription* judged = opening.holdVideo && written ? &*written : nullptr;
    if (convertsVideo(st->codecpar, judged, job::conversionAllowed(spec)))
        return openConvertedVideo(spec, inputs, file, stream, name, written ? &*written : nullptr);
    if (codec.carriage != Carriage::Muxed)
        throw job::JobError(name + ": " + codec.streamType +
                            " cannot be put on a Blu-ray disc; it accepts " + discCodecList());
    if (video) {
        verdict = judgeVideo(*written);
        if (opening.holdVideo && !verdict->carried())
            throw job::JobError(refusalMessage(
                name, *verdict, ffmpegFixCommand(*written, path, fixedFileName(path))));
        if (opening.holdVideo)
            for (const std::string& warning : verdict->warnings)
                warnTrack(name, warning);
    }
    int core = st->codecpar->codec_id == AV_CODEC_ID_TRUEHD ? ac3CoreBeside(*file, stream) : -1;
    // Stream numbers are the same in every reading of the file.
    file = inputs.claim(*file, core >= 0 ? std::set<int>{stream, core} : std::set<int>{stream});
    st = file->context()->streams[stream];
    ShaperContext context;
    context.stream = st;
    context.spec = &spec;
    context.newAudioPes = opening.newAudioPes;
    context.trackName = name;
    context.video = video ? &*video : nullptr;
    context.verdict = verdict ? &*verdict : nullptr;
    context.spent = file->spent();
    std::string language = trackLanguage(spec, st);
    if (core >= 0) {
        // TrueHD from a disc: its AC-3 core comes as a stream of its own.
        ShaperContext coreContext = context;
        coreContext.stream = file->context()->streams[core];
        if (spec.downToAc3)
            return std::make_unique<DemuxedTrack>(file, core, makeAc3Shaper(coreContext), language);
        context.ac3CoreBeside = true;
        coreContext.spec = nullptr;
        return mergeTrueHdWithCore(
            std::make_unique<DemuxedTrack>(file, stream, codec.make(context), language),
            std::make_unique<DemuxedTrack>(file, core, makeAc3Shaper(coreContext), language));
    }
    if (st->codecpar->codec_id == AV_CODEC_ID_EAC3 && spec.downToAc3 &&
        job::conversionAllowed(spec))
        return std::make_unique<DemuxedTrack>(file, stream, makeEac3CoreOrConversion(context),
                                              language);
    // A video not read ahead (from a pipe) is judged by the watch alone.
    std::unique_ptr<VideoWatch> watch;
    if (opening.holdVideo && VideoDescriber::describes(st->codecpar->codec_id))
        watch = std::make_unique<VideoWatch>(
            st, spec, verdict && verdict->format ? verdict->format->name : "", name, path);
    return std::make_unique<DemuxedTrack>(file, stream, codec.make(context), language,
                                          std::move(watch));
}

} // namespace

const AVStream* lineStream(const job::TrackLine& spec, InputCatalog& inputs) {
    const InputFile& file = *inputs.open(spec.files.at(0));
    return file.context()->streams[findStream(file, spec)];
}

DiscForm discFormOfLine(const job::TrackLine& spec, InputCatalog& inputs) {
    return discFormOf(lineStream(spec, inputs)->codecpar, job::conversionAllowed(spec));
}

std::unique_ptr<UnitSource> openTrack(const job::TrackLine& spec, InputCatalog& inputs,
                                      const TrackOpening& opening) {
    if (spec.files.size() == 1)
        return openPart(spec, spec.files[0], inputs, opening);
    const InputFile& first = *inputs.open(spec.files[0]);
    const int rank = codecRank(first, findStream(first, spec), spec);
    std::vector<std::unique_ptr<UnitSource>> parts;
    for (std::size_t i = 0; i < spec.files.size(); ++i)
        parts.push_back(openPart(spec, spec.files[i], inputs, opening,
                                 i > 0 ? std::optional<int>(rank) : std::nullopt));
    return joinParts(std::move(parts), inputs.timeline(spec.files), spec.files);
}

} // namespace es
