// 2D buffers whose frequency is not the device's rate, resampled exactly:
// the play cursor stays on the buffer's own frames through play, pause,
// resume, SetCurrentPosition, SetFrequency and loops, and a one-shot ends
// when its frames at its frequency have played. 3D buffers, which OpenAL
// resamples, keep their exact frequency while no Doppler shift applies.
#include "offline_rig.h"

#include <cmath>
#include <string>

namespace {

constexpr uint32_t kDeviceRate = 48000;

openal::OfflineDeviceOptions Options()
{
    openal::OfflineDeviceOptions options;
    options.sampleRate = kDeviceRate;
    return options;
}

class ExactRate : public ::testing::Test {
protected:
    ComPtr<IDirectSoundBuffer> MakeTone(uint32_t rate, uint32_t frames, DWORD flags = kFlags2D)
    {
        std::vector<int16_t> samples(frames);
        for (uint32_t frame = 0; frame < frames; ++frame) {
            samples[frame] = static_cast<int16_t>(8000 * std::sin(frame * 0.05));
        }
        return rig.Make(PcmFormat(1, rate, 16), flags, samples.data(), frames * 2);
    }

    uint32_t CursorFrame(IDirectSoundBuffer* buffer)
    {
        DWORD play = 0;
        DWORD write = 0;
        EXPECT_EQ(buffer->GetCurrentPosition(&play, &write), DS_OK);
        return play / 2;
    }

    OfflineRig rig{Options()};
};

TEST_F(ExactRate, TheCursorStaysOnTheBuffersOwnFrames)
{
    // Each step renders output frames and then checks the cursor: the frames
    // the buffer's frequency puts there, counted from where it last started.
    constexpr uint32_t kFrames = 100000;
    auto buffer = MakeTone(44100, kFrames);
    ASSERT_EQ(buffer->Play(0, 0, 0), DS_OK);
    rig.Render(4800); // 0.1 s
    EXPECT_EQ(CursorFrame(buffer.get()), 4410u);
    rig.Render(1000);
    EXPECT_EQ(CursorFrame(buffer.get()), 4410u + 1000u * 44100 / 48000);

    ASSERT_EQ(buffer->Stop(), DS_OK); // DirectSound's Stop is a pause
    const uint32_t paused = CursorFrame(buffer.get());
    rig.Render(3000);
    EXPECT_EQ(CursorFrame(buffer.get()), paused);
    ASSERT_EQ(buffer->Play(0, 0, 0), DS_OK);
    rig.Render(9600);
    EXPECT_EQ(CursorFrame(buffer.get()), paused + 8820u);

    ASSERT_EQ(buffer->SetCurrentPosition(50000 * 2), DS_OK);
    rig.Render(4800);
    EXPECT_EQ(CursorFrame(buffer.get()), 54410u);

    // From here on 22050 frames a second, at once.
    ASSERT_EQ(buffer->SetFrequency(22050), DS_OK);
    rig.Render(4800);
    EXPECT_EQ(CursorFrame(buffer.get()), 54410u + 2205u);
    ASSERT_EQ(buffer->SetFrequency(66150), DS_OK);
    rig.Render(480);
    EXPECT_EQ(CursorFrame(buffer.get()), 54410u + 2205u + 661u);
}

TEST_F(ExactRate, ALoopWrapsAndAOneShotEndsOnTime)
{
    // 8 kHz: 1000 frames play in 6000 output frames exactly.
    auto looped = MakeTone(8000, 1000);
    ASSERT_EQ(looped->Play(0, 0, DSBPLAY_LOOPING), DS_OK);
    rig.Render(6000 * 7 + 600);
    EXPECT_EQ(CursorFrame(looped.get()), 100u);
    ASSERT_EQ(looped->Stop(), DS_OK);

    auto once = MakeTone(8000, 1000);
    ASSERT_EQ(once->Play(0, 0, 0), DS_OK);
    rig.Render(5990);
    DWORD status = 0;
    ASSERT_EQ(once->GetStatus(&status), DS_OK);
    EXPECT_EQ(status & DSBSTATUS_PLAYING, DSBSTATUS_PLAYING);
    EXPECT_EQ(CursorFrame(once.get()), 998u); // 5990 / 6, down to a whole frame
    rig.Render(20);
    ASSERT_EQ(once->GetStatus(&status), DS_OK);
    EXPECT_EQ(status & DSBSTATUS_PLAYING, 0u);
    EXPECT_EQ(CursorFrame(once.get()), 0u);
}

// A looping 3D buffer's cursor over a minute, rendered as a host renders
// its frames: where the exact frequency puts it, to a frame. OpenAL's own
// step is 1/4096 of a frame off at most of these (+375 ppm at 8 kHz, 180
// frames in the minute).
TEST_F(ExactRate, A3DBufferPlaysExactlyItsFrequency)
{
    constexpr uint32_t kLoopFrames = 7919; // prime: the cursor's place tells the whole count
    constexpr uint32_t kRenderFrames = 800;
    constexpr uint32_t kRenders = 60 * kDeviceRate / kRenderFrames;
    const struct {
        uint32_t rate;
        uint32_t frequency; // 0: the buffer's own
    } cases[] = {{8000, 0}, {11025, 0}, {22050, 0}, {44100, 0}, {88200, 0}, {44100, 30000}, {8000, 12345}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.rate) + " Hz, frequency " + std::to_string(c.frequency));
        auto buffer = MakeTone(c.rate, kLoopFrames, kFlags3D);
        if (c.frequency) {
            ASSERT_EQ(buffer->SetFrequency(c.frequency), DS_OK);
        }
        const uint64_t frequency = c.frequency ? c.frequency : c.rate;
        ASSERT_EQ(buffer->Play(0, 0, DSBPLAY_LOOPING), DS_OK);
        for (uint32_t render = 0; render < kRenders; ++render) {
            rig.Render(kRenderFrames);
        }
        const uint64_t played = uint64_t(kRenders) * kRenderFrames * frequency / kDeviceRate;
        const auto cursor = static_cast<int64_t>(CursorFrame(buffer.get()));
        int64_t error = cursor - static_cast<int64_t>(played % kLoopFrames);
        error -= error > kLoopFrames / 2 ? kLoopFrames : 0;
        error += error < -int64_t(kLoopFrames / 2) ? kLoopFrames : 0;
        EXPECT_LE(std::abs(error), 1) << "cursor " << cursor;
        ASSERT_EQ(buffer->Stop(), DS_OK);
    }
}

// Pause, resume and SetCurrentPosition count from where the 3D buffer
// stands; while it moves, OpenAL's Doppler shift plays, and once it stops
// the exact frequency holds again from there.
TEST_F(ExactRate, A3DBufferCountsFromEachStartAndLeavesDopplerToOpenAl)
{
    auto buffer = MakeTone(8000, 400000, kFlags3D);
    ComPtr<IDirectSound3DBuffer> in3D;
    void* found = nullptr;
    ASSERT_EQ(buffer->QueryInterface(IID_IDirectSound3DBuffer, &found), DS_OK);
    in3D = ComPtr<IDirectSound3DBuffer>::Adopt(static_cast<IDirectSound3DBuffer*>(found));
    ASSERT_EQ(in3D->SetPosition(0, 0, 1.0f, DS3D_IMMEDIATE), DS_OK);
    ASSERT_EQ(in3D->SetMaxDistance(1000.0f, DS3D_IMMEDIATE), DS_OK);

    ASSERT_EQ(buffer->Play(0, 0, 0), DS_OK);
    rig.Render(48000 * 5); // in one call: corrected slice by slice
    EXPECT_EQ(CursorFrame(buffer.get()), 40000u);
    ASSERT_EQ(buffer->Stop(), DS_OK);
    rig.Render(4800);
    ASSERT_EQ(buffer->SetCurrentPosition(100000 * 2), DS_OK);
    ASSERT_EQ(buffer->Play(0, 0, 0), DS_OK);
    rig.Render(48000 * 5);
    EXPECT_EQ(CursorFrame(buffer.get()), 140000u);

    // Moving away at a tenth of the speed of sound: about 9 % slower.
    ASSERT_EQ(in3D->SetVelocity(0, 0, 34.3f, DS3D_IMMEDIATE), DS_OK);
    const uint32_t before = CursorFrame(buffer.get());
    rig.Render(48000);
    const uint32_t shifted = CursorFrame(buffer.get()) - before;
    EXPECT_NEAR(shifted, 8000.0 / 1.1, 80.0);
    ASSERT_EQ(in3D->SetVelocity(0, 0, 0, DS3D_IMMEDIATE), DS_OK);
    const uint32_t still = CursorFrame(buffer.get());
    rig.Render(48000 * 5);
    EXPECT_EQ(CursorFrame(buffer.get()) - still, 40000u);
}

} // namespace
