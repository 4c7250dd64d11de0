// Text and number helpers whose output the muxer reads. (Not yet written.)
#include "tsMuxer.h"

std::string myIntToStr(int) { return {}; }
std::string myIntToHex(int) { return {}; }
std::string myFloatToStr(double) { return {}; }
std::string toFixedDecPoint(double, unsigned long) { return {}; }
std::string fpsTextToFpsStr(const std::string&) { return {}; }
std::string quoteStr(const std::string& text) { return text; }
std::string unQuoteStr(const std::string& text) { return text; }
std::string rTrim(const std::string& text) { return text; }
std::string lTrim(const std::string& text) { return text; }
std::string trim(const std::string& text) { return text; }
double cLocaleAtof(const char*) { return 0.0; }
int cLocaleAtoi(const char*) { return 0; }
