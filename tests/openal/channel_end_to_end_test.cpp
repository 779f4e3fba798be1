// The Sound File channel end to end: loaded from its module file, over the
// host's sound manager on the offline device, playing a WAVE file that sox
// makes at test time, at volume 30, pan 25 and speed 50.
#include "platform/openal/openal_device.h"
#include "playback/sound.h"
#include "tests/support/module_fixture.h"
#include "tests/support/wave_image.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

constexpr uint32_t kRate = 44100;
constexpr double kToneHz = 1000.0;
constexpr double kToneSeconds = 0.25;
constexpr double kAmplitude = 0.5;
constexpr uint32_t kFrameFrames = 1024; // one host frame per rendered block

// The device is made first so that it outlives the host and its channels.
struct OfflineDeviceFirst {
    std::unique_ptr<openal::SoundOutputDevice> device;
    std::string error;
    OfflineDeviceFirst()
    {
        openal::OfflineDeviceOptions options;
        options.sampleRate = kRate;
        device = openal::OpenOfflineDevice(options, &error);
    }
};

class ChannelEndToEnd : public OfflineDeviceFirst, public ModuleFixture {
protected:
    void SetUp() override
    {
        ModuleFixture::SetUp();
        ASSERT_NE(device, nullptr) << error;
        host.engine.SetEcho(false);
        host.UseSoundManager(device->DirectSound());
        host.UseVelocityScale(1.0f);
        const int descriptor = mkstemps(path, 4);
        ASSERT_GE(descriptor, 0);
        close(descriptor);
        const std::string command = std::string(SOX_PROGRAM) + " -q -D -n -r " + std::to_string(kRate) +
                                    " -c 1 -b 16 -e signed-integer " + path + " synth " + std::to_string(kToneSeconds) +
                                    " sine " + std::to_string(kToneHz) + " vol " + std::to_string(kAmplitude);
        ASSERT_EQ(std::system(command.c_str()), 0) << command;
    }
    void TearDown() override { std::remove(path); }

    // Runs host frames and renders each, for `seconds`: interleaved stereo.
    std::vector<float> Run(double seconds)
    {
        const uint32_t frames = static_cast<uint32_t>(seconds * kRate) / kFrameFrames * kFrameFrames;
        std::vector<float> out(size_t(frames) * 2);
        for (uint32_t done = 0; done < frames; done += kFrameFrames) {
            time += double(kFrameFrames) / kRate;
            host.engine.RunFrame(time);
            EXPECT_TRUE(device->RenderFrames(out.data() + size_t(done) * 2, kFrameFrames));
        }
        return out;
    }

    char path[32] = "/tmp/openal_channel_XXXXXX.wav";
    double time = 0;
};

TEST_F(ChannelEndToEnd, VolumePanAndSpeedGiveTheirLevelsAndPitch)
{
    Kel_DX8_SoundFile2* channel = host.CreateChannel();
    ASSERT_NE(channel, nullptr);
    channel->SetFileName(path);
    ASSERT_TRUE(channel->LoadBufferWithFilename());
    channel->Load();
    ASSERT_NE(channel->sound, nullptr) << "no sound built";
    channel->SetVolume(30);
    channel->SetPan(25);
    channel->SetSpeed(50);
    channel->Play();
    EXPECT_TRUE(channel->playing);
    const std::vector<float> out = Run(1.0);

    // Volume 30 is -522 hundredths of a decibel: 10^(-0.261) = 0.548 on both
    // sides; pan 25 is -301: the right side 10^(-0.1505) = 0.707 below the left.
    const double volumeGain = std::pow(10.0, -522.0 / 2000.0);
    const double rightGain = std::pow(10.0, -301.0 / 2000.0);
    const double toneRms = kAmplitude / std::sqrt(2.0);
    // Speed 50 is 22050 Hz: the 0.25 s tone lasts 0.5 s at 500 Hz.
    size_t end = 0;
    for (size_t frame = 0; frame < out.size() / 2; ++frame) {
        if (out[frame * 2] != 0.0f) {
            end = frame + 1;
        }
    }
    EXPECT_NEAR(double(end) / kRate, 2 * kToneSeconds, 0.005);

    // Measure whole 500 Hz periods away from both ends (gain ramps).
    const size_t first = kRate / 20;
    const size_t last = first + kRate / 5;
    double sum[2] = {0, 0};
    size_t crossings = 0;
    for (size_t frame = first; frame < last; ++frame) {
        for (int side = 0; side < 2; ++side) {
            sum[side] += double(out[frame * 2 + side]) * out[frame * 2 + side];
        }
        if ((out[(frame - 1) * 2] < 0) != (out[frame * 2] < 0)) {
            ++crossings;
        }
    }
    const double left = std::sqrt(sum[0] / double(last - first));
    const double right = std::sqrt(sum[1] / double(last - first));
    // Tolerances: 1 % of the level (16-bit tone, resampling at half speed),
    // 1 % of the pitch.
    EXPECT_NEAR(left / toneRms, volumeGain, 0.01 * volumeGain);
    EXPECT_NEAR(right / toneRms, volumeGain * rightGain, 0.01 * volumeGain * rightGain);
    EXPECT_NEAR(right / left, rightGain, 0.01 * rightGain);
    EXPECT_NEAR(crossings / 2.0 / 0.2, kToneHz / 2, kToneHz / 2 * 0.01);

    // The sound ended (it does not loop) and the channel noticed.
    EXPECT_FALSE(channel->playing);
    host.DestroyChannel(channel);
}

// A 3D channel given a stereo image plays a plain sound, at the stored volume:
// silent at volume 0, the tone itself at volume 100.
TEST_F(ChannelEndToEnd, StereoImageInA3DChannelPlaysAtTheStoredVolume)
{
    const uint32_t frames = static_cast<uint32_t>(kToneSeconds * kRate);
    Bytes samples;
    for (uint32_t frame = 0; frame < frames; ++frame) {
        const auto value =
            static_cast<int16_t>(std::lround(32767 * kAmplitude * std::sin(2 * M_PI * kToneHz * frame / kRate)));
        for (int side = 0; side < 2; ++side) {
            samples.push_back(static_cast<uint8_t>(value & 0xFF));
            samples.push_back(static_cast<uint8_t>((value >> 8) & 0xFF));
        }
    }
    Bytes image = WaveImage().fmt(WAVE_FORMAT_PCM, 2, kRate, 16).data(samples).bytes();
    Kel_DX8_SoundFile2* channel = host.CreateChannel();
    ASSERT_NE(channel, nullptr);
    channel->Set3D(1);
    for (float volume : {0.0f, 100.0f}) {
        SCOPED_TRACE(volume);
        channel->SetVolume(volume);
        channel->SetSoundBuffer(static_cast<int>(image.size()), image.data());
        ASSERT_NE(channel->sound, nullptr) << "no sound built";
        channel->Play();
        float peak = 0;
        for (float sample : Run(kToneSeconds / 2)) {
            peak = std::max(peak, std::fabs(sample));
        }
        if (volume == 0.0f) {
            EXPECT_EQ(peak, 0.0f);
        } else {
            EXPECT_NEAR(peak, kAmplitude, 0.01);
        }
    }
    host.DestroyChannel(channel);
}

// A 1,044-byte image whose data chunk declares 268,435,440 bytes: the buffer
// holds the 1,000 sample bytes the image has, and the sound ends after them.
TEST_F(ChannelEndToEnd, ImageEndingInsideItsDataGivesASoundAsLongAsItsSamples)
{
    constexpr uint32_t kSamples = 500;
    Bytes bytes;
    for (uint32_t i = 0; i < kSamples; ++i) {
        const auto value = static_cast<int16_t>(std::lround(16000 * std::sin(2 * M_PI * kToneHz * i / kRate)));
        bytes.push_back(static_cast<uint8_t>(value & 0xFF));
        bytes.push_back(static_cast<uint8_t>((value >> 8) & 0xFF));
    }
    Bytes image = WaveImage().fmt(WAVE_FORMAT_PCM, 1, kRate, 16).data(bytes).declare(268435440).bytes();
    ASSERT_EQ(image.size(), 1044u);
    Kel_DX8_SoundFile2* channel = host.CreateChannel();
    ASSERT_NE(channel, nullptr);
    channel->SetSoundBuffer(static_cast<int>(image.size()), image.data());
    ASSERT_NE(channel->sound, nullptr) << "no sound built";
    DSBCAPS caps = {};
    caps.dwSize = sizeof caps;
    ASSERT_EQ(channel->sound->buffers[0]->GetCaps(&caps), DS_OK);
    EXPECT_EQ(caps.dwBufferBytes, bytes.size());

    channel->Play();
    const std::vector<float> out = Run(0.1);
    size_t end = 0;
    for (size_t frame = 0; frame < out.size() / 2; ++frame) {
        if (out[frame * 2] != 0.0f) {
            end = frame + 1;
        }
    }
    EXPECT_NEAR(double(end), double(kSamples), 2.0);
    EXPECT_FALSE(channel->playing);
    host.DestroyChannel(channel);
}

} // namespace
