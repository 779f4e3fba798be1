// A point or direction in OpenAL's (right-handed) axes.
#pragma once

#include "platform/openal/core/al_error.h"

namespace openal {

struct AlVector {
    ALfloat xyz[3] = {0.0f, 0.0f, 0.0f};
};

inline constexpr ALfloat kOrigin[3] = {0.0f, 0.0f, 0.0f};

inline bool IsZero(const AlVector& vector)
{
    return vector.xyz[0] == 0.0f && vector.xyz[1] == 0.0f && vector.xyz[2] == 0.0f;
}

} // namespace openal
