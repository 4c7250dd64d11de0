// The stand-in tsMuxer.
//   tsMuxer FILE          lists the tracks of FILE
//   tsMuxer META OUTDIR   muxes the job file META into a BDMV tree in OUTDIR
// Progress and the listing go to standard output, errors to standard error;
// the exit code is 0 only on success.
#include "contract/muxer_messages.h"
#include "disc/title_writer.h"
#include "es/ffmpeg_messages.h"
#include "job/job.h"
#include "job/stop_request.h"
#include "probe/track_listing.h"

#include <csignal>
#include <cstdio>
#include <exception>

#include <signal.h>

extern "C" {
#include <libavutil/log.h>
}

namespace {

void requestStop(int) {
    job::requestStop();
}

// SIGINT, SIGTERM and SIGHUP ask the job to stop, and so does SIGPIPE: the
// reader of the progress is gone. A stop unwinds the job, which removes
// what it had written. The handlers do not restart interrupted system
// calls, so that a call blocked in the kernel returns at once.
// SIGXFSZ is ignored: a write beyond the file size limit then fails as an
// error the job reports and cleans up after.
void handleSignals() {
    struct sigaction stop {};
    stop.sa_handler = requestStop;
    sigemptyset(&stop.sa_mask);
    stop.sa_flags = 0;
    for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGPIPE})
        sigaction(signal, &stop, nullptr);
    std::signal(SIGXFSZ, SIG_IGN);
}

// FFmpeg's own complaints reach the user as notes on standard output; our
// messages say whether they made the job fail.
void ffmpegLog(void* avcl, int level, const char* format, va_list args) {
    if (level > AV_LOG_ERROR)
        return;
    char line[1024];
    int prefix = 1;
    av_log_format_line2(avcl, level, format, args, line, sizeof line, &prefix);
    es::ffmpegMessage(line);
}

int fail(const char* message) {
    std::fflush(stdout);
    // What went wrong after a stop request is the stop's doing.
    std::fprintf(stderr, "%s\n", job::stopRequested() ? "interrupted" : message);
    return 1;
}

int mux(const char* metaPath, const char* outDir) {
    disc::ProgressReporter progress(stdout);
    try {
        job::Job job = job::readJobFile(metaPath);
        disc::writeTitle(job, outDir, progress);
        return 0;
    } catch (const std::exception& e) {
        return fail(e.what());
    } catch (...) {
        return fail("the muxer failed for a reason it cannot name");
    }
}

} // namespace

int main(int argc, char** argv) {
    handleSignals();
    av_log_set_callback(ffmpegLog);
    if (argc == 2)
        return probe::listTracks(argv[1], stdout, stderr);
    if (argc == 3)
        return mux(argv[1], argv[2]);
    std::fprintf(
        stderr,
        "usage: tsMuxer FILE (lists its tracks) | tsMuxer META OUTDIR (writes a Blu-ray folder)\n");
    return 2;
}
