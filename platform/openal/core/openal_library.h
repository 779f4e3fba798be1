// OpenAL Soft, opened with dlopen when the first device that needs it opens,
// so that a process that only checks buffers never loads it and the sound
// libraries it brings. Every OpenAL call of the layer goes through one table
// of entry points: the names below stand for OpenAL's own functions inside
// namespace openal, so the layer's calls read as plain OpenAL calls.
// Before the table is loaded each entry does nothing and answers zero
// (AL_NO_ERROR, null, false).
#pragma once

#ifndef AL_ALEXT_PROTOTYPES
#define AL_ALEXT_PROTOTYPES // the extensions' declarations give their entries' types
#endif
#include <AL/al.h>
#include <AL/alc.h>
#include <AL/alext.h>
#include <string>
#include <type_traits>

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

namespace detail {

// An entry that does nothing and answers zero, for a table not yet loaded.
template <typename Entry> struct Nothing;
template <typename R, typename... A> struct Nothing<R (*)(A...)> {
    static R Call(A...)
    {
        if constexpr (!std::is_void_v<R>) {
            return R{};
        }
    }
};

} // namespace detail

struct OpenAlEntryPoints {
#define SOUNDFILE_OPENAL_ENTRY(name) decltype(&::name) name = &detail::Nothing<decltype(&::name)>::Call;
    SOUNDFILE_OPENAL_ENTRY_POINTS(SOUNDFILE_OPENAL_ENTRY)
#undef SOUNDFILE_OPENAL_ENTRY
};

// The table, loaded once by LoadOpenAl.
extern OpenAlEntryPoints gOpenAl;

// Opens OpenAL Soft and fills the table (once; later calls answer the first
// one's outcome). False with the reason when it cannot be loaded, or while
// a check-only device is open: its objects rely on the table doing nothing.
bool LoadOpenAl(std::string* error);
bool OpenAlLoaded();

// Check-only devices hold this while they live; false when OpenAL is
// already loaded, as the device's objects would then reach it.
bool HoldOpenAlUnloaded();
void ReleaseOpenAlUnloaded();

namespace detail {

// One OpenAL function, called through the table with its own parameter types.
template <auto Member> struct OpenAlCall;
template <typename R, typename... A, R (*OpenAlEntryPoints::*Member)(A...)> struct OpenAlCall<Member> {
    R operator()(A... arguments) const { return (gOpenAl.*Member)(arguments...); }
};

} // namespace detail

// Inside namespace openal these names hide OpenAL's own declarations.
#define SOUNDFILE_OPENAL_CALL(name) inline constexpr detail::OpenAlCall<&OpenAlEntryPoints::name> name{};
SOUNDFILE_OPENAL_ENTRY_POINTS(SOUNDFILE_OPENAL_CALL)
#undef SOUNDFILE_OPENAL_CALL

} // namespace openal
