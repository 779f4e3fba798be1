// Projects: SaveProject and LoadProject of 100 Sound File channels holding
// 1 MiB images, against writing the same bytes to a file with write and
// reading them back with read. The project save is durable (it flushes the
// temporary file and the folder before and after the rename), so the write
// baseline is measured twice: plain, and with fsync of the file and the folder.
//
// The saving channels' sound manager has no device: loading through it stores
// each image and stops at the missing device, so "load against read" is the
// project file's own work. A user's load also builds every sound: a second
// host, whose sound manager hands out the offline device, loads the same file
// and builds each channel's sound, against reading the images and handing each
// one's samples to a bare OpenAL Soft buffer (alBufferData).
//
// Files go to a fresh folder under the current directory (a real disk, where
// fsync costs what it costs), removed at the end.
#include "bench/support/figure.h"
#include "bench/support/raw_openal.h"
#include "bench/support/wave_file.h"
#include "platform/host/project/project_file.h"
#include "platform/openal/openal_device.h"
#include "tests/support/module_fixture.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// 100 images of 1 MiB make each save or load move 100 MiB. A smoke run takes 4 images of 4096
// bytes, 16 KiB in all.
constexpr int kChannels = 100;
constexpr std::size_t kImageBytes = bench::kMiB;
constexpr int kSmokeChannels = 4;
constexpr std::size_t kSmokeImageBytes = 4096;
constexpr uint16_t kMono = 1;
constexpr uint16_t kBits = 16;

// Holds what the benchmarks share: the images, the channels saved from them, and the paths they
// write to. The channels are kept as raw pointers made by the host, so host and channels must stay
// together for the whole run.
struct Scene {
    ModuleHost host;
    ChannelTypeRegistry registry;
    // Each channel was given a pointer into one of these vectors. The images must not be resized
    // or changed once Prepare has handed them out, because their sizes also mark where one image
    // ends and the next begins in the plain file.
    std::vector<std::vector<unsigned char>> images;
    std::vector<Orv_Channel*> channels;
    std::string folder;
    std::string projectPath;
    std::string plainPath;
    std::size_t totalBytes = 0;
    // Carries the reason out of SaveOnce and LoadOnce, which return only a bool, to the benchmark
    // that reports it.
    std::string error;
};

// The benchmark functions receive only their State, so they reach the data through this pointer.
// It aims at a local of main and is set once preparation has succeeded, before any benchmark runs.
Scene* scene = nullptr;

// The host whose loads build sounds, and the baseline's OpenAL.
struct BuildingHost {
    // Declared before the host because members are destroyed in reverse order: the host is given
    // this device's DirectSound, so the device has to go last.
    std::unique_ptr<openal::SoundOutputDevice> device;
    ModuleHost host;
    ChannelTypeRegistry registry;
    bench::RawOpenAl bare;
};

// Set together with scene in main, and likewise null until both hosts are ready.
BuildingHost* building = nullptr;

// A single write may accept fewer bytes than asked, so the loop moves the pointer on by what was
// taken and asks again for the rest. If 300 of 1000 bytes go out, the next call offers the
// remaining 700.
bool WriteAll(int fd, const unsigned char* bytes, std::size_t count)
{
    while (count > 0) {
        const ssize_t done = ::write(fd, bytes, count);
        // A signal that arrives before anything was written is no failure. The same bytes are
        // simply offered again.
        if (done < 0 && errno == EINTR) {
            continue;
        }
        // Zero counts as a failure as well, since going on without progress could loop forever.
        if (done <= 0) {
            return false;
        }
        bytes += done;
        count -= static_cast<std::size_t>(done);
    }
    return true;
}

// The counterpart of WriteAll. Success means that exactly count bytes arrived.
bool ReadAll(int fd, unsigned char* bytes, std::size_t count)
{
    while (count > 0) {
        const ssize_t done = ::read(fd, bytes, count);
        if (done < 0 && errno == EINTR) {
            continue;
        }
        // Zero means the file ended too early, so a plain file shorter than the images fails here
        // and is not timed as a quick read.
        if (done <= 0) {
            return false;
        }
        bytes += done;
        count -= static_cast<std::size_t>(done);
    }
    return true;
}

// Flushing a file does not by itself flush the folder entry that names it, so a durable save needs
// this second fsync on the folder.
bool SyncFolder(const std::string& folder)
{
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    // The result is stored first so that the descriptor is closed whether or not the flush worked.
    const bool synced = ::fsync(fd) == 0;
    ::close(fd);
    return synced;
}

// The baseline's save: every image written in turn, then optionally flushed
// to disk with the folder.
bool WritePlain(bool durable)
{
    // O_TRUNC empties the file of the round before, so each round writes the same bytes from
    // offset 0 and the file never grows.
    const int fd = ::open(scene->plainPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) {
        return false;
    }
    bool written = true;
    // The images follow one another with no lengths between them, so ReadPlain has to walk the
    // same images in the same order. After a first failure the && skips the remaining writes, yet
    // control still reaches the close.
    for (const auto& image : scene->images) {
        written = written && WriteAll(fd, image.data(), image.size());
    }
    if (durable) {
        written = written && ::fsync(fd) == 0;
    }
    // close stands on the left of the && so that it runs even after a failed write. Its own
    // failure counts too, because a write error may be reported only at that point.
    written = ::close(fd) == 0 && written;
    if (durable) {
        written = written && SyncFolder(scene->folder);
    }
    return written;
}

// The baseline's load: every image read into a block of its own, as a loader
// must keep them.
bool ReadPlain(std::vector<unsigned char*>& blocks)
{
    // Needs a file left by WritePlain. The baseline benchmarks that read therefore write it first.
    const int fd = ::open(scene->plainPath.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    bool read = true;
    for (const auto& image : scene->images) {
        auto* block = static_cast<unsigned char*>(std::malloc(image.size()));
        if (!block) {
            read = false;
            break;
        }
        // The block is recorded before it is filled, so a failed read still leaves it in the
        // caller's list. Whatever this function returns, the caller owns the blocks and must pass
        // them to FreeBlocks.
        blocks.push_back(block);
        read = read && ReadAll(fd, block, image.size());
    }
    ::close(fd);
    return read;
}

void FreeBlocks(std::vector<unsigned char*>& blocks)
{
    for (unsigned char* block : blocks) {
        std::free(block);
    }
    // clear keeps the vector's capacity, so the reserve made before a benchmark loop still holds
    // and later rounds do not reallocate the list.
    blocks.clear();
}

// Loads the project file into the given host's world. The host and the registry must belong
// together: the scene's pair stores images only, the building pair also makes sounds.
bool LoadOnce(LoadedProject& loaded, ModuleHost& host, const ChannelTypeRegistry& registry)
{
    CurrentEngineScope current(host.engine); // the engine whose sound manager the channels find
    std::string error;
    if (!LoadProject(scene->projectPath.c_str(), registry, loaded, &error)) {
        scene->error = error;
        return false;
    }
    // A load that dropped channels would look fast, so the count is compared with what was saved.
    // The scene's channels are the measure for the building host too, since both read the same
    // file.
    if (loaded.channels.size() != scene->channels.size()) {
        scene->error = "the project gave back a different number of channels";
        return false;
    }
    return true;
}

// Writes the scene's channels to the one project path, which both hosts' loads then read.
bool SaveOnce()
{
    std::string error;
    if (!SaveProject(scene->projectPath.c_str(), scene->channels, &error)) {
        scene->error = error;
        return false;
    }
    return true;
}

// Called only after a loop that ran to its end. Ten rounds of 100 MiB, for example, are reported
// as 1000 MiB processed.
void Finish(benchmark::State& state, std::size_t bytesPerIteration)
{
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytesPerIteration));
}

void ProjectSave(benchmark::State& state)
{
    for (auto _ : state) {
        if (!SaveOnce()) {
            state.SkipWithError(scene->error.c_str());
            return;
        }
    }
    Finish(state, scene->totalBytes);
}

void ProjectLoad(benchmark::State& state)
{
    // Saved outside the timed loop, so this benchmark brings its own file and works even when the
    // save benchmark has not run.
    if (!SaveOnce()) {
        state.SkipWithError(scene->error.c_str());
        return;
    }
    for (auto _ : state) {
        // Held by a pointer so that the channels can be destroyed at a chosen moment, while the
        // clock is stopped, and not at the end of the loop body.
        auto loaded = std::make_unique<LoadedProject>();
        if (!LoadOnce(*loaded, scene->host, scene->registry)) {
            state.SkipWithError(scene->error.c_str());
            return;
        }
        state.PauseTiming(); // dropping the loaded channels is not part of loading
        {
            // The channels are released with the same engine current as while they were loaded.
            // The inner block ends that scope before the clock starts again.
            CurrentEngineScope current(scene->host.engine);
            loaded.reset();
        }
        state.ResumeTiming();
    }
    Finish(state, scene->totalBytes);
}

void ProjectSaveAndLoad(benchmark::State& state)
{
    for (auto _ : state) {
        auto loaded = std::make_unique<LoadedProject>();
        // The || stops at a failed save, so a load never times the file of an earlier round as if
        // it were the new one.
        if (!SaveOnce() || !LoadOnce(*loaded, scene->host, scene->registry)) {
            state.SkipWithError(scene->error.c_str());
            return;
        }
        state.PauseTiming();
        {
            CurrentEngineScope current(scene->host.engine);
            loaded.reset();
        }
        state.ResumeTiming();
    }
    // Each round moves the bytes twice, once out and once in: 200 MiB for the full scene.
    Finish(state, 2 * scene->totalBytes);
}

void ProjectLoadWithSounds(benchmark::State& state)
{
    // The file comes from the scene's channels, and only the loading is done by the building host.
    if (!SaveOnce()) {
        state.SkipWithError(scene->error.c_str());
        return;
    }
    for (auto _ : state) {
        auto loaded = std::make_unique<LoadedProject>();
        if (!LoadOnce(*loaded, building->host, building->registry)) {
            state.SkipWithError(scene->error.c_str());
            return;
        }
        state.PauseTiming();
        // Looked at while the channels still exist, with the answer kept for after they are gone.
        // The cast is unchecked and relies on the file holding only the channel type that Prepare
        // created.
        const bool built = std::all_of(loaded->channels.begin(), loaded->channels.end(), [](Orv_Channel* channel) {
            return static_cast<Kel_DX8_SoundFile2*>(channel)->sound != nullptr;
        });
        {
            CurrentEngineScope current(building->host.engine);
            loaded.reset();
        }
        state.ResumeTiming();
        if (!built) {
            state.SkipWithError("a loaded channel built no sound");
            return;
        }
    }
    Finish(state, scene->totalBytes);
}

// Every image read, then its samples handed to an OpenAL buffer of its own.
void PlainReadAndUpload(benchmark::State& state)
{
    // Untimed, and without a flush: the loop below only needs the bytes to be readable.
    if (!WritePlain(false)) {
        state.SkipWithError("write failed");
        return;
    }
    std::vector<unsigned char*> blocks;
    blocks.reserve(scene->images.size());
    // alBufferData works on whichever context is current, so the baseline's own has to be selected
    // before the loop.
    building->bare.MakeCurrent();
    for (auto _ : state) {
        if (!ReadPlain(blocks)) {
            FreeBlocks(blocks);
            state.SkipWithError("read failed");
            return;
        }
        for (std::size_t index = 0; index < blocks.size(); ++index) {
            // The upload takes the samples alone. A 1 MiB image less its 44-byte header leaves
            // 1,048,532 bytes, which is 524,266 mono samples of 16 bits.
            const std::size_t dataBytes = scene->images[index].size() - bench::kWaveHeaderBytes;
            alBufferData(building->bare.NewBuffer(), AL_FORMAT_MONO16, blocks[index] + bench::kWaveHeaderBytes,
                         static_cast<ALsizei>(dataBytes), bench::kSampleRate);
        }
        state.PauseTiming();
        // OpenAL keeps the first error until it is asked for, so one question covers the whole
        // round's uploads and also clears the state for the next round.
        const bool uploaded = alGetError() == AL_NO_ERROR;
        building->bare.DeleteAll();
        FreeBlocks(blocks);
        state.ResumeTiming();
        if (!uploaded) {
            state.SkipWithError("OpenAL Soft refused an upload");
            return;
        }
    }
    Finish(state, scene->totalBytes);
}

// The flag separates the two registered forms: plain, and with the file and its folder flushed in
// every round.
void PlainWrite(benchmark::State& state, bool durable)
{
    for (auto _ : state) {
        if (!WritePlain(durable)) {
            state.SkipWithError("write failed");
            return;
        }
    }
    Finish(state, scene->totalBytes);
}

void PlainRead(benchmark::State& state)
{
    if (!WritePlain(false)) {
        state.SkipWithError("write failed");
        return;
    }
    std::vector<unsigned char*> blocks;
    blocks.reserve(scene->images.size());
    for (auto _ : state) {
        if (!ReadPlain(blocks)) {
            FreeBlocks(blocks);
            state.SkipWithError("read failed");
            return;
        }
        state.PauseTiming();
        // Freed with the clock stopped, as the project benchmarks drop their channels, so neither
        // side pays for giving memory back.
        FreeBlocks(blocks);
        state.ResumeTiming();
    }
    Finish(state, scene->totalBytes);
}

void PlainWriteAndRead(benchmark::State& state, bool durable)
{
    std::vector<unsigned char*> blocks;
    blocks.reserve(scene->images.size());
    for (auto _ : state) {
        // The read starts only after a complete write. FreeBlocks copes with both failures, as an
        // empty list simply frees nothing.
        if (!WritePlain(durable) || !ReadPlain(blocks)) {
            FreeBlocks(blocks);
            state.SkipWithError("write or read failed");
            return;
        }
        state.PauseTiming();
        FreeBlocks(blocks);
        state.ResumeTiming();
    }
    Finish(state, 2 * scene->totalBytes);
}

// Fills the scene step by step and returns false at the first failure. The module has to be loaded
// before its type can be registered or a channel made, and the host is configured before the first
// channel exists.
bool Prepare(Scene& made, int channels, std::size_t imageBytes)
{
    if (!made.host.LoadModule()) {
        std::fprintf(stderr, "cannot load the module: %s\n", made.host.module.Error().c_str());
        return false;
    }
    made.host.engine.SetEcho(false);
    made.host.UseSoundManager(nullptr);
    made.host.UseVelocityScale();
    if (!made.registry.RegisterModule(made.host.module)) {
        std::fprintf(stderr, "cannot register the module's channel type\n");
        return false;
    }
    for (int index = 0; index < channels; ++index) {
        // The header is taken off the requested size so that header and samples together come to
        // imageBytes. When the outer vector grows, the earlier images are moved, which leaves
        // their bytes at the same address and the pointers given to channels valid.
        made.images.push_back(
            bench::MakeWaveImage(kMono, kBits, bench::kSampleRate, imageBytes - bench::kWaveHeaderBytes));
        Kel_DX8_SoundFile2* channel = made.host.CreateChannel();
        if (!channel) {
            std::fprintf(stderr, "InitDLL made no channel\n");
            return false;
        }
        auto& image = made.images.back();
        channel->SetSoundBuffer(static_cast<int>(image.size()), image.data());
        // Without this check a channel that refused its image would be saved empty, and the save
        // would look far too quick.
        if (channel->soundDataSize != image.size()) {
            std::fprintf(stderr, "the channel did not take its image\n");
            return false;
        }
        made.channels.push_back(channel);
        made.totalBytes += image.size();
    }
    return true;
}

// The device is opened first because the host is then given its DirectSound. The || chain stops at
// the first part that fails.
bool PrepareBuilding(BuildingHost& made, int channels)
{
    std::string error;
    openal::OfflineDeviceOptions options;
    // The full run asks for 216 sources, the smoke run for 24.
    options.maxSources = static_cast<uint32_t>(2 * channels + 16); // up to two sources a 2D sound
    made.device = openal::OpenOfflineDevice(options, &error);
    if (!made.device || !made.host.LoadModule() || !made.bare.Open(channels + 16, 16, &error)) {
        std::fprintf(stderr, "cannot open the offline device or the module: %s\n", error.c_str());
        return false;
    }
    made.host.engine.SetEcho(false);
    made.host.UseSoundManager(made.device->DirectSound());
    made.host.UseVelocityScale();
    if (!made.registry.RegisterModule(made.host.module)) {
        std::fprintf(stderr, "cannot register the module's channel type\n");
        return false;
    }
    return true;
}

bool MakeFolder(Scene& made)
{
    // mkdtemp writes the chosen name over the X characters, so this must be a writable array and
    // not a pointer to a literal.
    char pattern[] = "bench-projects-XXXXXX";
    if (!::mkdtemp(pattern)) {
        std::fprintf(stderr, "cannot make a folder here: %s\n", std::strerror(errno));
        return false;
    }
    // Made absolute so that the paths built from it do not depend on the current directory later.
    // A folder that is not empty also tells main that there is something to remove.
    made.folder = std::filesystem::absolute(pattern).string();
    made.projectPath = made.folder + "/project.orv";
    made.plainPath = made.folder + "/plain.bin";
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    const bench::Settings settings = bench::ParseSettings(argc, argv);
    const int channels = settings.smoke ? kSmokeChannels : kChannels;
    const std::size_t imageBytes = settings.smoke ? kSmokeImageBytes : kImageBytes;

    // Both live in main until after bench::Run, which keeps the two global pointers valid for
    // every benchmark.
    Scene made;
    BuildingHost madeBuilding;
    // The folder is made only once the scene is ready, so a module that does not load leaves
    // nothing on disk. If PrepareBuilding fails, the folder exists already and is removed below.
    if (!Prepare(made, channels, imageBytes) || !MakeFolder(made) || !PrepareBuilding(madeBuilding, channels)) {
        if (!made.folder.empty()) {
            std::filesystem::remove_all(made.folder);
        }
        return 1;
    }
    scene = &made;
    building = &madeBuilding;

    bench::Register(settings, "project/save", ProjectSave);
    bench::Register(settings, "project/load", ProjectLoad);
    bench::Register(settings, "project/save+load", ProjectSaveAndLoad);
    bench::Register(settings, "project/load with sounds", ProjectLoadWithSounds);
    bench::Register(settings, "plain/read+alBufferData", PlainReadAndUpload);
    bench::Register(settings, "plain/write", [](benchmark::State& state) { PlainWrite(state, false); });
    bench::Register(settings, "plain/write+fsync", [](benchmark::State& state) { PlainWrite(state, true); });
    bench::Register(settings, "plain/read", PlainRead);
    bench::Register(settings, "plain/write+read", [](benchmark::State& state) { PlainWriteAndRead(state, false); });
    bench::Register(settings, "plain/write+fsync+read",
                    [](benchmark::State& state) { PlainWriteAndRead(state, true); });

    const std::string what = std::to_string(channels) + " channels of " +
                             (settings.smoke ? std::to_string(imageBytes) + " bytes" : std::string("1 MiB"));
    bench::Figure figure{"Projects", {}, {}};
    // Each entry refers to its two benchmarks by their registered names, ours first and the
    // baseline second, so a name changed above has to change here as well.
    figure.comparisons = {
        {"save and load, " + what + ", against write/read", "project/save+load", "plain/write+read", 1.3},
        {"save and load, " + what + ", against write+fsync/read", "project/save+load", "plain/write+fsync+read", 1.3},
        {"save against write", "project/save", "plain/write", 0},
        {"save against write+fsync", "project/save", "plain/write+fsync", 0},
        {"load against read", "project/load", "plain/read", 0},
        {"load building every sound on the offline device, against read and alBufferData", "project/load with sounds",
         "plain/read+alBufferData", 0},
    };
    const int status = bench::Run(figure, settings, argc, argv);
    // Removed only after the run, since the benchmarks reuse the project and plain files between
    // rounds.
    std::filesystem::remove_all(made.folder);
    return status;
}
