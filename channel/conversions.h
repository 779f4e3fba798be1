// Conversions from the channel's float settings to DirectSound integers.
//
// Formulas work in double precision and round to a 32-bit float at the steps
// that say so; the last step truncates toward zero. A float outside the
// target integer's range, or one that is not a number, must never reach a
// plain cast (that is undefined), so the one rule for every such conversion
// is here: not a number gives no value (nothing is sent), anything else
// saturates to the target's range.
#pragma once

#include <cmath>
#include <limits>
#include <optional>

namespace channel_conversions {

// The value rounded to the nearest 32-bit float, ties to even.
inline float Single(double value)
{
    return static_cast<float>(value);
}

// The value truncated toward zero into Integer; saturated at Integer's
// limits; no value for NaN.
template <typename Integer> std::optional<Integer> TruncateSaturated(double value)
{
    using Limits = std::numeric_limits<Integer>;
    if (std::isnan(value)) {
        return std::nullopt;
    }
    // The limits of 32-bit integers are exact in a double. For 64-bit ones the
    // upper limit rounds up to 2^63, which the test below still keeps out.
    if (value <= static_cast<double>(Limits::min())) {
        return Limits::min();
    }
    if (value >= static_cast<double>(Limits::max())) {
        return Limits::max();
    }
    return static_cast<Integer>(value);
}

} // namespace channel_conversions
