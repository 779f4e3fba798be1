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
    EXPECT_GT(position / 2 / 22050.0, elapsed / 2);
    EXPECT_LT(position / 2 / 22050.0, elapsed + 0.2);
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

// Seconds of sound a 22050 Hz mono 16-bit buffer of `size` bytes played
// between two play cursors, one pass at most.
double PlayedBetween(DWORD before, DWORD after, DWORD size)
{
    return double((after + size - before) % size) / 2 / 22050.0;
}

// A lock held far ahead of the play cursor leaves the rest of the buffer
// playing: the cursor keeps pace with the clock while the lock is out.
TEST(SilentDevice, ALockAheadKeepsTheRestPlaying)
{
    std::string error;
    auto device = openal::OpenSilentDevice({}, &error);
    ASSERT_TRUE(device) << error;
    constexpr DWORD kSize = 2 * 2 * 22050;
    auto buffer = MakeBuffer(*device, kSize / 2);
    ASSERT_TRUE(buffer);
    ASSERT_EQ(buffer->Play(0, 0, DSBPLAY_LOOPING), DS_OK);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    DWORD before = 0;
    ASSERT_EQ(buffer->GetCurrentPosition(&before, nullptr), DS_OK);
    void* memory = nullptr;
    DWORD bytes = 0;
    const DWORD ahead = (before + kSize / 2) % kSize & ~DWORD(1);
    ASSERT_EQ(buffer->Lock(ahead, 2000, &memory, &bytes, nullptr, nullptr, 0), DS_OK);
    const auto start = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    DWORD during = 0;
    ASSERT_EQ(buffer->GetCurrentPosition(&during, nullptr), DS_OK);
    const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    ASSERT_EQ(buffer->Unlock(memory, bytes, nullptr, 0), DS_OK);
    // Loose, for slow runs under valgrind; a stopped feeder leaves the cursor
    // where its queue ran dry, about 60 ms on.
    EXPECT_GT(PlayedBetween(before, during, kSize), elapsed * 0.6);
    DWORD status = 0;
    ASSERT_EQ(buffer->GetStatus(&status), DS_OK);
    EXPECT_EQ(status, DSBSTATUS_PLAYING | DSBSTATUS_LOOPING);
}

// A lock that is never given back holds up only its own bytes: a duplicate of
// the memory plays on over it, pass after pass.
TEST(SilentDevice, ALockNeverGivenBackSilencesNoDuplicate)
{
    std::string error;
    auto device = openal::OpenSilentDevice({}, &error);
    ASSERT_TRUE(device) << error;
    constexpr DWORD kSize = 2 * 11025; // half a second
    auto original = MakeBuffer(*device, kSize / 2);
    ASSERT_TRUE(original);
    IDirectSoundBuffer* raw = nullptr;
    ASSERT_EQ(device->DirectSound()->DuplicateSoundBuffer(original.get(), &raw), DS_OK);
    auto duplicate = dsound::ComPtr<IDirectSoundBuffer>::Adopt(raw);
    void* memory = nullptr;
    DWORD bytes = 0;
    ASSERT_EQ(original->Lock(kSize / 2, 2000, &memory, &bytes, nullptr, nullptr, 0), DS_OK);
    ASSERT_EQ(duplicate->Play(0, 0, DSBPLAY_LOOPING), DS_OK);
    const auto start = std::chrono::steady_clock::now();
    DWORD last = 0;
    double played = 0;
    for (int step = 0; step < 75; ++step) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        DWORD now = 0;
        ASSERT_EQ(duplicate->GetCurrentPosition(&now, nullptr), DS_OK);
        played += PlayedBetween(last, now, kSize);
        last = now;
    }
    const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_GT(played, elapsed * 0.6) << "three passes over the locked bytes";
}

// At the source limit, with the feeder at work on a streamed voice, every
// further 3D buffer is refused with DSERR_OUTOFMEMORY, and each buffer made
// has a source of its own: playing one leaves every other one stopped.
TEST(SilentDevice, AtTheSourceLimitEveryRefusalIsOutOfMemoryAndNoSourceIsShared)
{
    constexpr uint32_t kSources = 256; // the fewest OpenAL Soft grants
    openal::SilentDeviceOptions options;
    options.maxSources = kSources;
    std::string error;
    auto device = openal::OpenSilentDevice(options, &error);
    ASSERT_TRUE(device) << error;
    auto streamed = MakeBuffer(*device, 4410);
    ASSERT_TRUE(streamed);
    ASSERT_EQ(streamed->Play(0, 0, DSBPLAY_LOOPING), DS_OK);

    WAVEFORMATEX format = {WAVE_FORMAT_PCM, 1, 22050, 44100, 2, 16, 0};
    const DSBUFFERDESC desc = {sizeof(DSBUFFERDESC), DSBCAPS_CTRL3D | DSBCAPS_CTRLVOLUME, 64, 0, &format, GUID_NULL};
    std::vector<dsound::ComPtr<IDirectSoundBuffer>> made;
    std::vector<HRESULT> refusals;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    for (int attempt = 0; attempt < 300000 && std::chrono::steady_clock::now() < until; ++attempt) {
        IDirectSoundBuffer* raw = nullptr;
        const HRESULT result = device->DirectSound()->CreateSoundBuffer(&desc, &raw, nullptr);
        if (SUCCEEDED(result)) {
            made.push_back(dsound::ComPtr<IDirectSoundBuffer>::Adopt(raw));
        } else if (result != DSERR_OUTOFMEMORY || refusals.empty()) {
            refusals.push_back(result);
        }
    }
    ASSERT_FALSE(refusals.empty());
    EXPECT_EQ(refusals, std::vector<HRESULT>{DSERR_OUTOFMEMORY});
    // The streamed voice holds one source.
    EXPECT_EQ(made.size(), kSources - 1);

    size_t shared = 0;
    for (size_t played = 0; played < made.size(); ++played) {
        ASSERT_EQ(made[played]->Play(0, 0, DSBPLAY_LOOPING), DS_OK);
        for (size_t other = 0; other < made.size(); ++other) {
            DWORD status = 0;
            ASSERT_EQ(made[other]->GetStatus(&status), DS_OK);
            shared += other != played && (status & DSBSTATUS_PLAYING);
        }
        ASSERT_EQ(made[played]->Stop(), DS_OK);
    }
    EXPECT_EQ(shared, 0u) << "buffers never played report playing";
    DWORD status = 0;
    ASSERT_EQ(streamed->GetStatus(&status), DS_OK);
    EXPECT_EQ(status, DSBSTATUS_PLAYING | DSBSTATUS_LOOPING);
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
