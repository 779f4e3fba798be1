// A frame of 3D channels: DoEvent(0, t) on 100 to 10,000 playing 3D Sound
// File channels whose Sound Motion children circle the listener, then the
// listener's commit, against the same number of bare alSource3f position and
// velocity updates inside one deferred batch of OpenAL Soft, each source
// playing a buffer of its own like each channel. The frame's heap
// allocations are counted (operator new and malloc, wherever made). Each
// count's time per channel, ours and bare, is the growth plot's series.
#include "bench/support/alloc_counter.h"
#include "bench/support/figure.h"
#include "bench/support/module_scene.h"
#include "bench/support/raw_openal.h"
#include "bench/support/scene_cache.h"
#include "bench/support/wave_file.h"

#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr int kSmokeChannels = 8;
constexpr std::size_t kImageDataBytes = 9600; // 0.1 s of 48 kHz 16-bit mono
constexpr uint16_t kMono = 1;
constexpr uint16_t kBits = 16;
constexpr int kSpareSources = 16;
// The channel's velocity: movement per update times this, times the scale (1).

struct OurScene {
    bench::ModuleScene scene;
    int frame = 0;
};

struct BareScene {
    bench::RawOpenAl openAl;
    std::vector<ALuint> sources;
    std::vector<float> last; // x, y, z per source
    int frame = 0;
};

std::vector<unsigned char> image;
// Made at a benchmark's first run, kept for its repetitions: a filtered run
// builds only what it measures.
std::map<int, std::unique_ptr<OurScene>> ourScenes;
std::map<int, std::unique_ptr<BareScene>> bareScenes;

double FrameTime(int frame)
{
    return frame / bench::kFramesPerSecond;
}

// Times `frame` over the benchmark's iterations, then counts the heap
// allocations of one more frame on its own.
template <typename Frame> void TimeAndCountFrames(benchmark::State& state, Frame frame)
{
    for (auto _ : state) {
        frame();
    }
    bench::alloc_counter::Start();
    frame();
    state.counters["allocations"] = static_cast<double>(bench::alloc_counter::Stop());
}

bool MakeOurs(OurScene& made, int channels, std::string* error)
{
    openal::OfflineDeviceOptions options;
    options.maxSources = static_cast<uint32_t>(channels + kSpareSources);
    if (!made.scene.Open(options, error)) {
        return false;
    }
    for (int index = 0; index < channels; ++index) {
        Orv_Channel* motion = made.scene.OrbitFor(index);
        // The first channel's build shows that the counter sees the module's allocations.
        if (index == 0) {
            bench::alloc_counter::Start();
        }
        const bool added = made.scene.AddChannel(image, 1, motion, true, error) != nullptr;
        if (index == 0 && bench::alloc_counter::Stop() == 0) {
            *error = "the allocation counter saw none of the module's allocations";
            return false;
        }
        if (!added) {
            return false;
        }
    }
    return true;
}

bool MakeBare(BareScene& made, int sources, std::string* error)
{
    if (!made.openAl.Open(sources + kSpareSources, kSpareSources, error)) {
        return false;
    }
    // Each source plays a buffer of its own, as each channel plays its own
    // sound: the same OpenAL objects as ours, made in the same order (the
    // samples, then the source, then the play), so that OpenAL's state for
    // each source lies as it does under our layer.
    for (int index = 0; index < sources; ++index) {
        const ALuint buffer = made.openAl.NewBuffer();
        alBufferData(buffer, AL_FORMAT_MONO16, image.data() + bench::kWaveHeaderBytes,
                     static_cast<ALsizei>(image.size() - bench::kWaveHeaderBytes), bench::kSampleRate);
        const ALuint source = made.openAl.NewSource();
        alSourcei(source, AL_BUFFER, static_cast<ALint>(buffer));
        alSourcei(source, AL_LOOPING, AL_TRUE);
        alSourcePlay(source);
        made.sources.push_back(source);
    }
    made.last.assign(3 * static_cast<std::size_t>(sources), 0.0f);
    if (alGetError() != AL_NO_ERROR) {
        *error = "OpenAL Soft refused the baseline's sources";
        return false;
    }
    return true;
}

void OurFrames(benchmark::State& state, int channels)
{
    OurScene* scene = SceneFor(ourScenes, channels, MakeOurs, state);
    if (!scene) {
        return;
    }
    OurScene& made = *scene;
    made.scene.Frame(FrameTime(made.frame++)); // the device's context is current again
    TimeAndCountFrames(state, [&made] { made.scene.Frame(FrameTime(made.frame++)); });
}

// The same frame as the host engine runs it (Orv_Engine::RunFrame: every
// enlisted channel's DoEvent, then the sound manager's commit).
void HostFrames(benchmark::State& state, int channels)
{
    OurScene* scene = SceneFor(ourScenes, channels, MakeOurs, state);
    if (!scene) {
        return;
    }
    OurScene& made = *scene;
    Orv_Engine& engine = made.scene.Host().engine;
    engine.RunFrame(FrameTime(made.frame++));
    TimeAndCountFrames(state, [&] { engine.RunFrame(FrameTime(made.frame++)); });
}

void BareFrame(BareScene& made)
{
    bench::MoveBareSources(made.sources, made.last, FrameTime(made.frame++));
}

void BareFrames(benchmark::State& state, int sources)
{
    BareScene* scene = SceneFor(bareScenes, sources, MakeBare, state);
    if (!scene) {
        return;
    }
    BareScene& made = *scene;
    made.openAl.MakeCurrent();
    TimeAndCountFrames(state, [&made] { BareFrame(made); });
}

// The bare frame with the device's context also the thread's own, which
// spares each OpenAL call the lookup of the process-wide context; our commit
// does the same, so this row shows how much of our figure that trick is.
void BareThreadContextFrames(benchmark::State& state, int sources)
{
    BareScene* scene = SceneFor(bareScenes, sources, MakeBare, state);
    if (!scene) {
        return;
    }
    BareScene& made = *scene;
    made.openAl.MakeCurrent();
    ALCcontext* const previous = alcGetThreadContext();
    alcSetThreadContext(alcGetCurrentContext());
    for (auto _ : state) {
        BareFrame(made);
    }
    alcSetThreadContext(previous);
}

} // namespace

int main(int argc, char** argv)
{
    const bench::Settings settings = bench::ParseSettings(argc, argv);
    const std::vector<int> counts =
        settings.smoke ? std::vector<int>{kSmokeChannels} : std::vector<int>{100, 300, 1000, 3000, 10000};
    image = bench::MakeWaveImage(kMono, kBits, bench::kSampleRate, kImageDataBytes);

    bench::Figure figure{"A frame of 3D channels", {}, {}};
    for (int count : counts) {
        const std::string label = std::to_string(count) + " channels";
        const std::string oursName = "module frame/" + std::to_string(count);
        const std::string bareName = "bare OpenAL frame/" + std::to_string(count);
        bench::Register(settings, oursName, [count](benchmark::State& state) {
            OurFrames(state, count);
        })->Unit(benchmark::kMicrosecond);
        bench::Register(settings, bareName, [count](benchmark::State& state) {
            BareFrames(state, count);
        })->Unit(benchmark::kMicrosecond);
        const std::string hostName = "host RunFrame/" + std::to_string(count);
        bench::Register(settings, hostName, [count](benchmark::State& state) {
            HostFrames(state, count);
        })->Unit(benchmark::kMicrosecond);
        // The goals: near bare cost where the frame fits the caches, and
        // within half again of it at 10,000 channels, where it does not.
        const double goal = count == 1000 ? 1.2 : count == 10000 ? 1.5 : 0;
        figure.comparisons.push_back({label, oursName, bareName, goal});
        figure.comparisons.push_back({label + ", run by the host engine's RunFrame", hostName, bareName, goal});
        if (count == 1000 || count == 10000 || settings.smoke) {
            const std::string threadName = "bare OpenAL frame, thread's own context/" + std::to_string(count);
            bench::Register(settings, threadName, [count](benchmark::State& state) {
                BareThreadContextFrames(state, count);
            })->Unit(benchmark::kMicrosecond);
            figure.comparisons.push_back(
                {label + ", against a bare frame also on the thread's own context", oursName, threadName, 0});
            figure.counters.push_back({"heap allocations in one module frame, " + label, oursName, "allocations", 0});
            figure.counters.push_back(
                {"heap allocations in one bare OpenAL frame, " + label, bareName, "allocations", 0});
            figure.counters.push_back({"heap allocations in one host RunFrame, " + label, hostName, "allocations", 0});
        }
    }
    if (!bench::alloc_counter::CountsMalloc()) {
        std::printf("note: this build counts operator new only (the sanitizer owns malloc)\n");
    }
    const int status = bench::Run(figure, settings, argc, argv);
    bareScenes.clear();
    ourScenes.clear();
    return status;
}
