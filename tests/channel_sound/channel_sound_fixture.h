// A host with the module loaded, a sound manager over the scripted DirectSound
// double, a velocity scale source, and helpers that give a channel its image.
#pragma once

#include "tests/support/module_fixture.h"
#include "tests/support/scripted_dsound.h"
#include "tests/support/wave_image.h"

#include <cstdlib>
#include <cstring>
#include <gtest/gtest.h>
#include <string>
#include <vector>

// Message texts as the channel shows them.
inline const std::string kNoSoundManagerMessage = "Soundfile: could not init soundfile, soundmanager does not exist";
inline const std::string kBadFormatMessage = "Incorrect wave file format! Could not load this file format.";
inline const std::string kNotMonoMessage =
    "Wave file must be mono for 3D sound. Convert the wav file to a mono file and try again.";
inline const std::string kCompressedMessage = "Wave file must be uncompressed for 3D playback.";
inline const std::string kBuildFailedMessage = "DX8 Sound File: Sound could not be loaded because DirectSound could "
                                               "not be initialized. The sound card or drivers are not working";

using Texts = std::vector<std::string>;

// Every call that carries a setting to a buffer or its 3D interface, and the
// frequency read: what Load and the setters are judged by.
inline const Texts kSettingCalls = {"GetFrequency",   "SetVolume",      "SetPan",      "SetFrequency",
                                    "SetMinDistance", "SetMaxDistance", "SetPosition", "SetVelocity"};

inline Bytes MonoPcm(uint32_t rate = 44100, std::size_t sampleBytes = 400)
{
    return WaveImage().fmt(WAVE_FORMAT_PCM, 1, rate, 16).data(PatternBytes(sampleBytes)).bytes();
}

inline Bytes Image(uint16_t tag, uint16_t channels, uint32_t rate = 22050, uint16_t bits = 16)
{
    return WaveImage().fmt(tag, channels, rate, bits).data(PatternBytes(480)).bytes();
}

class SoundChannelTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        host.engine.SetEcho(false); // messages are checked, not shown
        ASSERT_TRUE(host.LoadModule()) << host.module.Error();
    }

    // A channel that finds the sound manager (over the double) and, unless
    // told otherwise, the velocity scale source with the given value.
    Kel_DX8_SoundFile2* NewChannel(bool withVelocityScale = true, float scale = 1.0f)
    {
        if (!host.soundManager) {
            host.UseSoundManager(&directSound);
        }
        if (withVelocityScale && !host.velocityScale) {
            host.UseVelocityScale(scale);
        }
        Kel_DX8_SoundFile2* channel = host.CreateChannel();
        directSound.ClearLog();
        host.ClearMessages();
        return channel;
    }

    // Stores a copy of the image as the channel's own (the channel frees it).
    static void GiveImage(Kel_DX8_SoundFile2* channel, const Bytes& image)
    {
        std::free(channel->soundData);
        channel->soundData = static_cast<unsigned char*>(std::malloc(image.size()));
        std::memcpy(channel->soundData, image.data(), image.size());
        channel->soundDataSize = static_cast<uint32_t>(image.size());
    }

    // A channel whose sound is built from image in the given mode; the log
    // and the messages start empty afterwards.
    Kel_DX8_SoundFile2* ChannelWithSound(const Bytes& image, int mode3D = 0)
    {
        Kel_DX8_SoundFile2* channel = NewChannel();
        GiveImage(channel, image);
        channel->mode3D = mode3D;
        channel->Load();
        directSound.ClearLog();
        host.ClearMessages();
        return channel;
    }

    Texts SettingCalls() const { return directSound.Calls(kSettingCalls); }

    // Declared before the host so that it outlives the channels' buffers.
    scripted::ScriptedDirectSound directSound;
    ModuleHost host;
};
