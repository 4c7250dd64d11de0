// The multi-title disc build. (Not yet written.)
#include "tsMuxer.h"

int TSMuxer::executeAll(const char*, void*, ProgressCallback) { return 0; }
int TSMuxer::execute(const std::string&, ProgressCallback) { return 0; }
