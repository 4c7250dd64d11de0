// Title and track records. (Not yet written.)
#include "tsMuxer.h"

const char* const kDefaultCustomChapters = "";

TitleObject::TitleObject() {}
void TitleObject::setFontName(const char*) {}
void TitleObject::setFontSize(int) {}
void TitleObject::setFontColor(std::int32_t) {}
void TitleObject::setBottomOffset(int) {}
void TitleObject::setFontBorder(int) {}
void TitleObject::setTextAlign(int) {}
void TitleObject::addCodecInfo(CodecInfo info) { codecInfos.push_back(std::move(info)); }
CodecInfo& TitleObject::lastCodecInfo() { return codecInfos.back(); }
void TitleObject::clear() {}
bool TitleObject::isVideoCropped() const { return false; }
int getCodecType(const CodecInfo&) { return 2; }
bool myComparator(const CodecInfo&, const CodecInfo&) { return false; }
int getCharsetCode(const std::string&) { return 0; }
