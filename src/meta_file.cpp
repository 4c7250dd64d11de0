// The muxer's job file: track lines and saving. (Not yet written.)
#include "tsMuxer.h"

std::list<std::string> TitleObject::getMetaLines() { return {}; }
std::string TitleObject::getVideoMetaInfo(CodecInfo&) const { return {}; }
std::string TitleObject::getAudioMetaInfo(CodecInfo&) const { return {}; }
std::string TitleObject::getSrtParams() const { return {}; }
bool TSMuxer::saveMetaLinesToFile(const std::string&, const std::list<std::string>&) { return false; }
std::string strlstToStr(const std::list<std::string>&) { return {}; }
