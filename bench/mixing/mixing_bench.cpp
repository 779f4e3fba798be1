// Our DirectSound layer against OpenAL Soft alone, each pair in one run:
//  - mixing a scene of 64 and 256 moving 3D sounds (10 s at 48 kHz), their
//    positions and velocities updated deferred and committed every 10 ms,
//    with the same resampler on both sides (linear, and the best one); and
//    the cost of each resampler OpenAL Soft offers against linear, on
//    OpenAL Soft alone with 256 sounds, with its speed in times real time;
//  - mixing 64 and 256 3D sounds circling without velocities (no Doppler):
//    ours with the exact default, which keeps each at its exact frequency,
//    against OpenAL Soft alone with its best;
//  - mixing 64 and 256 looping 2D stereo and mono sounds at CD rate: ours with the
//    exact resampler (each resampled in the layer's fill, OpenAL at pitch 1)
//    against OpenAL Soft alone resampling them with its best (bsinc24);
//  - one frame of position updates for 10,000 3D sounds (deferred, then one
//    commit), against bare alSource3f in one deferred batch, with the frame's
//    heap allocations counted;
//  - building a 64 MiB 2D sound (CreateSoundBuffer, Lock, memcpy, Unlock),
//    against a bare alBufferData upload straight from the same samples.
#include "bench/support/alloc_counter.h"
#include "bench/support/figure.h"
#include "bench/support/raw_openal.h"
#include "bench/support/scene_cache.h"
#include "platform/dsound/com_ptr.h"
#include "platform/openal/openal_device.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

using dsound::ComPtr;

namespace {

// Times the same scene twice, once through DirectSound objects on an offline device and once
// through direct OpenAL calls, and pairs the two timings in a figure. main picks the sizes, asks
// OpenAL for its resampler names, registers the benchmarks and only then runs them. A scene's
// integer key carries its sound count and its variant, and the builders and loops take both back
// out of it. Scenes live in file-level maps and pointers until main empties them after the run.
// The mixing loops render into one shared output block, so they must run one at a time.
constexpr uint32_t kRate = 48000;
constexpr uint32_t kUpdateFrames = 480; // 100 updates a second
// The sounds are at CD rate, as most files are, so that every one is
// resampled to the device's rate (circling the listener gives no Doppler).
constexpr uint32_t kSoundRate = 44100;
// Half a second, 22050 frames: each sound wraps many times in a 10 s scene, so the cost of looping
// is part of what is timed.
constexpr uint32_t kSoundFrames = kSoundRate / 2;
// Headroom added to the source limits asked of a device, on top of the sounds a scene plays.
constexpr uint32_t kSpareSources = 16;
constexpr double kSceneSeconds = 10;
constexpr double kSmokeSceneSeconds = 0.1;
constexpr int kPositionSounds = 10000;
constexpr int kSmokePositionSounds = 16;
constexpr size_t kLargeSoundBytes = 64 * bench::kMiB;
constexpr size_t kSmokeLargeSoundBytes = bench::kMiB;
constexpr int kRepetitions = 7;
constexpr DWORD kFlags3D = DSBCAPS_CTRL3D | DSBCAPS_CTRLVOLUME | DSBCAPS_CTRLFREQUENCY | DSBCAPS_MUTE3DATMAXDISTANCE;
constexpr DWORD kFlags2D = DSBCAPS_CTRLVOLUME | DSBCAPS_CTRLPAN | DSBCAPS_CTRLFREQUENCY | DSBCAPS_GLOBALFOCUS;

// A smoke run lowers these three at the start of main. They must not change once a benchmark has
// run: scenes and the large sample block are built once from them and then reused.
double sceneSeconds = kSceneSeconds;
int positionSounds = kPositionSounds;
size_t largeSoundBytes = kLargeSoundBytes;
// Holds exactly one update's worth of interleaved output, overwritten by each render. A render of
// more than kUpdateFrames frames would run past its end.
std::vector<float> output(size_t(kUpdateFrames) * bench::kRenderChannels);

// One mono tone per sound, its pitch rising with the index: sound 0 is at 200 Hz and sound 255 at
// 200 + 37 * 255 = 9635 Hz, still below half of the 44100 Hz sample rate. The peak of 8000 fits
// well within 16 bits.
std::vector<int16_t> Tone(int index)
{
    std::vector<int16_t> samples(kSoundFrames);
    const double frequency = 200.0 + 37.0 * index;
    for (uint32_t frame = 0; frame < kSoundFrames; ++frame) {
        samples[frame] = static_cast<int16_t>(8000.0 * std::sin(2.0 * M_PI * frequency * frame / kSoundRate));
    }
    return samples;
}

// Where sound `index` of `count` is at `seconds`: on a circle round the
// listener at its own radius and speed, in DirectSound's axes.
void Place(int index, int count, double seconds, float position[3], float velocity[3])
{
    // Radii run from 2 to 8 and speeds from 0.3 to 0.8 turns a second. As 7 and 11 share no
    // factor, a pair of radius and speed comes back only after 77 sounds.
    const double radius = 2.0 + (index % 7);
    const double turns = 0.3 + 0.05 * (index % 11);
    const double angle = 2.0 * M_PI * (double(index) / count + turns * seconds);
    const double speed = radius * turns * 2.0 * M_PI;
    position[0] = static_cast<float>(radius * std::cos(angle));
    position[1] = 0.0f;
    position[2] = static_cast<float>(radius * std::sin(angle));
    // The velocity is the derivative of the position, so the Doppler shift agrees with the
    // movement. Sound 0 at 0 s is at (2, 0, 0) with speed 2 * 0.3 * 2 pi, about 3.77 units a
    // second, all of it along z.
    velocity[0] = static_cast<float>(-speed * std::sin(angle));
    velocity[1] = 0.0f;
    velocity[2] = static_cast<float>(speed * std::cos(angle));
}

// The grid row of sound `index`, 100 sounds a row.
int RowOf(int index)
{
    // Integer division gives the row and index % 100 the column: sound 1234 is in row 12, column
    // 34.
    return index / 100;
}

// Renders in one benchmark iteration: 10 * 48000 / 480 = 1000, or 10 in a smoke run. Rounding
// keeps a product that lands just under a whole number from losing an update, as a plain cast
// would.
int Updates()
{
    return static_cast<int>(std::lround(sceneSeconds * kRate / kUpdateFrames));
}

// ---- Our layer ----------------------------------------------------------------

struct Spatial {
    ComPtr<IDirectSoundBuffer> buffer;
    // Stays null for sounds made by Add2D, so the loops that set positions must run only on scenes
    // filled through Add.
    ComPtr<IDirectSound3DBuffer> in3D;
};

// A device with its listener and sounds. Open must succeed before Add, Add2D or Fill is called, as
// all three create their buffers on the device. Each returns false with a message in `error` on
// failure, and the scene is then only partly built.
struct LayerScene {
    // Declared first so that it is destroyed last: the sounds, the listener and the primary buffer
    // are released while their device still exists.
    std::unique_ptr<openal::SoundOutputDevice> device;
    ComPtr<IDirectSoundBuffer> primary;
    ComPtr<IDirectSound3DListener> listener;
    std::vector<Spatial> sounds;
    // Updates done so far, over all iterations and repetitions. Since it isn't reset, the sounds
    // carry on along their circles instead of jumping back when a new iteration begins.
    int frame = 0;

    bool Open(uint32_t maxSources, std::string* error, const std::string& resampler = {})
    {
        openal::OfflineDeviceOptions options;
        options.sampleRate = kRate;
        options.resampler = resampler;
        options.maxSources = maxSources + kSpareSources;
        device = openal::OpenOfflineDevice(options, error);
        if (!device) {
            return false;
        }
        // Zeroed because a primary buffer must be described with a size of 0 and no format.
        // DirectSound hands out the listener only from a primary buffer that has DSBCAPS_CTRL3D.
        DSBUFFERDESC desc = {};
        desc.dwSize = sizeof(desc);
        desc.dwFlags = DSBCAPS_PRIMARYBUFFER | DSBCAPS_CTRL3D;
        IDirectSoundBuffer* made = nullptr;
        void* found = nullptr;
        if (FAILED(device->DirectSound()->CreateSoundBuffer(&desc, &made, nullptr)) ||
            FAILED(made->QueryInterface(IID_IDirectSound3DListener, &found))) {
            *error = "no listener";
            return false;
        }
        primary = ComPtr<IDirectSoundBuffer>::Adopt(made);
        listener = ComPtr<IDirectSound3DListener>::Adopt(static_cast<IDirectSound3DListener*>(found));
        return true;
    }

    // A 3D mono sound; playing, looped, when `play`.
    bool Add(const std::vector<int16_t>& samples, bool play, std::string* error)
    {
        Spatial made;
        if (!Fill(kFlags3D, 1, samples, made.buffer, error)) {
            return false;
        }
        void* found = nullptr;
        if (FAILED(made.buffer->QueryInterface(IID_IDirectSound3DBuffer, &found))) {
            *error = "no 3D interface";
            return false;
        }
        made.in3D = ComPtr<IDirectSound3DBuffer>::Adopt(static_cast<IDirectSound3DBuffer*>(found));
        if (play) {
            made.buffer->Play(0, 0, DSBPLAY_LOOPING);
        }
        // Sounds are stored in the order they are added, so sounds[index] is the one made from
        // Tone(index), and the mixing loops place it by that same index.
        sounds.push_back(std::move(made));
        return true;
    }

    // A looping 2D sound of `channels`, playing.
    bool Add2D(WORD channels, const std::vector<int16_t>& interleaved, std::string* error)
    {
        Spatial made;
        if (!Fill(kFlags2D, channels, interleaved, made.buffer, error)) {
            return false;
        }
        made.buffer->Play(0, 0, DSBPLAY_LOOPING);
        sounds.push_back(std::move(made));
        return true;
    }

    // A buffer of 16-bit samples at the sounds' rate, filled through Lock.
    bool Fill(DWORD flags, WORD channels, const std::vector<int16_t>& samples, ComPtr<IDirectSoundBuffer>& out,
              std::string* error)
    {
        // Bytes in one frame: 2 for mono and 4 for stereo, which makes 88200 or 176400 bytes a
        // second in the format below.
        const auto blockAlign = static_cast<WORD>(channels * 2);
        WAVEFORMATEX format = {WAVE_FORMAT_PCM, channels, kSoundRate, kSoundRate * blockAlign, blockAlign, 16, 0};
        DSBUFFERDESC desc = {};
        desc.dwSize = sizeof(desc);
        desc.dwFlags = flags;
        // The vector counts single samples, not frames: a stereo tone has 44100 of them, which is
        // 88200 bytes or 22050 frames.
        desc.dwBufferBytes = static_cast<DWORD>(samples.size() * sizeof(int16_t));
        desc.lpwfxFormat = &format;
        IDirectSoundBuffer* buffer = nullptr;
        if (FAILED(device->DirectSound()->CreateSoundBuffer(&desc, &buffer, nullptr))) {
            *error = "CreateSoundBuffer failed";
            return false;
        }
        // `out` takes over the buffer before Lock is tried, so a failed Lock still leaves it with
        // an owner that releases it.
        out = ComPtr<IDirectSoundBuffer>::Adopt(buffer);
        void* memory = nullptr;
        DWORD bytes = 0;
        // A lock of the whole buffer from offset 0 can't wrap round its end, so there is no second
        // region to ask for or to fill.
        if (FAILED(buffer->Lock(0, desc.dwBufferBytes, &memory, &bytes, nullptr, nullptr, 0))) {
            *error = "no memory";
            return false;
        }
        std::memcpy(memory, samples.data(), bytes);
        buffer->Unlock(memory, bytes, nullptr, 0);
        return true;
    }
};

// Two tones a fifth apart, one a side.
std::vector<int16_t> StereoTone(int index)
{
    const std::vector<int16_t> low = Tone(index);
    std::vector<int16_t> interleaved(size_t(kSoundFrames) * 2);
    for (uint32_t frame = 0; frame < kSoundFrames; ++frame) {
        interleaved[2 * frame] = low[frame];
        // The right channel is at 1.5 times the left one's frequency: 300 Hz against 200 Hz for
        // sound 0, and 14452.5 Hz for sound 255, still below half the sample rate. Left samples
        // take the even slots and right ones the odd.
        interleaved[2 * frame + 1] =
            static_cast<int16_t>(8000.0 * std::sin(2.0 * M_PI * 1.5 * (200.0 + 37.0 * index) * frame / kSoundRate));
    }
    return interleaved;
}

// ---- OpenAL Soft alone -----------------------------------------------------------

// Gives `source` a buffer of its own holding `samples`, looped, resampled by
// OpenAL's resampler `resampler`.
void PlayLooped(bench::RawOpenAl& openAl, ALuint source, ALenum format, const std::vector<int16_t>& samples,
                ALint resampler)
{
    // Despite the name nothing starts here: callers start all their sources together once every
    // one is set up. The samples go in before the buffer is attached, because OpenAL refuses new
    // data for a buffer that a source is using.
    const ALuint buffer = openAl.NewBuffer();
    alBufferData(buffer, format, samples.data(), static_cast<ALsizei>(samples.size() * sizeof(int16_t)), kSoundRate);
    alSourcei(source, AL_BUFFER, static_cast<ALint>(buffer));
    alSourcei(source, AL_LOOPING, AL_TRUE);
    alSourcei(source, AL_SOURCE_RESAMPLER_SOFT, resampler);
}

// The OpenAL counterpart of LayerScene for 3D sounds: sources[index] matches sounds[index] there,
// and `frame` counts its own updates in the same way, so both sides follow the same path from time
// 0.
struct BareScene {
    bench::RawOpenAl openAl;
    std::vector<ALuint> sources;
    int frame = 0;

    // Without `withSound` the sources get no buffer and are never started, which is all that the
    // position benchmark needs. The resampler must still be found, even then.
    bool Open(int count, bool withSound, std::string* error, const std::string& resampler = {})
    {
        if (!openAl.Open(count + int(kSpareSources), int(kSpareSources), error)) {
            return false;
        }
        const ALint resamplerIndex = openAl.FindResampler(resampler);
        if (resamplerIndex < 0) {
            *error = "OpenAL Soft has no resampler " + resampler;
            return false;
        }
        // Gives the falloff that DirectSound has by default. With OpenAL's default reference
        // distance and rolloff, both 1, the gain is 1 / distance: 0.5 for a sound at radius 2 and
        // 0.125 at radius 8.
        alDistanceModel(AL_EXPONENT_DISTANCE_CLAMPED);
        for (int index = 0; index < count; ++index) {
            const ALuint source = openAl.NewSource();
            if (withSound) {
                PlayLooped(openAl, source, AL_FORMAT_MONO16, Tone(index), resamplerIndex);
            }
            sources.push_back(source);
        }
        if (withSound) {
            // One call starts every source at the same moment; separate calls could let them begin
            // in different mixes.
            alSourcePlayv(static_cast<ALsizei>(sources.size()), sources.data());
        }
        // OpenAL keeps the first error until it is read, so this one check covers all the calls
        // above, including those in PlayLooped.
        if (alGetError() != AL_NO_ERROR) {
            *error = "OpenAL Soft refused the baseline's sources";
            return false;
        }
        return true;
    }
};

std::map<int, std::unique_ptr<LayerScene>> layerScenes;
std::map<int, std::unique_ptr<BareScene>> bareScenes;

// ---- Mixing 2D sounds ------------------------------------------------------------------

std::map<int, std::unique_ptr<LayerScene>> flatLayerScenes;
// Keeps no list of sources: once started they loop untouched, and the timed loop only renders.
std::map<int, std::unique_ptr<bench::RawOpenAl>> flatBareScenes;

void CountRealTime(benchmark::State& state);

// A 2D scene is kept under its count * kFlatKeyStride + its channels.
constexpr int kFlatKeyStride = 4;

void MixFlatThroughLayer(benchmark::State& state, int key)
{
    LayerScene* made = SceneFor(
        flatLayerScenes, key,
        [](LayerScene& scene, int k, std::string* error) {
            // With a stride of 4, 64 stereo sounds have key 64 * 4 + 2 = 258, which gives back 258
            // / 4 = 64 and 258 % 4 = 2. Channel counts must stay below the stride.
            const int sounds = k / kFlatKeyStride;
            const auto channels = static_cast<WORD>(k % kFlatKeyStride);
            if (!scene.Open(uint32_t(sounds), error)) { // the default: exact
                return false;
            }
            for (int index = 0; index < sounds; ++index) {
                if (!scene.Add2D(channels, channels == 2 ? StereoTone(index) : Tone(index), error)) {
                    return false;
                }
            }
            return true;
        },
        state);
    if (!made) {
        return;
    }
    for (auto _ : state) {
        // Nothing changes between renders, but the output is still made in blocks of 480 frames,
        // as in the 3D scenes and in the OpenAL loop this is compared with.
        for (int step = 0; step < Updates(); ++step) {
            made->device->RenderFrames(output.data(), kUpdateFrames);
        }
        benchmark::DoNotOptimize(output.data());
    }
    CountRealTime(state);
}

// The key doesn't include the resampler, yet the scene is kept under the key alone. Callers must
// therefore pass the same resampler for a given key, as main does by passing the best one for them
// all.
void MixFlatThroughOpenAl(benchmark::State& state, int key, const std::string& resampler)
{
    bench::RawOpenAl* made = SceneFor(
        flatBareScenes, key,
        [&resampler](bench::RawOpenAl& openAl, int k, std::string* error) {
            const int sounds = k / kFlatKeyStride;
            const bool stereo = k % kFlatKeyStride == 2;
            // The sounds count towards the second limit here, whereas BareScene::Open counts its
            // 3D sources towards the first.
            if (!openAl.Open(int(kSpareSources), sounds + int(kSpareSources), error)) {
                return false;
            }
            // A negative index means the name wasn't found. It is tested only after the sources
            // are made, together with any OpenAL error.
            const ALint resamplerIndex = openAl.FindResampler(resampler);
            std::vector<ALuint> sources;
            for (int index = 0; index < sounds; ++index) {
                const ALuint source = openAl.NewSource();
                if (stereo) {
                    PlayLooped(openAl, source, AL_FORMAT_STEREO16, StereoTone(index), resamplerIndex);
                    // Sends left and right straight to the matching output channels. Otherwise
                    // OpenAL Soft would treat them as virtual speakers to be placed round the
                    // listener.
                    alSourcei(source, AL_DIRECT_CHANNELS_SOFT, AL_TRUE);
                } else {
                    // Centred on the listener, as a 2D sound at the middle pan.
                    PlayLooped(openAl, source, AL_FORMAT_MONO16, Tone(index), resamplerIndex);
                    // A relative source at the default position (0, 0, 0) stays on the listener,
                    // and a rolloff of 0 takes distance out of its gain.
                    alSourcei(source, AL_SOURCE_RELATIVE, AL_TRUE);
                    alSourcef(source, AL_ROLLOFF_FACTOR, 0.0f);
                }
                sources.push_back(source);
            }
            alSourcePlayv(static_cast<ALsizei>(sources.size()), sources.data());
            if (resamplerIndex < 0 || alGetError() != AL_NO_ERROR) {
                *error = "OpenAL Soft refused the baseline's 2D sources";
                return false;
            }
            return true;
        },
        state);
    if (!made) {
        return;
    }
    // OpenAL calls act on the current context, and several scenes stay open at once. A scene kept
    // from an earlier run may no longer be the current one.
    made->MakeCurrent();
    for (auto _ : state) {
        for (int step = 0; step < Updates(); ++step) {
            made->Render(output.data(), kUpdateFrames);
        }
        benchmark::DoNotOptimize(output.data());
    }
    CountRealTime(state);
}

// ---- Mixing --------------------------------------------------------------------------

// OpenAL Soft's resamplers, worst first; a mixing scene is kept under
// count * kSceneKeyStride + the index of its resampler, or + kExactScene for
// sounds circling without velocities, ours on the device's default (exact)
// and the baseline on OpenAL's best.
std::vector<std::string> resamplers;
// Leaves resampler indices 0 to 62, as 63 marks the exact scene. 256 sounds with resampler 1 have
// key 256 * 64 + 1 = 16385, and 64 sounds in the exact scene have 64 * 64 + 63 = 4159.
constexpr int kSceneKeyStride = 64;
constexpr int kExactScene = kSceneKeyStride - 1;
// A named object because ResamplerOf returns a reference, which must outlive the call.
const std::string kDefaultResampler;

int SceneKey(int count, int resampler)
{
    return count * kSceneKeyStride + resampler;
}

// Tells whether velocities are sent, not whether the sounds move: in the exact scene they circle
// too, but their velocity stays at zero.
bool Moving(int key)
{
    return key % kSceneKeyStride != kExactScene;
}

// The layer's resampler of a scene; `bare`: the baseline's.
const std::string& ResamplerOf(int key, bool bare = false)
{
    if (!Moving(key)) {
        // The list runs from worst to best, so its last entry is the best. main must have filled
        // it before any scene is built, or there would be nothing to return here.
        return bare ? resamplers.back() : kDefaultResampler;
    }
    return resamplers[static_cast<size_t>(key % kSceneKeyStride)];
}

// Seconds of sound mixed per second of time.
void CountRealTime(benchmark::State& state)
{
    // kIsRate divides the total by the measured time: 3 iterations of a 10 s scene in 1.5 s give
    // 30 / 1.5 = 20. It has to be called after the timing loop, when the iteration count is final.
    state.counters["times real time"] =
        benchmark::Counter(sceneSeconds * double(state.iterations()), benchmark::Counter::kIsRate);
}

// The sounds start playing here at their default positions, but none is heard there: the timed
// loop places them all before its first render.
bool MakeLayerMix(LayerScene& made, int key, std::string* error)
{
    const int count = key / kSceneKeyStride;
    if (!made.Open(uint32_t(count), error, ResamplerOf(key))) {
        return false;
    }
    for (int index = 0; index < count; ++index) {
        if (!made.Add(Tone(index), true, error)) {
            return false;
        }
    }
    return true;
}

void MixThroughLayer(benchmark::State& state, int key)
{
    const int count = key / kSceneKeyStride;
    const bool moving = Moving(key);
    LayerScene* made = SceneFor(layerScenes, key, MakeLayerMix, state);
    if (!made) {
        return;
    }
    for (auto _ : state) {
        for (int step = 0; step < Updates(); ++step) {
            // Scene time in seconds: update 250 falls at 250 * 480 / 48000 = 2.5 s. Converting to
            // double first avoids an integer product that would in the end overflow.
            const double seconds = double(made->frame++) * kUpdateFrames / kRate;
            for (int index = 0; index < count; ++index) {
                float position[3];
                float velocity[3];
                Place(index, count, seconds, position, velocity);
                made->sounds[index].in3D->SetPosition(position[0], position[1], position[2], DS3D_DEFERRED);
                // The velocity is worked out by Place either way, so this test changes only the
                // calls made to the sound, on both sides alike.
                if (moving) {
                    made->sounds[index].in3D->SetVelocity(velocity[0], velocity[1], velocity[2], DS3D_DEFERRED);
                }
            }
            // Deferred settings have no effect until this commit, so it must come before the
            // render, or the block would be mixed with the previous positions.
            made->listener->CommitDeferredSettings();
            made->device->RenderFrames(output.data(), kUpdateFrames);
        }
        benchmark::DoNotOptimize(output.data());
    }
    CountRealTime(state);
}

void MixThroughOpenAl(benchmark::State& state, int key)
{
    const int count = key / kSceneKeyStride;
    BareScene* made = SceneFor(
        bareScenes, key,
        [](BareScene& scene, int k, std::string* error) {
            return scene.Open(k / kSceneKeyStride, true, error, ResamplerOf(k, true));
        },
        state);
    if (!made) {
        return;
    }
    const bool moving = Moving(key);
    made->openAl.MakeCurrent();
    for (auto _ : state) {
        for (int step = 0; step < Updates(); ++step) {
            const double seconds = double(made->frame++) * kUpdateFrames / kRate;
            alDeferUpdatesSOFT();
            for (int index = 0; index < count; ++index) {
                float position[3];
                float velocity[3];
                Place(index, count, seconds, position, velocity);
                // DirectSound's z axis points ahead of the listener and OpenAL's points behind.
                // Negating z, in the velocity as well, puts each sound in the same place on both
                // sides with the same Doppler shift.
                alSource3f(made->sources[index], AL_POSITION, position[0], position[1], -position[2]);
                if (moving) {
                    alSource3f(made->sources[index], AL_VELOCITY, velocity[0], velocity[1], -velocity[2]);
                }
            }
            // Ends the batch opened by alDeferUpdatesSOFT. Like the layer's commit, it must
            // precede the render so that all the moves take effect in this block.
            alProcessUpdatesSOFT();
            made->openAl.Render(output.data(), kUpdateFrames);
        }
        benchmark::DoNotOptimize(output.data());
    }
    CountRealTime(state);
}

// ---- One frame of position updates ---------------------------------------------------

std::unique_ptr<LayerScene> positionLayer;
std::unique_ptr<BareScene> positionBare;

// Nothing is played or rendered here, so the time is that of the position calls and the commit
// alone. The scene is built on the first call and reused by later ones.
void PositionsThroughLayer(benchmark::State& state)
{
    if (!positionLayer) {
        positionLayer = std::make_unique<LayerScene>();
        std::string error;
        // The content doesn't matter, as these sounds never play. At 480 samples each takes 960
        // bytes of data, about 9.6 MB for 10,000 sounds.
        const std::vector<int16_t> samples(kUpdateFrames);
        bool made = positionLayer->Open(uint32_t(positionSounds), &error);
        for (int index = 0; made && index < positionSounds; ++index) {
            made = positionLayer->Add(samples, false, &error);
        }
        if (!made) {
            // A half-built scene is dropped, since the test at the top would otherwise take it for
            // a complete one on the next call.
            positionLayer.reset();
            state.SkipWithError(error.c_str());
            return;
        }
    }
    LayerScene& scene = *positionLayer;
    size_t allocations = 0;
    for (auto _ : state) {
        // Slides the whole grid by 0.01 a frame, starting over after 100 frames: frame 250 gives
        // 0.5. Every update thus carries a position that differs from the one before it.
        const float shift = static_cast<float>(scene.frame++ % 100) * 0.01f;
        bench::alloc_counter::Start();
        for (int index = 0; index < positionSounds; ++index) {
            scene.sounds[index].in3D->SetPosition(float(index % 100) + shift, 1.0f, float(RowOf(index)), DS3D_DEFERRED);
        }
        scene.listener->CommitDeferredSettings();
        // Assigned, not summed: the counter reports the last frame only, so storage that grows
        // once in the first frames doesn't show when more follow.
        allocations = bench::alloc_counter::Stop();
    }
    state.counters["allocations"] = static_cast<double>(allocations);
}

void PositionsThroughOpenAl(benchmark::State& state)
{
    if (!positionBare) {
        positionBare = std::make_unique<BareScene>();
        std::string error;
        if (!positionBare->Open(positionSounds, false, &error)) {
            positionBare.reset();
            state.SkipWithError(error.c_str());
            return;
        }
    }
    BareScene& scene = *positionBare;
    scene.openAl.MakeCurrent();
    size_t allocations = 0;
    for (auto _ : state) {
        const float shift = static_cast<float>(scene.frame++ % 100) * 0.01f;
        bench::alloc_counter::Start();
        alDeferUpdatesSOFT();
        for (int index = 0; index < positionSounds; ++index) {
            // The same grid and shift as on the layer's side, with z negated for OpenAL's axes.
            alSource3f(scene.sources[index], AL_POSITION, float(index % 100) + shift, 1.0f, -float(RowOf(index)));
        }
        alProcessUpdatesSOFT();
        allocations = bench::alloc_counter::Stop();
    }
    state.counters["allocations"] = static_cast<double>(allocations);
}

// ---- Building a large 2D sound ---------------------------------------------------------

const std::vector<uint8_t>& LargeSound()
{
    // Built on the first call and shared by both sides. Both call it before their timing loops, so
    // making the samples isn't timed.
    static const std::vector<uint8_t> bytes = [] {
        std::vector<uint8_t> made(largeSoundBytes);
        for (size_t index = 0; index < made.size(); ++index) {
            // The cast keeps the low 8 bits. The first term repeats every 256 bytes, and the
            // second adds 1 every 512, so neighbouring blocks differ: byte 0 is 0 and byte 512 is
            // 1.
            made[index] = static_cast<uint8_t>(index * 31 + (index >> 9));
        }
        return made;
    }();
    return bytes;
}

std::unique_ptr<openal::SoundOutputDevice> buildDevice;
std::unique_ptr<bench::RawOpenAl> buildBare;

void BuildThroughLayer(benchmark::State& state, WORD channels)
{
    std::string error;
    if (!buildDevice) {
        openal::OfflineDeviceOptions options;
        options.sampleRate = kRate;
        buildDevice = openal::OpenOfflineDevice(options, &error);
        if (!buildDevice) {
            state.SkipWithError(error.c_str());
            return;
        }
    }
    const auto& source = LargeSound();
    // The `u` keeps the byte rate unsigned: a signed value that isn't a constant may not be
    // narrowed to a DWORD inside braces.
    WAVEFORMATEX format = {WAVE_FORMAT_PCM, channels, 44100, 44100u * 2 * channels, WORD(2 * channels), 16, 0};
    DSBUFFERDESC desc = {};
    desc.dwSize = sizeof(desc);
    desc.dwFlags = kFlags2D;
    desc.dwBufferBytes = static_cast<DWORD>(source.size());
    desc.lpwfxFormat = &format;
    double held = 0;
    for (auto _ : state) {
        IDirectSoundBuffer* buffer = nullptr;
        if (FAILED(buildDevice->DirectSound()->CreateSoundBuffer(&desc, &buffer, nullptr))) {
            state.SkipWithError("CreateSoundBuffer failed");
            return;
        }
        void* memory = nullptr;
        DWORD bytes = 0;
        buffer->Lock(0, desc.dwBufferBytes, &memory, &bytes, nullptr, nullptr, 0);
        std::memcpy(memory, source.data(), bytes);
        buffer->Unlock(memory, bytes, nullptr, 0);
        state.PauseTiming();
        // Must be read before the Release below. A result of 1 means one byte held for each byte
        // of samples; 128 MiB held for a 64 MiB sound would give 2.
        held = double(openal::HeldBufferBytes(buffer)) / double(source.size());
        // Released in every iteration, with the clock stopped, so that large sounds don't pile up.
        // The OpenAL side deletes its buffer untimed as well.
        buffer->Release();
        state.ResumeTiming();
    }
    state.counters["held"] = held;
}

void BuildThroughOpenAl(benchmark::State& state, WORD channels)
{
    std::string error;
    if (!buildBare) {
        buildBare = std::make_unique<bench::RawOpenAl>();
        if (!buildBare->Open(int(kSpareSources), int(kSpareSources), &error)) {
            buildBare.reset();
            state.SkipWithError(error.c_str());
            return;
        }
    }
    buildBare->MakeCurrent();
    const auto& source = LargeSound();
    for (auto _ : state) {
        // OpenAL copies the samples into its own storage: nothing else is needed.
        ALuint buffer = 0;
        alGenBuffers(1, &buffer);
        alBufferData(buffer, channels == 1 ? AL_FORMAT_MONO16 : AL_FORMAT_STEREO16, source.data(),
                     static_cast<ALsizei>(source.size()), 44100);
        state.PauseTiming();
        alDeleteBuffers(1, &buffer);
        state.ResumeTiming();
    }
}

} // namespace

int main(int argc, char** argv)
{
    const bench::Settings settings = bench::ParseSettings(argc, argv);
    if (settings.smoke) {
        sceneSeconds = kSmokeSceneSeconds;
        positionSounds = kSmokePositionSounds;
        largeSoundBytes = kSmokeLargeSoundBytes;
    }
    const std::vector<int> counts = settings.smoke ? std::vector<int>{4} : std::vector<int>{64, 256};
    const std::string span = settings.smoke ? "0.1 s" : "10 s";
    bench::Figure figure{"DirectSound layer against OpenAL Soft alone", {}, {}};

    {
        // Opened only to read the resampler names, and closed at the end of this block, before any
        // benchmark runs.
        bench::RawOpenAl probe;
        std::string error;
        if (!probe.Open(1, 1, &error)) {
            std::fprintf(stderr, "%s\n", error.c_str());
            return 1;
        }
        resamplers = probe.ResamplerNames();
    }
    const int linear = static_cast<int>(std::find(resamplers.begin(), resamplers.end(), "Linear") - resamplers.begin());
    const int best = static_cast<int>(resamplers.size()) - 1;
    // Also catches a list without "Linear": find then returns the end, so with 7 names linear
    // would be 7 and best 6. Past this point both are valid indices.
    if (linear >= best) {
        std::fprintf(stderr, "OpenAL Soft offers no resampler better than linear\n");
        return 1;
    }
    const auto repeat = [&](benchmark::internal::Benchmark* benchmark) {
        if (!settings.smoke) {
            benchmark->Repetitions(kRepetitions); // the machine is shared: the median of several runs
        }
    };
    const auto bareName = [](int count, int resampler) {
        return "bare OpenAL mix/" + std::to_string(count) + "/" + resamplers[size_t(resampler)];
    };
    // The cost loop below asks again for the larger scene with linear and with the best resampler,
    // which are already registered. This list keeps each from running twice.
    std::vector<int> registeredBare;
    // Returns the benchmark's name whether or not it was registered just now, so a comparison can
    // always refer to it.
    const auto registerBare = [&](int count, int resampler) {
        const int key = SceneKey(count, resampler);
        if (std::find(registeredBare.begin(), registeredBare.end(), key) == registeredBare.end()) {
            registeredBare.push_back(key);
            repeat(bench::Register(settings, bareName(count, resampler),
                                   [key](benchmark::State& state) { MixThroughOpenAl(state, key); }));
        }
        return bareName(count, resampler);
    };
    for (int resampler : {linear, best}) {
        for (int count : counts) {
            const int key = SceneKey(count, resampler);
            const std::string ours = "layer mix/" + std::to_string(count) + "/" + resamplers[size_t(resampler)];
            // The key is captured by value because the benchmark runs later, inside bench::Run,
            // when this loop's variables are gone.
            repeat(bench::Register(settings, ours, [key](benchmark::State& state) { MixThroughLayer(state, key); }));
            const std::string bare = registerBare(count, resampler);
            figure.comparisons.push_back({std::to_string(count) + " moving 3D sounds, " + span + " at 48 kHz, " +
                                              resamplers[size_t(resampler)] + " on both sides",
                                          ours, bare, 1.1});
            figure.counters.push_back(
                {"times real time, layer, " + std::to_string(count) + " sounds, " + resamplers[size_t(resampler)], ours,
                 "times real time", 1});
        }
    }
    // What each resampler costs against linear, and how far above real time
    // it keeps the larger scene on one core.
    const int costCount = counts.back();
    for (int resampler = 0; resampler <= best; ++resampler) {
        const std::string name = registerBare(costCount, resampler);
        // Linear is the yardstick, so it gets a speed counter below but no comparison with itself.
        if (resampler != linear) {
            figure.comparisons.push_back({std::to_string(costCount) + " moving 3D sounds on OpenAL Soft: " +
                                              resamplers[size_t(resampler)] + " against Linear",
                                          name, bareName(costCount, linear), 0});
        }
        figure.counters.push_back({"times real time, OpenAL Soft alone, " + std::to_string(costCount) + " sounds, " +
                                       resamplers[size_t(resampler)],
                                   name, "times real time", 1});
    }

    // 3D sounds without Doppler: kept at their exact frequencies against
    // OpenAL Soft's best, which rounds them.
    for (int count : counts) {
        const int key = SceneKey(count, kExactScene);
        const std::string ours = "layer still mix/" + std::to_string(count) + "/exact";
        const std::string bare = "bare OpenAL still mix/" + std::to_string(count) + "/" + resamplers.back();
        repeat(bench::Register(settings, ours, [key](benchmark::State& state) { MixThroughLayer(state, key); }));
        repeat(bench::Register(settings, bare, [key](benchmark::State& state) { MixThroughOpenAl(state, key); }));
        figure.comparisons.push_back({std::to_string(count) + " 3D sounds circling without velocities, " + span +
                                          " at 48 kHz, exact against OpenAL Soft's " + resamplers.back(),
                                      ours, bare, 1.1});
    }

    // 2D sounds: the exact resampler against OpenAL Soft's best.
    for (const int channels : {2, 1}) {
        const std::string shape = channels == 2 ? "stereo" : "mono";
        for (int count : counts) {
            const int key = count * kFlatKeyStride + channels;
            // Only mono names carry a suffix, "64" against "64/mono", which keeps the two shapes
            // apart as benchmark names.
            const std::string name = std::to_string(count) + (channels == 2 ? "" : "/mono");
            const std::string ours = "layer 2D mix/" + name + "/exact";
            const std::string bare = "bare OpenAL 2D mix/" + name + "/" + resamplers[size_t(best)];
            const std::string bestName = resamplers[size_t(best)];
            repeat(
                bench::Register(settings, ours, [key](benchmark::State& state) { MixFlatThroughLayer(state, key); }));
            repeat(bench::Register(settings, bare, [key, bestName](benchmark::State& state) {
                MixFlatThroughOpenAl(state, key, bestName);
            }));
            figure.comparisons.push_back({std::to_string(count) + " looping 2D " + shape + " sounds at 44.1 kHz, " +
                                              span + " at 48 kHz, exact against OpenAL Soft's " + bestName,
                                          ours, bare, 1.3});
            figure.counters.push_back(
                {"times real time, layer, " + std::to_string(count) + " 2D " + shape + " sounds, exact", ours,
                 "times real time", 1});
            figure.counters.push_back({"times real time, OpenAL Soft alone, " + std::to_string(count) + " 2D " + shape +
                                           " sounds, " + bestName,
                                       bare, "times real time", 1});
        }
    }

    const std::string positions = std::to_string(positionSounds) + " 3D position updates and a commit";
    bench::Register(settings, "layer positions", PositionsThroughLayer)->Unit(benchmark::kMicrosecond);
    bench::Register(settings, "bare OpenAL positions", PositionsThroughOpenAl)->Unit(benchmark::kMicrosecond);
    figure.comparisons.push_back({positions, "layer positions", "bare OpenAL positions", 2.0});
    figure.counters.push_back({"heap allocations in one frame of " + positions, "layer positions", "allocations", 0});

    const std::string size = std::to_string(largeSoundBytes / bench::kMiB) + " MiB";
    for (WORD channels : {WORD(1), WORD(2)}) {
        const std::string shape = channels == 1 ? "mono" : "stereo";
        const std::string ours = "layer build/" + shape;
        const std::string bare = "alBufferData/" + shape;
        bench::Register(settings, ours, [channels](benchmark::State& state) { BuildThroughLayer(state, channels); });
        bench::Register(settings, bare, [channels](benchmark::State& state) { BuildThroughOpenAl(state, channels); });
        figure.comparisons.push_back(
            {"building a " + size + " " + shape + " 16-bit 2D sound", ours, bare, channels == 1 ? 1.5 : 1.3});
        figure.counters.push_back({"bytes held per data byte, " + shape + " 2D", ours, "held", 2});
    }

    // The benchmarks run here; everything above only registers them and describes the figure.
    const int status = bench::Run(figure, settings, argc, argv);
    // Closes the scenes and devices before main returns. Left to the destructors of these
    // file-level objects, that would happen during program exit, when other static objects they
    // rely on may already be gone.
    layerScenes.clear();
    bareScenes.clear();
    flatLayerScenes.clear();
    flatBareScenes.clear();
    positionLayer.reset();
    positionBare.reset();
    buildDevice.reset();
    buildBare.reset();
    return status;
}
