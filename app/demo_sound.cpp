#include "app/demo_sound.h"

#include "app/wave_image.h"

#include <cmath>
#include <cstdint>
#include <numbers>

namespace soundfile {
namespace {

constexpr int DemoSampleRate = 48000;
constexpr double PhraseSeconds = 4.0;
constexpr double NoteSeconds = 0.25;
constexpr double NoteDecayPerSecond = 5.0;
constexpr double AttackSeconds = 0.004;
constexpr int Harmonics = 6;
constexpr double NoteLevel = 0.25;
constexpr double ShakerLevel = 0.06;
constexpr double ShakerDecayPerSecond = 40.0;
// A pentatonic figure in semitones above A3 (220 Hz), one per note slot.
constexpr int Melody[] = {0, 3, 5, 7, 10, 12, 10, 7, 5, 7, 3, 5, 0, 3, -2, 0};
constexpr double BaseHz = 220.0;

constexpr float DemoRadius = 3.0f;
constexpr double DemoPeriodSeconds = 8.0;
// Full level out to the orbit, so the flight is heard by direction, not by fading.
constexpr float DemoMinDistance = 3.0f;
constexpr double DemoSeconds = 16.0;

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
    const int frames = static_cast<int>(PhraseSeconds * DemoSampleRate);
    const int notes = static_cast<int>(std::size(Melody));
    std::vector<float> samples(static_cast<size_t>(frames));
    NoiseSource noise;
    for (int frame = 0; frame < frames; ++frame) {
        const double time = static_cast<double>(frame) / DemoSampleRate;
        double value = 0;
        // The ringing tails of the two latest notes, wrapped so the loop has no seam.
        for (int back = 0; back < 2; ++back) {
            const int slot = static_cast<int>(time / NoteSeconds) - back;
            const int note = (slot % notes + notes) % notes;
            const double noteTime = time - slot * NoteSeconds;
            const double hz = BaseHz * std::pow(2.0, Melody[note] / 12.0);
            const double envelope = std::min(1.0, noteTime / AttackSeconds) * std::exp(-NoteDecayPerSecond * noteTime);
            for (int harmonic = 1; harmonic <= Harmonics; ++harmonic)
                value += NoteLevel * envelope / harmonic * std::sin(2 * std::numbers::pi * hz * harmonic * noteTime);
        }
        const double offBeat = std::fmod(time + NoteSeconds / 2, NoteSeconds);
        value += ShakerLevel * std::exp(-ShakerDecayPerSecond * offBeat) * noise.Next();
        samples[static_cast<size_t>(frame)] = static_cast<float>(value);
    }
    return BuildWaveImage(samples, 1, DemoSampleRate, SampleEncoding::Pcm16);
}

Invocation DemoInvocation(const Invocation& given)
{
    Invocation demo = given;
    demo.inputs = {"demo"};
    demo.channel.loop = true;
    demo.channel.mode3D = 3; // full HRTF where the device has it
    demo.channel.minDist = DemoMinDistance;
    demo.scene.seconds = DemoSeconds;
    demo.scene.orbit = Orbit{DemoRadius, DemoPeriodSeconds};
    demo.scene.volumeCurve = {{0.0, 0.0f}, {1.5, 100.0f}, {DemoSeconds - 2.0, 100.0f}, {DemoSeconds, 0.0f}};
    return demo;
}

} // namespace soundfile
