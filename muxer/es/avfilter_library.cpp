#include "es/avfilter_library.h"

#include <dlfcn.h>

#include <stdexcept>
#include <type_traits>

extern "C" {
#include <libavutil/macros.h>
}

namespace es {
namespace {

struct Loaded {
    AvFilterCalls calls{};
    std::string error; // empty once loaded
};

Loaded load() {
    Loaded loaded;
    const std::string file = avfilterLibraryName();
    // Local: nothing else looks its names up. What it needs of FFmpeg's
    // other libraries is loaded already, and shared with the muxer.
    void* handle = ::dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        loaded.error = "cannot load FFmpeg's " + file + ": " + ::dlerror();
        return loaded;
    }
    bool complete = true;
    auto find = [&](auto& function, const char* name) {
        function =
            reinterpret_cast<std::remove_reference_t<decltype(function)>>(::dlsym(handle, name));
        if (!function && complete) {
            loaded.error = "FFmpeg's " + file + " has no function " + name;
            complete = false;
        }
    };
    AvFilterCalls& c = loaded.calls;
    find(c.getByName, "avfilter_get_by_name");
    find(c.graphAlloc, "avfilter_graph_alloc");
    find(c.graphFree, "avfilter_graph_free");
    find(c.graphCreateFilter, "avfilter_graph_create_filter");
    find(c.graphParse, "avfilter_graph_parse_ptr");
    find(c.graphConfig, "avfilter_graph_config");
    find(c.inoutAlloc, "avfilter_inout_alloc");
    find(c.inoutFree, "avfilter_inout_free");
    find(c.sourceAddFrame, "av_buffersrc_add_frame_flags");
    find(c.sourceClose, "av_buffersrc_close");
    find(c.sinkGetFrame, "av_buffersink_get_frame");
    find(c.sinkTimeBase, "av_buffersink_get_time_base");
    return loaded;
}

} // namespace

std::string avfilterLibraryName() {
    return "libavfilter.so." AV_STRINGIFY(LIBAVFILTER_VERSION_MAJOR);
}

const AvFilterCalls* avfilterCalls(std::string& error) {
    static const Loaded loaded = load();
    if (!loaded.error.empty()) {
        error = loaded.error;
        return nullptr;
    }
    return &loaded.calls;
}

const AvFilterCalls& avfilter() {
    std::string error;
    const AvFilterCalls* calls = avfilterCalls(error);
    if (!calls)
        throw std::runtime_error(error);
    return *calls;
}

} // namespace es
