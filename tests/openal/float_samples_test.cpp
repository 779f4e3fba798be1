// Float samples beyond full scale, infinite or NaN reach OpenAL clamped to
// full scale, NaN as silence, by every path a buffer's samples take, the
// exact resampler's included.
#include "tests/openal/offline_rig.h"

#include <algorithm>
#include <cmath>
#include <gtest/gtest.h>
#include <limits>
#include <vector>

namespace {

constexpr DWORD kRate = 48000;
constexpr uint32_t kFrames = 2001;

// Hostile samples, each with the sample DirectSound plays for it.
struct Hostile {
    float given;
    float heard;
};
const Hostile kHostile[] = {
    {std::numeric_limits<float>::quiet_NaN(), 0.0f},
    {-std::numeric_limits<float>::quiet_NaN(), 0.0f},
    {std::numeric_limits<float>::infinity(), 1.0f},
    {-std::numeric_limits<float>::infinity(), -1.0f},
    {1e20f, 1.0f},
    {-1e20f, -1.0f},
    {std::numeric_limits<float>::max(), 1.0f},
    {1e6f, 1.0f},
    {2.0f, 1.0f},
    {-1.5f, -1.0f},
};

// A quiet sine per channel with the hostile samples spread over it (or, for
// `heard`, what they play as).
std::vector<float> Samples(WORD channels, bool heard)
{
    std::vector<float> samples(size_t(kFrames) * channels);
    for (size_t index = 0; index < samples.size(); ++index) {
        samples[index] = 0.25f * static_cast<float>(std::sin(0.05 * double(index)));
    }
    size_t at = 7;
    for (const Hostile& each : kHostile) {
        samples[at % samples.size()] = heard ? each.heard : each.given;
        at += samples.size() / std::size(kHostile) + 3;
    }
    return samples;
}

std::vector<float> RenderAlone(WORD channels, DWORD rate, DWORD flags, uint32_t outputChannels, bool heard)
{
    openal::OfflineDeviceOptions options;
    options.sampleRate = kRate;
    options.channels = outputChannels;
    OfflineRig rig(options);
    const WAVEFORMATEX format = FloatFormat(channels, rate);
    const std::vector<float> samples = Samples(channels, heard);
    auto buffer = rig.Make(format, flags, samples.data(), static_cast<DWORD>(samples.size() * sizeof(float)));
    EXPECT_TRUE(buffer);
    if (!buffer) {
        return {};
    }
    EXPECT_EQ(buffer->Play(0, 0, 0), DS_OK);
    return rig.Render(kFrames + 1000);
}

TEST(FloatSamples, ClampedToFullScaleWithNanAsSilenceOnEveryPath)
{
    const struct {
        const char* path;
        WORD channels;
        DWORD rate;
        DWORD flags;
        uint32_t outputChannels;
    } paths[] = {
        {"2D mono, streamed", 1, kRate, kFlags2D, 2},
        {"2D stereo, streamed", 2, kRate, kFlags2D, 2},
        {"2D mono, streamed and resampled exactly", 1, 44100, kFlags2D, 2},
        {"2D stereo, streamed and resampled exactly", 2, 22050, kFlags2D, 2},
        {"3D mono, OpenAL's storage", 1, kRate, kFlags3D, 2},
        // Each channel to its own speaker, so that no two samples add up.
        {"2D quad, OpenAL's multichannel storage", 4, kRate, kFlags2D, 4},
    };
    for (const auto& path : paths) {
        SCOPED_TRACE(path.path);
        const std::vector<float> hostile =
            RenderAlone(path.channels, path.rate, path.flags, path.outputChannels, false);
        const std::vector<float> clamped = RenderAlone(path.channels, path.rate, path.flags, path.outputChannels, true);
        ASSERT_EQ(hostile.size(), clamped.size());
        size_t bad = 0;
        size_t differ = 0;
        float peak = 0.0f;
        for (size_t index = 0; index < hostile.size(); ++index) {
            bad += !std::isfinite(hostile[index]) || std::fabs(hostile[index]) > 1.0f;
            differ += hostile[index] != clamped[index];
            peak = std::max(peak, std::fabs(hostile[index]));
        }
        EXPECT_EQ(bad, 0u) << "samples not finite or beyond full scale";
        EXPECT_EQ(differ, 0u) << "output differs from the clamped samples'";
        EXPECT_GT(peak, 0.1f) << "the sine is heard";
    }
}

} // namespace
