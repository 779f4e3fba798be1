// 2D buffers rendered offline: DirectSound's volume and balance law, pitch,
// and the play, stop and end states. Each runs with HRTF off and on, since
// the two devices carry 2D sound differently.
#include "offline_rig.h"

#include <cmath>
#include <cstring>
#include <utility>

namespace {

constexpr uint32_t kRate = 44100;
constexpr double kAmplitude = 0.5;
// OpenAL ramps a gain change over at most 2048 frames: measure after it.
constexpr uint32_t kSettle = 4096;
// 2D output is the input times the gain; 16-bit input and float rounding.
constexpr double kLevelTolerance = 2e-3;

double SineRms(double amplitude)
{
    return amplitude / std::sqrt(2.0);
}

class Sound2D : public ::testing::TestWithParam<openal::HrtfMode> {
protected:
    OfflineRig rig{kRate, GetParam()};

    // A buffer of `seconds` of sine (mono 1 kHz, or 1 kHz left and 1.5 kHz
    // right at half the amplitude).
    ComPtr<IDirectSoundBuffer> MakeSine(WORD channels, double seconds, DWORD flags = kFlags2D)
    {
        const uint32_t frames = static_cast<uint32_t>(seconds * kRate);
        const auto samples = channels == 1 ? Sine16(frames, kRate, {1000}, {kAmplitude})
                                           : Sine16(frames, kRate, {1000, 1500}, {kAmplitude, kAmplitude / 2});
        return rig.Make(PcmFormat(channels, kRate, 16), flags, samples.data(),
                        static_cast<DWORD>(samples.size() * sizeof(int16_t)));
    }
};

TEST_P(Sound2D, VolumeFollowsMillibelLaw)
{
    struct Case {
        LONG volume;
        double gain;
    } const cases[] = {{0, 1.0}, {-522, 0.548}, {-2000, 0.1}, {-10000, 0.0}};
    for (const Case& c : cases) {
        auto buffer = MakeSine(1, 0.5);
        ASSERT_EQ(buffer->SetVolume(c.volume), DS_OK);
        LONG read = 1;
        ASSERT_EQ(buffer->GetVolume(&read), DS_OK);
        EXPECT_EQ(read, c.volume);
        ASSERT_EQ(buffer->Play(0, 0, DSBPLAY_LOOPING), DS_OK);
        const auto out = rig.Render(kSettle + 8192);
        const ChannelLevels levels = Measure(out, kSettle, kSettle + 8192);
        for (int side = 0; side < 2; ++side) {
            EXPECT_NEAR(levels.rms[side] / SineRms(kAmplitude), c.gain, kLevelTolerance)
                << "volume " << c.volume << " side " << side;
        }
        if (c.volume == DSBVOLUME_MIN) {
            EXPECT_EQ(levels.peak[0], 0.0);
            EXPECT_EQ(levels.peak[1], 0.0);
        }
        buffer->Stop();
    }
}

TEST_P(Sound2D, PanFollowsBalanceLawOnMonoAndStereo)
{
    // Pan is the far side's attenuation in hundredths of a decibel: -3000
    // leaves the right side at -30 dB, 10^(-1.5); -300 at -3 dB, 10^(-0.15).
    struct Case {
        LONG pan;
        double left;
        double right;
    } const cases[] = {
        {-10000, 1.0, 0.0}, {-3000, 1.0, std::pow(10.0, -1.5)}, {-300, 1.0, std::pow(10.0, -0.15)},
        {0, 1.0, 1.0},      {300, std::pow(10.0, -0.15), 1.0},  {3000, std::pow(10.0, -1.5), 1.0},
        {10000, 0.0, 1.0},
    };
    for (WORD channels : {1, 2}) {
        const double inputRms[2] = {SineRms(kAmplitude), SineRms(channels == 1 ? kAmplitude : kAmplitude / 2)};
        for (const Case& c : cases) {
            auto buffer = MakeSine(channels, 0.5);
            ASSERT_EQ(buffer->SetPan(c.pan), DS_OK);
            ASSERT_EQ(buffer->Play(0, 0, DSBPLAY_LOOPING), DS_OK);
            const auto out = rig.Render(kSettle + 8192);
            const ChannelLevels levels = Measure(out, kSettle, kSettle + 8192);
            EXPECT_NEAR(levels.rms[0] / inputRms[0], c.left, kLevelTolerance)
                << "channels " << channels << " pan " << c.pan;
            EXPECT_NEAR(levels.rms[1] / inputRms[1], c.right, kLevelTolerance)
                << "channels " << channels << " pan " << c.pan;
            buffer->Stop();
        }
    }
}

TEST_P(Sound2D, StereoKeepsItsSidesApart)
{
    auto buffer = MakeSine(2, 0.5);
    ASSERT_EQ(buffer->Play(0, 0, DSBPLAY_LOOPING), DS_OK);
    const auto out = rig.Render(kSettle + kRate / 4);
    // 1 kHz left and 1.5 kHz right: 2 and 3 crossings per millisecond.
    const size_t frames = kRate / 4;
    EXPECT_NEAR(ZeroCrossings(out, 0, kSettle, kSettle + frames), 500.0, 2.0);
    EXPECT_NEAR(ZeroCrossings(out, 1, kSettle, kSettle + frames), 750.0, 2.0);
}

// Every sample of each side reaches its own output unchanged, also when a
// write starts and ends in the middle of the buffer.
TEST_P(Sound2D, StereoSidesArriveSampleForSample)
{
    constexpr uint32_t kFrames = 3000;
    constexpr uint32_t kSplit = 777;
    std::vector<int16_t> samples(2 * kFrames);
    for (uint32_t frame = 0; frame < kFrames; ++frame) {
        samples[2 * frame] = static_cast<int16_t>(frame * 13 - 15000);
        samples[2 * frame + 1] = static_cast<int16_t>(9000 - frame * 7);
    }
    const WAVEFORMATEX format = PcmFormat(2, kRate, 16);
    auto buffer = rig.Make(format, kFlags2D, nullptr, kFrames * format.nBlockAlign);
    for (const auto& [first, count] : {std::pair{0u, kSplit}, std::pair{kSplit, kFrames - kSplit}}) {
        void* memory = nullptr;
        DWORD bytes = 0;
        ASSERT_EQ(
            buffer->Lock(first * format.nBlockAlign, count * format.nBlockAlign, &memory, &bytes, nullptr, nullptr, 0),
            DS_OK);
        std::memcpy(memory, samples.data() + 2 * first, bytes);
        ASSERT_EQ(buffer->Unlock(memory, bytes, nullptr, 0), DS_OK);
    }
    ASSERT_EQ(buffer->Play(0, 0, 0), DS_OK);
    const auto out = rig.Render(kFrames);
    for (uint32_t frame = 0; frame < kFrames; ++frame) {
        ASSERT_FLOAT_EQ(out[2 * frame], samples[2 * frame] / 32768.0f) << frame;
        ASSERT_FLOAT_EQ(out[2 * frame + 1], samples[2 * frame + 1] / 32768.0f) << frame;
    }
}

TEST_P(Sound2D, FrequencyHalvesPitchAndDoublesTimeAndZeroRestores)
{
    auto buffer = MakeSine(1, 0.25, kFlags2D);
    ASSERT_EQ(buffer->SetFrequency(22050), DS_OK);
    DWORD frequency = 0;
    ASSERT_EQ(buffer->GetFrequency(&frequency), DS_OK);
    EXPECT_EQ(frequency, 22050u);
    ASSERT_EQ(buffer->Play(0, 0, 0), DS_OK);
    const auto slow = rig.Render(kRate);
    // 0.25 s of 1 kHz at half speed: 500 Hz for 0.5 s (resampling: within 1 %).
    const size_t slowEnd = EndOfSound(slow, 0, 0);
    EXPECT_NEAR(double(slowEnd) / kRate, 0.5, 0.005);
    // Counted away from the ends, where the band-limited resampler rings
    // at the sound's hard edges.
    const size_t margin = kRate / 20;
    EXPECT_NEAR(ZeroCrossings(slow, 0, margin, slowEnd - margin) / (2.0 * (slowEnd - 2 * margin) / kRate), 500.0, 5.0);

    ASSERT_EQ(buffer->SetFrequency(DSBFREQUENCY_ORIGINAL), DS_OK);
    ASSERT_EQ(buffer->GetFrequency(&frequency), DS_OK);
    EXPECT_EQ(frequency, kRate);
    ASSERT_EQ(buffer->SetCurrentPosition(0), DS_OK);
    ASSERT_EQ(buffer->Play(0, 0, 0), DS_OK);
    const auto normal = rig.Render(kRate / 2);
    const size_t normalEnd = EndOfSound(normal, 0, 0);
    EXPECT_NEAR(double(normalEnd) / kRate, 0.25, 0.002);
    EXPECT_NEAR(ZeroCrossings(normal, 0, 0, normalEnd) / (2.0 * normalEnd / kRate), 1000.0, 5.0);
}

TEST_P(Sound2D, StopThenPlayResumesAtTheSameSample)
{
    // A ramp of distinct values shows exactly which sample plays.
    constexpr uint32_t kFrames = 20000;
    std::vector<int16_t> ramp(kFrames);
    for (uint32_t frame = 0; frame < kFrames; ++frame) {
        ramp[frame] = static_cast<int16_t>(frame - kFrames / 2);
    }
    auto buffer = rig.Make(PcmFormat(1, kRate, 16), kFlags2D, ramp.data(), kFrames * 2);
    ASSERT_EQ(buffer->Play(0, 0, 0), DS_OK);
    const auto first = rig.Render(5000);
    ASSERT_EQ(buffer->Stop(), DS_OK);
    DWORD play = 0;
    DWORD write = 0;
    ASSERT_EQ(buffer->GetCurrentPosition(&play, &write), DS_OK);
    EXPECT_EQ(play, 5000u * 2);
    DWORD status = 1;
    ASSERT_EQ(buffer->GetStatus(&status), DS_OK);
    EXPECT_EQ(status, 0u);
    const auto silence = rig.Render(1000);
    EXPECT_EQ(Measure(silence, 0, 1000).peak[0], 0.0);
    ASSERT_EQ(buffer->Play(0, 0, 0), DS_OK);
    const auto resumed = rig.Render(1000);
    // Each output sample is the ramp value at full gain on the left side.
    for (uint32_t frame = 0; frame < 1000; ++frame) {
        ASSERT_FLOAT_EQ(resumed[frame * 2], ramp[5000 + frame] / 32768.0f) << frame;
    }
    EXPECT_FLOAT_EQ(first[4999 * 2], ramp[4999] / 32768.0f);
}

TEST_P(Sound2D, SetCurrentPositionMovesPlayback)
{
    constexpr uint32_t kFrames = 20000;
    std::vector<int16_t> ramp(kFrames);
    for (uint32_t frame = 0; frame < kFrames; ++frame) {
        ramp[frame] = static_cast<int16_t>(frame);
    }
    auto buffer = rig.Make(PcmFormat(1, kRate, 16), kFlags2D, ramp.data(), kFrames * 2);
    ASSERT_EQ(buffer->SetCurrentPosition(12000 * 2), DS_OK);
    DWORD play = 0;
    ASSERT_EQ(buffer->GetCurrentPosition(&play, nullptr), DS_OK);
    EXPECT_EQ(play, 12000u * 2);
    ASSERT_EQ(buffer->Play(0, 0, 0), DS_OK);
    const auto out = rig.Render(100);
    for (uint32_t frame = 0; frame < 100; ++frame) {
        ASSERT_FLOAT_EQ(out[frame * 2], ramp[12000 + frame] / 32768.0f) << frame;
    }
    EXPECT_EQ(buffer->SetCurrentPosition(kFrames * 2), DSERR_INVALIDPARAM);
}

TEST_P(Sound2D, LoopingPlaysPastTheEndAndOneShotEnds)
{
    auto looping = MakeSine(1, 0.1);
    ASSERT_EQ(looping->Play(0, 0, DSBPLAY_LOOPING), DS_OK);
    DWORD status = 0;
    ASSERT_EQ(looping->GetStatus(&status), DS_OK);
    EXPECT_EQ(status, DSBSTATUS_PLAYING | DSBSTATUS_LOOPING);
    const auto loopOut = rig.Render(kRate / 2);
    EXPECT_NEAR(Measure(loopOut, kRate / 4, kRate / 2).rms[0], SineRms(kAmplitude), kLevelTolerance);
    ASSERT_EQ(looping->GetStatus(&status), DS_OK);
    EXPECT_EQ(status, DSBSTATUS_PLAYING | DSBSTATUS_LOOPING);
    looping->Stop();

    auto oneShot = MakeSine(1, 0.1);
    ASSERT_EQ(oneShot->Play(0, 0, 0), DS_OK);
    ASSERT_EQ(oneShot->GetStatus(&status), DS_OK);
    EXPECT_EQ(status, DSBSTATUS_PLAYING);
    const auto out = rig.Render(kRate / 4);
    EXPECT_NEAR(double(EndOfSound(out, 0, 0)) / kRate, 0.1, 0.001);
    ASSERT_EQ(oneShot->GetStatus(&status), DS_OK);
    EXPECT_EQ(status, 0u);
}

// The status of a looping sound is not asked of OpenAL again while it loops:
// every call that may end the loop must still be seen.
TEST_P(Sound2D, StatusFollowsALoopThroughStopsAndALastPass)
{
    auto sound = MakeSine(1, 0.1);
    DWORD status = 0;
    ASSERT_EQ(sound->Play(0, 0, DSBPLAY_LOOPING), DS_OK);
    ASSERT_EQ(sound->GetStatus(&status), DS_OK);
    EXPECT_EQ(status, DSBSTATUS_PLAYING | DSBSTATUS_LOOPING);
    ASSERT_EQ(sound->Stop(), DS_OK);
    ASSERT_EQ(sound->GetStatus(&status), DS_OK);
    EXPECT_EQ(status, 0u);

    ASSERT_EQ(sound->Play(0, 0, DSBPLAY_LOOPING), DS_OK);
    rig.Render(kRate / 4);
    ASSERT_EQ(sound->GetStatus(&status), DS_OK);
    EXPECT_EQ(status, DSBSTATUS_PLAYING | DSBSTATUS_LOOPING);
    ASSERT_EQ(sound->SetCurrentPosition(0), DS_OK); // moving keeps it playing
    ASSERT_EQ(sound->GetStatus(&status), DS_OK);
    EXPECT_EQ(status, DSBSTATUS_PLAYING | DSBSTATUS_LOOPING);

    // Played again without looping while it plays: this pass is its last.
    ASSERT_EQ(sound->Play(0, 0, 0), DS_OK);
    ASSERT_EQ(sound->GetStatus(&status), DS_OK);
    EXPECT_EQ(status, DSBSTATUS_PLAYING);
    rig.Render(kRate / 4);
    ASSERT_EQ(sound->GetStatus(&status), DS_OK);
    EXPECT_EQ(status, 0u);
}

TEST_P(Sound2D, ListenerMovesLeave2DSoundAlone)
{
    IDirectSound3DListener* listener = rig.Listener();
    ASSERT_EQ(listener->SetPosition(100, 5, -30, DS3D_IMMEDIATE), DS_OK);
    ASSERT_EQ(listener->SetVelocity(0, 0, 100, DS3D_IMMEDIATE), DS_OK);
    ASSERT_EQ(listener->SetOrientation(1, 0, 0, 0, 1, 0, DS3D_IMMEDIATE), DS_OK);
    ASSERT_EQ(listener->SetRolloffFactor(5, DS3D_IMMEDIATE), DS_OK);
    auto buffer = MakeSine(1, 0.5);
    ASSERT_EQ(buffer->Play(0, 0, DSBPLAY_LOOPING), DS_OK);
    const auto out = rig.Render(kSettle + kRate / 4);
    const ChannelLevels levels = Measure(out, kSettle, kSettle + 8820);
    for (int side = 0; side < 2; ++side) {
        EXPECT_NEAR(levels.rms[side] / SineRms(kAmplitude), 1.0, kLevelTolerance) << side;
        EXPECT_NEAR(ZeroCrossings(out, side, kSettle, kSettle + kRate / 4), 500.0, 2.0) << side;
    }
}

INSTANTIATE_TEST_SUITE_P(Devices, Sound2D, ::testing::Values(openal::HrtfMode::Off, openal::HrtfMode::On),
                         [](const auto& info) { return info.param == openal::HrtfMode::On ? "Hrtf" : "Plain"; });

} // namespace
