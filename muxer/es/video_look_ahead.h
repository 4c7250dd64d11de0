// The start of a file's video, described (es/video_describer.h) on a
// reading of its own and on a thread of its own, begun when the muxer first
// opens the file: identifying a file (avformat_find_stream_info decodes its
// first pictures) costs about as much for that reading as for the one that
// muxes, and the two then run side by side instead of one after the other.
// What the thread finds is what describing the start on the calling thread
// would find, FFmpeg's messages included: they are held, and shown when
// the result is taken, where they would have come.
#pragma once

#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "es/input_file.h"
#include "es/video_description.h"

namespace es {

// What the thread read.
struct StartLook {
    // The reading, when the file has several videos described from their
    // bitstream: described on the taker's thread, for the stream it asks.
    std::unique_ptr<InputFile> reading;
    // Else the stream of its one such video (-1 for none) and its
    // description when it has one: what describing any other stream of
    // the file would give is none.
    int stream = -1;
    std::optional<VideoDescription> description;
    // FFmpeg's messages, held until taken: opening the reading's, and
    // reading the video's start.
    std::vector<std::string> openMessages, describeMessages;
    std::exception_ptr error; // what opening the reading threw
};

class VideoLookAhead {
public:
    // Starts reading `path` (a regular file) for its video's start.
    explicit VideoLookAhead(std::string path);
    // Waits for the thread; what it read and did not hand over is dropped.
    ~VideoLookAhead();
    VideoLookAhead(const VideoLookAhead&) = delete;
    VideoLookAhead& operator=(const VideoLookAhead&) = delete;

    // What was read, once the thread is done (waiting for it); once.
    StartLook take();

private:
    void work();

    std::string path_;
    StartLook look_;
    std::thread thread_; // last: it starts once the rest is ready
};

} // namespace es
