// 2D buffers are streamed from their memory through a short queue per voice:
// loops wrap sample-exact across the queue's buffers, the play cursor is the
// frame heard, writes and pan changes reach what plays next, and no pitch
// runs the queue dry. Each runs on a plain stereo, an HRTF and a 5.1 output.
#include "offline_rig.h"

#include <cmath>
#include <cstring>
#include <string>

namespace {

constexpr uint32_t kRate = 44100;
// How late a pan change may be heard: what a voice has queued when it comes,
// at most 1536 output frames and the resampler's lookahead.
constexpr uint32_t kPanLatencyFrames = 1600;

enum class Output { Plain, Hrtf, FiveOne };

openal::OfflineDeviceOptions OptionsFor(Output output)
{
    openal::OfflineDeviceOptions options;
    options.sampleRate = kRate;
    options.hrtf = output == Output::Hrtf ? openal::HrtfMode::On : openal::HrtfMode::Off;
    options.channels = output == Output::FiveOne ? 6 : 2;
    return options;
}

// A ramp of distinct 16-bit values per channel shows exactly which frame plays.
std::vector<int16_t> Ramp(uint32_t frames, WORD channels)
{
    std::vector<int16_t> samples(size_t(frames) * channels);
    for (uint32_t frame = 0; frame < frames; ++frame) {
        samples[size_t(frame) * channels] = static_cast<int16_t>(frame * 7 - 12000);
        if (channels == 2) {
            samples[size_t(frame) * 2 + 1] = static_cast<int16_t>(11000 - frame * 5);
        }
    }
    return samples;
}

class Streamed2D : public ::testing::TestWithParam<Output> {
protected:
    OfflineRig rig{OptionsFor(GetParam())};
    uint32_t channels = rig.Device().Channels();

    // The left (0) or right (1) output of a rendered frame: the front pair.
    float Side(const std::vector<float>& out, size_t frame, int side) const { return out[frame * channels + side]; }

    ComPtr<IDirectSoundBuffer> MakeRamp(uint32_t frames, WORD bufferChannels, std::vector<int16_t>* samples)
    {
        *samples = Ramp(frames, bufferChannels);
        return rig.Make(PcmFormat(bufferChannels, kRate, 16), kFlags2D, samples->data(),
                        static_cast<DWORD>(samples->size() * sizeof(int16_t)));
    }

    // Every rendered frame [first, end) is the ramp's frame `(start + i) % frames` on both sides.
    void ExpectRamp(const std::vector<float>& out, size_t first, size_t end, const std::vector<int16_t>& samples,
                    WORD bufferChannels, uint64_t start, const std::string& what)
    {
        const size_t frames = samples.size() / bufferChannels;
        for (size_t frame = first; frame < end; ++frame) {
            const size_t from = (start + frame - first) % frames;
            for (int side = 0; side < 2; ++side) {
                const int16_t sample = samples[from * bufferChannels + (bufferChannels == 2 ? side : 0)];
                ASSERT_EQ(Side(out, frame, side), sample / 32768.0f) << what << " frame " << frame << " side " << side;
            }
        }
    }
};

// Images shorter than a queued buffer, of a few buffers and not a whole
// number of them, mono and stereo: every frame of many passes is exact.
TEST_P(Streamed2D, LoopWrapsSampleExactAcrossQueuedBuffers)
{
    for (uint32_t frames : {7u, 1000u, 1537u}) {
        for (WORD bufferChannels : {1, 2}) {
            std::vector<int16_t> samples;
            auto buffer = MakeRamp(frames, bufferChannels, &samples);
            ASSERT_EQ(buffer->Play(0, 0, DSBPLAY_LOOPING), DS_OK);
            const auto out = rig.Render(6000);
            const std::string what = std::to_string(frames) + " frames, " + std::to_string(bufferChannels) + " ch";
            ExpectRamp(out, 0, 6000, samples, bufferChannels, 0, what);
            DWORD play = 0;
            ASSERT_EQ(buffer->GetCurrentPosition(&play, nullptr), DS_OK);
            EXPECT_EQ(play, (6000 % frames) * bufferChannels * 2u) << what;
            ASSERT_EQ(buffer->Stop(), DS_OK);
        }
    }
}

// A one-shot plays to its last frame, then silence; it reports stopped and
// its cursor back at the start, whether or not its end meets a queued buffer's.
TEST_P(Streamed2D, OneShotPlaysExactlyToItsEndThenStops)
{
    for (uint32_t frames : {1024u, 2999u}) {
        std::vector<int16_t> samples;
        auto buffer = MakeRamp(frames, 2, &samples);
        ASSERT_EQ(buffer->Play(0, 0, 0), DS_OK);
        const auto out = rig.Render(frames + 2000);
        ExpectRamp(out, 0, frames, samples, 2, 0, std::to_string(frames));
        for (size_t frame = frames; frame < frames + 2000; ++frame) {
            ASSERT_EQ(Side(out, frame, 0), 0.0f) << frame;
            ASSERT_EQ(Side(out, frame, 1), 0.0f) << frame;
        }
        DWORD status = 1;
        DWORD play = 1;
        ASSERT_EQ(buffer->GetStatus(&status), DS_OK);
        ASSERT_EQ(buffer->GetCurrentPosition(&play, nullptr), DS_OK);
        EXPECT_EQ(status, 0u) << frames;
        EXPECT_EQ(play, 0u) << frames;
    }
}

// The cursor is the frame heard next at any render point, also after a move
// while playing; the next rendered frame is that frame.
TEST_P(Streamed2D, PlayCursorIsTheFrameHeard)
{
    std::vector<int16_t> samples;
    auto buffer = MakeRamp(5000, 1, &samples);
    ASSERT_EQ(buffer->Play(0, 0, DSBPLAY_LOOPING), DS_OK);
    uint64_t heard = 0;
    for (uint32_t render : {1u, 300u, 511u, 2047u, 4000u}) {
        rig.Render(render);
        heard += render;
        DWORD play = 0;
        ASSERT_EQ(buffer->GetCurrentPosition(&play, nullptr), DS_OK);
        EXPECT_EQ(play, (heard % 5000) * 2) << heard;
    }
    ASSERT_EQ(buffer->SetCurrentPosition(1234 * 2), DS_OK);
    DWORD play = 0;
    ASSERT_EQ(buffer->GetCurrentPosition(&play, nullptr), DS_OK);
    EXPECT_EQ(play, 1234u * 2);
    const auto out = rig.Render(100);
    ExpectRamp(out, 0, 100, samples, 1, 1234, "after the move");
}

// A pan change is heard within the stated latency, and from then on alone.
TEST_P(Streamed2D, PanChangeArrivesWithinItsLatency)
{
    const std::vector<int16_t> level(4410, 16384);
    auto buffer = rig.Make(PcmFormat(1, kRate, 16), kFlags2D, level.data(), 4410 * 2);
    ASSERT_EQ(buffer->Play(0, 0, DSBPLAY_LOOPING), DS_OK);
    rig.Render(3000);
    ASSERT_EQ(buffer->SetPan(DSBPAN_LEFT), DS_OK);
    const auto out = rig.Render(kPanLatencyFrames + 2000);
    size_t changed = out.size();
    for (size_t frame = 0; frame < kPanLatencyFrames + 2000; ++frame) {
        ASSERT_EQ(Side(out, frame, 0), 0.5f) << frame;
        const float right = Side(out, frame, 1);
        if (changed == out.size() && right == 0.0f) {
            changed = frame;
        }
        ASSERT_EQ(right, frame < changed ? 0.5f : 0.0f) << frame;
    }
    EXPECT_LE(changed, kPanLatencyFrames);
}

// Frames written through Lock are what plays: ahead of the cursor in this
// pass, and behind it in the next; from the write cursor on, in this pass.
TEST_P(Streamed2D, LockedWritesAreHeard)
{
    constexpr uint32_t kFrames = 8000;
    const WAVEFORMATEX format = PcmFormat(1, kRate, 16);
    auto buffer = rig.Make(format, kFlags2D, nullptr, kFrames * 2);
    ASSERT_EQ(buffer->Play(0, 0, DSBPLAY_LOOPING), DS_OK);
    rig.Render(1000);
    const std::vector<int16_t> samples = Ramp(kFrames, 1);
    for (const auto& [first, count] : {std::pair{4000u, 2000u}, std::pair{0u, 1000u}}) {
        void* memory = nullptr;
        DWORD bytes = 0;
        ASSERT_EQ(buffer->Lock(first * 2, count * 2, &memory, &bytes, nullptr, nullptr, 0), DS_OK);
        std::memcpy(memory, samples.data() + first, bytes);
        ASSERT_EQ(buffer->Unlock(memory, bytes, nullptr, 0), DS_OK);
    }
    const auto out = rig.Render(kFrames + 1000); // frames 1000 to 8000, then 0 to 2000
    for (size_t frame = 0; frame < kFrames + 1000; ++frame) {
        const uint32_t at = (1000 + frame) % kFrames;
        const bool written = (at >= 4000 && at < 6000) || (frame >= kFrames - 1000 && at < 1000);
        ASSERT_EQ(Side(out, frame, 0), written ? samples[at] / 32768.0f : 0.0f) << frame;
    }

    DWORD play = 0;
    DWORD write = 0;
    ASSERT_EQ(buffer->GetCurrentPosition(&play, &write), DS_OK);
    EXPECT_EQ(play, 2000u * 2);
    // An offline device queues exactly what it renders next, so nothing
    // queued may lie between the two.
    EXPECT_GE(write, play);
    void* memory = nullptr;
    DWORD bytes = 0;
    ASSERT_EQ(buffer->Lock(0, 1000 * 2, &memory, &bytes, nullptr, nullptr, DSBLOCK_FROMWRITECURSOR), DS_OK);
    std::memset(memory, 0x11, bytes);
    ASSERT_EQ(buffer->Unlock(memory, bytes, nullptr, 0), DS_OK);
    const auto next = rig.Render(3000);
    const uint32_t from = write / 2 - 2000;
    for (size_t frame = from; frame < from + 1000; ++frame) {
        ASSERT_EQ(Side(next, frame, 0), 0x1111 / 32768.0f) << frame;
    }
}

// At the highest frequency, from the start and raised while playing, a
// steady level never drops out.
TEST_P(Streamed2D, HighestPitchNeverRunsDry)
{
    const std::vector<int16_t> level(3000, 8192);
    for (DWORD rate : {DWORD(kRate), DWORD(8000)}) {
        auto buffer = rig.Make(PcmFormat(1, rate, 16), kFlags2D, level.data(), 3000 * 2);
        ASSERT_EQ(buffer->Play(0, 0, DSBPLAY_LOOPING), DS_OK);
        rig.Render(5000);
        ASSERT_EQ(buffer->SetFrequency(DSBFREQUENCY_MAX), DS_OK);
        const auto out = rig.Render(20000);
        for (size_t frame = 0; frame < 20000; ++frame) {
            ASSERT_NEAR(Side(out, frame, 0), 0.25f, 0.002f) << rate << " frame " << frame;
        }
        DWORD status = 0;
        ASSERT_EQ(buffer->GetStatus(&status), DS_OK);
        EXPECT_EQ(status, DSBSTATUS_PLAYING | DSBSTATUS_LOOPING);
        ASSERT_EQ(buffer->Stop(), DS_OK);
    }
}

// A duplicate has its own cursor and pan over the shared memory.
TEST_P(Streamed2D, DuplicatesPlayIndependently)
{
    std::vector<int16_t> samples;
    auto original = MakeRamp(6000, 1, &samples);
    IDirectSoundBuffer* raw = nullptr;
    ASSERT_EQ(rig.DirectSound()->DuplicateSoundBuffer(original.get(), &raw), DS_OK);
    auto duplicate = ComPtr<IDirectSoundBuffer>::Adopt(raw);
    ASSERT_EQ(original->SetPan(DSBPAN_LEFT), DS_OK);
    ASSERT_EQ(duplicate->SetPan(DSBPAN_RIGHT), DS_OK);
    ASSERT_EQ(original->Play(0, 0, 0), DS_OK);
    rig.Render(700);
    ASSERT_EQ(duplicate->Play(0, 0, DSBPLAY_LOOPING), DS_OK);
    const auto out = rig.Render(6000);
    for (size_t frame = 0; frame < 6000; ++frame) {
        const float left = frame + 700 < 6000 ? samples[frame + 700] / 32768.0f : 0.0f;
        ASSERT_EQ(Side(out, frame, 0), left) << frame;
        ASSERT_EQ(Side(out, frame, 1), samples[frame] / 32768.0f) << frame;
    }
    DWORD status = 0;
    ASSERT_EQ(original->GetStatus(&status), DS_OK);
    EXPECT_EQ(status, 0u);
    ASSERT_EQ(duplicate->GetStatus(&status), DS_OK);
    EXPECT_EQ(status, DSBSTATUS_PLAYING | DSBSTATUS_LOOPING);
}

INSTANTIATE_TEST_SUITE_P(Devices, Streamed2D, ::testing::Values(Output::Plain, Output::Hrtf, Output::FiveOne),
                         [](const auto& info) {
                             return info.param == Output::Plain  ? std::string("Plain")
                                    : info.param == Output::Hrtf ? std::string("Hrtf")
                                                                 : std::string("FiveOne");
                         });

} // namespace
