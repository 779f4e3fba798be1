/*
 * Maps OpenAL's error codes to the core's outcomes and switches the current context. Reading an
 * error clears it, so a second read reports only what failed since the first. MakeCurrent changes
 * the process-wide context and ignores null, while the scope changes only the calling thread's.
 */
#include "platform/openal/core/al_error.h"

namespace openal {

Outcome TakeAlError()
{
    switch (alGetError()) {
    case AL_NO_ERROR:
        return Outcome::Done;
    case AL_OUT_OF_MEMORY:
        return Outcome::OutOfMemory;
    case AL_INVALID_VALUE:
    case AL_INVALID_ENUM:
        return Outcome::InvalidValue;
    case AL_INVALID_OPERATION:
    case AL_INVALID_NAME:
        return Outcome::InvalidState;
    default:
        return Outcome::Failed;
    }
}

Outcome TakeAlcError(ALCdevice* device)
{
    switch (alcGetError(device)) {
    case ALC_NO_ERROR:
        return Outcome::Done;
    case ALC_OUT_OF_MEMORY:
        return Outcome::OutOfMemory;
    case ALC_INVALID_VALUE:
    case ALC_INVALID_ENUM:
        return Outcome::InvalidValue;
    case ALC_INVALID_DEVICE:
        return Outcome::NoDevice;
    default:
        return Outcome::Failed;
    }
}

void MakeCurrent(ALCcontext* context)
{
    if (context && alcGetCurrentContext() != context) {
        alcMakeContextCurrent(context);
    }
}

ThreadContextScope::ThreadContextScope(ALCcontext* context)
    : previous(alcGetThreadContext()), changed(context && previous != context)
{
    // A refused switch clears the flag, so the destructor does not restore a context that was
    // never replaced.
    if (changed && !alcSetThreadContext(context)) {
        changed = false;
    }
}

ThreadContextScope::~ThreadContextScope()
{
    if (changed) {
        alcSetThreadContext(previous);
    }
}

} // namespace openal
