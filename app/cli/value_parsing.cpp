/*
 * Turns option text into numbers, curves and orbits, refusing anything that is not wholly valid.
 * Every number goes through ParseFiniteNumber, so the list parsers only split the text and check
 * ranges and order. Failure is an empty result; ParseCurve and ParseOrbit also explain it through
 * their error pointer, which must not be null.
 */
#include "app/cli/value_parsing.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <sstream>

namespace soundfile {
namespace {

std::vector<std::string> SplitOn(const std::string& text, char separator)
{
    std::vector<std::string> parts;
    std::string part;
    std::istringstream stream(text);
    while (std::getline(stream, part, separator)) {
        parts.push_back(part);
    }
    // getline yields no empty part after a final separator, so it is added here. "0:1," gives
    // "0:1" and "", and ParseCurve then rejects the empty pair instead of ignoring the stray
    // comma.
    if (!text.empty() && text.back() == separator) {
        parts.emplace_back();
    }
    return parts;
}

std::string FormatRange(double minValue, double maxValue, bool minOpen)
{
    std::ostringstream text;
    text << (minOpen ? "above " : "from ") << minValue << (minOpen ? " up to " : " to ") << maxValue;
    return text.str();
}

} // namespace

std::optional<double> ParseFiniteNumber(const std::string& text)
{
    // strtod would skip leading white space, so it is refused here; trailing characters are caught
    // by the end check below.
    if (text.empty() || std::isspace(static_cast<unsigned char>(text.front()))) {
        return std::nullopt;
    }
    // strtod sets errno on a range error but does not clear it on success, so an old ERANGE would
    // otherwise reject a good number.
    errno = 0;
    char* end = nullptr;
    const double value = std::strtod(text.c_str(), &end);
    if (end != text.c_str() + text.size() || errno == ERANGE || !std::isfinite(value)) {
        return std::nullopt;
    }
    return value;
}

std::optional<int> ParseSampleRate(const std::string& text)
{
    constexpr double kHertzPerKilohertz = 1000.0;
    constexpr double kLargestRate = 1e9;
    const bool kilo = !text.empty() && (text.back() == 'k' || text.back() == 'K');
    // A lone "k" leaves an empty string, which ParseFiniteNumber refuses.
    const auto number = ParseFiniteNumber(kilo ? text.substr(0, text.size() - 1) : text);
    if (!number) {
        return std::nullopt;
    }
    // 44.1k is 44100 exactly, though 44.1 is not exact in binary.
    const double hertz = kilo ? std::round(*number * kHertzPerKilohertz * 1e6) / 1e6 : *number;
    // Fractions of a hertz are refused, not rounded: 44.1234k comes to 44123.4 and fails. The
    // upper limit keeps the cast to int in range.
    if (hertz != std::floor(hertz) || hertz < 0 || hertz > kLargestRate) {
        return std::nullopt;
    }
    return static_cast<int>(hertz);
}

// All or nothing: the first bad pair discards the keys already read. That lets callers take an
// empty result as the sign of failure.
std::vector<CurveKey> ParseCurve(const std::string& text, double minValue, double maxValue, bool minOpen,
                                 std::string* error)
{
    std::vector<CurveKey> keys;
    for (const std::string& pair : SplitOn(text, ',')) {
        const auto colon = pair.find(':');
        if (colon == std::string::npos) {
            *error = "'" + pair + "' is not TIME:VALUE";
            return {};
        }
        const auto time = ParseFiniteNumber(pair.substr(0, colon));
        const auto value = ParseFiniteNumber(pair.substr(colon + 1));
        if (!time || !value) {
            *error = "'" + pair + "' is not TIME:VALUE with two numbers";
            return {};
        }
        if (*time < 0 || *time > kMaxRunSeconds) {
            *error = "time " + pair.substr(0, colon) + " is outside 0 to " + std::to_string(int(kMaxRunSeconds)) + " s";
            return {};
        }
        if (!keys.empty() && *time <= keys.back().time) {
            *error = "times must ascend, but " + pair.substr(0, colon) + " follows an equal or later one";
            return {};
        }
        // With an open bound the minimum itself is refused, so a speed of 0 fails while a volume
        // of 0 passes.
        const bool belowMin = minOpen ? *value <= minValue : *value < minValue;
        if (belowMin || *value > maxValue) {
            *error = "value " + pair.substr(colon + 1) + " is not " + FormatRange(minValue, maxValue, minOpen);
            return {};
        }
        keys.push_back({*time, static_cast<float>(*value)});
    }
    if (keys.empty()) {
        *error = "the curve has no keys";
    }
    return keys;
}

std::optional<Orbit> ParseOrbit(const std::string& text, std::string* error)
{
    const auto colon = text.find(':');
    // Without a colon, substr(0, npos) is the whole text, so "2" is read as a radius and keeps the
    // default period. "2:" has an empty period and is refused below.
    const auto radius = ParseFiniteNumber(text.substr(0, colon));
    if (!radius || *radius <= 0) {
        *error = "the radius in '" + text + "' must be a number above 0";
        return std::nullopt;
    }
    Orbit orbit;
    orbit.radius = static_cast<float>(*radius);
    if (colon == std::string::npos) {
        return orbit;
    }
    const auto period = ParseFiniteNumber(text.substr(colon + 1));
    if (!period || *period <= 0 || *period > kMaxRunSeconds) {
        *error = "the period in '" + text + "' must be a number of seconds above 0";
        return std::nullopt;
    }
    orbit.periodSeconds = *period;
    return orbit;
}

std::string Number(double value)
{
    std::ostringstream text;
    text << value;
    return text.str();
}

} // namespace soundfile
