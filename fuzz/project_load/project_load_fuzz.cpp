// Loads arbitrary bytes as a project file, with the module's channel type
// registered and a scripted DirectSound behind the sound manager, and hands
// the same bytes to a channel's LoadChannel as its block stream, over a sound
// the channel is playing. A project
// that loads is saved again and reloaded: the second load must succeed and
// give every Sound File channel the same image and settings.
#include "capped_dsound.h"
#include "fuzz_check.h"
#include "platform/host/channels/guids.h"
#include "platform/host/project/block_framing.h"
#include "platform/host/project/channel_saver_loader.h"
#include "platform/host/project/project_file.h"
#include "tests/support/module_fixture.h"
#include "tests/support/scripted_dsound.h"
#include "tests/support/wave_image.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using fuzz::Require;

struct ProjectWorld {
    std::filesystem::path folder;
    std::string inputPath;
    std::string resavedPath;
    ModuleLibrary keepLoaded; // so each input's host opens the module cheaply
};

ProjectWorld* world = nullptr;

// What a Sound File channel keeps from its project, compared bit for bit.
struct SavedState {
    std::vector<uint8_t> image;
    int32_t repeat, mode3D;
    uint32_t volume, speed, pan, maxDist, minDist;
    bool operator==(const SavedState&) const = default;
};

uint32_t Bits(float value)
{
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

bool IsSoundFile(Orv_Channel* channel)
{
    return channel->GetChannelType().typeGuid == SoundFileTypeGuid;
}

SavedState StateOf(const Kel_DX8_SoundFile2& channel)
{
    SavedState state{};
    if (channel.soundData && channel.soundDataSize > 0) {
        state.image.assign(channel.soundData, channel.soundData + channel.soundDataSize);
    }
    state.repeat = channel.repeat;
    state.mode3D = channel.mode3D;
    state.volume = Bits(channel.volume);
    state.speed = Bits(channel.speed);
    state.pan = Bits(channel.pan);
    state.maxDist = Bits(channel.maxDist);
    state.minDist = Bits(channel.minDist);
    return state;
}

std::vector<SavedState> SoundFileStates(const std::vector<Orv_Channel*>& channels)
{
    std::vector<SavedState> states;
    for (Orv_Channel* channel : channels) {
        if (IsSoundFile(channel)) {
            states.push_back(StateOf(*static_cast<Kel_DX8_SoundFile2*>(channel)));
        }
    }
    return states;
}

void WriteInput(const uint8_t* data, size_t size)
{
    std::ofstream out(world->inputPath, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    Require(static_cast<bool>(out), "cannot write the input file");
}

void LoadAsProject(ModuleHost& host, const uint8_t* data, size_t size)
{
    WriteInput(data, size);
    ChannelTypeRegistry registry;
    Require(registry.RegisterModule(host.module), "the module's type does not register");

    LoadedProject project;
    std::string error;
    if (!LoadProject(world->inputPath.c_str(), registry, project, &error)) {
        Require(project.channels.empty(), "a failed load leaves channels");
        Require(!error.empty(), "a failed load says nothing");
        return;
    }
    // Play what was loaded for a frame, as a host would.
    for (Orv_Channel* channel : project.channels) {
        if (!IsSoundFile(channel)) {
            continue;
        }
        auto* soundFile = static_cast<Kel_DX8_SoundFile2*>(channel);
        soundFile->Play();
        soundFile->DoEvent(0, 0);
    }
    const std::vector<SavedState> loaded = SoundFileStates(project.channels);
    Require(SaveProject(world->resavedPath.c_str(), project.channels, &error), "a loaded project does not save");

    LoadedProject again;
    Require(LoadProject(world->resavedPath.c_str(), registry, again, &error), "a saved project does not load");
    Require(SoundFileStates(again.channels) == loaded, "a project changes on its way through a save");
}

void LoadAsChannelBlocks(ModuleHost& host, const uint8_t* data, size_t size)
{
    MemoryProjectReader reader(std::vector<uint8_t>(data, data + size));
    if (!reader.IndexAll()) {
        return; // the project loader refuses such a section before any channel sees it
    }
    Kel_DX8_SoundFile2* channel = host.CreateChannel();
    Require(channel != nullptr, "InitDLL gives no channel");
    // A sound over an older image, which loading replaces.
    static const Bytes oldImage = WaveImage().fmt(WAVE_FORMAT_PCM, 1, 22050, 16).data(PatternBytes(256)).bytes();
    std::vector<uint8_t> block(oldImage);
    channel->SetSoundBuffer(static_cast<int>(block.size()), block.data());
    channel->Play();
    OrvFileLoader loader(&reader);
    Orv_FolderGroup group(world->folder.c_str());
    channel->LoadChannel(loader, &group);
    channel->Play();
    channel->DoEvent(0, 0);
    host.DestroyChannel(channel);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    char folderTemplate[] = "/tmp/soundfile-fuzz-project-XXXXXX";
    Require(mkdtemp(folderTemplate) != nullptr, "no temporary folder");
    world = new ProjectWorld;
    world->folder = folderTemplate;
    world->inputPath = (world->folder / "input.orv").string();
    world->resavedPath = (world->folder / "resaved.orv").string();
    std::atexit([] { std::filesystem::remove_all(world->folder); });
    Require(world->keepLoaded.Open(SoundFileModulePath()), "the module does not load");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    scripted::ScriptedDirectSound device;
    fuzz::CappedDirectSound capped(device);
    {
        ModuleHost host;
        host.engine.SetEcho(false);
        Require(host.LoadModule(), "the module does not load");
        host.UseSoundManager(&capped);
        host.UseVelocityScale(1.0f);
        LoadAsProject(host, data, size);
        LoadAsChannelBlocks(host, data, size);
    }
    Require(device.LiveReferences() == 0, "channels leave DirectSound references");
    return 0;
}
