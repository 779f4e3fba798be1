// Allocation failure in the layer's streamed voice on the offline device: for
// every n, the n-th allocation of creating and filling a 2D buffer, or of
// playing, retuning, duplicating, rendering and stopping it, fails. Each time
// every answer must be a documented code, nothing may leak or crash, and the
// buffer (or a new one) must then play as one that never saw a failure.
#include "tests/openal/offline_rig.h"
#include "tests/support/alloc_failure.h"

#include <cmath>
#include <cstring>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

constexpr DWORD kRate = 44100;
constexpr uint32_t kFrames = 4096;
// Gain ramps and the resampler's start settle within this many frames.
constexpr uint32_t kSettledFrame = 2048;

struct StreamedFormat {
    const char* name;
    WAVEFORMATEX format;
};

std::vector<StreamedFormat> StreamedFormats()
{
    return {{"mono 16-bit", PcmFormat(1, kRate, 16)},
            {"stereo 16-bit", PcmFormat(2, kRate, 16)},
            {"mono 8-bit", PcmFormat(1, kRate, 8)},
            {"stereo float", FloatFormat(2, kRate)}};
}

// A second of a 440 Hz sine at half scale in the format's samples.
std::vector<uint8_t> Signal(const WAVEFORMATEX& format)
{
    const std::vector<int16_t> sine =
        Sine16(kRate, kRate, std::vector<double>(format.nChannels, 440.0), std::vector<double>(format.nChannels, 0.5));
    std::vector<uint8_t> bytes;
    for (const int16_t sample : sine) {
        if (format.wFormatTag == WAVE_FORMAT_IEEE_FLOAT) {
            const float value = static_cast<float>(sample) / 32768.0f;
            const auto* raw = reinterpret_cast<const uint8_t*>(&value);
            bytes.insert(bytes.end(), raw, raw + sizeof value);
        } else if (format.wBitsPerSample == 8) {
            bytes.push_back(static_cast<uint8_t>((sample >> 8) + 128));
        } else {
            bytes.push_back(static_cast<uint8_t>(sample));
            bytes.push_back(static_cast<uint8_t>(static_cast<uint16_t>(sample) >> 8));
        }
    }
    return bytes;
}

bool Documented(HRESULT code)
{
    return code == DS_OK || code == DSERR_OUTOFMEMORY;
}

class StreamedVoiceAllocationFailure : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!alloc_failure::Available()) {
            GTEST_SKIP() << "the allocation hook is not linked in";
        }
    }

    // Plays the buffer once from its start at its own settings and measures
    // the settled part of what comes out.
    ChannelLevels PlayFromStart(IDirectSoundBuffer* buffer)
    {
        EXPECT_EQ(buffer->Stop(), DS_OK);
        EXPECT_EQ(buffer->SetCurrentPosition(0), DS_OK);
        EXPECT_EQ(buffer->SetFrequency(DSBFREQUENCY_ORIGINAL), DS_OK);
        EXPECT_EQ(buffer->SetVolume(DSBVOLUME_MAX), DS_OK);
        EXPECT_EQ(buffer->SetPan(DSBPAN_CENTER), DS_OK);
        rig.Render(kFrames); // lets the ramps of the settings above run out
        EXPECT_EQ(buffer->Play(0, 0, 0), DS_OK);
        const std::vector<float> frames = rig.Render(kFrames);
        EXPECT_EQ(buffer->Stop(), DS_OK);
        for (const float sample : frames) {
            if (!std::isfinite(sample)) {
                ADD_FAILURE() << "a rendered sample is not finite";
                break;
            }
        }
        return Measure(frames, kSettledFrame, kFrames);
    }

    static void ExpectLevels(const ChannelLevels& got, const ChannelLevels& expected, const std::string& what)
    {
        for (int channel = 0; channel < 2; ++channel) {
            EXPECT_NEAR(got.rms[channel], expected.rms[channel], 1e-3) << what << ", channel " << channel;
        }
    }

    OfflineRig rig{kRate};
};

TEST_F(StreamedVoiceAllocationFailure, CreatingAndFillingAnswersOutOfMemoryOrGivesAWholeBuffer)
{
    for (const StreamedFormat& streamed : StreamedFormats()) {
        SCOPED_TRACE(streamed.name);
        const std::vector<uint8_t> signal = Signal(streamed.format);
        const auto bytes = static_cast<DWORD>(signal.size());
        ChannelLevels reference;
        {
            const ComPtr<IDirectSoundBuffer> clean = rig.Make(streamed.format, kFlags2D, signal.data(), bytes);
            ASSERT_TRUE(clean);
            reference = PlayFromStart(clean.get());
        }
        ASSERT_GT(reference.rms[0], 0.1);
        const size_t before = alloc_failure::LiveBlocks();
        ComPtr<IDirectSoundBuffer> buffer;
        HRESULT created = DS_OK;
        const size_t allocations = alloc_failure::ForEachFailure(
            [&] {
                buffer.reset();
                buffer = rig.Make(streamed.format, kFlags2D, nullptr, bytes, GUID_NULL, &created);
            },
            [&](size_t failAt) {
                const std::string what = "allocation " + std::to_string(failAt);
                EXPECT_TRUE(Documented(created)) << what << ": 0x" << std::hex << created;
                EXPECT_EQ(FAILED(created), !buffer) << what;
                if (buffer) {
                    void* memory = nullptr;
                    DWORD length = 0;
                    ASSERT_EQ(buffer->Lock(0, bytes, &memory, &length, nullptr, nullptr, 0), DS_OK) << what;
                    std::memcpy(memory, signal.data(), length);
                    ASSERT_EQ(buffer->Unlock(memory, length, nullptr, 0), DS_OK) << what;
                    ExpectLevels(PlayFromStart(buffer.get()), reference, what);
                }
                buffer.reset();
                EXPECT_EQ(alloc_failure::LiveBlocks(), before) << what << ": blocks left behind";
            });
        EXPECT_GT(allocations, 0u) << "creating a buffer allocates nothing the hook sees";
        buffer.reset();
        EXPECT_EQ(alloc_failure::LiveBlocks(), before);
    }
}

TEST_F(StreamedVoiceAllocationFailure, PlayingRetuningDuplicatingAndRenderingSurviveEveryFailure)
{
    for (const StreamedFormat& streamed : StreamedFormats()) {
        SCOPED_TRACE(streamed.name);
        const std::vector<uint8_t> signal = Signal(streamed.format);
        const auto bytes = static_cast<DWORD>(signal.size());
        // The test's own memory is taken before the sweep: only the layer's allocations count.
        std::vector<HRESULT> answers;
        answers.reserve(16);
        std::vector<float> out(size_t(kFrames) * 2);
        IDirectSoundBuffer* duplicate = nullptr;
        ComPtr<IDirectSoundBuffer> buffer;
        const auto operations = [&] {
            answers.clear();
            duplicate = nullptr;
            answers.push_back(buffer->SetFrequency(kRate * 3 / 2)); // a rate the resampler converts
            answers.push_back(buffer->SetVolume(-600));
            answers.push_back(buffer->SetPan(2000));
            answers.push_back(buffer->Play(0, 0, DSBPLAY_LOOPING));
            answers.push_back(rig.Device().RenderFrames(out.data(), kFrames) ? DS_OK : DSERR_GENERIC);
            answers.push_back(rig.DirectSound()->DuplicateSoundBuffer(buffer.get(), &duplicate));
            if (duplicate) {
                answers.push_back(duplicate->Play(0, 0, 0));
            }
            answers.push_back(rig.Device().RenderFrames(out.data(), kFrames) ? DS_OK : DSERR_GENERIC);
            void* first = nullptr;
            void* second = nullptr;
            DWORD firstBytes = 0, secondBytes = 0;
            // Across the ring's end, into memory that is playing.
            const HRESULT locked = buffer->Lock(bytes - 64, 128, &first, &firstBytes, &second, &secondBytes, 0);
            answers.push_back(locked);
            if (SUCCEEDED(locked)) {
                std::memcpy(first, signal.data() + bytes - 64, firstBytes);
                std::memcpy(second, signal.data(), secondBytes);
                answers.push_back(buffer->Unlock(first, firstBytes, second, secondBytes));
            }
            answers.push_back(rig.Device().RenderFrames(out.data(), kFrames) ? DS_OK : DSERR_GENERIC);
            answers.push_back(buffer->Stop());
        };
        // Once without failures first, so that what the device keeps for
        // later (pools, its largest render) is there before counting.
        buffer = rig.Make(streamed.format, kFlags2D, signal.data(), bytes);
        ASSERT_TRUE(buffer);
        operations();
        if (duplicate) {
            duplicate->Release();
        }
        buffer.reset();
        const size_t before = alloc_failure::LiveBlocks();
        buffer = rig.Make(streamed.format, kFlags2D, signal.data(), bytes);
        const ChannelLevels reference = PlayFromStart(buffer.get());
        ASSERT_GT(reference.rms[0], 0.1);
        const size_t allocations = alloc_failure::ForEachFailure(operations, [&](size_t failAt) {
            const std::string what = "allocation " + std::to_string(failAt);
            for (size_t index = 0; index < answers.size(); ++index) {
                EXPECT_TRUE(Documented(answers[index]))
                    << what << ", call " << index << ": 0x" << std::hex << answers[index];
            }
            if (duplicate) {
                duplicate->Stop();
                duplicate->Release();
                duplicate = nullptr;
            }
            ExpectLevels(PlayFromStart(buffer.get()), reference, what);
        });
        if (duplicate) {
            duplicate->Release();
        }
        EXPECT_GT(allocations, 0u) << "playing a streamed buffer allocates nothing the hook sees";
        ExpectLevels(PlayFromStart(buffer.get()), reference, "after the sweep");
        // Whatever the failed runs made is gone with the buffer.
        buffer.reset();
        EXPECT_EQ(alloc_failure::LiveBlocks(), before) << "blocks left behind";
    }
}

} // namespace
