/*
 * Owns a loopback device, its context and the sources and buffers created through it. Open has to
 * succeed before the other calls, which work on that device or on the current context. NewSource
 * and NewBuffer record each name they create, and DeleteAll, also run by the destructor, releases
 * what was recorded.
 */
#include "bench/support/raw_openal.h"

#include <algorithm>

namespace bench {

RawOpenAl::~RawOpenAl()
{
    // Open can fail with a device but no context, so each is checked on its own. The context goes
    // before the device it belongs to.
    if (context) {
        MakeCurrent();
        DeleteAll();
        // Detaches the context first, so that it is not destroyed while current.
        alcMakeContextCurrent(nullptr);
        alcDestroyContext(context);
    }
    if (device) {
        alcCloseDevice(device);
    }
}

bool RawOpenAl::Open(int monoSources, int stereoSources, std::string* error, bool hrtf)
{
    device = alcLoopbackOpenDeviceSOFT(nullptr);
    if (!device) {
        *error = "OpenAL Soft opened no loopback device";
        return false;
    }
    // Pairs of attribute and value, closed by a single 0.
    const ALCint attributes[] = {ALC_FORMAT_CHANNELS_SOFT,
                                 ALC_STEREO_SOFT,
                                 ALC_FORMAT_TYPE_SOFT,
                                 ALC_FLOAT_SOFT,
                                 ALC_FREQUENCY,
                                 kRenderRate,
                                 ALC_HRTF_SOFT,
                                 hrtf ? ALC_TRUE : ALC_FALSE,
                                 ALC_OUTPUT_LIMITER_SOFT,
                                 ALC_FALSE,
                                 ALC_MONO_SOURCES,
                                 monoSources,
                                 ALC_STEREO_SOURCES,
                                 stereoSources,
                                 0};
    context = alcCreateContext(device, attributes);
    if (!context) {
        *error = "OpenAL Soft made no context on its loopback device";
        return false;
    }
    MakeCurrent();
    return true;
}

void RawOpenAl::MakeCurrent() const
{
    if (alcGetCurrentContext() != context) {
        alcMakeContextCurrent(context);
    }
}

std::vector<std::string> RawOpenAl::ResamplerNames() const
{
    // alGetInteger and alGetStringiSOFT answer for the current context.
    MakeCurrent();
    std::vector<std::string> names;
    const ALint count = alGetInteger(AL_NUM_RESAMPLERS_SOFT);
    // A negative count would turn into a huge size_t in reserve, hence the clamp; the loop below
    // then simply does not run.
    names.reserve(static_cast<size_t>(std::max(count, 0)));
    for (ALint index = 0; index < count; ++index) {
        names.push_back(alGetStringiSOFT(AL_RESAMPLER_NAME_SOFT, index));
    }
    return names;
}

ALint RawOpenAl::FindResampler(const std::string& name) const
{
    const std::vector<std::string> names = ResamplerNames();
    if (name.empty()) {
        // The list runs from worst to best, so the last index is the best: 2 for three names, and
        // -1 for an empty list.
        return static_cast<ALint>(names.size()) - 1;
    }
    for (size_t index = 0; index < names.size(); ++index) {
        if (names[index] == name) {
            return static_cast<ALint>(index);
        }
    }
    return -1;
}

void RawOpenAl::Render(float* out, int frames) const
{
    alcRenderSamplesSOFT(device, out, frames);
}

// Generates in whichever context is current, so call MakeCurrent first if another one may have
// taken over. The same holds for NewBuffer.
ALuint RawOpenAl::NewSource()
{
    ALuint source = 0;
    alGenSources(1, &source);
    sources.push_back(source);
    return source;
}

ALuint RawOpenAl::NewBuffer()
{
    ALuint buffer = 0;
    alGenBuffers(1, &buffer);
    buffers.push_back(buffer);
    return buffer;
}

void RawOpenAl::DeleteAll()
{
    MakeCurrent();
    for (ALuint source : sources) {
        alSourceStop(source);
        // OpenAL refuses to delete a buffer still attached to a source, so sources are stopped,
        // detached and deleted before the buffers.
        alSourcei(source, AL_BUFFER, 0);
    }
    if (!sources.empty()) {
        alDeleteSources(static_cast<ALsizei>(sources.size()), sources.data());
    }
    if (!buffers.empty()) {
        alDeleteBuffers(static_cast<ALsizei>(buffers.size()), buffers.data());
    }
    // Forgetting the names lets new ones be made afterwards and keeps the destructor from deleting
    // the old ones twice.
    sources.clear();
    buffers.clear();
}

} // namespace bench
