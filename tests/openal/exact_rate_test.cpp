// 2D buffers whose frequency is not the device's rate, resampled exactly:
// the play cursor stays on the buffer's own frames through play, pause,
// resume, SetCurrentPosition, SetFrequency and loops, and a one-shot ends
// when its frames at its frequency have played.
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
    ComPtr<IDirectSoundBuffer> MakeTone(uint32_t rate, uint32_t frames)
    {
        std::vector<int16_t> samples(frames);
        for (uint32_t frame = 0; frame < frames; ++frame) {
            samples[frame] = static_cast<int16_t>(8000 * std::sin(frame * 0.05));
        }
        return rig.Make(PcmFormat(1, rate, 16), kFlags2D, samples.data(), frames * 2);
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

} // namespace
