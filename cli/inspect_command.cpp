// `vexmar inspect DISC`: reads a disc folder back with libbluray, as a player
// would, and lists its titles (inspect_disc.cpp, in the libbluray module);
// the reading runs in a child process, so that a disc that crashes
// libbluray is told as a damaged disc.
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "commands.h"
#include "messages.h"
#include "module_calls.h"

namespace vexmar_cli {

namespace {

// libbluray reads whatever a disc holds, and a damaged playlist or clip
// information can crash it: the reading runs in a child process, so that a
// crash is told as a damaged disc and a failure, not as the command's own.
int inspectInChild(const std::string& disc) {
    std::fflush(stdout);
    std::fflush(stderr);
    const pid_t child = ::fork();
    if (child < 0) {
        printError(std::string("cannot start reading the disc: ") + std::strerror(errno));
        return kExitFailed;
    }
    if (child == 0) {
        // Each line reaches the terminal as it is made, whatever comes after.
        std::setvbuf(stdout, nullptr, _IOLBF, 0);
        // A crash ends the child by its signal, which the parent tells as a
        // damaged disc, whatever handler the process had for it (a crash
        // reporter, or a sanitizer's, which would exit with a code instead).
        for (int crash : {SIGSEGV, SIGBUS, SIGFPE, SIGILL})
            std::signal(crash, SIG_DFL);
        // Read through the folder held open: the files of a disc whose path
        // is near PATH_MAX have paths beyond it, which no call takes.
        const int fd = ::open(disc.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        const std::string held = "/proc/self/fd/" + std::to_string(fd);
        const int status =
            inspectDiscInModule(disc, fd >= 0 && ::access(held.c_str(), F_OK) == 0 ? held : disc);
        std::fflush(stdout);
        std::fflush(stderr);
        ::_exit(status);
    }
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    if (WIFEXITED(status))
        return WEXITSTATUS(status);
    const int signal = WTERMSIG(status);
    if (signal == SIGPIPE) {
        // The reader of our output went away (`| head`): end as the child did.
        std::signal(SIGPIPE, SIG_DFL);
        ::raise(SIGPIPE);
        return 128 + signal;
    }
    const bool crashed = signal == SIGSEGV || signal == SIGBUS || signal == SIGFPE ||
                         signal == SIGILL || signal == SIGABRT || signal == SIGTRAP ||
                         signal == SIGSYS;
    if (!crashed) {
        printError("reading '" + disc + "' was stopped by " + ::strsignal(signal));
        return 128 + signal;
    }
    printError("'" + disc + "': the disc is damaged: libbluray crashed reading it (" +
               ::strsignal(signal) + "); a player may fail on it the same way");
    return kExitFailed;
}

} // namespace

int runInspect(const std::vector<std::string>& args) {
    std::string disc;
    bool optionsEnded = false; // after "--" every argument is a folder name
    for (const std::string& arg : args) {
        if (!optionsEnded) {
            if (arg == "--") {
                optionsEnded = true;
                continue;
            }
            if (arg == "-h" || arg == "--help") {
                std::fputs(kInspectHelp, stdout);
                return kExitOk;
            }
            if (arg.size() > 1 && arg[0] == '-') {
                printUsageError("inspect", "unknown option " + arg +
                                               " (give -- before a folder name that begins "
                                               "with a dash)");
                return kExitUsage;
            }
        }
        if (!disc.empty()) {
            printUsageError("inspect", "give one disc folder");
            return kExitUsage;
        }
        disc = arg;
    }
    if (disc.empty()) {
        printUsageError("inspect", "no disc folder given");
        return kExitUsage;
    }

    return inspectInChild(disc);
}

} // namespace vexmar_cli
