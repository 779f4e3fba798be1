// Conversions from the channel's float settings to DirectSound integers.
//
// Formulas work in double precision and round to a 32-bit float at the steps
// that say so; the last step truncates toward zero. A float outside the
// target integer's range, or one that is not a number, must never reach a
// plain cast (that is undefined), so the one rule for every such conversion
// is here: not a number gives no value (nothing is sent), anything else
// saturates to the target's range.
#pragma once

#include "platform/dsound/dsound.h"

#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>

namespace channel_conversions {

// Percent to fraction, as a 32-bit float (a little below 0.01).
inline constexpr float kPercent = 0.01f;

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

// The speed law, shared by the channel and the program that reports what it
// plays. The frequency a speed in percent asks of a buffer whose own
// frequency is `baseFrequency`: single(speed x 0.01f) x baseFrequency.
inline double RequestedFrequency(uint32_t baseFrequency, float speedPercent)
{
    const float fraction = Single(static_cast<double>(speedPercent) * static_cast<double>(kPercent));
    return static_cast<double>(baseFrequency) * static_cast<double>(fraction);
}

// The frequency sent for a requested one: cut toward zero, held at the
// nearest end of DirectSound's range; no value for NaN.
inline std::optional<uint32_t> SentFrequency(double requested)
{
    if (std::isnan(requested)) {
        return std::nullopt;
    }
    if (requested <= static_cast<double>(DSBFREQUENCY_MIN)) {
        return DSBFREQUENCY_MIN;
    }
    if (requested >= static_cast<double>(DSBFREQUENCY_MAX)) {
        return DSBFREQUENCY_MAX;
    }
    return static_cast<uint32_t>(requested);
}

} // namespace channel_conversions
