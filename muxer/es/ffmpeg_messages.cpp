#include "es/ffmpeg_messages.h"

#include "contract/muxer_messages.h"

#include <cstdio>

namespace es {
namespace {

thread_local FfmpegMessageHold* holding = nullptr;

} // namespace

void ffmpegMessage(const char* line) {
    if (holding)
        holding->keep(line);
    else
        std::printf("%s%s", std::string(contract::kFfmpegPrefix).c_str(), line);
}

FfmpegMessageHold::FfmpegMessageHold() : outer_(holding) {
    holding = this;
}

FfmpegMessageHold::~FfmpegMessageHold() {
    holding = outer_;
    for (const std::string& line : lines_)
        ffmpegMessage(line.c_str());
}

void FfmpegMessageHold::drop() {
    lines_.clear();
}

std::vector<std::string> FfmpegMessageHold::take() {
    std::vector<std::string> lines;
    lines.swap(lines_);
    return lines;
}

} // namespace es
