#include "es/input_file.h"
#include "es/ffmpeg_messages.h"
#include "es/local_input.h"
#include "job/job_error.h"
#include "job/stop_request.h"
#include "job/threads.h"

#include <algorithm>

namespace es {

namespace {
constexpr std::int64_t kMaxQueuedBytes = 48ll << 20; // packets waiting for their track to be read
}

std::string ffmpegError(int code) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {0};
    av_strerror(code, text, sizeof text);
    return text;
}

InputFile::InputFile(const std::string& path, Purpose purpose) : path_(path), purpose_(purpose) {
    // Without parsers only for muxing: the probe and the look ahead at the
    // video's start read what FFmpeg's parsers say of a stream (its field
    // order, for one). Whether every track reads right without them is sure
    // once the tracks are identified: a file with one that does not is
    // opened again, with them.
    {
        FfmpegMessageHold hold;
        open(purpose == Purpose::Mux);
        if (ownFraming_ && !readsWithoutParsers(true)) {
            hold.drop();
            open(false);
        }
    }
    size_ = ctx_->pb ? avio_size(ctx_->pb) : 0;
    // Tracks the job does not use are still read (and dropped), so that the
    // end of what was read is the end of the file when checking for one cut
    // short; only streams that are neither picture, sound nor subtitle are skipped.
    for (unsigned i = 0; i < ctx_->nb_streams; ++i) {
        AVMediaType type = ctx_->streams[i]->codecpar->codec_type;
        if (type != AVMEDIA_TYPE_VIDEO && type != AVMEDIA_TYPE_AUDIO &&
            type != AVMEDIA_TYPE_SUBTITLE)
            ctx_->streams[i]->discard = AVDISCARD_ALL;
    }
    // Without a reading thread there is no other thread to free on. Our
    // framers' packets are made on this thread: they are freed here too.
    if (purpose != Purpose::Mux || !job::threadsEnabled() || ownFraming_)
        spent_->freeFromNowOn();
}

void InputFile::open(bool withoutParsers) {
    ctx_.reset();
    io_.reset();
    // Identification reads only the start of the file, so that a long file
    // opens as fast as a short one.
    LocalInput input = openLocalInput(
        path_, {{"probesize", "5000000"},
                {"analyzeduration", purpose_ == Purpose::Probe ? "3000000" : "5000000"}});
    io_ = std::move(input.io);
    ctx_ = std::move(input.context);
    ctx_->probesize = 5000000;
    ctx_->max_analyze_duration = purpose_ == Purpose::Probe ? 3 * AV_TIME_BASE : 5 * AV_TIME_BASE;
    ownFraming_ = withoutParsers && isTransportStream() && readsWithoutParsers(false);
    if (ownFraming_)
        ctx_->flags |= AVFMT_FLAG_NOPARSE;
    int rc = avformat_find_stream_info(ctx_.get(), nullptr);
    if (rc < 0) {
        job::throwIfStopRequested();
        throw job::JobError("cannot read the tracks of \"" + path_ + "\": " + ffmpegError(rc));
    }
}

// Before identification a track of no known codec yet counts as one that
// reads right; after it, only the tracks that are read (picture, sound,
// subtitles) count, and only with what FFmpeg's parsers would have found
// of them (a picture size, a sample rate: a damaged or unusual stream may
// give its decoder nothing the first seconds, which a parser still reads).
bool InputFile::readsWithoutParsers(bool identified) const {
    for (unsigned i = 0; i < ctx_->nb_streams; ++i) {
        const AVCodecParameters* par = ctx_->streams[i]->codecpar;
        if (!identified) {
            if (par->codec_id != AV_CODEC_ID_NONE && !readsWithoutParser(par->codec_id))
                return false;
            continue;
        }
        if (par->codec_type == AVMEDIA_TYPE_VIDEO && (par->width <= 0 || par->height <= 0))
            return false;
        if (par->codec_type == AVMEDIA_TYPE_AUDIO &&
            (par->sample_rate <= 0 || par->ch_layout.nb_channels <= 0))
            return false;
        if ((par->codec_type == AVMEDIA_TYPE_VIDEO || par->codec_type == AVMEDIA_TYPE_AUDIO ||
             par->codec_type == AVMEDIA_TYPE_SUBTITLE) &&
            !readsWithoutParser(par->codec_id))
            return false;
    }
    return true;
}

bool InputFile::isTransportStream() const {
    return ctx_->iformat && std::string(ctx_->iformat->name) == "mpegts";
}

int InputFile::trackIdOf(int streamIndex) const {
    if (isTransportStream())
        return ctx_->streams[streamIndex]->id;
    return streamIndex + 1;
}

int InputFile::streamIndexOf(int trackId) const {
    for (unsigned i = 0; i < ctx_->nb_streams; ++i)
        if (trackIdOf(static_cast<int>(i)) == trackId)
            return static_cast<int>(i);
    return -1;
}

void InputFile::select(int streamIndex) {
    queues_[streamIndex];
    ctx_->streams[streamIndex]->discard = AVDISCARD_DEFAULT;
    if (ownFraming_ && !framers_.count(streamIndex))
        if (std::unique_ptr<PesFramer> framer = makePesFramer(ctx_->streams[streamIndex]))
            framers_[streamIndex] = std::move(framer);
}

OwnedPacket InputFile::next(int streamIndex) {
    std::deque<OwnedPacket>& mine = queues_.at(streamIndex);
    while (mine.empty() && !ended_) {
        if (endRead_)
            end(endError_);
        else
            take(read());
    }
    if (mine.empty())
        return nullptr;
    OwnedPacket packet = std::move(mine.front());
    mine.pop_front();
    queuedBytes_ -= packet->size;
    return packet;
}

ReadBatch InputFile::read() {
    if (selected_.empty()) { // the first read: the selection is final
        selected_.assign(ctx_->nb_streams, false);
        for (const auto& [index, queue] : queues_)
            selected_[static_cast<std::size_t>(index)] = true;
        if (purpose_ == Purpose::Mux && job::threadsEnabled())
            reader_ = std::make_unique<PacketReader>(ctx_.get(), selected_, spent_);
    }
    if (reader_)
        return reader_->next();
    return readBatch(ctx_.get(), selected_, 1, 1);
}

void InputFile::take(ReadBatch batch) {
    if (batch.latestEnd != AV_NOPTS_VALUE &&
        (lastEnd_ == AV_NOPTS_VALUE || batch.latestEnd > lastEnd_))
        lastEnd_ = batch.latestEnd;
    for (OwnedPacket& packet : batch.packets) {
        auto queue = queues_.find(packet->stream_index);
        if (queue == queues_.end())
            continue;
        auto framer = framers_.find(packet->stream_index);
        if (framer == framers_.end()) {
            enqueue(queue->second, std::move(packet));
            continue;
        }
        framed_.clear();
        framer->second->push(std::move(packet), framed_);
        for (OwnedPacket& unit : framed_)
            enqueue(queue->second, std::move(unit));
    }
    // At the file's end the framers hand over the units they still hold.
    if (batch.last && batch.error == 0)
        for (auto& [stream, framer] : framers_) {
            framed_.clear();
            framer->flush(framed_);
            for (OwnedPacket& unit : framed_)
                enqueue(queues_.at(stream), std::move(unit));
        }
    endRead_ = batch.last;
    endError_ = batch.error;
    spent_->add(std::move(batch.packets)); // emptied; its room was the reading thread's
}

void InputFile::enqueue(std::deque<OwnedPacket>& queue, OwnedPacket packet) {
    queuedBytes_ += packet->size;
    // Tracks stored far apart would need the whole file in memory.
    if (queuedBytes_ > kMaxQueuedBytes) {
        throw job::JobError("the tracks of \"" + path_ +
                            "\" are stored too far apart to be muxed together (more than " +
                            std::to_string(kMaxQueuedBytes >> 20) + " MiB between them)");
    }
    queue.push_back(std::move(packet));
}

void InputFile::end(int error) {
    // A read ended by a stop request may look like the file's end.
    job::throwIfStopRequested();
    if (error != 0)
        throw job::JobError("cannot read \"" + path_ + "\": " + ffmpegError(error));
    ended_ = true;
    checkComplete();
}

// A file whose packets stop well before the length its header announces has
// been cut short (an interrupted download or copy); muxing it would make a
// shorter title without a word.
void InputFile::checkComplete() const {
    if (ctx_->duration == AV_NOPTS_VALUE || ctx_->duration <= 0 || lastEnd_ == AV_NOPTS_VALUE ||
        ctx_->duration_estimation_method == AVFMT_DURATION_FROM_BITRATE)
        return;
    std::int64_t start = ctx_->start_time != AV_NOPTS_VALUE ? ctx_->start_time : 0;
    // Stamps of a damaged file far beyond any title say nothing of its length.
    constexpr std::int64_t kLongest = std::int64_t(1) << 50; // AV_TIME_BASE units, 35 years
    auto beyond = [&](std::int64_t t) { return t > kLongest || t < -kLongest; };
    if (beyond(start) || beyond(ctx_->duration) || beyond(lastEnd_))
        return;
    std::int64_t expected = start + ctx_->duration;
    std::int64_t slack = std::max<std::int64_t>(AV_TIME_BASE, ctx_->duration / 50);
    if (lastEnd_ + slack < expected)
        throw job::JobError("\"" + path_ + "\" ends after " +
                            std::to_string((lastEnd_ - start) / AV_TIME_BASE) + " s of the " +
                            std::to_string(ctx_->duration / AV_TIME_BASE) +
                            " s it announces: the file is cut short");
}

double InputFile::progress() const {
    if (ended_)
        return 1.0;
    if (size_ <= 0 || !ctx_->pb)
        return 0.0;
    const std::int64_t position = reader_ ? reader_->position() : avio_tell(ctx_->pb);
    double done = static_cast<double>(position) / static_cast<double>(size_);
    return done < 0 ? 0 : done > 1 ? 1 : done;
}

} // namespace es
