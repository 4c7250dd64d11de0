// Numbers in job files, read the same way whatever the process locale.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace job {

// The whole text as a decimal number ("23.976", "-5", "1e3"); nothing else.
std::optional<double> parseDecimal(std::string_view text);
// The whole text as a decimal integer.
std::optional<std::int64_t> parseInteger(std::string_view text);
// A time of day "hh:mm:ss", "hh:mm:ss.fff", "mm:ss.fff" or plain seconds, in 90 kHz units.
std::optional<std::int64_t> parseClockTime90k(std::string_view text);
// A number followed by one of the unit words msec, sec, min (none means seconds), in 90 kHz units.
std::optional<std::int64_t> parseTimeWithUnit90k(std::string_view text);

} // namespace job
