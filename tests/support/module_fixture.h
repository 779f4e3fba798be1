// A host for tests of the sound module: a current engine, optionally a sound
// manager over any IDirectSound8 and a velocity scale source, the module
// loaded from its module file with the loader, channels made by InitDLL,
// child channels to link, and the messages of both outlets.
#pragma once

#include "channel/sound_file_channel.h"
#include "platform/host/channels/host_channels.h"
#include "platform/host/channels/orv_list.h"
#include "platform/host/engine.h"
#include "platform/host/module_loader.h"
#include "platform/host/sound/host_sound_manager.h"

#include <array>
#include <cstdint>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

// Where the build put the module file under test.
const char* SoundFileModulePath();

// A GUID as the module lays it out in memory: Data1 to Data3 little-endian,
// then the eight bytes of Data4.
std::array<uint8_t, 16> GuidBytes(const GUID& guid);

class ModuleHost {
public:
    ModuleHost();  // makes its engine current and captures messages
    ~ModuleHost(); // destroys its channels, then the module and the engine
    ModuleHost(const ModuleHost&) = delete;
    ModuleHost& operator=(const ModuleHost&) = delete;

    // Opens the module file; false with module.Error() on failure.
    bool LoadModule(const char* path = SoundFileModulePath());

    // Shared channels must exist before the channels that look them up.
    // A null device gives a sound manager that hands out no SoundDevice.
    // The device must outlive this host (declare it before the host).
    Orv_HostSoundManager* UseSoundManager(IDirectSound8* directSound);
    Orv_VelocityScale* UseVelocityScale(float value = 1.0f);

    // A channel from InitDLL, typed with the module's descriptor; with
    // `initialize` the host's OneTimeInitialize and DoDependencyInit follow.
    // Null when InitDLL answered null.
    Kel_DX8_SoundFile2* CreateChannel(bool initialize = true);
    // Deletes through the virtual destructor, as a host does.
    void DestroyChannel(Kel_DX8_SoundFile2* channel);

    // Host channels the host keeps, for linking to slots.
    Orv_ConstantValue* AddConstantValue(float value);
    Orv_KeyframedValue* AddKeyframedValue(std::vector<Orv_KeyframedValue::Key> keys);
    Orv_FixedMatrix* AddFixedMatrix(float x, float y, float z);
    Orv_OrbitMatrix* AddOrbitMatrix(float x, float y, float z, float radius, double periodSeconds);
    bool Link(Orv_Channel* channel, int slot, Orv_Channel* child) { return channel->LinkChild(slot, child); }

    const std::vector<std::string>& DebugMessages() const { return engine.Captured(engine.debugOutput); }
    const std::vector<std::string>& SecondaryMessages() const { return engine.Captured(engine.secondaryDebugOutput); }
    void ClearMessages() { engine.ClearCaptured(); }

    Orv_Engine engine;
    ModuleLibrary module;
    Orv_List dependencies; // what DoDependencyInit declared, for every channel
    std::unique_ptr<Orv_HostSoundManager> soundManager;
    std::unique_ptr<Orv_VelocityScale> velocityScale;

private:
    CurrentEngineScope scope{engine};
    std::vector<std::unique_ptr<Orv_Channel>> hostChannels;
    std::vector<Kel_DX8_SoundFile2*> channels;
};

// GoogleTest fixture: a ModuleHost with the module loaded in SetUp.
class ModuleFixture : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(host.LoadModule()) << host.module.Error(); }

    ModuleHost host;
};
