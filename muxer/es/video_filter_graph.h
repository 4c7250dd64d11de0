// One libavfilter graph from decoded frames to the disc's frames: a buffer
// source described by the first frame, the conversion's filter chain
// (es/video_conversion.h), a buffer sink. Frames whose size or pixel format
// differ from those the graph was made for get a new graph with the same
// chain, as FFmpeg's own command does.
#pragma once

#include <deque>
#include <memory>
#include <string>

#include "es/avfilter_library.h"
#include "es/ffmpeg_handles.h"

extern "C" {
#include <libavutil/frame.h>
}

namespace es {

struct FilterGraphFree {
    void operator()(AVFilterGraph* graph) const { avfilter().graphFree(&graph); }
};
using OwnedFilterGraph = std::unique_ptr<AVFilterGraph, FilterGraphFree>;

// A new, empty frame; throws std::bad_alloc when FFmpeg has no memory left.
OwnedFrame allocateFrame();

class VideoFilterGraph {
public:
    // `chain` in libavfilter's syntax; frames come timed in `timeBase`,
    // each lasting `frameDuration` where it does not say. `name` begins
    // messages.
    VideoFilterGraph(std::string chain, AVRational timeBase, std::int64_t frameDuration,
                     std::string name);

    // Hands a decoded frame over (it is left empty). Throws
    // std::runtime_error when the graph cannot be made or refuses it.
    void send(AVFrame* frame);
    // The end of the frames: the last one ends where it ends, not where it starts.
    void finish();
    // The next filtered frame into `frame`; false when none is ready.
    bool receive(AVFrame* frame);
    // The time base of the filtered frames (valid once a frame was sent).
    AVRational outputTimeBase() const;
    // Whether the graph was remade for frames of another size on the way.
    bool remadeForNewSize() const { return resized_; }

private:
    void build(const AVFrame* first);

    std::string chain_;
    AVRational timeBase_;
    std::int64_t frameDuration_;
    std::string name_;
    std::int64_t end_ = AV_NOPTS_VALUE; // where the frames sent so far end
    OwnedFilterGraph graph_;
    AVFilterContext* source_ = nullptr;
    AVFilterContext* sink_ = nullptr;
    int width_ = 0, height_ = 0, format_ = -1;
    bool resized_ = false;
    bool ended_ = false;
    std::deque<OwnedFrame> drained_; // the last frames of a graph that was replaced
};

} // namespace es
