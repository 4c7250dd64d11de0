#include "es/video_filter_graph.h"

#include <algorithm>
#include <new>
#include <stdexcept>

extern "C" {
#include <libavutil/pixdesc.h>
}

namespace es {
namespace {

std::string errorText(int code) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {0};
    av_strerror(code, text, sizeof text);
    return text;
}

} // namespace

OwnedFrame allocateFrame() {
    OwnedFrame frame(av_frame_alloc());
    if (!frame)
        throw std::bad_alloc();
    return frame;
}

VideoFilterGraph::VideoFilterGraph(std::string chain, AVRational timeBase,
                                   std::int64_t frameDuration, std::string name)
    : chain_(std::move(chain)), timeBase_(timeBase), frameDuration_(frameDuration),
      name_(std::move(name)) {
    avfilter(); // a library that cannot be loaded fails the track before any frame
}

void VideoFilterGraph::build(const AVFrame* first) {
    const AvFilterCalls& f = avfilter();
    if (graph_) {
        // Frames of another size or format: the old graph's last frames
        // first, then a graph of the same chain for the new frames.
        if (f.sourceClose(source_, end_, AV_BUFFERSRC_FLAG_PUSH) < 0)
            throw std::runtime_error(name_ + ": the filters cannot be ended");
        for (OwnedFrame out = allocateFrame(); f.sinkGetFrame(sink_, out.get()) >= 0;
             out = allocateFrame())
            drained_.push_back(std::move(out));
        resized_ |= first->width != width_ || first->height != height_;
    }
    graph_.reset(f.graphAlloc());
    if (!graph_)
        throw std::bad_alloc();
    width_ = first->width;
    height_ = first->height;
    format_ = first->format;
    AVRational sar = first->sample_aspect_ratio;
    if (sar.num <= 0 || sar.den <= 0)
        sar = AVRational{1, 1};
    const char* pixel = av_get_pix_fmt_name(AVPixelFormat(format_));
    const std::string args =
        "video_size=" + std::to_string(width_) + "x" + std::to_string(height_) +
        ":pix_fmt=" + (pixel ? pixel : "yuv420p") + ":time_base=" + std::to_string(timeBase_.num) +
        "/" + std::to_string(timeBase_.den) + ":pixel_aspect=" + std::to_string(sar.num) + "/" +
        std::to_string(sar.den);
    int rc = f.graphCreateFilter(&source_, f.getByName("buffer"), "in", args.c_str(), nullptr,
                                 graph_.get());
    if (rc >= 0)
        rc = f.graphCreateFilter(&sink_, f.getByName("buffersink"), "out", nullptr, nullptr,
                                 graph_.get());
    if (rc < 0)
        throw std::runtime_error(name_ + ": FFmpeg's filters cannot be set up: " + errorText(rc));

    AVFilterInOut* outputs = f.inoutAlloc();
    AVFilterInOut* inputs = f.inoutAlloc();
    if (!outputs || !inputs) {
        f.inoutFree(&outputs);
        f.inoutFree(&inputs);
        throw std::bad_alloc();
    }
    outputs->name = av_strdup("in");
    outputs->filter_ctx = source_;
    inputs->name = av_strdup("out");
    inputs->filter_ctx = sink_;
    rc = f.graphParse(graph_.get(), chain_.c_str(), &inputs, &outputs, nullptr);
    f.inoutFree(&outputs);
    f.inoutFree(&inputs);
    if (rc >= 0)
        rc = f.graphConfig(graph_.get(), nullptr);
    if (rc < 0)
        throw std::runtime_error(name_ + ": the filters \"" + chain_ + "\" cannot be set up for " +
                                 std::to_string(width_) + "x" + std::to_string(height_) + " " +
                                 (pixel ? pixel : "?") + " frames: " + errorText(rc));
}

void VideoFilterGraph::send(AVFrame* frame) {
    const AvFilterCalls& f = avfilter();
    if (!graph_ || frame->width != width_ || frame->height != height_ || frame->format != format_)
        build(frame);
    if (frame->pts != AV_NOPTS_VALUE)
        end_ =
            std::max(end_ == AV_NOPTS_VALUE ? frame->pts : end_,
                     frame->pts + (frame->pkt_duration > 0 ? frame->pkt_duration : frameDuration_));
    const int rc = f.sourceAddFrame(source_, frame, 0);
    if (rc < 0)
        throw std::runtime_error(name_ + ": a decoded frame cannot be filtered: " + errorText(rc));
}

void VideoFilterGraph::finish() {
    if (graph_ && !ended_ && avfilter().sourceClose(source_, end_, AV_BUFFERSRC_FLAG_PUSH) < 0)
        throw std::runtime_error(name_ + ": the filters cannot be ended");
    ended_ = true;
}

bool VideoFilterGraph::receive(AVFrame* frame) {
    if (!drained_.empty()) {
        av_frame_move_ref(frame, drained_.front().get());
        drained_.pop_front();
        return true;
    }
    if (!graph_)
        return false;
    const int rc = avfilter().sinkGetFrame(sink_, frame);
    if (rc == AVERROR(EAGAIN) || rc == AVERROR_EOF)
        return false;
    if (rc < 0)
        throw std::runtime_error(name_ + ": filtering failed: " + errorText(rc));
    return true;
}

AVRational VideoFilterGraph::outputTimeBase() const {
    return sink_ ? avfilter().sinkTimeBase(sink_) : AVRational{1, 90000};
}

} // namespace es
