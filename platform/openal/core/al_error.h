// OpenAL's headers as the core uses them, OpenAL errors as the core's
// outcomes, and the current context.
#pragma once

#define AL_ALEXT_PROTOTYPES
#include "platform/openal/core/outcome.h"

#include <AL/al.h>
#include <AL/alc.h>
#include <AL/alext.h>

// Buffer storage that can be written while it plays (OpenAL Soft's
// experimental map-buffer extension, found at run time).
using AlMapFlags = unsigned int;
#ifndef AL_MAP_WRITE_BIT_SOFT
#define AL_MAP_WRITE_BIT_SOFT 0x00000002
#endif
#ifndef AL_MAP_PERSISTENT_BIT_SOFT
#define AL_MAP_PERSISTENT_BIT_SOFT 0x00000004
#endif

namespace openal {

// Reads and clears OpenAL's pending error.
Outcome TakeAlError();
Outcome TakeAlcError(ALCdevice* device);

// Makes `context` current for this thread if it is not already.
void MakeCurrent(ALCcontext* context);

// Makes `context` this thread's own current context for the scope's life and
// gives back the thread's previous one after. OpenAL looks up a thread's own
// context without taking its global list lock, which a batch of many calls
// would otherwise take once a call; the process-wide current context is left
// as it is.
class ThreadContextScope {
public:
    explicit ThreadContextScope(ALCcontext* context);
    ~ThreadContextScope();
    ThreadContextScope(const ThreadContextScope&) = delete;
    ThreadContextScope& operator=(const ThreadContextScope&) = delete;

private:
    ALCcontext* previous;
    bool changed;
};

} // namespace openal
