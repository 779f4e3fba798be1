/*
 * Replaces an owned context, first making it non-current, as OpenAL requires of a context being
 * destroyed.
 */
#include "platform/openal/core/al_objects.h"

namespace openal {

void AlcContextOwner::reset(ALCcontext* context)
{
    if (context_ && context_ != context) {
        if (alcGetCurrentContext() == context_) {
            alcMakeContextCurrent(nullptr);
        }
        alcDestroyContext(context_);
    }
    context_ = context;
}

} // namespace openal
