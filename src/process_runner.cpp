// Runs the muxer as a child process and sorts its output. (Not yet written.)
#include "tsMuxer.h"

int TSMuxer::shellAndCatchOutput(const std::string&, std::list<std::string>, ProgressCallback) { return 1; }
void TSMuxer::connectSignalToSlots() {}
void TSMuxer::disconnectSignalToSlots() {}
void TSMuxer::readFromStdout() {}
void TSMuxer::readFromStderr() {}
void TSMuxer::onProcessFinished(int, QProcess::ExitStatus) {}
void TSMuxer::onProcessError(QProcess::ProcessError) {}
