// Mixing: 64 and 256 playing, looping 3D Sound File channels circling the
// listener, rendered through the module and our DirectSound layer's offline
// device for 10 s of 48 kHz stereo (a host frame at 60 frames a second, each
// followed by its 800 sample frames), against the same scene driven straight
// through OpenAL Soft: the same sounds, distances and distance model, moved
// alike inside one deferred batch a frame, rendered by a loopback device of
// the same format, with the same resampler (OpenAL Soft's best, which the
// offline device uses).
#include "bench/support/figure.h"
#include "bench/support/module_scene.h"
#include "bench/support/raw_openal.h"
#include "bench/support/scene_cache.h"
#include "bench/support/wave_file.h"

#include <cmath>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr double kSeconds = 10;
constexpr double kSmokeSeconds = 0.1;
constexpr int kSmokeChannels = 4;
constexpr std::size_t kImageDataBytes = 96000; // 1 s of 48 kHz 16-bit mono
constexpr uint16_t kMono = 1;
constexpr uint16_t kBits = 16;
constexpr int kSpareSources = 16;
constexpr int kFramesPerHostFrame = static_cast<int>(bench::kRenderRate / bench::kFramesPerSecond);
// What the channel sends for a new 3D sound: minimum distance 1, maximum 100.
constexpr float kMinDistance = 1;
constexpr float kMaxDistance = 100;

double seconds = kSeconds;
std::vector<std::vector<unsigned char>> images;
std::vector<float> output(static_cast<std::size_t>(kFramesPerHostFrame) * bench::kRenderChannels);

struct OurScene {
    bench::ModuleScene scene;
};

struct BareScene {
    bench::RawOpenAl openAl;
    std::vector<ALuint> sources;
    std::vector<float> last;
};

std::map<int, std::unique_ptr<OurScene>> ourScenes;
std::map<int, std::unique_ptr<BareScene>> bareScenes;

int HostFrames()
{
    return static_cast<int>(std::lround(seconds * bench::kFramesPerSecond));
}

bool MakeOurs(OurScene& made, int channels, std::string* error)
{
    openal::OfflineDeviceOptions options;
    options.maxSources = static_cast<uint32_t>(channels + kSpareSources);
    if (!made.scene.Open(options, error)) {
        return false;
    }
    for (int index = 0; index < channels; ++index) {
        if (!made.scene.AddChannel(images[index], 1, made.scene.OrbitFor(index), true, error)) {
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
    alDistanceModel(AL_EXPONENT_DISTANCE_CLAMPED);
    // The resampler of our offline device: OpenAL Soft's best.
    const ALint resampler = made.openAl.FindResampler("");
    for (int index = 0; index < sources; ++index) {
        const ALuint buffer = made.openAl.NewBuffer();
        alBufferData(buffer, AL_FORMAT_MONO16, images[index].data() + bench::kWaveHeaderBytes,
                     static_cast<ALsizei>(images[index].size() - bench::kWaveHeaderBytes), bench::kSampleRate);
        const ALuint source = made.openAl.NewSource();
        alSourcei(source, AL_BUFFER, static_cast<ALint>(buffer));
        alSourcei(source, AL_LOOPING, AL_TRUE);
        alSourcef(source, AL_REFERENCE_DISTANCE, kMinDistance);
        alSourcef(source, AL_MAX_DISTANCE, kMaxDistance);
        alSourcei(source, AL_SOURCE_RESAMPLER_SOFT, resampler);
        made.sources.push_back(source);
    }
    alSourcePlayv(static_cast<ALsizei>(made.sources.size()), made.sources.data());
    made.last.assign(3 * static_cast<std::size_t>(sources), 0.0f);
    if (alGetError() != AL_NO_ERROR) {
        *error = "OpenAL Soft refused the baseline's sources";
        return false;
    }
    return true;
}

void RenderThroughModule(benchmark::State& state, int channels)
{
    OurScene* made = SceneFor(ourScenes, channels, MakeOurs, state);
    if (!made) {
        return;
    }
    int frame = 0;
    for (auto _ : state) {
        for (int step = 0; step < HostFrames(); ++step) {
            made->scene.Frame(frame++ / bench::kFramesPerSecond);
            made->scene.Device().RenderFrames(output.data(), kFramesPerHostFrame);
        }
        benchmark::DoNotOptimize(output.data());
    }
}

void RenderBare(benchmark::State& state, int sources)
{
    BareScene* made = SceneFor(bareScenes, sources, MakeBare, state);
    if (!made) {
        return;
    }
    made->openAl.MakeCurrent();
    int frame = 0;
    for (auto _ : state) {
        for (int step = 0; step < HostFrames(); ++step) {
            bench::MoveBareSources(made->sources, made->last, frame++ / bench::kFramesPerSecond);
            made->openAl.Render(output.data(), kFramesPerHostFrame);
        }
        benchmark::DoNotOptimize(output.data());
    }
}

} // namespace

int main(int argc, char** argv)
{
    const bench::Settings settings = bench::ParseSettings(argc, argv);
    seconds = settings.smoke ? kSmokeSeconds : kSeconds;
    const std::vector<int> counts = settings.smoke ? std::vector<int>{kSmokeChannels} : std::vector<int>{64, 256};
    for (int index = 0; index < counts.back(); ++index) {
        auto image = bench::MakeWaveImage(kMono, kBits, bench::kSampleRate, kImageDataBytes);
        // Each sound its own samples, as each channel has its own image.
        image[bench::kWaveHeaderBytes] = static_cast<unsigned char>(index);
        images.push_back(std::move(image));
    }

    bench::Figure figure{"Mixing", {}, {}};
    const std::string span = settings.smoke ? "0.1 s" : "10 s";
    for (int count : counts) {
        const std::string ours = "module render/" + std::to_string(count);
        const std::string bare = "bare OpenAL render/" + std::to_string(count);
        bench::Register(settings, ours, [count](benchmark::State& state) { RenderThroughModule(state, count); });
        bench::Register(settings, bare, [count](benchmark::State& state) { RenderBare(state, count); });
        figure.comparisons.push_back(
            {std::to_string(count) + " moving 3D channels, " + span + " at 48 kHz", ours, bare, 1.1});
    }
    const int status = bench::Run(figure, settings, argc, argv);
    bareScenes.clear();
    ourScenes.clear();
    return status;
}
