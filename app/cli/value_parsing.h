// Numbers and lists as written on the command line.
#pragma once

#include "app/cli/run_options.h"

#include <optional>
#include <string>
#include <vector>

namespace soundfile {

// A finite decimal number filling the whole text, or nothing.
std::optional<double> ParseFiniteNumber(const std::string& text);
// A number for a message, as a stream writes it (six digits at most).
std::string Number(double value);

// A whole number of hertz: "48000", or kilohertz with a k ("48k", "44.1k").
std::optional<int> ParseSampleRate(const std::string& text);

// "T:V,T:V,...": times in seconds from 0, strictly ascending; every value
// within [minValue, maxValue] (and above minValue when that bound is open).
// An empty result comes with a message in *error.
std::vector<CurveKey> ParseCurve(const std::string& text, double minValue, double maxValue, bool minOpen,
                                 std::string* error);

// "RADIUS[:PERIOD]", both positive.
std::optional<Orbit> ParseOrbit(const std::string& text, std::string* error);

} // namespace soundfile
