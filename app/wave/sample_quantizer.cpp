/*
 * Turns float samples into integers and, where asked, into packed little-endian bytes. Encode
 * feeds blocks to Quantize, which picks the scale and the noise for a sample and leaves clamping
 * and rounding to Round. The noise generator's state lives in the object and carries on from call
 * to call, so a mix handed over in pieces, in order, gives the same samples as one handed over
 * whole.
 */
#include "app/wave/sample_quantizer.h"

#include <cmath>
#include <vector>

namespace soundfile {
namespace {

// Must not be zero: the shifts and xors in NextDither would keep a zero state at zero.
constexpr uint64_t kDitherSeed = 0x9E3779B97F4A7C15ull;
constexpr double kTwoToThe32 = 4294967296.0;
constexpr int kBlockSamples = 4096;

// 16-bit samples scale in float (as the program always has); wider ones in
// double, where every step of 24 and 32 bits is exact.
template <typename Scale> int32_t Round(float sample, Scale fullScale, double offset)
{
    // NaN is the one value unequal to itself; it has to go first, since the clamps below would let
    // it through.
    float clamped = sample == sample ? sample : 0.0f;
    clamped = clamped < -1.0f ? -1.0f : clamped;
    clamped = clamped > 1.0f ? 1.0f : clamped;
    const double scaled = static_cast<double>(clamped * fullScale) + offset;
    const double half = scaled < 0.0 ? -0.5 : 0.5;
    // The cast cuts toward zero, so adding a signed half first rounds halves outward: 0.5 at 16
    // bits scales to 16383.5 and gives 16384, and -0.5 gives -16384. 64 bits leave room for a
    // 32-bit full scale plus noise.
    auto rounded = static_cast<int64_t>(scaled + half);
    const auto high = static_cast<int64_t>(fullScale);
    // Noise can carry a full-scale sample past the top: 32767 + 0.9 rounds to 32768 and is brought
    // back to 32767. Downward there is one step more, -32768, which is reached with noise alone.
    rounded = rounded > high ? high : rounded;
    rounded = rounded < -high - 1 ? -high - 1 : rounded;
    return static_cast<int32_t>(rounded);
}

double FullScale(int bits)
{
    // 32767 for 16 bits, 8388607 for 24, 2147483647 for 32.
    return std::ldexp(1.0, bits - 1) - 1.0;
}

} // namespace

SampleQuantizer::SampleQuantizer(int bits, bool dither) : bits(bits), dither(dither), state(kDitherSeed) {}

double SampleQuantizer::NextDither()
{
    // xorshift64*: quick, and its two 32-bit halves are two uniform values.
    state ^= state >> 12;
    state ^= state << 25;
    state ^= state >> 27;
    const uint64_t random = state * 0x2545F4914F6CDD1Dull;
    const auto sum = static_cast<double>(random >> 32) + static_cast<double>(random & 0xFFFFFFFFu);
    // The sum of the halves runs from 0 to just under 2 * 2^32, so the result runs from -1 to just
    // under 1, with values near 0 the likeliest.
    return sum / kTwoToThe32 - 1.0;
}

void SampleQuantizer::Quantize(const float* samples, size_t count, int32_t* out)
{
    if (bits == 16 && !dither) {
        for (size_t index = 0; index < count; ++index) {
            out[index] = Round(samples[index], 32767.0f, 0.0);
        }
        return;
    }
    const double fullScale = FullScale(bits);
    for (size_t index = 0; index < count; ++index) {
        const float sample = samples[index];
        // Silence stays silence: nothing to decorrelate there.
        const double offset = dither && sample != 0.0f && sample == sample ? NextDither() : 0.0;
        // 16 bits scale in float here too, so dither adds noise without changing the scaling
        // underneath.
        out[index] = bits == 16 ? Round(sample, 32767.0f, offset) : Round(sample, fullScale, offset);
    }
}

void SampleQuantizer::Encode(const float* samples, size_t count, unsigned char* out)
{
    const int bytes = bits / 8;
    int32_t block[kBlockSamples];
    for (size_t done = 0; done < count;) {
        // 10000 samples go as 4096, 4096 and 1808; the fixed block keeps memory use the same for a
        // mix of whatever length.
        const size_t step = count - done < kBlockSamples ? count - done : kBlockSamples;
        Quantize(samples + done, step, block);
        for (size_t index = 0; index < step; ++index) {
            // Unsigned, so that the shifts take the two's complement bytes as they are: -2 at 24
            // bits is written FE FF FF.
            const auto value = static_cast<uint32_t>(block[index]);
            for (int byte = 0; byte < bytes; ++byte) {
                *out++ = static_cast<unsigned char>(value >> (8 * byte));
            }
        }
        done += step;
    }
}

} // namespace soundfile
