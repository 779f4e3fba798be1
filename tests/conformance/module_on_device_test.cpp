// The module file loaded as a host loads it, over the platform's own
// DirectSound 8 (conformance_device.h) instead of the scripted double: what
// the channel sends must land in a real buffer as the channel means it.
#include "playback/sound.h"
#include "tests/conformance/conformance_device.h"
#include "tests/support/module_fixture.h"
#include "tests/support/wave_image.h"
#include "tests/support/worked_values.h"

#include <cstdlib>
#include <cstring>
#include <gtest/gtest.h>

namespace {

// The frame rate of every test image except the 44100 one, and the rate the first test expects
// back as the channel's base frequency.
constexpr DWORD kRate = 22050;

// Half a second of a quiet square wave, mono 16-bit.
Bytes SquareWaveImage(DWORD milliseconds = 500, DWORD rate = kRate)
{
    // Whole frames are counted before the doubling to bytes, so the size stays even: 22050 * 500 /
    // 1000 = 11025 frames, or 22050 bytes.
    Bytes samples(rate * milliseconds / 1000 * 2);
    for (size_t i = 0; i + 1 < samples.size(); i += 2) {
        // The index counts bytes, so the sign flips every 100 bytes, which is 50 samples. A full
        // period is 100 frames, giving 220.5 Hz at 22050.
        const int16_t value = (i / 100) % 2 ? 2000 : -2000;
        // Wave samples are little-endian, low byte first: -2000 is 0xF830 and is stored as 0x30,
        // 0xF8.
        samples[i] = static_cast<uint8_t>(value & 0xFF);
        samples[i + 1] = static_cast<uint8_t>((value >> 8) & 0xFF);
    }
    return WaveImage().fmt(WAVE_FORMAT_PCM, 1, rate, 16).data(samples).bytes();
}

// One device is opened for the whole suite and shared by its tests, while each test gets a fresh
// module host wired to that device's DirectSound. Tests make channels through ChannelWithSound,
// drive them through the channel's own methods, and then read the results from the DirectSound
// buffer underneath.
class ModuleOnDevice : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        std::string error;
        // The raw pointer takes over ownership here and holds it until TearDownTestSuite deletes
        // it. The error text is kept so that SetUp can report it in each test.
        device = OpenConformanceDevice(error).release();
        openError = error;
    }
    static void TearDownTestSuite()
    {
        delete device;
        device = nullptr;
    }

    void SetUp() override
    {
        // A fatal failure in SetUp keeps the test body from running, so the tests can use the
        // device and host without checking them again.
        ASSERT_NE(device, nullptr) << "no DirectSound device: " << openError;
        host = std::make_unique<ModuleHost>();
        ASSERT_TRUE(host->LoadModule()) << host->module.Error();
        host->UseSoundManager(device->DirectSound());
        host->UseVelocityScale(1.0f);
    }
    // The host goes after each test, so it is gone before the suite deletes the device whose
    // DirectSound it was given.
    void TearDown() override { host.reset(); }

    // A channel holding a copy of the image (a malloc block, as the channel
    // owns it), built by Set3D in the given 3D mode.
    Kel_DX8_SoundFile2* ChannelWithSound(int mode3D, const Bytes& image)
    {
        Kel_DX8_SoundFile2* channel = host->CreateChannel();
        if (!channel) {
            return nullptr;
        }
        // Because the image is copied, callers may pass a temporary. If the allocation fails, the
        // channel is returned without a sound, and the caller's check on Buffer then fails the
        // test.
        channel->soundData = static_cast<unsigned char*>(std::malloc(image.size()));
        if (!channel->soundData) {
            return channel;
        }
        std::memcpy(channel->soundData, image.data(), image.size());
        channel->soundDataSize = static_cast<uint32_t>(image.size());
        // Data and size must both be set by now, since this call builds the sound from them.
        channel->Set3D(mode3D);
        return channel;
    }

    static IDirectSoundBuffer* Buffer(Kel_DX8_SoundFile2* channel)
    {
        // Gives the first buffer, or null if any link to it is missing. No reference is added, so
        // callers must not release the pointer, nor use it once the channel's sound is gone.
        return channel && channel->sound && channel->sound->bufferCount > 0 ? channel->sound->buffers[0] : nullptr;
    }

    std::unique_ptr<ModuleHost> host;
    static ConformanceDevice* device;
    static std::string openError;
};

ConformanceDevice* ModuleOnDevice::device = nullptr;
std::string ModuleOnDevice::openError;

TEST_F(ModuleOnDevice, A2DSoundTakesTheChannelsVolumePanAndSpeed)
{
    const Bytes image = SquareWaveImage();
    Kel_DX8_SoundFile2* channel = ChannelWithSound(0, image);
    IDirectSoundBuffer* buffer = Buffer(channel);
    ASSERT_NE(buffer, nullptr) << "the channel built no sound on this device";
    EXPECT_EQ(channel->baseFrequency, kRate);

    // The channel's worked values, as the buffer reads them back. A value it
    // sends nothing for (NaN) leaves the previous setting.
    LONG expectedVolume = DSBVOLUME_MAX;
    for (const WorkedValue& row : kWorkedVolumes) {
        channel->SetVolume(row.given);
        if (row.sent && *row.sent >= DSBVOLUME_MIN && *row.sent <= DSBVOLUME_MAX) {
            expectedVolume = static_cast<LONG>(*row.sent);
        }
        // 1 lies above DSBVOLUME_MAX, which is 0, so an unwritten result cannot pass for a real
        // volume.
        LONG volume = 1;
        EXPECT_EQ(buffer->GetVolume(&volume), DS_OK);
        EXPECT_EQ(volume, expectedVolume) << "SetVolume(" << row.given << ")";
    }
    // Pans have no carried-over expectation: each row must hold a sent value, and the buffer must
    // read back exactly that.
    for (const WorkedValue& row : kWorkedPans) {
        channel->SetPan(row.given);
        LONG pan = 1;
        EXPECT_EQ(buffer->GetPan(&pan), DS_OK);
        EXPECT_EQ(pan, *row.sent) << "SetPan(" << row.given << ")";
    }

    // Speeds on a sound of 44100 frames a second.
    Kel_DX8_SoundFile2* fast = ChannelWithSound(0, SquareWaveImage(500, 44100));
    IDirectSoundBuffer* fastBuffer = Buffer(fast);
    ASSERT_NE(fastBuffer, nullptr);
    DWORD expectedFrequency = 44100;
    for (const WorkedSpeed& row : kWorkedSpeeds) {
        fast->SetSpeed(row.given);
        // As with the volumes, a row with no value or one out of range leaves the expectation at
        // the last accepted frequency, at first the sound's own 44100.
        if (row.at44100 && *row.at44100 >= DSBFREQUENCY_MIN && *row.at44100 <= DSBFREQUENCY_MAX) {
            expectedFrequency = static_cast<DWORD>(*row.at44100);
        }
        DWORD frequency = 0;
        EXPECT_EQ(fastBuffer->GetFrequency(&frequency), DS_OK);
        EXPECT_EQ(frequency, expectedFrequency) << "SetSpeed(" << row.given << ")";
    }
}

TEST_F(ModuleOnDevice, ThePlayCursorFollowsAFractionOfTheImage)
{
    const Bytes image = SquareWaveImage();
    Kel_DX8_SoundFile2* channel = ChannelWithSound(0, image);
    IDirectSoundBuffer* buffer = Buffer(channel);
    ASSERT_NE(buffer, nullptr);
    DWORD play = 1;
    DWORD write = 0;
    // The cursor lands on the sample frame that holds the byte.
    const DWORD frameBytes = 2;
    const DWORD half = static_cast<DWORD>(0.5f * image.size());
    channel->SetCurrentPosition(0.5f);
    EXPECT_EQ(buffer->GetCurrentPosition(&play, &write), DS_OK);
    // Rounds down to a whole 16-bit mono frame: a half of 11047 bytes would land on 11046.
    EXPECT_EQ(play, half - half % frameBytes);
    channel->SetCurrentPosition(0);
    EXPECT_EQ(buffer->GetCurrentPosition(&play, &write), DS_OK);
    EXPECT_EQ(play, 0u);

    // The whole image is longer than its samples: 1 lies beyond the end.
    channel->SetCurrentPosition(0.25f);
    channel->SetCurrentPosition(1);
    EXPECT_EQ(buffer->GetCurrentPosition(&play, &write), DS_OK);
    const DWORD bytes = channel->sound->bufferBytes;
    if (device->WrapsCursorBeyondTheEnd()) {
        // An image 44 bytes longer than its buffer would wrap to byte 44. Devices that refuse the
        // position are expected to stay at the quarter instead.
        const DWORD wrapped = static_cast<DWORD>(image.size()) % bytes;
        EXPECT_EQ(play, wrapped - wrapped % frameBytes);
    } else {
        const DWORD quarter = static_cast<DWORD>(0.25f * image.size());
        EXPECT_EQ(play, quarter - quarter % frameBytes);
    }
}

TEST_F(ModuleOnDevice, Every3DModeBuildsA3DSoundWithTheChannelsDistances)
{
    // A negative mode must build a 3D sound too, but the distance changes below are checked for
    // the positive modes only.
    for (int mode : {1, 2, 3, -1}) {
        SCOPED_TRACE("mode3D " + std::to_string(mode));
        const Bytes image = SquareWaveImage(200);
        Kel_DX8_SoundFile2* channel = ChannelWithSound(mode, image);
        ASSERT_NE(Buffer(channel), nullptr);
        IDirectSound3DBuffer* sound3D = nullptr;
        ASSERT_EQ(Buffer(channel)->QueryInterface(IID_IDirectSound3DBuffer, reinterpret_cast<void**>(&sound3D)), DS_OK);
        ASSERT_NE(sound3D, nullptr);

        // Sent deferred; the host's frame end commits them.
        host->soundManager->EndFrame();
        D3DVALUE minimum = 0;
        D3DVALUE maximum = 0;
        EXPECT_EQ(sound3D->GetMinDistance(&minimum), DS_OK);
        EXPECT_EQ(sound3D->GetMaxDistance(&maximum), DS_OK);
        EXPECT_EQ(minimum, 1.0f);
        EXPECT_EQ(maximum, 100.0f);

        if (mode > 0) {
            channel->SetMinDist(2);
            host->soundManager->EndFrame();
            EXPECT_EQ(sound3D->GetMinDistance(&minimum), DS_OK);
            EXPECT_EQ(sound3D->GetMaxDistance(&maximum), DS_OK);
            EXPECT_EQ(minimum, 2.0f);
            EXPECT_EQ(maximum, 100.0f) << "the maximum is not sent again";
            // The maximum reads back as a multiple of the minimum: 100 with a minimum of 2 gives
            // 200, just as 100 with the initial 1 gave 100. Setting the minimum alone left the old
            // product in place, so the order of these two calls matters.
            channel->SetMaxDist(100);
            host->soundManager->EndFrame();
            EXPECT_EQ(sound3D->GetMaxDistance(&maximum), DS_OK);
            EXPECT_EQ(maximum, 200.0f);
        }
        // QueryInterface added a reference, which is given back before the channel is destroyed.
        sound3D->Release();

        // No pan control on a 3D buffer: the channel keeps its value.
        channel->SetPan(25);
        EXPECT_EQ(channel->GetPan(), 25.0f);
        host->DestroyChannel(channel);
    }
}

TEST_F(ModuleOnDevice, AStereoImageAsked3DBecomesA2DSound)
{
    // 22050 * 4 / 10 is 8820 bytes, or 2205 stereo frames of four bytes: a tenth of a second.
    // DirectSound accepts only mono data for 3D buffers.
    const Bytes image = WaveImage().fmt(WAVE_FORMAT_PCM, 2, kRate, 16).data(Bytes(kRate * 4 / 10)).bytes();
    Kel_DX8_SoundFile2* channel = ChannelWithSound(1, image);
    ASSERT_NE(Buffer(channel), nullptr);
    IDirectSound3DBuffer* sound3D = nullptr;
    EXPECT_EQ(Buffer(channel)->QueryInterface(IID_IDirectSound3DBuffer, reinterpret_cast<void**>(&sound3D)),
              E_NOINTERFACE);
    EXPECT_EQ(sound3D, nullptr);
    EXPECT_EQ(Buffer(channel)->SetPan(0), DS_OK) << "a 2D buffer has pan control";
}

TEST_F(ModuleOnDevice, PlayPauseResumeStopAndLoop)
{
    const Bytes image = SquareWaveImage(1000);
    Kel_DX8_SoundFile2* channel = ChannelWithSound(0, image);
    IDirectSoundBuffer* buffer = Buffer(channel);
    ASSERT_NE(buffer, nullptr);
    const auto status = [&] {
        DWORD value = 0;
        EXPECT_EQ(buffer->GetStatus(&value), DS_OK);
        // Masks off the other status bits, such as those telling where the buffer is located, so
        // the tests can compare for equality.
        return value & (DSBSTATUS_PLAYING | DSBSTATUS_LOOPING);
    };
    const auto cursor = [&] {
        DWORD play = 0;
        DWORD write = 0;
        EXPECT_EQ(buffer->GetCurrentPosition(&play, &write), DS_OK);
        return play;
    };

    channel->Play();
    EXPECT_EQ(status(), DSBSTATUS_PLAYING);
    device->Advance(100);
    channel->Pause();
    EXPECT_EQ(status(), 0u);
    const DWORD pausedAt = cursor();
    // Shows that playback really moved. Without this, a cursor stuck at 0 would also pass the
    // check that a paused sound keeps its place.
    EXPECT_GT(pausedAt, 0u);
    device->Advance(50);
    EXPECT_EQ(cursor(), pausedAt) << "a paused sound keeps its place";
    channel->UnPause();
    EXPECT_EQ(status(), DSBSTATUS_PLAYING);
    channel->Stop();
    EXPECT_EQ(status(), 0u);
    EXPECT_EQ(cursor(), 0u) << "Stop rewinds";

    channel->SetRepeat(1);
    channel->Play();
    EXPECT_EQ(status(), DSBSTATUS_PLAYING | DSBSTATUS_LOOPING);
    // A looping buffer does not end by itself, so it is stopped explicitly.
    channel->Stop();
}

TEST_F(ModuleOnDevice, AFrameNoticesASoundThatHasEnded)
{
    const Bytes image = SquareWaveImage(50);
    Kel_DX8_SoundFile2* channel = ChannelWithSound(0, image);
    ASSERT_NE(Buffer(channel), nullptr);
    channel->Play();
    ASSERT_TRUE(channel->playing);
    // The sound lasts 50 ms, and the frame limit keeps the test from hanging if the flag never
    // clears. Time moves on before each DoEvent, which is the call expected to notice the stopped
    // buffer and clear the channel's flag.
    for (int frame = 0; frame < 40 && channel->playing; ++frame) {
        device->Advance(50);
        channel->DoEvent(0, 0);
    }
    EXPECT_FALSE(channel->playing);
}

} // namespace
