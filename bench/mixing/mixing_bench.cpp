// The same work through our DirectSound layer and through OpenAL Soft
// directly, each pair in one run, with the ratio printed at the end:
//  - mixing a scene of 64 and 256 moving 3D sounds (10 s at 48 kHz);
//  - one frame of position updates for 10,000 3D sounds (deferred, then
//    committed), with the heap allocations made per frame counted;
//  - building a 64 MiB 2D sound, against memcpy plus a bare upload.
#include "platform/openal/al_objects.h"
#include "platform/openal/openal_device.h"

#include <atomic>
#include <benchmark/benchmark.h>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

using openal::ComPtr;

// ---- Counting heap allocations (not under the sanitizers, which own malloc) --

#if !defined(__SANITIZE_ADDRESS__) && !defined(__has_feature)
#define COUNT_ALLOCATIONS 1
#elif defined(__has_feature)
#if !__has_feature(address_sanitizer)
#define COUNT_ALLOCATIONS 1
#endif
#endif

namespace {
std::atomic<long> gAllocations{0};
}

#ifdef COUNT_ALLOCATIONS
extern "C" {
void* __libc_malloc(size_t);
void* __libc_calloc(size_t, size_t);
void* __libc_realloc(void*, size_t);
void* __libc_memalign(size_t, size_t);
void* malloc(size_t size)
{
    gAllocations.fetch_add(1, std::memory_order_relaxed);
    return __libc_malloc(size);
}
void* calloc(size_t count, size_t size)
{
    gAllocations.fetch_add(1, std::memory_order_relaxed);
    return __libc_calloc(count, size);
}
void* realloc(void* block, size_t size)
{
    gAllocations.fetch_add(1, std::memory_order_relaxed);
    return __libc_realloc(block, size);
}
int posix_memalign(void** out, size_t alignment, size_t size)
{
    gAllocations.fetch_add(1, std::memory_order_relaxed);
    *out = __libc_memalign(alignment, size);
    return *out ? 0 : 12;
}
void* aligned_alloc(size_t alignment, size_t size)
{
    gAllocations.fetch_add(1, std::memory_order_relaxed);
    return __libc_memalign(alignment, size);
}
}
#endif

namespace {

constexpr uint32_t kRate = 48000;
constexpr uint32_t kSceneSeconds = 10;
constexpr uint32_t kFrameFrames = 480; // 100 updates a second
constexpr uint32_t kSoundFrames = kRate / 2;
constexpr int kPositionSources = 10000;
constexpr size_t kLargeSoundBytes = size_t(64) << 20;

std::unique_ptr<openal::SoundOutputDevice> OpenDevice(uint32_t maxSources)
{
    openal::OfflineDeviceOptions options;
    options.sampleRate = kRate;
    options.maxSources = maxSources;
    std::string error;
    auto device = openal::OpenOfflineDevice(options, &error);
    if (!device) {
        std::fprintf(stderr, "offline device: %s\n", error.c_str());
        std::abort();
    }
    return device;
}

std::vector<int16_t> Tone(int index)
{
    std::vector<int16_t> samples(kSoundFrames);
    const double frequency = 200.0 + 37.0 * index;
    for (uint32_t frame = 0; frame < kSoundFrames; ++frame) {
        samples[frame] = static_cast<int16_t>(8000.0 * std::sin(2.0 * M_PI * frequency * frame / kRate));
    }
    return samples;
}

// Where sound `index` of `count` is at time `seconds`: on a circle round the
// listener, each at its own speed, in DirectSound's axes.
void Place(int index, int count, double seconds, float position[3], float velocity[3])
{
    const double radius = 2.0 + (index % 7);
    const double speed = 0.3 + 0.05 * (index % 11);
    const double angle = 2.0 * M_PI * (double(index) / count + speed * seconds);
    position[0] = static_cast<float>(radius * std::cos(angle));
    position[1] = 0.0f;
    position[2] = static_cast<float>(radius * std::sin(angle));
    const double tangential = radius * speed * 2.0 * M_PI;
    velocity[0] = static_cast<float>(-tangential * std::sin(angle));
    velocity[1] = 0.0f;
    velocity[2] = static_cast<float>(tangential * std::cos(angle));
}

IDirectSound3DListener* ListenerOf(IDirectSound8* directSound, ComPtr<IDirectSoundBuffer>& primary)
{
    DSBUFFERDESC desc = {};
    desc.dwSize = sizeof(desc);
    desc.dwFlags = DSBCAPS_PRIMARYBUFFER | DSBCAPS_CTRL3D;
    IDirectSoundBuffer* made = nullptr;
    directSound->CreateSoundBuffer(&desc, &made, nullptr);
    primary = ComPtr<IDirectSoundBuffer>::Adopt(made);
    void* found = nullptr;
    primary->QueryInterface(IID_IDirectSound3DListener, &found);
    return static_cast<IDirectSound3DListener*>(found);
}

struct Spatial {
    ComPtr<IDirectSoundBuffer> buffer;
    ComPtr<IDirectSound3DBuffer> in3D;
};

Spatial MakeSpatial(IDirectSound8* directSound, const std::vector<int16_t>& samples)
{
    WAVEFORMATEX format = {WAVE_FORMAT_PCM, 1, kRate, kRate * 2, 2, 16, 0};
    DSBUFFERDESC desc = {};
    desc.dwSize = sizeof(desc);
    desc.dwFlags = DSBCAPS_CTRL3D | DSBCAPS_CTRLVOLUME | DSBCAPS_CTRLFREQUENCY | DSBCAPS_MUTE3DATMAXDISTANCE;
    desc.dwBufferBytes = static_cast<DWORD>(samples.size() * 2);
    desc.lpwfxFormat = &format;
    Spatial made;
    IDirectSoundBuffer* buffer = nullptr;
    directSound->CreateSoundBuffer(&desc, &buffer, nullptr);
    made.buffer = ComPtr<IDirectSoundBuffer>::Adopt(buffer);
    void* memory = nullptr;
    DWORD bytes = 0;
    buffer->Lock(0, desc.dwBufferBytes, &memory, &bytes, nullptr, nullptr, 0);
    std::memcpy(memory, samples.data(), bytes);
    buffer->Unlock(memory, bytes, nullptr, 0);
    void* found = nullptr;
    buffer->QueryInterface(IID_IDirectSound3DBuffer, &found);
    made.in3D = ComPtr<IDirectSound3DBuffer>::Adopt(static_cast<IDirectSound3DBuffer*>(found));
    return made;
}

// ---- Mixing a moving scene -----------------------------------------------------

// The level of the last rendered frame: both paths must make the same sound.
double Rms(const std::vector<float>& out)
{
    double sum = 0;
    for (float value : out) {
        sum += double(value) * value;
    }
    return std::sqrt(sum / double(out.size()));
}

void MixThroughLayer(benchmark::State& state)
{
    const int count = static_cast<int>(state.range(0));
    auto device = OpenDevice(count + 16);
    ComPtr<IDirectSoundBuffer> primary;
    auto listener = ComPtr<IDirectSound3DListener>::Adopt(ListenerOf(device->DirectSound(), primary));
    std::vector<Spatial> sounds;
    for (int index = 0; index < count; ++index) {
        sounds.push_back(MakeSpatial(device->DirectSound(), Tone(index)));
        sounds.back().buffer->Play(0, 0, DSBPLAY_LOOPING);
    }
    std::vector<float> out(kFrameFrames * 2);
    for (auto _ : state) {
        for (uint32_t frame = 0; frame < kSceneSeconds * kRate / kFrameFrames; ++frame) {
            const double seconds = double(frame) * kFrameFrames / kRate;
            for (int index = 0; index < count; ++index) {
                float position[3];
                float velocity[3];
                Place(index, count, seconds, position, velocity);
                sounds[index].in3D->SetPosition(position[0], position[1], position[2], DS3D_DEFERRED);
                sounds[index].in3D->SetVelocity(velocity[0], velocity[1], velocity[2], DS3D_DEFERRED);
            }
            listener->CommitDeferredSettings();
            device->RenderFrames(out.data(), kFrameFrames);
        }
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["last_frame_rms"] = Rms(out);
    state.counters["x_realtime"] =
        benchmark::Counter(double(kSceneSeconds) * state.iterations(), benchmark::Counter::kIsRate);
}

void MixThroughOpenAl(benchmark::State& state)
{
    const int count = static_cast<int>(state.range(0));
    ALCdevice* device = alcLoopbackOpenDeviceSOFT(nullptr);
    const ALCint attributes[] = {ALC_FORMAT_CHANNELS_SOFT,
                                 ALC_STEREO_SOFT,
                                 ALC_FORMAT_TYPE_SOFT,
                                 ALC_FLOAT_SOFT,
                                 ALC_FREQUENCY,
                                 kRate,
                                 ALC_HRTF_SOFT,
                                 ALC_FALSE,
                                 ALC_MONO_SOURCES,
                                 count + 16,
                                 ALC_OUTPUT_LIMITER_SOFT,
                                 ALC_FALSE,
                                 0};
    ALCcontext* context = alcCreateContext(device, attributes);
    alcMakeContextCurrent(context);
    alDistanceModel(AL_EXPONENT_DISTANCE_CLAMPED);
    std::vector<ALuint> buffers(count);
    std::vector<ALuint> sources(count);
    alGenBuffers(count, buffers.data());
    alGenSources(count, sources.data());
    for (int index = 0; index < count; ++index) {
        const auto samples = Tone(index);
        alBufferData(buffers[index], AL_FORMAT_MONO16, samples.data(), static_cast<ALsizei>(samples.size() * 2), kRate);
        alSourcei(sources[index], AL_BUFFER, static_cast<ALint>(buffers[index]));
        alSourcei(sources[index], AL_LOOPING, AL_TRUE);
        alSourcePlay(sources[index]);
    }
    std::vector<float> out(kFrameFrames * 2);
    for (auto _ : state) {
        for (uint32_t frame = 0; frame < kSceneSeconds * kRate / kFrameFrames; ++frame) {
            const double seconds = double(frame) * kFrameFrames / kRate;
            alDeferUpdatesSOFT();
            for (int index = 0; index < count; ++index) {
                float position[3];
                float velocity[3];
                Place(index, count, seconds, position, velocity);
                alSource3f(sources[index], AL_POSITION, position[0], position[1], -position[2]);
                alSource3f(sources[index], AL_VELOCITY, velocity[0], velocity[1], -velocity[2]);
            }
            alProcessUpdatesSOFT();
            alcRenderSamplesSOFT(device, out.data(), kFrameFrames);
        }
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["last_frame_rms"] = Rms(out);
    state.counters["x_realtime"] =
        benchmark::Counter(double(kSceneSeconds) * state.iterations(), benchmark::Counter::kIsRate);
    alDeleteSources(count, sources.data());
    alDeleteBuffers(count, buffers.data());
    alcMakeContextCurrent(nullptr);
    alcDestroyContext(context);
    alcCloseDevice(device);
}

// ---- One frame of position updates ---------------------------------------------

void PositionsThroughLayer(benchmark::State& state)
{
    auto device = OpenDevice(kPositionSources + 16);
    ComPtr<IDirectSoundBuffer> primary;
    auto listener = ComPtr<IDirectSound3DListener>::Adopt(ListenerOf(device->DirectSound(), primary));
    const std::vector<int16_t> samples(480);
    std::vector<Spatial> sounds;
    sounds.reserve(kPositionSources);
    for (int index = 0; index < kPositionSources; ++index) {
        sounds.push_back(MakeSpatial(device->DirectSound(), samples));
    }
    long frames = 0;
    const long allocationsBefore = gAllocations.load();
    for (auto _ : state) {
        const float shift = static_cast<float>(frames++ % 100) * 0.01f;
        for (int index = 0; index < kPositionSources; ++index) {
            sounds[index].in3D->SetPosition(float(index % 100) + shift, 1.0f, float(index / 100), DS3D_DEFERRED);
        }
        listener->CommitDeferredSettings();
    }
    state.counters["allocations_per_frame"] = double(gAllocations.load() - allocationsBefore) / double(frames);
}

void PositionsThroughOpenAl(benchmark::State& state)
{
    ALCdevice* device = alcLoopbackOpenDeviceSOFT(nullptr);
    const ALCint attributes[] = {ALC_FORMAT_CHANNELS_SOFT, ALC_STEREO_SOFT,       ALC_FORMAT_TYPE_SOFT,
                                 ALC_FLOAT_SOFT,           ALC_FREQUENCY,         kRate,
                                 ALC_MONO_SOURCES,         kPositionSources + 16, 0};
    ALCcontext* context = alcCreateContext(device, attributes);
    alcMakeContextCurrent(context);
    std::vector<ALuint> sources(kPositionSources);
    alGenSources(kPositionSources, sources.data());
    long frames = 0;
    const long allocationsBefore = gAllocations.load();
    for (auto _ : state) {
        const float shift = static_cast<float>(frames++ % 100) * 0.01f;
        alDeferUpdatesSOFT();
        for (int index = 0; index < kPositionSources; ++index) {
            alSource3f(sources[index], AL_POSITION, float(index % 100) + shift, 1.0f, -float(index / 100));
        }
        alProcessUpdatesSOFT();
    }
    state.counters["allocations_per_frame"] = double(gAllocations.load() - allocationsBefore) / double(frames);
    alDeleteSources(kPositionSources, sources.data());
    alcMakeContextCurrent(nullptr);
    alcDestroyContext(context);
    alcCloseDevice(device);
}

// ---- Building a large 2D sound ---------------------------------------------------

const std::vector<uint8_t>& LargeSound()
{
    static const std::vector<uint8_t> bytes = [] {
        std::vector<uint8_t> made(kLargeSoundBytes);
        for (size_t index = 0; index < made.size(); ++index) {
            made[index] = static_cast<uint8_t>(index * 31 + (index >> 9));
        }
        return made;
    }();
    return bytes;
}

void Build2DThroughLayer(benchmark::State& state)
{
    const WORD channels = static_cast<WORD>(state.range(0));
    auto device = OpenDevice(64);
    const auto& source = LargeSound();
    WAVEFORMATEX format = {WAVE_FORMAT_PCM, channels, 44100, 44100u * 2 * channels, WORD(2 * channels), 16, 0};
    for (auto _ : state) {
        DSBUFFERDESC desc = {};
        desc.dwSize = sizeof(desc);
        desc.dwFlags = DSBCAPS_CTRLVOLUME | DSBCAPS_CTRLPAN | DSBCAPS_CTRLFREQUENCY | DSBCAPS_GLOBALFOCUS;
        desc.dwBufferBytes = static_cast<DWORD>(source.size());
        desc.lpwfxFormat = &format;
        IDirectSoundBuffer* buffer = nullptr;
        device->DirectSound()->CreateSoundBuffer(&desc, &buffer, nullptr);
        void* memory = nullptr;
        DWORD bytes = 0;
        buffer->Lock(0, desc.dwBufferBytes, &memory, &bytes, nullptr, nullptr, 0);
        std::memcpy(memory, source.data(), bytes);
        buffer->Unlock(memory, bytes, nullptr, 0);
        state.counters["held_per_data_byte"] = double(openal::HeldBufferBytes(buffer)) / double(source.size());
        buffer->Release();
    }
}

void Build2DThroughOpenAl(benchmark::State& state)
{
    const WORD channels = static_cast<WORD>(state.range(0));
    ALCdevice* device = alcLoopbackOpenDeviceSOFT(nullptr);
    const ALCint attributes[] = {
        ALC_FORMAT_CHANNELS_SOFT, ALC_STEREO_SOFT, ALC_FORMAT_TYPE_SOFT, ALC_FLOAT_SOFT, ALC_FREQUENCY, kRate, 0};
    ALCcontext* context = alcCreateContext(device, attributes);
    alcMakeContextCurrent(context);
    const auto& source = LargeSound();
    for (auto _ : state) {
        // The data copied into memory of its own, then handed to OpenAL.
        void* memory = std::malloc(source.size());
        std::memcpy(memory, source.data(), source.size());
        ALuint buffer = 0;
        alGenBuffers(1, &buffer);
        alBufferData(buffer, channels == 1 ? AL_FORMAT_MONO16 : AL_FORMAT_STEREO16, memory,
                     static_cast<ALsizei>(source.size()), 44100);
        alDeleteBuffers(1, &buffer);
        std::free(memory);
    }
    alcMakeContextCurrent(nullptr);
    alcDestroyContext(context);
    alcCloseDevice(device);
}

// Prints the runs as usual, then each layer run against its OpenAL run: the
// fastest repetition of each, since other work on the machine only slows.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            if (run.iterations <= 0) {
                continue;
            }
            const double perIteration = run.real_accumulated_time / double(run.iterations);
            const std::string name = run.run_name.str();
            if (run.run_type == Run::RT_Iteration) {
                const auto found = seconds.find(name);
                if (found == seconds.end() || perIteration < found->second) {
                    seconds[name] = perIteration;
                }
            } else if (run.aggregate_name == "median" && !seconds.count(name)) {
                // Only aggregates reported: the median stands in.
                seconds[name] = run.GetAdjustedRealTime() / benchmark::GetTimeUnitMultiplier(run.time_unit);
            }
        }
    }
    void Finalize() override
    {
        ConsoleReporter::Finalize();
        std::printf("\nOur DirectSound layer against OpenAL Soft alone (time ratio):\n");
        for (const auto& [name, layerSeconds] : seconds) {
            const size_t at = name.find("ThroughLayer");
            if (at == std::string::npos) {
                continue;
            }
            std::string other = name;
            other.replace(at, std::string("ThroughLayer").size(), "ThroughOpenAl");
            const auto found = seconds.find(other);
            if (found != seconds.end() && found->second > 0) {
                std::printf("  %-40s %.3fx\n", name.c_str(), layerSeconds / found->second);
            }
        }
    }

private:
    std::map<std::string, double> seconds;
};

} // namespace

constexpr int kRepetitions = 5;
BENCHMARK(MixThroughLayer)->Arg(64)->Arg(256)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(kRepetitions);
BENCHMARK(MixThroughOpenAl)->Arg(64)->Arg(256)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(kRepetitions);
BENCHMARK(PositionsThroughLayer)->Unit(benchmark::kMicrosecond)->Repetitions(kRepetitions);
BENCHMARK(PositionsThroughOpenAl)->Unit(benchmark::kMicrosecond)->Repetitions(kRepetitions);
BENCHMARK(Build2DThroughLayer)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->Iterations(3)->Repetitions(kRepetitions);
BENCHMARK(Build2DThroughOpenAl)
    ->Arg(1)
    ->Arg(2)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->Repetitions(kRepetitions);

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
