/*
 * Sets up an engine with captured messages, loads the sound module into it and makes channels to
 * test. The host owns all it hands out: module channels as raw pointers deleted here, host
 * channels and shared channels through unique_ptr. LoadModule must succeed before CreateChannel
 * can answer a channel, and teardown runs from the channels back to the module.
 */
#include "tests/support/module_fixture.h"

#include <algorithm>
#include <cstring>

#ifndef SOUNDFILE_MODULE_PATH
#error "SOUNDFILE_MODULE_PATH must name the module file under test"
#endif

const char* SoundFileModulePath()
{
    return SOUNDFILE_MODULE_PATH;
}

std::array<uint8_t, 16> GuidBytes(const GUID& guid)
{
    std::array<uint8_t, 16> bytes{};
    for (int i = 0; i < 4; ++i) {
        // Lowest byte first: Data1 0x11223344 gives 44 33 22 11.
        bytes[i] = static_cast<uint8_t>(guid.Data1 >> (8 * i));
    }
    bytes[4] = static_cast<uint8_t>(guid.Data2);
    bytes[5] = static_cast<uint8_t>(guid.Data2 >> 8);
    bytes[6] = static_cast<uint8_t>(guid.Data3);
    bytes[7] = static_cast<uint8_t>(guid.Data3 >> 8);
    std::memcpy(&bytes[8], guid.Data4, 8);
    return bytes;
}

ModuleHost::ModuleHost()
{
    engine.StartCapture();
}

ModuleHost::~ModuleHost()
{
    // Channels first: they unregister from the sound manager and withdraw.
    for (Kel_DX8_SoundFile2* channel : channels) {
        delete static_cast<Orv_Channel*>(channel);
    }
    channels.clear();
    hostChannels.clear();
    velocityScale.reset();
    soundManager.reset();
    // Closed after the channels are gone, because their destructors are code inside the module
    // file.
    module.Close();
}

bool ModuleHost::LoadModule(const char* path)
{
    return module.Open(path);
}

Orv_HostSoundManager* ModuleHost::UseSoundManager(IDirectSound8* directSound)
{
    soundManager = std::make_unique<Orv_HostSoundManager>(directSound);
    // The engine gets a raw pointer; ownership stays with this host.
    engine.RegisterSharedChannel(SoundManagerGuid, soundManager.get());
    return soundManager.get();
}

Orv_VelocityScale* ModuleHost::UseVelocityScale(float value)
{
    velocityScale = std::make_unique<Orv_VelocityScale>(value);
    engine.RegisterSharedChannel(VelocityScaleGuid, velocityScale.get());
    return velocityScale.get();
}

Kel_DX8_SoundFile2* ModuleHost::CreateChannel(bool initialize)
{
    if (!module.IsOpen()) {
        return nullptr;
    }
    Orv_Channel* created = module.InitDLL();
    if (!created) {
        return nullptr;
    }
    auto* channel = static_cast<Kel_DX8_SoundFile2*>(created);
    // Listed before initialization, so the destructor deletes it whatever the next calls do.
    channels.push_back(channel);
    channel->SetChannelTypeRecord(*module.GetType());
    if (initialize) {
        channel->OneTimeInitialize();
        channel->DoDependencyInit(&dependencies);
    }
    return channel;
}

void ModuleHost::DestroyChannel(Kel_DX8_SoundFile2* channel)
{
    // Taken off the list before the delete, so the destructor does not delete it a second time.
    auto found = std::find(channels.begin(), channels.end(), channel);
    if (found != channels.end()) {
        channels.erase(found);
    }
    delete static_cast<Orv_Channel*>(channel);
}

namespace {
template <typename T> T* Keep(std::vector<std::unique_ptr<Orv_Channel>>& owned, std::unique_ptr<T> channel)
{
    // Read before the move empties the unique_ptr. The object itself stays put when the vector
    // grows, so the pointer remains good.
    T* raw = channel.get();
    owned.push_back(std::move(channel));
    return raw;
}
} // namespace

Orv_ConstantValue* ModuleHost::AddConstantValue(float value)
{
    return Keep(hostChannels, std::make_unique<Orv_ConstantValue>(value));
}

Orv_KeyframedValue* ModuleHost::AddKeyframedValue(std::vector<Orv_KeyframedValue::Key> keys)
{
    return Keep(hostChannels, std::make_unique<Orv_KeyframedValue>(std::move(keys)));
}

Orv_FixedMatrix* ModuleHost::AddFixedMatrix(float x, float y, float z)
{
    return Keep(hostChannels, std::make_unique<Orv_FixedMatrix>(x, y, z));
}

Orv_OrbitMatrix* ModuleHost::AddOrbitMatrix(float x, float y, float z, float radius, double periodSeconds)
{
    return Keep(hostChannels, std::make_unique<Orv_OrbitMatrix>(x, y, z, radius, periodSeconds));
}
