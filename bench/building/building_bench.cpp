// Building a sound: SetSoundBuffer of a 64 MiB 16-bit stereo image, which
// copies it into the channel and runs Load to a playable 2D sound on the
// offline device, against a memcpy of the image into fresh memory plus the
// bare OpenAL Soft upload (alBufferData) of the same samples. Each run starts
// from a fresh channel and a fresh OpenAL buffer; dropping them is not timed.
#include "bench/support/figure.h"
#include "bench/support/module_scene.h"
#include "bench/support/raw_openal.h"
#include "bench/support/wave_file.h"

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

// Bytes of samples alone; the image is larger by its header. 64 MiB is 67,108,864, so the image's
// size still fits the int that SetSoundBuffer takes.
constexpr std::size_t kDataBytes = 64 * bench::kMiB;
constexpr std::size_t kSmokeDataBytes = 64 * 1024;
constexpr uint16_t kStereo = 2;
constexpr uint16_t kBits = 16;
constexpr int kSources = 16;

// Shared by both benchmarks: main fills these before it runs anything, and the benchmarks only
// read the image.
std::vector<unsigned char> image;
std::unique_ptr<bench::ModuleScene> scene;
std::unique_ptr<bench::RawOpenAl> bare;

// The first run's channel is made before the loop and each later one in the pause, so
// SetSoundBuffer never meets a channel that already has a sound. Leaving on an error keeps the
// current channel alive for the DestroyChannel after the loop.
void BuildThroughModule(benchmark::State& state)
{
    ModuleHost& host = scene->Host();
    Kel_DX8_SoundFile2* channel = host.CreateChannel();
    for (auto _ : state) {
        channel->SetSoundBuffer(static_cast<int>(image.size()), image.data());
        // The call's outcome is read from the channel: without a sound the time measured would be
        // that of a failed load.
        if (!channel->sound) {
            state.SkipWithError("the channel built no sound");
            break;
        }
        state.PauseTiming();
        host.DestroyChannel(channel);
        channel = host.CreateChannel();
        state.ResumeTiming();
    }
    host.DestroyChannel(channel);
    // Counts the header too, as the baseline does, so the two rates can be compared.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * image.size()));
}

void CopyAndUpload(benchmark::State& state)
{
    const std::size_t dataBytes = image.size() - bench::kWaveHeaderBytes;
    for (auto _ : state) {
        // The module's device is open in the same process, and al calls go to whichever context is
        // current.
        bare->MakeCurrent();
        auto* copy = static_cast<unsigned char*>(std::malloc(image.size()));
        if (!copy) {
            state.SkipWithError("out of memory");
            break;
        }
        std::memcpy(copy, image.data(), image.size());
        const ALuint buffer = bare->NewBuffer();
        alBufferData(buffer, AL_FORMAT_STEREO16, copy + bench::kWaveHeaderBytes, static_cast<ALsizei>(dataBytes),
                     bench::kSampleRate);
        benchmark::DoNotOptimize(copy);
        state.PauseTiming();
        // Read before DeleteAll, so that it tells of the buffer and the upload and not of the
        // deletion. Reading also clears the error for the next run.
        const bool uploaded = alGetError() == AL_NO_ERROR;
        bare->DeleteAll();
        std::free(copy);
        state.ResumeTiming();
        if (!uploaded) {
            state.SkipWithError("OpenAL Soft refused the upload");
            break;
        }
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * image.size()));
}

} // namespace

int main(int argc, char** argv)
{
    const bench::Settings settings = bench::ParseSettings(argc, argv);
    image = bench::MakeWaveImage(kStereo, kBits, bench::kSampleRate, settings.smoke ? kSmokeDataBytes : kDataBytes);
    std::string error;
    scene = std::make_unique<bench::ModuleScene>();
    bare = std::make_unique<bench::RawOpenAl>();
    if (!scene->Open(openal::OfflineDeviceOptions{}, &error) || !bare->Open(kSources, kSources, &error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }

    // Part of the registered names and of the comparison's names, which must match to the letter.
    const std::string size = settings.smoke ? "64 KiB" : "64 MiB";
    bench::Register(settings, "module SetSoundBuffer/" + size, BuildThroughModule);
    bench::Register(settings, "memcpy+alBufferData/" + size, CopyAndUpload);
    bench::Figure figure{"Building a sound", {}, {}};
    figure.comparisons.push_back({"a " + size + " 16-bit stereo image to a playable 2D sound",
                                  "module SetSoundBuffer/" + size, "memcpy+alBufferData/" + size, 1.25});
    const int status = bench::Run(figure, settings, argc, argv);
    // Both devices close here, while main still runs, instead of during the destruction of
    // globals.
    bare.reset();
    scene.reset();
    return status;
}
