// The controller: title registry, error list, last-error text. (Not yet written.)
#include "tsMuxer.h"

TSMuxer::TSMuxer() {}
TSMuxer::~TSMuxer() {}
TitleObject* TSMuxer::addTitleObject() { auto* t = new TitleObject(); m_titles.push_back(t); return t; }
void TSMuxer::deleteTitleObject(TitleObject*) {}
void TSMuxer::setCurrentTitleObject(TitleObject* title) { m_currentTitle = title; }
void TSMuxer::clear() {}
void TSMuxer::prepare() {}
void TSMuxer::terminate() {}
void TSMuxer::addError(const std::string& message) { m_errors.push_back(message); }
const char* TSMuxer::getLastErrorMsg() const { return m_lastErrorMsg.c_str(); }
