// libavfilter, loaded the first time a filter is asked for instead of when
// the muxer starts: only a converted video uses it, and with the thirty-odd
// libraries it brings in (on Debian's FFmpeg) loading it took about a third
// of the start of every run. The functions the converter calls are found
// by name in the same major version that the headers describe.
#pragma once

#include <string>

extern "C" {
#include <libavfilter/avfilter.h>
#include <libavfilter/buffersink.h>
#include <libavfilter/buffersrc.h>
}

namespace es {

// The libavfilter functions the muxer calls, as the headers declare them.
struct AvFilterCalls {
    decltype(&avfilter_get_by_name) getByName;
    decltype(&avfilter_graph_alloc) graphAlloc;
    decltype(&avfilter_graph_free) graphFree;
    decltype(&avfilter_graph_create_filter) graphCreateFilter;
    decltype(&avfilter_graph_parse_ptr) graphParse;
    decltype(&avfilter_graph_config) graphConfig;
    decltype(&avfilter_inout_alloc) inoutAlloc;
    decltype(&avfilter_inout_free) inoutFree;
    decltype(&av_buffersrc_add_frame_flags) sourceAddFrame;
    decltype(&av_buffersrc_close) sourceClose;
    decltype(&av_buffersink_get_frame) sinkGetFrame;
    decltype(&av_buffersink_get_time_base) sinkTimeBase;
};

// The file loaded: "libavfilter.so.N" for the headers' major version N.
std::string avfilterLibraryName();

// Loads libavfilter on the first call (from any thread) and never unloads
// it; nullptr and `error` naming the file when it or one of its functions
// cannot be had.
const AvFilterCalls* avfilterCalls(std::string& error);

// The same; throws std::runtime_error with that error.
const AvFilterCalls& avfilter();

} // namespace es
