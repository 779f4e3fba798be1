// What a commit needs of one 3D voice's moves, kept by the device in one
// dense array that the commit walks in order: a frame of many moving voices
// then reads one cache line a voice instead of each voice's own object.
#pragma once

#include "platform/openal/core/al_vector.h"
#include "platform/system/line_allocator.h"

#include <cstdint>

namespace openal {

class Voice;

struct SpatialSlot {        // one cache line each (see LineAllocator)
    Voice* voice = nullptr; // null: a free slot
    ALuint source = 0;
    uint32_t fields = 0; // Voice::kSpatialPosition and kSpatialVelocity waiting for the commit
    AlVector position;   // as given, waiting
    AlVector velocity;
    AlVector appliedPosition; // as OpenAL has it
    // Voice::kSpatialPosition and kSpatialVelocity given here after the
    // voice's own settings: the voice reads them back before it uses those.
    uint8_t given = 0;
    // Muting beyond the maximum distance: the squared distance above which
    // the voice is silent (infinite when it is never muted), whether its
    // position is measured from the world's origin, and whether it is muted.
    ALfloat muteBeyondSquared = 0.0f;
    bool world = true;
    bool muted = false;
    // OpenAL has a velocity other than 0 for it: a Doppler shift may apply.
    bool moving = false;
};

static_assert(sizeof(SpatialSlot) == kCacheLineBytes);

} // namespace openal
