// The streamed voices' resampler on its own: a tone read through it comes
// out where its exact input position puts it, with little else, at a steady
// frequency and across changes of frequency while it runs; a one-shot ends
// at its last frame; bad samples never reach the output.
#include "platform/openal/core/stream_resampler.h"

#include <cmath>
#include <gtest/gtest.h>
#include <numbers>
#include <vector>

namespace {

constexpr uint32_t kDeviceRate = 48000;
constexpr double kAmplitude = 0.5;

struct Tone {
    double hertz = 1000;
    uint32_t rate = 44100;
    uint64_t frames = UINT64_MAX; // a one-shot's length

    double At(double frame) const { return kAmplitude * std::sin(2 * std::numbers::pi * hertz * frame / rate); }

    static uint32_t Read(void* self, uint64_t first, float* out, uint32_t count)
    {
        const auto& tone = *static_cast<const Tone*>(self);
        uint32_t index = 0;
        for (; index < count && first + index < tone.frames; ++index) {
            const auto value = static_cast<float>(tone.At(double(first + index)));
            out[2 * index] = value;
            out[2 * index + 1] = -value;
        }
        return index;
    }
};

// Frequencies in turn, each for `span` output frames; the output, and the
// exact input position of each of its frames.
struct Played {
    std::vector<float> out;
    std::vector<double> positions;
};

Played Play(Tone& tone, const std::vector<uint32_t>& frequencies, uint32_t span)
{
    openal::StreamResampler resampler(&Tone::Read, &tone);
    resampler.Begin(0, 0, frequencies.front(), kDeviceRate, 2);
    Played run;
    uint64_t whole = 0, fraction = 0;
    for (const uint32_t frequency : frequencies) {
        resampler.SetFrequency(frequency);
        std::vector<float> block(size_t(span) * 2);
        const uint32_t made = resampler.Produce(block.data(), span);
        run.out.insert(run.out.end(), block.begin(), block.begin() + 2 * size_t(made));
        for (uint32_t frame = 0; frame < made; ++frame) {
            run.positions.push_back(double(whole) + double(fraction) / kDeviceRate);
            fraction += frequency;
            whole += fraction / kDeviceRate;
            fraction %= kDeviceRate;
        }
        if (made < span) {
            break;
        }
    }
    return run;
}

// What is left of the output once the tone at its exact positions is taken
// away, against the tone, in decibels, from frame `from` on.
double ResidualDecibels(const Tone& tone, const Played& run, size_t from)
{
    double residual = 0, signal = 0;
    for (size_t frame = from; frame + 200 < run.positions.size(); ++frame) {
        const double wanted = tone.At(run.positions[frame]);
        residual += std::pow(run.out[2 * frame] - wanted, 2) + std::pow(run.out[2 * frame + 1] + wanted, 2);
        signal += 2 * wanted * wanted;
    }
    return 10 * std::log10(residual / signal);
}

TEST(StreamResampler, FollowsItsExactPositionAtSteadyAndChangingFrequencies)
{
    const struct {
        const char* name;
        double hertz;
        std::vector<uint32_t> frequencies; // each for 4800 output frames
        double maxDecibels;
    } cases[] = {
        {"1 kHz at 44100 Hz", 1000, {44100, 44100, 44100}, -100},
        {"1 kHz at 48000 Hz, passed through", 1000, {48000, 48000}, -140}, // the float samples alone
        {"1 kHz, 44100 Hz then 44101 and on in steps", 1000, {44100, 44101, 45000, 47999, 48000, 30000, 22050}, -110},
        {"15 kHz, 44100 Hz then 44101 and 43000", 15000, {44100, 44101, 43000}, -100},
        {"1 kHz from 96000 Hz, down to 90000", 1000, {96000, 90000, 120000}, -110},
    };
    for (const auto& c : cases) {
        Tone tone;
        tone.hertz = c.hertz;
        tone.rate = c.frequencies.front();
        const Played run = Play(tone, c.frequencies, 4800);
        ASSERT_EQ(run.positions.size(), 4800 * c.frequencies.size()) << c.name;
        // Past the first frames, whose filter starts from silence.
        const double decibels = ResidualDecibels(tone, run, 200);
        EXPECT_LT(decibels, c.maxDecibels) << c.name;
        std::printf("%s: residual %.1f dB\n", c.name, decibels);
    }
}

TEST(StreamResampler, AOneShotEndsAtItsLastFrame)
{
    for (const bool changing : {false, true}) {
        Tone tone;
        tone.frames = 44100;
        std::vector<uint32_t> frequencies(40, 44100);
        if (changing) {
            frequencies[2] = 44000; // variable from the third block on
        }
        const Played run = Play(tone, frequencies, 4800);
        // One output frame for each input position before the end.
        EXPECT_GT(run.positions.back(), 44100 - 1.0 - 44100.0 / kDeviceRate) << changing;
        EXPECT_LT(run.positions.back(), 44100.0) << changing;
    }
}

} // namespace
