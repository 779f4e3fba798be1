// What resampling does to rendered files: tones near the top of the band keep
// their level, their images stay far down, a tone stays clean, equal rates
// pass through bit for bit, and --resampler reaches every sound.
#include "program_runner.h"
#include "wave_reading.h"

#include <algorithm>
#include <cmath>
#include <gtest/gtest.h>

namespace {

constexpr int kOutputRate = 48000;
constexpr double kToneAmplitude = 0.5;
// Measured away from the ends, where the sound starts and stops.
constexpr double kBeginSeconds = 0.2;
constexpr double kEndSeconds = 0.8;

// The amplitude of a sine at `frequency` in the left channel, from one bin
// of a Hann-windowed DFT over [kBeginSeconds, kEndSeconds).
double BinLevel(const WaveFile& wave, double frequency)
{
    const auto& samples = wave.samples.at(0);
    const size_t begin = static_cast<size_t>(kBeginSeconds * wave.sampleRate);
    const size_t end = std::min(samples.size(), static_cast<size_t>(kEndSeconds * wave.sampleRate));
    double real = 0, imaginary = 0, windowSum = 0;
    for (size_t index = begin; index < end; ++index) {
        const double window = 0.5 - 0.5 * std::cos(2.0 * M_PI * double(index - begin) / double(end - begin));
        const double phase = 2.0 * M_PI * frequency * double(index) / wave.sampleRate;
        real += window * samples[index] * std::cos(phase);
        imaginary += window * samples[index] * std::sin(phase);
        windowSum += window;
    }
    return 2.0 * std::hypot(real, imaginary) / windowSum;
}

// The level of the tone near `frequency`: OpenAL Soft's own resamplers step
// through the samples in fixed point, so a tone they resample lands up to
// about 0.02 % off its frequency, which would put it between two bins. The
// peak is searched over +-0.1 % in steps of a sixth of a bin.
double ToneLevel(const WaveFile& wave, double frequency)
{
    const double binHertz = 1.0 / (kEndSeconds - kBeginSeconds);
    const double span = frequency * 1e-3;
    double best = 0;
    for (double offset = -span; offset <= span; offset += binHertz / 6) {
        best = std::max(best, BinLevel(wave, frequency + offset));
    }
    return best;
}

double Decibels(double ratio)
{
    return 20.0 * std::log10(ratio);
}

class ResamplingTest : public ::testing::Test {
protected:
    // A second of a sine at half of full scale, 16-bit mono.
    void MakeTone(const std::string& name, int rate, double frequency)
    {
        MakeWaveWithSox(folder.File(name), rate, 1, 16,
                        {"synth", "1", "sine", std::to_string(frequency), "vol", std::to_string(kToneAmplitude)});
    }

    WaveFile Render(const std::string& input, const std::vector<std::string>& options = {})
    {
        std::vector<std::string> arguments = {"render", input, "-o", "out.wav", "--float"};
        arguments.insert(arguments.end(), options.begin(), options.end());
        const ProgramResult result = RunSoundfile(arguments, folder.Path());
        EXPECT_EQ(result.exitCode, 0) << result.err;
        return ReadWave(folder.File("out.wav"));
    }

    ScratchFolder folder;
};

TEST_F(ResamplingTest, TonesKeepTheirLevelAndTheirImagesStayBelowMinus100Decibels)
{
    const struct {
        int rate;
        double tone;
        double maxLossDecibels; // 0: the level is not a goal (18 kHz is in the filter's transition band)
        double image;           // where the tone's image (input rate - tone) lands at 48 kHz; 0: not measured
    } cases[] = {
        {44100, 15000, 0.05, 0},
        {44100, 18000, 0, 21900}, // 26.1 kHz, folded about 24 kHz
        {8000, 3000, 0.1, 5000},
    };
    for (const auto& c : cases) {
        const std::string name = "tone-" + std::to_string(c.rate) + "-" + std::to_string(int(c.tone)) + ".wav";
        MakeTone(name, c.rate, c.tone);
        const WaveFile wave = Render(name);
        ASSERT_EQ(wave.sampleRate, kOutputRate);
        const double level = Decibels(ToneLevel(wave, c.tone) / kToneAmplitude);
        if (c.maxLossDecibels > 0) {
            EXPECT_GT(level, -c.maxLossDecibels) << c.tone << " Hz from " << c.rate << " Hz";
            EXPECT_LT(level, c.maxLossDecibels) << c.tone << " Hz from " << c.rate << " Hz";
        }
        if (c.image > 0) {
            const double image = Decibels(ToneLevel(wave, c.image) / kToneAmplitude);
            EXPECT_LT(image, -100.0) << "image at " << c.image << " Hz of " << c.tone << " Hz from " << c.rate << " Hz";
        }
        std::printf("%g Hz from %d Hz: level %+.3f dB", c.tone, c.rate, level);
        if (c.image > 0) {
            std::printf(", image at %g Hz %.1f dB", c.image, Decibels(ToneLevel(wave, c.image) / kToneAmplitude));
        }
        std::printf("\n");
    }
}

TEST_F(ResamplingTest, ACdRateToneStaysCleanBelowMinus100Decibels)
{
    // 24-bit, so that the file's own quantization lies far below the goal.
    constexpr double kTone = 1000;
    MakeWaveWithSox(folder.File("tone.wav"), 44100, 1, 24,
                    {"synth", "1", "sine", std::to_string(kTone), "vol", std::to_string(kToneAmplitude)});
    const WaveFile wave = Render("tone.wav");
    const auto& samples = wave.samples.at(0);
    // The best sine at exactly the tone's frequency, by least squares; what
    // is left is the distortion and noise.
    const size_t begin = static_cast<size_t>(kBeginSeconds * wave.sampleRate);
    const size_t end = static_cast<size_t>(kEndSeconds * wave.sampleRate);
    ASSERT_LE(end, samples.size());
    double cc = 0, cs = 0, ss = 0, yc = 0, ys = 0;
    for (size_t index = begin; index < end; ++index) {
        const double phase = 2.0 * M_PI * kTone * double(index) / wave.sampleRate;
        const double c = std::cos(phase), s = std::sin(phase);
        cc += c * c, cs += c * s, ss += s * s, yc += samples[index] * c, ys += samples[index] * s;
    }
    const double determinant = cc * ss - cs * cs;
    const double a = (yc * ss - ys * cs) / determinant, b = (ys * cc - yc * cs) / determinant;
    double residual = 0, signal = 0;
    for (size_t index = begin; index < end; ++index) {
        const double phase = 2.0 * M_PI * kTone * double(index) / wave.sampleRate;
        const double fit = a * std::cos(phase) + b * std::sin(phase);
        residual += (samples[index] - fit) * (samples[index] - fit);
        signal += fit * fit;
    }
    const double thdPlusNoise = 10.0 * std::log10(residual / signal);
    EXPECT_LT(thdPlusNoise, -100.0);
    EXPECT_NEAR(Decibels(std::hypot(a, b) / kToneAmplitude), 0.0, 0.05);
    std::printf("1 kHz from 44100 Hz: THD+N %.1f dB\n", thdPlusNoise);
}

TEST_F(ResamplingTest, EqualRatesPassThroughBitForBit)
{
    MakeWaveWithSox(folder.File("noise.wav"), kOutputRate, 1, 16, {"synth", "1", "whitenoise", "vol", "0.5"});
    const WaveFile input = ReadWave(folder.File("noise.wav"));
    const WaveFile output = Render("noise.wav");
    ASSERT_EQ(output.Frames(), input.Frames());
    for (size_t frame = 0; frame < input.Frames(); ++frame) {
        ASSERT_EQ(output.samples[0][frame], input.samples[0][frame]) << frame;
        ASSERT_EQ(output.samples[1][frame], input.samples[0][frame]) << frame;
    }
}

TEST_F(ResamplingTest, TheResamplerOptionReachesEverySoundByEitherName)
{
    MakeTone("tone.wav", 44100, 15000);
    // Linear interpolation loses about 3 dB at 15 kHz; the others, nothing.
    for (const char* name : {"linear", "Linear"}) {
        const double level = Decibels(ToneLevel(Render("tone.wav", {"--resampler", name}), 15000) / kToneAmplitude);
        EXPECT_LT(level, -2.0) << name;
    }
    const double best =
        Decibels(ToneLevel(Render("tone.wav", {"--resampler", "23rd order Sinc"}), 15000) / kToneAmplitude);
    EXPECT_GT(best, -0.1);
    // The exact resampler by either name is the default.
    const WaveFile byDefault = Render("tone.wav");
    for (const char* name : {"exact", "Exact ratio"}) {
        EXPECT_EQ(Render("tone.wav", {"--resampler", name}).samples, byDefault.samples) << name;
    }

    const ProgramResult unknown =
        RunSoundfile({"render", "tone.wav", "-o", "bad.wav", "--resampler", "sinc99"}, folder.Path());
    EXPECT_EQ(unknown.exitCode, 2) << "a usage error";
    EXPECT_NE(unknown.err.find(
                  "--resampler: 'sinc99' is not a resampler; the resamplers are Nearest (point), Linear "
                  "(linear), Cubic (cubic), 11th order Sinc (bsinc12), 23rd order Sinc (bsinc24) and Exact ratio "
                  "(exact)\n"
                  "Run 'soundfile render --help'"),
              std::string::npos)
        << unknown.err;
    EXPECT_FALSE(std::filesystem::exists(folder.File("bad.wav")));

    const ProgramResult devices = RunSoundfile({"devices"}, folder.Path());
    EXPECT_EQ(devices.exitCode, 0);
    EXPECT_NE(devices.out.find("resamplers (--resampler NAME, either name):\n  Nearest (point)\n  Linear (linear)\n"
                               "  Cubic (cubic)\n  11th order Sinc (bsinc12)\n  23rd order Sinc (bsinc24)\n"
                               "  Exact ratio (exact)\n"),
              std::string::npos)
        << devices.out;
    EXPECT_NE(
        devices.out.find("resampler without --resampler: Exact ratio for render, play and demo; 3D, ADPCM and "
                         "multichannel sounds: 23rd order Sinc for render, 11th order Sinc for play and demo, their "
                         "pitch kept at their exact frequency while no Doppler shift applies\n"),
        std::string::npos)
        << devices.out;
}

} // namespace
