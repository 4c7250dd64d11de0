// The transport stream's rate: the multiplexer's settings from the job's
// --cbr/--vbr options, and the check after a mux that the stream stays
// within what a Blu-ray drive delivers (48 Mbit/s in any one second).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "format/clip_model.h"
#include "job/job.h"
#include "ts/bdav_muxer.h"
#include "ts/rate_check.h"

namespace disc {

// Throws job::JobError naming the option when the rates do not make sense.
ts::MuxSettings muxSettingsFor(const job::MuxOptions& options);

// TS_recording_rate of the clip information, in bytes per second.
std::uint32_t clipRecordingRate(const ts::MuxSettings& settings);

// Prints the warning when the measured stream is above the limit anywhere;
// the mux still succeeds. `name` says which clips the warning is about.
void warnAboutPeakRate(const ts::RateReport& report, const std::string& name,
                       const std::vector<bd::StreamAttributes>& streams);

} // namespace disc
