// OpenAL Soft, opened with dlopen when the first device that needs it opens,
// so that a process that only checks buffers never loads it and the sound
// libraries it brings. Every OpenAL call of the layer goes through one table
// of entry points (library_entries.h). Before the table is loaded each entry
// does nothing and answers zero (AL_NO_ERROR, null, false).
#pragma once

#ifndef AL_ALEXT_PROTOTYPES
#define AL_ALEXT_PROTOTYPES // the extensions' declarations give their entries' types
#endif
#include "platform/openal/core/library_entries.h"

#include <AL/al.h>
#include <AL/alc.h>
#include <AL/alext.h>
#include <string>

namespace openal {

#define SOUNDFILE_OPENAL_ENTRY_POINTS(X)                                                                               \
    X(alBufferData)                                                                                                    \
    X(alBufferSubDataSOFT)                                                                                             \
    X(alBufferi)                                                                                                       \
    X(alDeferUpdatesSOFT)                                                                                              \
    X(alDeleteBuffers)                                                                                                 \
    X(alDeleteSources)                                                                                                 \
    X(alDistanceModel)                                                                                                 \
    X(alDopplerFactor)                                                                                                 \
    X(alGenBuffers)                                                                                                    \
    X(alGenSources)                                                                                                    \
    X(alGetError)                                                                                                      \
    X(alGetInteger)                                                                                                    \
    X(alGetProcAddress)                                                                                                \
    X(alGetSourcei)                                                                                                    \
    X(alGetStringiSOFT)                                                                                                \
    X(alIsExtensionPresent)                                                                                            \
    X(alListenerf)                                                                                                     \
    X(alListenerfv)                                                                                                    \
    X(alProcessUpdatesSOFT)                                                                                            \
    X(alSourcePausev)                                                                                                  \
    X(alSourcePlay)                                                                                                    \
    X(alSourcePlayv)                                                                                                   \
    X(alSourceQueueBuffers)                                                                                            \
    X(alSourceStop)                                                                                                    \
    X(alSourceStopv)                                                                                                   \
    X(alSourceUnqueueBuffers)                                                                                          \
    X(alSourcef)                                                                                                       \
    X(alSourcefv)                                                                                                      \
    X(alSourcei)                                                                                                       \
    X(alSpeedOfSound)                                                                                                  \
    X(alcCloseDevice)                                                                                                  \
    X(alcCreateContext)                                                                                                \
    X(alcDestroyContext)                                                                                               \
    X(alcGetCurrentContext)                                                                                            \
    X(alcGetError)                                                                                                     \
    X(alcGetIntegerv)                                                                                                  \
    X(alcGetProcAddress)                                                                                               \
    X(alcGetString)                                                                                                    \
    X(alcGetThreadContext)                                                                                             \
    X(alcIsExtensionPresent)                                                                                           \
    X(alcIsRenderFormatSupportedSOFT)                                                                                  \
    X(alcLoopbackOpenDeviceSOFT)                                                                                       \
    X(alcMakeContextCurrent)                                                                                           \
    X(alcOpenDevice)                                                                                                   \
    X(alcRenderSamplesSOFT)                                                                                            \
    X(alcResetDeviceSOFT)                                                                                              \
    X(alcSetThreadContext)

struct OpenAlEntryPoints {
    SOUNDFILE_OPENAL_ENTRY_POINTS(SOUNDFILE_LIBRARY_ENTRY)
};

// The table, loaded once by LoadOpenAl.
extern OpenAlEntryPoints gOpenAl;

// Opens OpenAL Soft and fills the table (once; later calls answer the first
// one's outcome). False with the reason when it cannot be loaded, or while
// a check-only device is open: its objects rely on the table doing nothing.
bool LoadOpenAl(std::string* error);

// Check-only devices hold this while they live; false when OpenAL is
// already loaded, as the device's objects would then reach it.
bool HoldOpenAlUnloaded();
void ReleaseOpenAlUnloaded();

// Inside namespace openal these names hide OpenAL's own declarations.
#define SOUNDFILE_OPENAL_CALL(name) inline constexpr detail::EntryCall<&gOpenAl, &OpenAlEntryPoints::name> name{};
SOUNDFILE_OPENAL_ENTRY_POINTS(SOUNDFILE_OPENAL_CALL)
#undef SOUNDFILE_OPENAL_CALL

} // namespace openal
