// Memory of one channel: 1,000 Sound File channels each built from its own
// copy of a 1 MiB image (mono or stereo 16-bit, in 2D or in 3D) on the
// offline device. The heap in use (the C library's count, which OpenAL
// Soft's storage is part of) and the resident memory are read before and
// after; the growth divided by the channels and by the image's size is what
// one channel costs. Also reported: the bytes the module holds (its one copy
// of the image) and those the DirectSound layer says it holds for the
// channel's buffer, as multiples of the image.
#include "bench/support/figure.h"
#include "bench/support/memory_meter.h"
#include "bench/support/module_scene.h"
#include "bench/support/wave_file.h"
#include "playback/sound.h"

#include <malloc.h>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr int kChannels = 1000;
constexpr int kSmokeChannels = 4;
constexpr std::size_t kImageBytes = bench::kMiB;
constexpr std::size_t kSmokeImageBytes = 4096;
constexpr uint16_t kBits = 16;
constexpr int kSpareSources = 16;
constexpr int kSourcesPer2DChannel = 2;

struct Case {
    const char* name;
    uint16_t channels;
    int mode3D;
};

constexpr Case kCases[] = {
    {"mono 2D", 1, 0},
    {"stereo 2D", 2, 0},
    {"mono 3D", 1, 1},
    // A stereo image asked for in 3D is built as a 2D sound, with a message.
    {"stereo 3D", 2, 1},
};

int channelCount = kChannels;
std::size_t imageBytes = kImageBytes;

struct Growth {
    double heap = 0;     // per channel, in images
    double resident = 0; // the same
    double module = 0;   // what the module says it holds
    double layer = 0;    // what the layer says it holds
};

// Builds the channels of one case on a new offline device and measures what
// they added; the device and the channels go again before it returns.
bool BuildCase(const Case& measured, const std::vector<unsigned char>& image, Growth* growth, std::string* error)
{
    auto scene = std::make_unique<bench::ModuleScene>();
    openal::OfflineDeviceOptions options;
    options.maxSources = static_cast<uint32_t>(kSourcesPer2DChannel * channelCount + kSpareSources);
    if (!scene->Open(options, error)) {
        return false;
    }
    std::vector<Orv_Channel*> motions;
    motions.reserve(static_cast<size_t>(channelCount));
    for (int index = 0; index < channelCount; ++index) {
        motions.push_back(measured.mode3D ? scene->OrbitFor(index) : nullptr);
    }
    malloc_trim(0); // what earlier cases freed goes back, so resident growth is this case's
    const std::size_t heapBefore = bench::HeapBytesInUse();
    const std::size_t residentBefore = bench::ResidentBytes();
    std::size_t moduleHolds = 0;
    std::size_t layerHolds = 0;
    for (int index = 0; index < channelCount; ++index) {
        Kel_DX8_SoundFile2* channel = scene->AddChannel(image, measured.mode3D, motions[index], false, error);
        if (!channel) {
            return false;
        }
        moduleHolds += channel->soundDataSize;
        layerHolds += openal::HeldBufferBytes(channel->sound->buffers[0]);
    }
    const std::size_t heapAfter = bench::HeapBytesInUse();
    const std::size_t residentAfter = bench::ResidentBytes();
    const double perImage = static_cast<double>(channelCount) * static_cast<double>(image.size());
    growth->heap = static_cast<double>(heapAfter - heapBefore) / perImage;
    growth->resident = static_cast<double>(residentAfter - residentBefore) / perImage;
    growth->module = static_cast<double>(moduleHolds) / perImage;
    growth->layer = static_cast<double>(layerHolds) / perImage;
    return true;
}

void MeasureCase(benchmark::State& state, const Case& measured)
{
    const std::vector<unsigned char> image =
        bench::MakeWaveImage(measured.channels, kBits, bench::kSampleRate, imageBytes - bench::kWaveHeaderBytes);
    std::string error;
    // The process's first build also makes what the process keeps (the
    // layer's and the host's object blocks, OpenAL's first blocks), which is
    // no channel's cost: whichever case ran first counted about 5 KB more a
    // channel. So one build, not measured, comes before every measured one.
    static bool warmedUp = false;
    if (!warmedUp) {
        Growth ignored;
        if (!BuildCase(measured, image, &ignored, &error)) {
            state.SkipWithError(error.c_str());
            return;
        }
        warmedUp = true;
    }
    for (auto _ : state) {
        Growth growth;
        if (!BuildCase(measured, image, &growth, &error)) {
            state.SkipWithError(error.c_str());
            return;
        }
        state.counters["heap"] = growth.heap;
        state.counters["resident"] = growth.resident;
        state.counters["module"] = growth.module;
        state.counters["layer"] = growth.layer;
    }
}

} // namespace

int main(int argc, char** argv)
{
    const bench::Settings settings = bench::ParseSettings(argc, argv);
    channelCount = settings.smoke ? kSmokeChannels : kChannels;
    imageBytes = settings.smoke ? kSmokeImageBytes : kImageBytes;
    const std::string what = std::to_string(channelCount) + " channels of " +
                             (settings.smoke ? std::to_string(imageBytes) + " bytes" : std::string("1 MiB"));

    bench::Figure figure{"Memory of one channel (multiples of its image's size, " + what + ")", {}, {}};
    for (const Case& measured : kCases) {
        const std::string name = std::string("channel memory/") + measured.name;
        // One build of the channels is the measurement; repeating it says nothing new.
        bench::Register(settings, name, [&measured](benchmark::State& state) { MeasureCase(state, measured); })
            ->Iterations(1)
            ->Repetitions(1);
        const std::string label = measured.name;
        figure.counters.push_back({label + ": heap growth per channel", name, "heap", 2});
        figure.counters.push_back({label + ": resident growth per channel", name, "resident", 2});
        figure.counters.push_back({label + ": held by the module (its image)", name, "module", 2});
        figure.counters.push_back({label + ": held by the DirectSound layer", name, "layer", 2});
    }
    return bench::Run(figure, settings, argc, argv);
}
