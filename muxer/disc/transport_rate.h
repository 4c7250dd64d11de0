// The transport stream's rate: the multiplexer's settings from the job's
// --cbr/--vbr options, and the check after a mux that the stream stays
// within what a player must deliver in any one second (48 Mbit/s from a
// Blu-ray disc, 24 Mbit/s for AVCHD).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "format/clip_model.h"
#include "job/job.h"
#include "ts/bdav_muxer.h"
#include "ts/rate_check.h"

namespace disc {

// What a player of the job's output kind must deliver, in bits per second.
double deliveryRateLimit(const job::MuxOptions& options);

// Throws job::JobError naming the option when the rates do not make sense.
ts::MuxSettings muxSettingsFor(const job::MuxOptions& options);

// TS_recording_rate of the clip information, in bytes per second.
std::uint32_t clipRecordingRate(const ts::MuxSettings& settings);

// Prints the warning when the measured stream is above `limit` anywhere;
// the mux still succeeds. `name` says which clips the warning is about.
void warnAboutPeakRate(const ts::RateReport& report, const std::string& name,
                       const std::vector<bd::StreamAttributes>& streams, double limit);

} // namespace disc
