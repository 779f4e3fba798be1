// A host with a sound manager over the scripted DirectSound and a velocity
// scale source, and Sound File channels loaded from the module file, with
// the WAVE images the tests play.
#pragma once

#include "tests/support/module_fixture.h"
#include "tests/support/scripted_dsound.h"
#include "tests/support/wave_image.h"

#include <string>
#include <vector>

// Mono 16-bit PCM, usable in 2D and in 3D.
inline Bytes MonoImage(size_t samples = 1000, uint8_t seed = 3)
{
    return WaveImage().fmt(WAVE_FORMAT_PCM, 1, 22050, 16).data(PatternBytes(samples * 2, seed)).bytes();
}

inline Bytes ImageOf(const Kel_DX8_SoundFile2* channel)
{
    if (!channel->soundData) {
        return {};
    }
    return Bytes(channel->soundData, channel->soundData + channel->soundDataSize);
}

// One host over one scripted device; its buffers are named in creation order.
struct SoundHost {
    SoundHost()
    {
        loaded = host.LoadModule();
        host.UseSoundManager(&device);
        host.UseVelocityScale(1.0f);
    }

    // A channel holding image, with a sound built from it when the image is a WAVE image.
    Kel_DX8_SoundFile2* ChannelWith(const Bytes& image)
    {
        Kel_DX8_SoundFile2* channel = host.CreateChannel();
        if (channel && !image.empty()) {
            channel->SetSoundBuffer(static_cast<int>(image.size()), const_cast<uint8_t*>(image.data()));
        }
        return channel;
    }

    // The newest secondary buffer, the one the last Load made.
    scripted::ScriptedBuffer& LastBuffer() { return device.Buffer(device.BufferCount() - 1); }

    // The buffer calls that move playback, in order.
    std::vector<std::string> PlaybackCalls() const { return device.Calls({"Play", "Stop", "SetCurrentPosition"}); }

    // The device outlives the host, whose channels and manager hold its buffers.
    scripted::ScriptedDirectSound device;
    ModuleHost host;
    bool loaded = false;
};

class SoundChannelFixture : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(world.loaded) << world.host.module.Error(); }

    SoundHost world;
    scripted::ScriptedDirectSound& device = world.device;
    ModuleHost& host = world.host;
};
