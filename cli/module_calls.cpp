#include "module_calls.h"

#include <dlfcn.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <filesystem>

#include "commands.h"
#include "messages.h"
#include "modules.h"

// The build names the modules' folder, relative to vexmar's (../lib/vexmar),
// and their files.
#if !defined(VEXMAR_MODULE_DIR) || !defined(VEXMAR_FFMPEG_MODULE) || !defined(VEXMAR_BLURAY_MODULE)
#error "cli/CMakeLists.txt names the modules' folder and files"
#endif

namespace fs = std::filesystem;

namespace vexmar_cli {

namespace {

// The file of `module`: in VEXMAR_MODULE_DIR from the running executable's
// folder, as the library finds tsMuxer beside it; the same in the build
// tree and once installed.
bool modulePath(const char* module, std::string& file, std::string& error) {
    char exe[PATH_MAX];
    const ssize_t n = ::readlink("/proc/self/exe", exe, sizeof exe);
    if (n <= 0 || static_cast<std::size_t>(n) >= sizeof exe) {
        error = std::string("cannot find vexmar's own folder to load its modules from "
                            "(/proc/self/exe: ") +
                (n < 0 ? std::strerror(errno) : "too long") + ")";
        return false;
    }
    // The executable's path has no links left in it: "bin/.." is its folder's.
    const fs::path folder = fs::path(std::string(exe, static_cast<std::size_t>(n))).parent_path();
    file = (folder / VEXMAR_MODULE_DIR / module).lexically_normal().string();
    return true;
}

// The function `name` of `module`, loaded now with all it needs; nullptr
// and `error` naming the module's file when either cannot be had.
void* moduleFunction(const char* module, const char* name, std::string& error) {
    std::string file;
    if (!modulePath(module, file, error))
        return nullptr;
    void* handle = ::dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        // dlerror names the file first: "FILE: cannot open shared object...".
        std::string reason = ::dlerror();
        if (reason.rfind(file + ": ", 0) == 0)
            reason.erase(0, file.size() + 2);
        error = "cannot load vexmar's module '" + file + "': " + reason;
        return nullptr;
    }
    // Never unloaded: the libraries it brought stay until the process ends.
    void* function = ::dlsym(handle, name);
    if (!function)
        error = "vexmar's module '" + file + "' has no function " + name +
                " (is it of another version of vexmar?)";
    return function;
}

// The module's function of the name and type of `function` (modules.h).
#define VEXMAR_MODULE_FUNCTION(module, function, error)                                            \
    reinterpret_cast<decltype(&function)>(moduleFunction(module, #function, error))

} // namespace

bool estimateInputsInModule(const std::vector<TitleInputs>& titles,
                            std::vector<TitleEstimate>& estimates, std::string& error,
                            const DiscTrackRates& onDisc) {
    auto estimate = VEXMAR_MODULE_FUNCTION(VEXMAR_FFMPEG_MODULE, vexmar_estimate_inputs, error);
    return estimate && estimate(titles, estimates, error, onDisc);
}

int inspectDiscInModule(const std::string& shown, const std::string& disc) {
    std::string error;
    auto inspect = VEXMAR_MODULE_FUNCTION(VEXMAR_BLURAY_MODULE, vexmar_inspect_disc, error);
    if (!inspect) {
        printError("cannot read the disc: " + error);
        return kExitFailed;
    }
    return inspect(shown, disc);
}

} // namespace vexmar_cli
