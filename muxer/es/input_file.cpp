#include "es/input_file.h"

#include <stdexcept>

namespace es {

std::string ffmpegError(int code) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {0};
    av_strerror(code, text, sizeof text);
    return text;
}

InputFile::InputFile(const std::string& path, Purpose purpose) : path_(path) {
    AVDictionary* options = nullptr;
    // Identification reads only the start of the file, so that a long file
    // opens as fast as a short one.
    av_dict_set(&options, "probesize", "5000000", 0);
    av_dict_set(&options, "analyzeduration", purpose == Purpose::Probe ? "3000000" : "5000000", 0);
    int rc = avformat_open_input(&ctx_, path.c_str(), nullptr, &options);
    av_dict_free(&options);
    if (rc < 0)
        throw std::runtime_error("cannot open \"" + path + "\": " + ffmpegError(rc));
    ctx_->probesize = 5000000;
    ctx_->max_analyze_duration = purpose == Purpose::Probe ? 3 * AV_TIME_BASE : 5 * AV_TIME_BASE;
    rc = avformat_find_stream_info(ctx_, nullptr);
    if (rc < 0) {
        avformat_close_input(&ctx_);
        throw std::runtime_error("cannot read the tracks of \"" + path + "\": " + ffmpegError(rc));
    }
    size_ = ctx_->pb ? avio_size(ctx_->pb) : 0;
    for (unsigned i = 0; i < ctx_->nb_streams; ++i)
        ctx_->streams[i]->discard = AVDISCARD_ALL;
}

InputFile::~InputFile() {
    for (auto& [index, queue] : queues_)
        for (AVPacket* p : queue)
            av_packet_free(&p);
    avformat_close_input(&ctx_);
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
}

AVPacket* InputFile::next(int streamIndex) {
    std::deque<AVPacket*>& mine = queues_.at(streamIndex);
    while (mine.empty() && !ended_) {
        AVPacket* packet = av_packet_alloc();
        int rc = av_read_frame(ctx_, packet);
        if (rc == AVERROR_EOF) {
            av_packet_free(&packet);
            ended_ = true;
            break;
        }
        if (rc < 0) {
            av_packet_free(&packet);
            throw std::runtime_error("cannot read \"" + path_ + "\": " + ffmpegError(rc));
        }
        auto queue = queues_.find(packet->stream_index);
        if (queue == queues_.end()) {
            av_packet_free(&packet);
            continue;
        }
        queue->second.push_back(packet);
    }
    if (mine.empty())
        return nullptr;
    AVPacket* packet = mine.front();
    mine.pop_front();
    return packet;
}

double InputFile::progress() const {
    if (ended_)
        return 1.0;
    if (size_ <= 0 || !ctx_->pb)
        return 0.0;
    double done = static_cast<double>(avio_tell(ctx_->pb)) / static_cast<double>(size_);
    return done < 0 ? 0 : done > 1 ? 1 : done;
}

} // namespace es
