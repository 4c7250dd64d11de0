// FFmpeg's complaints, shown to the user as notes on standard output; those
// of a reading that is tried and then given up (a transport stream tried
// without FFmpeg's parsers, es/input_file) are held back and dropped, since
// the reading that replaces it says what is true of the file.
#pragma once

#include <string>
#include <vector>

namespace es {

// Shows one formatted line of FFmpeg's log, or holds it while a hold lives
// on the calling thread.
void ffmpegMessage(const char* line);

// Holds the calling thread's FFmpeg messages while it lives; they are shown
// when it ends unless dropped.
class FfmpegMessageHold {
public:
    FfmpegMessageHold();
    ~FfmpegMessageHold();
    FfmpegMessageHold(const FfmpegMessageHold&) = delete;
    FfmpegMessageHold& operator=(const FfmpegMessageHold&) = delete;
    void drop();
    // The lines held so far, no longer held (to be shown elsewhere).
    std::vector<std::string> take();
    void keep(const char* line) { lines_.emplace_back(line); }

private:
    std::vector<std::string> lines_;
    FfmpegMessageHold* outer_;
};

} // namespace es
