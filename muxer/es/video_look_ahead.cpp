#include "es/video_look_ahead.h"

#include "es/ffmpeg_messages.h"
#include "es/video_describer.h"

namespace es {
namespace {

constexpr int kSeveral = -2;

// The stream of the file's one video described from its bitstream, as
// describeVideoTracks picks them; -1 for none, kSeveral for several.
int describedVideo(const AVFormatContext* ctx) {
    int found = -1;
    for (unsigned i = 0; i < ctx->nb_streams; ++i) {
        const AVStream* st = ctx->streams[i];
        if (st->codecpar->codec_type != AVMEDIA_TYPE_VIDEO ||
            (st->disposition & AV_DISPOSITION_ATTACHED_PIC) ||
            !VideoDescriber::describes(st->codecpar->codec_id))
            continue;
        if (found >= 0)
            return kSeveral;
        found = static_cast<int>(i);
    }
    return found;
}

} // namespace

VideoLookAhead::VideoLookAhead(std::string path)
    : path_(std::move(path)), thread_(&VideoLookAhead::work, this) {}

VideoLookAhead::~VideoLookAhead() {
    if (thread_.joinable())
        thread_.join();
}

StartLook VideoLookAhead::take() {
    if (thread_.joinable())
        thread_.join();
    return std::move(look_);
}

void VideoLookAhead::work() {
    FfmpegMessageHold hold;
    try {
        auto reading = std::make_unique<InputFile>(path_, InputFile::Purpose::Probe);
        look_.openMessages = hold.take();
        look_.stream = describedVideo(reading->context());
        if (look_.stream == kSeveral) {
            look_.stream = -1;
            look_.reading = std::move(reading);
        } else if (look_.stream >= 0) {
            std::map<int, VideoDescription> described =
                describeVideoTracks(reading->context(), look_.stream);
            auto found = described.find(look_.stream);
            if (found != described.end())
                look_.description = found->second;
        }
        reading.reset(); // closed here, where describing it ends
        look_.describeMessages = hold.take();
    } catch (...) {
        // Shown before the error, all of them, as where it is taken.
        look_.error = std::current_exception();
        for (std::string& line : hold.take())
            look_.openMessages.push_back(std::move(line));
    }
}

} // namespace es
