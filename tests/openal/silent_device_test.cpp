// The silent real-time device (OpenAL Soft's null backend). It must be the
// first OpenAL device of its process, so it has a test program of its own.
#include "platform/dsound/com_ptr.h"
#include "platform/openal/openal_device.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <gtest/gtest.h>
#include <thread>
#include <vector>

namespace {

TEST(SilentDevice, PlaysInRealTimeAndKeepsOtherDevicesOut)
{
    std::string error;
    auto device = openal::OpenSilentDevice({}, &error);
    ASSERT_TRUE(device) << error;
    EXPECT_FALSE(device->RenderFrames(nullptr, 0));

    WAVEFORMATEX format = {WAVE_FORMAT_PCM, 1, 22050, 44100, 2, 16, 0};
    DSBUFFERDESC desc = {sizeof(DSBUFFERDESC), DSBCAPS_CTRLVOLUME, 22050, 0, &format, GUID_NULL};
    IDirectSoundBuffer* raw = nullptr;
    ASSERT_EQ(device->DirectSound()->CreateSoundBuffer(&desc, &raw, nullptr), DS_OK);
    auto buffer = dsound::ComPtr<IDirectSoundBuffer>::Adopt(raw);
    ASSERT_EQ(buffer->Play(0, 0, 0), DS_OK);
    // Half a second of sound at real time moves on while we wait.
    DWORD position = 0;
    for (int wait = 0; wait < 100 && position == 0; ++wait) {
        usleep(10000);
        ASSERT_EQ(buffer->GetCurrentPosition(&position, nullptr), DS_OK);
    }
    EXPECT_GT(position, 0u);

    // OpenAL now runs with the null backend only: no live output opens.
    EXPECT_FALSE(openal::OpenLiveDevice({}, &error));
    EXPECT_NE(error.find("null backend"), std::string::npos) << error;
}

// A 2D buffer on the silent device, of `frames` 16-bit mono frames at 22050 Hz.
dsound::ComPtr<IDirectSoundBuffer> MakeBuffer(openal::SoundOutputDevice& device, DWORD frames)
{
    WAVEFORMATEX format = {WAVE_FORMAT_PCM, 1, 22050, 44100, 2, 16, 0};
    DSBUFFERDESC desc = {sizeof(DSBUFFERDESC), DSBCAPS_CTRLVOLUME | DSBCAPS_CTRLPAN, frames * 2, 0, &format, GUID_NULL};
    IDirectSoundBuffer* raw = nullptr;
    EXPECT_EQ(device.DirectSound()->CreateSoundBuffer(&desc, &raw, nullptr), DS_OK);
    return dsound::ComPtr<IDirectSoundBuffer>::Adopt(raw);
}

// The device's feeder keeps a 2D voice's queue full in real time: its cursor
// keeps pace with the clock, through writes made while it plays, and a
// one-shot ends stopped.
TEST(SilentDevice, FeederKeepsStreamsPlayingInRealTime)
{
    std::string error;
    auto device = openal::OpenSilentDevice({}, &error);
    ASSERT_TRUE(device) << error;
    auto buffer = MakeBuffer(*device, 2 * 22050);
    ASSERT_TRUE(buffer);
    const auto start = std::chrono::steady_clock::now();
    ASSERT_EQ(buffer->Play(0, 0, 0), DS_OK);
    const std::vector<int16_t> samples(2205, 1000);
    for (int write = 0; write < 10; ++write) {
        std::this_thread::sleep_for(std::chrono::milliseconds(60));
        void* memory = nullptr;
        DWORD bytes = 0;
        ASSERT_EQ(buffer->Lock(0, 0, &memory, &bytes, nullptr, nullptr, DSBLOCK_FROMWRITECURSOR | DSBLOCK_ENTIREBUFFER),
                  DS_OK);
        std::memcpy(memory, samples.data(), std::min<size_t>(bytes, samples.size() * 2));
        ASSERT_EQ(buffer->Unlock(memory, bytes, nullptr, 0), DS_OK);
    }
    DWORD position = 0;
    ASSERT_EQ(buffer->GetCurrentPosition(&position, nullptr), DS_OK);
    const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // The mixer runs an update or two ahead of the clock; a queue left dry
    // would stay where its first fill ended (60 ms in). Loose, for slow
    // runs under valgrind.
    const DWORD frames = position / 2;
    EXPECT_GT(frames / 22050.0, elapsed / 2);
    EXPECT_LT(frames / 22050.0, elapsed + 0.2);
    DWORD status = 0;
    ASSERT_EQ(buffer->GetStatus(&status), DS_OK);
    EXPECT_EQ(status, DSBSTATUS_PLAYING);
    for (int wait = 0; wait < 500 && status != 0; ++wait) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        ASSERT_EQ(buffer->GetStatus(&status), DS_OK);
    }
    EXPECT_EQ(status, 0u);
    ASSERT_EQ(buffer->GetCurrentPosition(&position, nullptr), DS_OK);
    EXPECT_EQ(position, 0u);
}

// A device goes while its 2D sounds play, before or after their buffers.
TEST(SilentDevice, ClosesWhileStreamsPlay)
{
    for (bool deviceFirst : {true, false}) {
        std::string error;
        auto device = openal::OpenSilentDevice({}, &error);
        ASSERT_TRUE(device) << error;
        auto looping = MakeBuffer(*device, 4410);
        auto oneShot = MakeBuffer(*device, 22050);
        ASSERT_EQ(looping->Play(0, 0, DSBPLAY_LOOPING), DS_OK);
        ASSERT_EQ(oneShot->Play(0, 0, 0), DS_OK);
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        if (deviceFirst) {
            device.reset();
            DWORD status = 0;
            EXPECT_EQ(looping->GetStatus(&status), DS_OK);
        }
        looping.reset();
        oneShot.reset();
        device.reset();
    }
}

} // namespace
