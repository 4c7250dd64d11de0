// Values the job file cannot carry. (Not yet written.)
#include "tsMuxer.h"

std::string jobFileValueProblem(const std::string&, JobValueKind) { return {}; }
