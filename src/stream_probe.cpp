// Probing input files into track records. (Not yet written.)
#include "tsMuxer.h"

int TSMuxer::addVideo(const char*) { return 1; }
int TSMuxer::addSubtitle(const char*, const char*, int) { return 1; }
void TSMuxer::getCodecInfo(std::vector<CodecInfo>&) {}
void TSMuxer::continueAddFile(std::vector<CodecInfo>&) {}
void TSMuxer::doAppendInt(std::vector<CodecInfo>&, const std::string&, const std::string&) {}
float extractFloatFromDescr(const std::string&, const std::string&) { return 0.0f; }
std::string extractBaseFileName(const std::string& path) { return path; }
