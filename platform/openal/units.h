// DirectSound's units and axes in OpenAL's terms.
#pragma once

#include "platform/dsound/dsound.h"
#include "platform/openal/core/voice.h"

#include <cmath>

namespace openal {

// DirectSound's volume and pan in hundredths of a decibel, as gains.
inline float GainFromMillibels(LONG millibels)
{
    return std::pow(10.0f, static_cast<float>(millibels) / 2000.0f);
}

inline void PanGains(LONG pan, float* left, float* right)
{
    *left = pan > 0 ? GainFromMillibels(-pan) : 1.0f;
    *right = pan < 0 ? GainFromMillibels(pan) : 1.0f;
}

// DirectSound's left-handed vector in OpenAL's right-handed axes, and back.
inline AlVector ToAl(const D3DVECTOR& vector)
{
    return {{vector.x, vector.y, -vector.z}};
}

inline D3DVECTOR FromAl(const AlVector& vector)
{
    return {vector.xyz[0], vector.xyz[1], -vector.xyz[2]};
}

} // namespace openal
