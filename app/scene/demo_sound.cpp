#include "app/scene/demo_sound.h"

#include "app/wave/wave_image.h"

#include <cmath>
#include <cstdint>
#include <numbers>

namespace soundfile {
namespace {

constexpr int kDemoSampleRate = 48000;
constexpr double kPhraseSeconds = 4.0;
constexpr double kNoteSeconds = 0.25;
constexpr double kNoteDecayPerSecond = 5.0;
constexpr double kAttackSeconds = 0.004;
constexpr int kHarmonics = 6;
constexpr double kNoteLevel = 0.25;
constexpr double kShakerLevel = 0.06;
constexpr double kShakerDecayPerSecond = 40.0;
// A pentatonic figure in semitones above A3 (220 Hz), one per note slot.
constexpr int kMelody[] = {0, 3, 5, 7, 10, 12, 10, 7, 5, 7, 3, 5, 0, 3, -2, 0};
constexpr double kBaseHz = 220.0;

constexpr float kDemoRadius = 3.0f;
constexpr double kDemoPeriodSeconds = 8.0;
// Full level out to the orbit, so the flight is heard by direction, not by fading.
constexpr float kDemoMinDistance = 3.0f;
constexpr double kDemoSeconds = 16.0;

// A small deterministic noise source, so the demo is the same on every run.
class NoiseSource {
public:
    double Next()
    {
        state = state * 1664525u + 1013904223u;
        return static_cast<double>(state >> 8) / static_cast<double>(1u << 24) * 2.0 - 1.0;
    }

private:
    uint32_t state = 0x2E96F5B2u;
};

} // namespace

std::vector<unsigned char> SynthesizeDemoSound()
{
    const int frames = static_cast<int>(kPhraseSeconds * kDemoSampleRate);
    const int notes = static_cast<int>(std::size(kMelody));
    std::vector<float> samples(static_cast<size_t>(frames));
    NoiseSource noise;
    for (int frame = 0; frame < frames; ++frame) {
        const double time = static_cast<double>(frame) / kDemoSampleRate;
        double value = 0;
        // The ringing tails of the two latest notes, wrapped so the loop has no seam.
        for (int back = 0; back < 2; ++back) {
            const int slot = static_cast<int>(time / kNoteSeconds) - back;
            const int note = (slot % notes + notes) % notes;
            const double noteTime = time - slot * kNoteSeconds;
            const double hz = kBaseHz * std::pow(2.0, kMelody[note] / 12.0);
            const double envelope =
                std::min(1.0, noteTime / kAttackSeconds) * std::exp(-kNoteDecayPerSecond * noteTime);
            for (int harmonic = 1; harmonic <= kHarmonics; ++harmonic) {
                value += kNoteLevel * envelope / harmonic * std::sin(2 * std::numbers::pi * hz * harmonic * noteTime);
            }
        }
        const double offBeat = std::fmod(time + kNoteSeconds / 2, kNoteSeconds);
        value += kShakerLevel * std::exp(-kShakerDecayPerSecond * offBeat) * noise.Next();
        samples[static_cast<size_t>(frame)] = static_cast<float>(value);
    }
    return BuildWaveImage(samples, 1, kDemoSampleRate, SampleEncoding::Pcm16);
}

Invocation DemoInvocation(const Invocation& given)
{
    Invocation demo = given;
    demo.inputs = {"demo"};
    demo.channel.loop = true;
    demo.channel.mode3D = 3; // full HRTF where the device has it
    demo.channel.minDist = kDemoMinDistance;
    demo.scene.seconds = kDemoSeconds;
    demo.scene.orbit = Orbit{kDemoRadius, kDemoPeriodSeconds};
    demo.scene.volumeCurve = {{0.0, 0.0f}, {1.5, 100.0f}, {kDemoSeconds - 2.0, 100.0f}, {kDemoSeconds, 0.0f}};
    return demo;
}

} // namespace soundfile
