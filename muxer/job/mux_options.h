#pragma once

#include <string>

#include "job/job.h"

namespace job {

// Reads the MUXOPT line into `job.options`; throws JobError.
void parseMuxOptionLine(const std::string& line, Job& job);

} // namespace job
