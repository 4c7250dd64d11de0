// File operations of the disc build. (Not yet written.)
#include "tsMuxer.h"

bool TSMuxer::myCopyFile(const char*, const char*, ProgressCallback) { return false; }
bool TSMuxer::myReleaseResFile(const char*, const char*) { return false; }
bool TSMuxer::myRemoveFolder(const char*) { return true; }
std::string getTempPath() { return "/tmp"; }
std::string getLibPath() { return {}; }
