// OpenAL Soft driven directly, for the baselines: a loopback device that
// renders on demand (48 kHz float stereo, head-related filtering off, like
// the offline device of our DirectSound layer), its context, and the sources
// and buffers a baseline makes, all released at the end.
#pragma once

#define AL_ALEXT_PROTOTYPES
#include <AL/al.h>
#include <AL/alc.h>
#include <AL/alext.h>
#include <cstddef>
#include <string>
#include <vector>

namespace bench {

class RawOpenAl {
public:
    RawOpenAl() = default;
    ~RawOpenAl();
    RawOpenAl(const RawOpenAl&) = delete;
    RawOpenAl& operator=(const RawOpenAl&) = delete;

    // Opens the device with room for this many mono and stereo sources;
    // `hrtf` turns head-related filtering on.
    bool Open(int monoSources, int stereoSources, std::string* error, bool hrtf = false);
    // Makes this context current: our DirectSound layer makes its own current
    // again on its next call, so baselines and our path can alternate.
    void MakeCurrent() const;
    // Renders frames stereo float frames into out (2 * frames floats).
    void Render(float* out, int frames) const;

    // OpenAL Soft's index of the resampler of this name (as alGetStringiSOFT
    // gives it), or of its best one when `name` is empty; -1 if there is none.
    ALint FindResampler(const std::string& name) const;
    // Every resampler's name, worst first.
    std::vector<std::string> ResamplerNames() const;

    ALuint NewSource();
    ALuint NewBuffer();
    // Releases every source and buffer made so far.
    void DeleteAll();

private:
    ALCdevice* device = nullptr;
    ALCcontext* context = nullptr;
    std::vector<ALuint> sources;
    std::vector<ALuint> buffers;
};

inline constexpr int kRenderRate = 48000;
inline constexpr int kRenderChannels = 2;

} // namespace bench
