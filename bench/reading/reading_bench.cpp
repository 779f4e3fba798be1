// Reading samples: WaveMemoryReader opens a 64 MiB image, rewinds to its data
// and reads the whole data chunk into a buffer, against one memcpy of the
// same bytes into the same buffer.
#include "bench/support/figure.h"
#include "bench/support/wave_file.h"
#include "playback/wave_memory_reader.h"

#include <cstring>
#include <vector>

namespace {

constexpr std::size_t kDataBytes = 64 * bench::kMiB;
constexpr std::size_t kSmokeDataBytes = 64 * 1024;
constexpr uint16_t kStereo = 2;
constexpr uint16_t kBits = 16;

struct Scene {
    std::vector<unsigned char> image;
    std::vector<unsigned char> destination; // touched once, so no run pays for fresh pages
};

// The reader is made anew in each round, so opening and finding the data are timed along with the
// copy.
void ReadThroughReader(benchmark::State& state, Scene& scene)
{
    const std::size_t dataBytes = scene.image.size() - bench::kWaveHeaderBytes;
    for (auto _ : state) {
        WaveMemoryReader reader;
        DWORD read = 0;
        // The chain stops at the first step that fails, and a short read counts as a failure too.
        // The full image of 67,108,908 bytes fits the 32-bit DWORD.
        if (FAILED(reader.OpenInMemory(scene.image.data(), static_cast<DWORD>(scene.image.size()))) ||
            FAILED(reader.RewindToData()) ||
            FAILED(reader.ReadData(scene.destination.data(), reader.DataSize(), &read)) || read != dataBytes) {
            state.SkipWithError("the reader did not deliver the data chunk");
            return;
        }
        // These two make the compiler treat the destination as used, so it cannot drop the copy as
        // work without a result.
        benchmark::DoNotOptimize(scene.destination.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * dataBytes));
}

// Skips the header, so both benchmarks move the same bytes between the same two buffers.
void CopyOnce(benchmark::State& state, Scene& scene)
{
    const std::size_t dataBytes = scene.image.size() - bench::kWaveHeaderBytes;
    for (auto _ : state) {
        std::memcpy(scene.destination.data(), scene.image.data() + bench::kWaveHeaderBytes, dataBytes);
        benchmark::DoNotOptimize(scene.destination.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * dataBytes));
}

} // namespace

int main(int argc, char** argv)
{
    const bench::Settings settings = bench::ParseSettings(argc, argv);
    const std::size_t dataBytes = settings.smoke ? kSmokeDataBytes : kDataBytes;

    // Static, so the lambdas below can use it without a capture and it outlives the run.
    static Scene scene;
    scene.image = bench::MakeWaveImage(kStereo, kBits, bench::kSampleRate, dataBytes);
    scene.destination.assign(dataBytes, 0);

    // This text is not derived from the constants and must change with kDataBytes and
    // kSmokeDataBytes.
    const std::string size = settings.smoke ? "64 KiB" : "64 MiB";
    bench::Figure figure{"Reading samples", {}, {}};
    // The same strings serve for registration and comparison, which keeps the names in step.
    const std::string ours = "reader/" + size;
    const std::string baseline = "memcpy/" + size;
    bench::Register(settings, ours, [](benchmark::State& state) { ReadThroughReader(state, scene); });
    bench::Register(settings, baseline, [](benchmark::State& state) { CopyOnce(state, scene); });
    figure.comparisons.push_back({"open, rewind and read a " + size + " data chunk", ours, baseline, 1.2});
    return bench::Run(figure, settings, argc, argv);
}
