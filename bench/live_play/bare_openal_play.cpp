// The baseline of live play: OpenAL Soft alone on the default output, VOICES
// sources looping one second of a 440 Hz tone at 48 kHz (the input the
// program plays), for SECONDS on the wall clock. In 3D each source circles
// the listener (radius 2, a turn in 4 s, spread around the circle), moved 60
// times a second in one deferred batch, as the program's frames do.
//   bare_openal_play VOICES 2d|3d SECONDS
#define AL_ALEXT_PROTOTYPES
#include <AL/al.h>
#include <AL/alc.h>
#include <AL/alext.h>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr int kRate = 48000;
constexpr double kPi = 3.14159265358979323846;
constexpr double kFramesPerSecond = 60.0;
constexpr double kRadius = 2.0;
constexpr double kPeriodSeconds = 4.0;

} // namespace

int main(int argc, char** argv)
{
    if (argc != 4) {
        std::fprintf(stderr, "usage: bare_openal_play VOICES 2d|3d SECONDS\n");
        return 2;
    }
    const int voices = std::atoi(argv[1]);
    const bool spatial = std::string(argv[2]) == "3d";
    const double seconds = std::atof(argv[3]);
    ALCdevice* device = alcOpenDevice(nullptr);
    if (!device) {
        std::fprintf(stderr, "bare_openal_play: no output opens\n");
        return 1;
    }
    const ALCint attributes[] = {ALC_FREQUENCY, kRate, ALC_MONO_SOURCES, voices, ALC_OUTPUT_LIMITER_SOFT, ALC_FALSE, 0};
    ALCcontext* context = alcCreateContext(device, attributes);
    alcMakeContextCurrent(context);
    std::vector<short> tone(kRate);
    for (int index = 0; index < kRate; ++index) {
        tone[static_cast<size_t>(index)] =
            static_cast<short>(std::lround(0.3 * 32767 * std::sin(2 * kPi * 440 * index / kRate)));
    }
    ALuint buffer = 0;
    alGenBuffers(1, &buffer);
    alBufferData(buffer, AL_FORMAT_MONO16, tone.data(), static_cast<ALsizei>(tone.size() * sizeof(short)), kRate);
    std::vector<ALuint> sources(static_cast<size_t>(voices));
    alGenSources(voices, sources.data());
    for (const ALuint source : sources) {
        alSourcei(source, AL_BUFFER, static_cast<ALint>(buffer));
        alSourcei(source, AL_LOOPING, AL_TRUE);
        alSourcei(source, AL_SOURCE_RELATIVE, spatial ? AL_FALSE : AL_TRUE);
    }
    alSourcePlayv(voices, sources.data());
    using Clock = std::chrono::steady_clock;
    const auto start = Clock::now();
    for (int frame = 0; frame / kFramesPerSecond < seconds; ++frame) {
        std::this_thread::sleep_until(start + std::chrono::duration_cast<Clock::duration>(
                                                  std::chrono::duration<double>(frame / kFramesPerSecond)));
        if (!spatial) {
            continue;
        }
        alDeferUpdatesSOFT();
        for (int index = 0; index < voices; ++index) {
            const double angle = 2 * kPi * (frame / kFramesPerSecond / kPeriodSeconds + double(index) / voices);
            alSource3f(sources[static_cast<size_t>(index)], AL_POSITION, static_cast<float>(kRadius * std::sin(angle)),
                       0.0f, static_cast<float>(-kRadius * std::cos(angle)));
        }
        alProcessUpdatesSOFT();
    }
    alDeleteSources(voices, sources.data());
    alDeleteBuffers(1, &buffer);
    alcMakeContextCurrent(nullptr);
    alcDestroyContext(context);
    alcCloseDevice(device);
    return 0;
}
