#include "input_rates.h"

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <limits>
#include <memory>

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/dict.h>
#include <libavutil/log.h>
}

namespace vexmar_cli {

namespace {

// Rendered subtitle pictures: a few tens of kilobytes each, one every few
// seconds; a generous rate so that the estimate does not come out short.
const double kRenderedSubtitleBitsPerSecond = 64000;

struct InputCloser {
    void operator()(AVFormatContext* context) const { avformat_close_input(&context); }
};
using Input = std::unique_ptr<AVFormatContext, InputCloser>;

bool openInput(const std::string& path, Input& input, std::string& error) {
    av_log_set_level(AV_LOG_QUIET);
    AVFormatContext* context = nullptr;
    // A name is a local file, never a URL: "S01E02:pilot.mkv" is no
    // protocol, "file:decoy.mkv" no other file and "http://..." no network
    // connection. The file protocol alone, for the file and what it names.
    std::error_code code;
    const std::string url = "file:" + std::filesystem::absolute(path, code).string();
    AVDictionary* options = nullptr;
    av_dict_set(&options, "protocol_whitelist", "file", 0);
    const int opened = avformat_open_input(&context, url.c_str(), nullptr, &options);
    av_dict_free(&options);
    if (opened < 0) {
        error = "cannot read '" + path + "' to estimate the disc's size";
        return false;
    }
    input.reset(context);
    if (avformat_find_stream_info(context, nullptr) < 0) {
        error = "cannot read the tracks of '" + path + "' to estimate the disc's size";
        return false;
    }
    return true;
}

bool isTextSubtitle(const AVCodecParameters* codec) {
    return codec->codec_type == AVMEDIA_TYPE_SUBTITLE &&
           codec->codec_id != AV_CODEC_ID_HDMV_PGS_SUBTITLE;
}

double fileBytes(const std::string& path) {
    struct stat info;
    return stat(path.c_str(), &info) == 0 ? static_cast<double>(info.st_size) : 0.0;
}

// The number listings give the track: the PID in transport streams, the
// 1-based position otherwise.
int listedNumber(const AVFormatContext* context, unsigned index) {
    const bool ts = context->iformat && std::string(context->iformat->name) == "mpegts";
    return ts ? context->streams[index]->id : static_cast<int>(index) + 1;
}

// The tracks of one input file, over a playing time of `seconds`.
void addTracks(const std::string& path, AVFormatContext* context, double seconds,
               std::vector<TrackEstimate>& tracks, const std::map<int, DiscTrackRate>* onDisc) {
    double known = 0;
    int unknown = 0;
    std::vector<TrackEstimate> own;
    std::vector<bool> unrated;
    std::vector<double> ceilings; // the most each of `own` may count
    for (unsigned i = 0; i < context->nb_streams; ++i) {
        const AVStream* stream = context->streams[i];
        const AVCodecParameters* codec = stream->codecpar;
        if (codec->codec_type != AVMEDIA_TYPE_VIDEO && codec->codec_type != AVMEDIA_TYPE_AUDIO &&
            codec->codec_type != AVMEDIA_TYPE_SUBTITLE)
            continue;
        if (stream->disposition & AV_DISPOSITION_ATTACHED_PIC)
            continue;
        TrackEstimate track;
        bool rated = true;
        double ceiling = std::numeric_limits<double>::infinity();
        std::map<int, DiscTrackRate>::const_iterator conversion;
        if (onDisc && (conversion = onDisc->find(listedNumber(context, i))) != onDisc->end()) {
            if (conversion->second.atMost) {
                ceiling = conversion->second.bitsPerSecond;
            } else {
                // What the file holds still takes its share of the file's
                // size; a track left out (rate 0) puts nothing on the disc.
                if (codec->bit_rate > 0)
                    known += static_cast<double>(codec->bit_rate);
                else
                    ++unknown;
                if (conversion->second.bitsPerSecond > 0) {
                    track.bitsPerSecond = conversion->second.bitsPerSecond;
                    own.push_back(track);
                    unrated.push_back(false);
                    ceilings.push_back(ceiling);
                }
                continue;
            }
        }
        if (isTextSubtitle(codec)) {
            track.bitsPerSecond = kRenderedSubtitleBitsPerSecond;
        } else if (codec->bit_rate > 0) {
            track.bitsPerSecond = static_cast<double>(codec->bit_rate);
            known += track.bitsPerSecond;
        } else {
            rated = false;
            ++unknown;
        }
        own.push_back(track);
        unrated.push_back(!rated);
        ceilings.push_back(ceiling);
    }
    if (unknown > 0 && seconds > 0) {
        double total = fileBytes(path) * 8 / seconds;
        double share = std::max(total - known, 0.0) / unknown;
        for (size_t i = 0; i < own.size(); ++i)
            if (unrated[i])
                own[i].bitsPerSecond = share;
    }
    for (size_t i = 0; i < own.size(); ++i)
        own[i].bitsPerSecond = std::min(own[i].bitsPerSecond, ceilings[i]);
    tracks.insert(tracks.end(), own.begin(), own.end());
}

} // namespace

bool estimateInputs(const std::vector<TitleInputs>& titles, std::vector<TitleEstimate>& estimates,
                    std::string& error, const DiscTrackRates& onDisc) {
    auto ratesOf = [&](const std::string& path) {
        auto found = onDisc.find(path);
        return found == onDisc.end() ? nullptr : &found->second;
    };
    estimates.clear();
    for (const TitleInputs& title : titles) {
        Input video;
        if (!openInput(title.video, video, error))
            return false;
        TitleEstimate estimate;
        if (video->duration <= 0) {
            error =
                "'" + title.video + "' tells no playing time; the disc's size cannot be estimated";
            return false;
        }
        estimate.seconds = static_cast<double>(video->duration) / AV_TIME_BASE;
        addTracks(title.video, video.get(), estimate.seconds, estimate.tracks,
                  ratesOf(title.video));
        for (const std::string& subtitle : title.subtitles) {
            Input file;
            if (!openInput(subtitle, file, error))
                return false;
            addTracks(subtitle, file.get(), estimate.seconds, estimate.tracks, ratesOf(subtitle));
        }
        estimates.push_back(estimate);
    }
    return true;
}

} // namespace vexmar_cli
