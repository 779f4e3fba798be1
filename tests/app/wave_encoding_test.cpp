// The 16-bit encoder rounds every sample as lround of the clamped, scaled
// value would, halfway cases and the float just below a half included.
#include "app/wave/sample_quantizer.h"
#include "app/wave/wave_image.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <gtest/gtest.h>
#include <limits>
#include <vector>

namespace {

// Index counts samples, not bytes: sample 3 lies in bytes 6 and 7, low byte first. The bytes are
// joined as an int, so the cast is what restores the sign: 0x01 0x80 joins to 32769 and becomes
// -32767.
int16_t Decoded(const std::vector<unsigned char>& bytes, size_t index)
{
    return static_cast<int16_t>(bytes[2 * index] | (bytes[2 * index + 1] << 8));
}

TEST(WaveEncoding, Pcm16RoundsHalvesAwayFromZeroClampsAndSilencesNotANumber)
{
    // One 16-bit step. The scale is 32767 on both sides of zero, so -1.0 is expected as -32767 and
    // no row expects -32768.
    constexpr float kStep = 1.0f / 32767.0f;
    // Catches rounding done by adding a half and truncating: the float just under 0.5 plus 0.5
    // rounds up to 1.0 in float arithmetic and would give 1, where lround gives 0.
    const float belowHalf = std::nextafter(0.5f, 0.0f) / 32767.0f; // scales to just under 0.5
    struct Case {
        float sample;
        int16_t expected;
    };
    // The rows at a fraction take their expectation from lround of the same float product, because
    // dividing by 32767 and scaling back need not give exactly the half again. The rows beyond
    // full scale and the NaN row have fixed answers.
    const std::vector<Case> cases = {
        {0.0f, 0},
        {-0.0f, 0},
        {1.0f, 32767},
        {-1.0f, -32767},
        {2.5f, 32767},
        {-7.0f, -32767},
        {std::numeric_limits<float>::infinity(), 32767},
        {-std::numeric_limits<float>::infinity(), -32767},
        {std::numeric_limits<float>::quiet_NaN(), 0},
        {0.5f * kStep, static_cast<int16_t>(std::lround(0.5f * kStep * 32767.0f))},
        {-0.5f * kStep, static_cast<int16_t>(std::lround(-0.5f * kStep * 32767.0f))},
        {belowHalf, static_cast<int16_t>(std::lround(belowHalf * 32767.0f))},
        {-belowHalf, static_cast<int16_t>(std::lround(-belowHalf * 32767.0f))},
        {1000.5f * kStep, static_cast<int16_t>(std::lround(1000.5f * kStep * 32767.0f))},
        {-1000.5f * kStep, static_cast<int16_t>(std::lround(-1000.5f * kStep * 32767.0f))},
        {0.25f, static_cast<int16_t>(std::lround(0.25f * 32767.0f))},
    };
    std::vector<float> samples;
    samples.reserve(cases.size());
    for (const Case& each : cases) {
        samples.push_back(each.sample);
    }
    std::vector<unsigned char> bytes = {0xAB}; // appended after what is there
    soundfile::AppendEncodedSamples(samples.data(), samples.size(), soundfile::SampleEncoding::Pcm16, bytes);
    ASSERT_EQ(bytes.size(), 1 + 2 * cases.size());
    // Dropping the byte that was there first puts sample i at byte 2 * i, as Decoded expects.
    bytes.erase(bytes.begin());
    for (size_t index = 0; index < cases.size(); ++index) {
        EXPECT_EQ(Decoded(bytes, index), cases[index].expected) << "sample " << cases[index].sample;
    }
}

TEST(WaveEncoding, Float32KeepsEveryBitLittleEndian)
{
    // The NaN is the reason for comparing bit patterns below: as floats, a NaN is unequal even to
    // itself.
    const std::vector<float> samples = {0.0f, -1.5f, 1e-30f, std::numeric_limits<float>::quiet_NaN()};
    std::vector<unsigned char> bytes;
    soundfile::AppendEncodedSamples(samples.data(), samples.size(), soundfile::SampleEncoding::Float32, bytes);
    ASSERT_EQ(bytes.size(), 4 * samples.size());
    for (size_t index = 0; index < samples.size(); ++index) {
        uint32_t expected = 0;
        std::memcpy(&expected, &samples[index], 4);
        // The top byte is widened before its shift, since shifting it as an int by 24 could reach
        // the sign bit.
        const uint32_t got = bytes[4 * index] | (bytes[4 * index + 1] << 8) | (bytes[4 * index + 2] << 16) |
                             (uint32_t(bytes[4 * index + 3]) << 24);
        EXPECT_EQ(got, expected);
    }
}

TEST(WaveEncoding, WiderPcmRoundsAndClampsToItsOwnFullScale)
{
    const std::vector<float> samples = {1.0f, -1.0f, 0.5f, -3.0f, std::numeric_limits<float>::quiet_NaN()};
    for (int bits : {24, 32}) {
        // For 24 bits this is 8388607, so 0.5 scales to 4194303.5 and is expected as 4194304, the
        // half going away from zero. A double holds the 32-bit full scale 2147483647 exactly,
        // which a float could not.
        const double fullScale = std::ldexp(1.0, bits - 1) - 1.0;
        std::vector<int32_t> out(samples.size());
        soundfile::SampleQuantizer(bits, false).Quantize(samples.data(), samples.size(), out.data());
        const std::vector<int32_t> expected = {static_cast<int32_t>(fullScale), static_cast<int32_t>(-fullScale),
                                               static_cast<int32_t>(std::lround(0.5 * fullScale)),
                                               static_cast<int32_t>(-fullScale), 0};
        EXPECT_EQ(out, expected) << bits;
    }
}

// TPDF dither: within a step either way of the rounded value, about zero on
// average with the spread of a triangle (variance 1/6), the same from every
// quantizer, and none on exact silence. Full scale plus dither still fits.
TEST(WaveEncoding, DitherIsTriangularRepeatableAndLeavesSilenceAlone)
{
    constexpr size_t kCount = 200000;
    constexpr float kSample = 1000.25f / 32767.0f;
    std::vector<float> samples(kCount, kSample);
    // Three special samples sit at 7 to 9, which is why the statistics further down start at index
    // 10.
    samples[7] = 0.0f;
    samples[8] = 1.0f;
    samples[9] = -1.0f;
    std::vector<int32_t> first(kCount), second(kCount);
    soundfile::SampleQuantizer(16, true).Quantize(samples.data(), kCount, first.data());
    // A second, newly built quantizer must repeat the first one's output, so the dither cannot
    // depend on a random seed or on state shared between quantizers.
    soundfile::SampleQuantizer(16, true).Quantize(samples.data(), kCount, second.data());
    EXPECT_EQ(first, second);
    EXPECT_EQ(first[7], 0);
    // Dither may push full scale one step inwards, but upwards 32767 is the end of 16 bits. On the
    // negative side one further step, -32768, still fits.
    EXPECT_GE(first[8], 32766);
    EXPECT_LE(first[8], 32767);
    EXPECT_GE(first[9], -32768);
    EXPECT_LE(first[9], -32766);
    double sum = 0, squares = 0;
    size_t counted = 0;
    for (size_t index = 10; index < kCount; ++index) {
        ASSERT_GE(first[index], 999);
        ASSERT_LE(first[index], 1002);
        // Measured from the unrounded 1000.25, so that a bias from dither or rounding shows up in
        // the mean.
        const double error = first[index] - 1000.25;
        sum += error;
        squares += error * error;
        ++counted;
    }
    // The expected variance of 1/4 is a deviation of half a step; over some 200000 samples the
    // mean then strays by about 0.001, well inside the 0.01 allowed.
    EXPECT_NEAR(sum / counted, 0.0, 0.01);
    // Rounding a triangle of variance 1/6 adds the rounding's 1/12.
    EXPECT_NEAR(squares / counted, 1.0 / 6 + 1.0 / 12, 0.01);
}

} // namespace
