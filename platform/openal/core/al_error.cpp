/*
 * Turns OpenAL's pending error into a DirectSound result and chooses the context that later OpenAL
 * calls act on. Reading an error also clears it, so a caller that wants the outcome of one call
 * empties the pending error before making it.
 */
#include "platform/openal/core/al_error.h"

namespace openal {

HRESULT TakeAlError()
{
    switch (alGetError()) {
    case AL_NO_ERROR:
        return DS_OK;
    case AL_OUT_OF_MEMORY:
        return DSERR_OUTOFMEMORY;
    case AL_INVALID_VALUE:
    case AL_INVALID_ENUM:
        return DSERR_INVALIDPARAM;
    case AL_INVALID_OPERATION:
    case AL_INVALID_NAME:
        return DSERR_INVALIDCALL;
    default:
        return DSERR_GENERIC;
    }
}

HRESULT TakeAlcError(ALCdevice* device)
{
    switch (alcGetError(device)) {
    case ALC_NO_ERROR:
        return DS_OK;
    case ALC_OUT_OF_MEMORY:
        return DSERR_OUTOFMEMORY;
    case ALC_INVALID_VALUE:
    case ALC_INVALID_ENUM:
        return DSERR_INVALIDPARAM;
    case ALC_INVALID_DEVICE:
        return DSERR_NODRIVER;
    default:
        return DSERR_GENERIC;
    }
}

void MakeCurrent(ALCcontext* context)
{
    // A null context leaves the current one in place.
    if (context && alcGetCurrentContext() != context) {
        alcMakeContextCurrent(context);
    }
}

ThreadContextScope::ThreadContextScope(ALCcontext* context)
    : previous(alcGetThreadContext()), changed(context && previous != context)
{
    // A failed switch clears the flag, so the destructor does not restore over a context that was
    // not replaced.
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
