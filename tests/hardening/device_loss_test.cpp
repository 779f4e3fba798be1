// A channel playing through the OpenAL Soft layer loses its device, which
// then comes back: the sound is silent while lost, stays silent until the
// channel's next Play, and then plays its samples again from the start, as
// refilled from the image. Rendered offline and compared with what the same
// channel rendered before the loss.
#include "platform/openal/openal_device.h"
#include "playback/sound.h"
#include "tests/support/module_fixture.h"
#include "tests/support/wave_image.h"

#include <algorithm>
#include <cmath>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr uint32_t kSampleRate = 48000;
constexpr uint32_t kImageFrames = 4800; // 0.1 s
constexpr uint32_t kRenderFrames = 2400;
constexpr double kToneHz = 440.0;
constexpr double kToneAmplitude = 16000.0;

std::vector<int16_t> Tone()
{
    std::vector<int16_t> samples(kImageFrames);
    for (uint32_t i = 0; i < kImageFrames; ++i) {
        samples[i] = static_cast<int16_t>(std::lround(kToneAmplitude * std::sin(2 * M_PI * kToneHz * i / kSampleRate)));
    }
    return samples;
}

Bytes ToneImage()
{
    const std::vector<int16_t> samples = Tone();
    Bytes bytes(samples.size() * 2);
    for (size_t i = 0; i < samples.size(); ++i) {
        bytes[2 * i] = static_cast<uint8_t>(samples[i] & 0xFF);
        bytes[2 * i + 1] = static_cast<uint8_t>((samples[i] >> 8) & 0xFF);
    }
    return WaveImage().fmt(WAVE_FORMAT_PCM, 1, kSampleRate, 16).data(bytes).bytes();
}

float Peak(const std::vector<float>& samples)
{
    float peak = 0;
    for (float sample : samples) {
        peak = std::max(peak, std::fabs(sample));
    }
    return peak;
}

float LargestDifference(const std::vector<float>& a, const std::vector<float>& b)
{
    float largest = 0;
    for (size_t i = 0; i < std::min(a.size(), b.size()); ++i) {
        largest = std::max(largest, std::fabs(a[i] - b[i]));
    }
    return largest;
}

// The device must outlive the host and its channels.
struct OfflineDeviceFirst {
    std::unique_ptr<openal::SoundOutputDevice> device;
    std::string error;
    OfflineDeviceFirst()
    {
        openal::OfflineDeviceOptions options;
        options.sampleRate = kSampleRate;
        options.sampleType = openal::RenderSampleType::Float32;
        device = openal::OpenOfflineDevice(options, &error);
    }
};

class DeviceLoss : public OfflineDeviceFirst, public ModuleFixture {
protected:
    void SetUp() override
    {
        ModuleFixture::SetUp();
        ASSERT_NE(device, nullptr) << error;
        host.engine.SetEcho(false);
        host.UseSoundManager(device->DirectSound());
        host.UseVelocityScale(1.0f);
    }

    // Runs one host frame, then renders: interleaved stereo.
    std::vector<float> Render()
    {
        frameTime += static_cast<double>(kRenderFrames) / kSampleRate;
        host.engine.RunFrame(frameTime);
        std::vector<float> samples(2 * kRenderFrames);
        EXPECT_TRUE(device->RenderFrames(samples.data(), kRenderFrames));
        return samples;
    }

    double frameTime = 0;
};

TEST_F(DeviceLoss, ChannelPlaysItsSamplesAgainAfterTheNextPlay)
{
    const struct {
        const char* name;
        int mode3D;
    } cases[] = {{"2D", 0}, {"3D in front of the listener", 1}};
    const Bytes image = ToneImage();
    for (const auto& sample : cases) {
        SCOPED_TRACE(sample.name);
        Kel_DX8_SoundFile2* channel = host.CreateChannel();
        ASSERT_NE(channel, nullptr);
        if (sample.mode3D) {
            host.Link(channel, 0, host.AddFixedMatrix(0, 0, 1));
        }
        channel->Set3D(sample.mode3D);
        channel->SetRepeat(1);
        Bytes block = image;
        channel->SetSoundBuffer(static_cast<int>(block.size()), block.data());
        ASSERT_NE(channel->sound, nullptr) << "no sound built";

        channel->Play();
        const std::vector<float> before = Render();
        ASSERT_GT(Peak(before), 0.1f) << "nothing plays before the loss";

        device->SimulateDeviceLoss(true);
        EXPECT_LT(Peak(Render()), 1e-6f) << "a lost device still plays";
        device->SimulateDeviceLoss(false);
        EXPECT_LT(Peak(Render()), 1e-6f) << "the sound plays again before Play";

        channel->Play();
        const std::vector<float> after = Render();
        EXPECT_LT(LargestDifference(after, before), 1e-5f) << "the refilled sound differs from the first one";
        if (sample.mode3D == 0) {
            // Centred and at full volume, both sides carry the samples as they are.
            const std::vector<int16_t> tone = Tone();
            float largest = 0;
            for (uint32_t i = 0; i < kRenderFrames; ++i) {
                largest = std::max(largest, std::fabs(after[2 * i] - tone[i] / 32768.0f));
                largest = std::max(largest, std::fabs(after[2 * i + 1] - tone[i] / 32768.0f));
            }
            EXPECT_LT(largest, 1e-5f) << "the refilled sound is not the image's samples";
        }
        channel->Stop();
        host.DestroyChannel(channel);
    }
}

// A device that stays away: Load and Play each wait a bounded time, then the
// host's thread goes on with a sound that plays nothing; once the device is
// back, the next Play restores, refills and plays it.
TEST_F(DeviceLoss, LoadAndPlayOnADeviceThatStaysAwayReturnWithoutPlaying)
{
    device->SimulateDeviceLoss(true);
    Kel_DX8_SoundFile2* channel = host.CreateChannel();
    ASSERT_NE(channel, nullptr);
    Bytes block = ToneImage();
    channel->SetSoundBuffer(static_cast<int>(block.size()), block.data());
    ASSERT_NE(channel->sound, nullptr) << "no sound built";
    channel->Play();
    EXPECT_LT(Peak(Render()), 1e-6f) << "a lost device plays";
    DWORD status = 0;
    EXPECT_EQ(channel->sound->buffers[0]->GetStatus(&status), DS_OK);
    EXPECT_EQ(status, DSBSTATUS_BUFFERLOST);

    device->SimulateDeviceLoss(false);
    channel->Play();
    const std::vector<float> after = Render();
    const std::vector<int16_t> tone = Tone();
    float largest = 0;
    for (uint32_t i = 0; i < kRenderFrames; ++i) {
        largest = std::max(largest, std::fabs(after[2 * i] - tone[i] / 32768.0f));
    }
    EXPECT_LT(largest, 1e-5f) << "the sound is not the image's samples once the device is back";
    channel->Stop();
    host.DestroyChannel(channel);
}

} // namespace
