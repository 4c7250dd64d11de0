#include "job/number_text.h"

#include <charconv>
#include <cmath>
#include <system_error>
#include <vector>

namespace job {
namespace {

// Seconds in 90 kHz units; empty when they do not fit in 64 bits, where
// rounding would give an unspecified (in practice negative) number.
std::optional<std::int64_t> ticks90k(double seconds) {
    const double ticks = std::round(seconds * 90000.0);
    if (!(ticks >= -9.2e18 && ticks <= 9.2e18))
        return std::nullopt;
    return static_cast<std::int64_t>(ticks);
}

} // namespace

std::optional<double> parseDecimal(std::string_view text) {
    if (!text.empty() && text.front() == '+')
        text.remove_prefix(1);
    if (text.empty())
        return std::nullopt;
    double value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size() || !std::isfinite(value))
        return std::nullopt;
    return value;
}

std::optional<std::int64_t> parseInteger(std::string_view text) {
    if (!text.empty() && text.front() == '+')
        text.remove_prefix(1);
    if (text.empty())
        return std::nullopt;
    std::int64_t value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

std::optional<std::int64_t> parseClockTime90k(std::string_view text) {
    std::vector<std::string_view> parts;
    while (true) {
        std::size_t colon = text.find(':');
        parts.push_back(text.substr(0, colon));
        if (colon == std::string_view::npos)
            break;
        text.remove_prefix(colon + 1);
    }
    if (parts.size() > 3)
        return std::nullopt;
    double seconds = 0;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        bool last = i + 1 == parts.size();
        std::optional<double> v = last ? parseDecimal(parts[i]) : std::optional<double>();
        if (!last) {
            std::optional<std::int64_t> whole = parseInteger(parts[i]);
            if (whole)
                v = static_cast<double>(*whole);
        }
        if (!v || *v < 0 || (i > 0 && *v >= 60))
            return std::nullopt;
        seconds = seconds * 60 + *v;
    }
    return ticks90k(seconds);
}

std::optional<std::int64_t> parseTimeWithUnit90k(std::string_view text) {
    double scale = 1.0;
    auto strip = [&](std::string_view word, double factor) {
        if (text.size() > word.size() && text.substr(text.size() - word.size()) == word) {
            text.remove_suffix(word.size());
            scale = factor;
            return true;
        }
        return false;
    };
    strip("msec", 0.001) || strip("sec", 1.0) || strip("min", 60.0);
    std::optional<double> v = parseDecimal(text);
    if (!v || *v < 0)
        return std::nullopt;
    return ticks90k(*v * scale);
}

} // namespace job
