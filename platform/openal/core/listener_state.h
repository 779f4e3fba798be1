// The listener as a device keeps it.
#pragma once

#include "platform/openal/core/al_vector.h"

namespace openal {

// The listener in OpenAL's axes.
struct ListenerParams {
    AlVector position;
    AlVector velocity;
    AlVector at = {{0.0f, 0.0f, -1.0f}};
    AlVector up = {{0.0f, 1.0f, 0.0f}};
    float metresPerUnit = 1.0f; // the world's scale, for the speed of sound
    float rolloffFactor = 1.0f; // of every 3D voice
    float dopplerFactor = 1.0f;
};

} // namespace openal
