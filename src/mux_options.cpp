// The MUXOPT line of the job file. (Not yet written.)
#include "tsMuxer.h"

std::string TitleObject::getMuxOpts() const { return {}; }
std::string timeMeasureToStr(TimeMeasure) { return {}; }
