// The files `render` writes: their type, bits, channels and rate as asked,
// the same samples in every type, the mono downmix, the speakers of the
// multichannel layouts, and what dither does to a quiet tone at 16 bits.
#include "program_runner.h"
#include "sound_file_reading.h"
#include "wave_reading.h"

#include <cmath>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

constexpr int kRate = 48000;
constexpr int kLeft = 0;
constexpr int kRight = 1;

class OutputFormatTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // One second long, so a render has as many frames as its rate has hertz: 48000 by default,
        // 44100 at 44.1k. The peak of 0.5 is what the level check counts on.
        MakeWaveWithSox(folder.File("tone.wav"), kRate, 1, 16, {"synth", "1", "sine", "440", "vol", "0.5"});
    }

    ProgramResult Run(const std::vector<std::string>& arguments) { return RunSoundfile(arguments, folder.Path()); }

    // Renders `input` into `output` with the options; the test fails unless it succeeds.
    void Render(const std::string& output, const std::vector<std::string>& options,
                const std::string& input = "tone.wav")
    {
        std::vector<std::string> arguments = {"render", input, "-o", output};
        arguments.insert(arguments.end(), options.begin(), options.end());
        const ProgramResult result = Run(arguments);
        // A failed ASSERT returns from Render alone; the calling test goes on with its next
        // statement.
        ASSERT_EQ(result.exitCode, 0) << result.err;
    }

    ScratchFolder folder;
};

TEST_F(OutputFormatTest, OptionsChooseTypeBitsChannelsAndRate)
{
    struct Case {
        std::vector<std::string> options;
        std::string output;
        uint16_t formatTag; // 0: FLAC
        uint16_t sampleFormat;
        int bits;
        int channels;
        uint32_t channelMask;
        int rate;
    };
    // In the WAVE rows, 16-bit integers in one or two channels get tag 1 and stereo float gets tag
    // 3, both without a mask. Wider integers or more channels get 0xFFFE and one mask bit per
    // channel: 0x33 has four bits set, 0x60F six. An upper-case extension still selects FLAC, and
    // --type wins over the name.
    const std::vector<Case> cases = {
        {{}, "plain.wav", 1, 1, 16, 2, 0, kRate},
        {{"--bits", "24"}, "b24.wav", 0xFFFE, 1, 24, 2, 0x3, kRate},
        {{"--bits", "32"}, "b32.wav", 0xFFFE, 1, 32, 2, 0x3, kRate},
        {{"--float"}, "float.wav", 3, 3, 32, 2, 0, kRate},
        {{"--float", "--bits", "32", "--channels", "6"}, "float51.wav", 0xFFFE, 3, 32, 6, 0x60F, kRate},
        {{"--channels", "1"}, "mono.wav", 1, 1, 16, 1, 0, kRate},
        {{"--channels", "4"}, "quad.wav", 0xFFFE, 1, 16, 4, 0x33, kRate},
        {{"--channels", "8", "--bits", "24"}, "71.wav", 0xFFFE, 1, 24, 8, 0x63F, kRate},
        {{"--rate", "44.1k"}, "cd.wav", 1, 1, 16, 2, 0, 44100},
        {{"--rate", "96k"}, "hi.wav", 1, 1, 16, 2, 0, 96000},
        {{}, "plain.flac", 0, 0, 16, 2, 0, kRate},
        {{"--bits", "24", "--rate", "44100", "--channels", "6"}, "Loud.FLAC", 0, 0, 24, 6, 0, 44100},
        {{"--type", "flac", "--channels", "1"}, "typed.out", 0, 0, 16, 1, 0, kRate},
        {{"--type", "wav"}, "named.flac", 1, 1, 16, 2, 0, kRate},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.output);
        Render(c.output, c.options);
        // The reader follows the expected type, not the file name: named.flac must read as a WAVE
        // file and typed.out as FLAC.
        const WaveFile wave = c.formatTag == 0 ? ReadSoundFile(folder.File(c.output)) : ReadWave(folder.File(c.output));
        EXPECT_EQ(wave.formatTag, c.formatTag);
        EXPECT_EQ(wave.sampleFormat, c.sampleFormat);
        EXPECT_EQ(wave.bitsPerSample, c.bits);
        EXPECT_EQ(wave.channels, c.channels);
        EXPECT_EQ(wave.channelMask, c.channelMask);
        if (c.formatTag == 0xFFFE) {
            EXPECT_EQ(wave.validBits, c.bits);
        }
        EXPECT_EQ(wave.sampleRate, c.rate);
        EXPECT_EQ(wave.Frames(), static_cast<size_t>(c.rate));
        // The tone is there at its level (0.5 peak) in the first channel.
        EXPECT_NEAR(Rms(wave, kLeft, 0.1, 0.9), 0.5 / std::sqrt(2.0), 0.01);
    }
}

// One render's samples, whatever holds them: FLAC carries the very samples
// of the WAVE file, and 24 bits stay within a step of the float mix.
TEST_F(OutputFormatTest, EveryTypeAndWidthHoldsTheSameMix)
{
    Render("mix.wav", {"--orbit", "2:1"});
    Render("mix.flac", {"--orbit", "2:1"});
    Render("mix24.wav", {"--orbit", "2:1", "--bits", "24"});
    Render("mix24.flac", {"--orbit", "2:1", "--bits", "24"});
    Render("mix-float.wav", {"--orbit", "2:1", "--float"});
    const WaveFile wave = ReadWave(folder.File("mix.wav"));
    const WaveFile flac = ReadSoundFile(folder.File("mix.flac"));
    const WaveFile wave24 = ReadWave(folder.File("mix24.wav"));
    const WaveFile flac24 = ReadSoundFile(folder.File("mix24.flac"));
    const WaveFile mix = ReadWave(folder.File("mix-float.wav"));
    // Exact equality between two separate runs needs the dither to repeat as well as the mix;
    // noise seeded anew in each run would change the last bits of many samples.
    ASSERT_EQ(flac.samples, wave.samples);
    ASSERT_EQ(flac24.samples, wave24.samples);
    ASSERT_EQ(wave24.Frames(), mix.Frames());
    double largest16 = 0, largest24 = 0;
    for (int channel : {kLeft, kRight}) {
        for (size_t frame = 0; frame < mix.Frames(); ++frame) {
            const double exact = mix.samples[channel][frame];
            largest16 = std::max(largest16, std::abs(wave.samples[channel][frame] - exact));
            largest24 = std::max(largest24, std::abs(wave24.samples[channel][frame] - exact));
        }
    }
    // Dither and rounding stay within a step and a half; the reader's scale
    // (steps of 1/32768 against the writer's 1/32767) adds up to one more.
    EXPECT_LE(largest16, 2.5 / 32767);
    // About 3.0e-7, against 7.6e-5 at 16 bits, so a 24-bit file that merely held widened 16-bit
    // samples would fail here. The float reference is finer still, with steps of about 6e-8 near
    // full scale.
    EXPECT_LE(largest24, 2.5 / 8388607);
    // No difference at all would mean that both files hold the same values, for example because
    // --float had no effect, and the limits above would prove nothing.
    EXPECT_GT(largest16, 0.0);
}

TEST_F(OutputFormatTest, MonoIsTheMeanOfTheStereoMix)
{
    for (const std::vector<std::string>& options :
         {std::vector<std::string>{"--pan", "0"}, {"--orbit", "1.5:0.5", "--mode3d", "3"}}) {
        SCOPED_TRACE(options.front());
        std::vector<std::string> withMono = options;
        // Float output in both renders avoids rounding to integer steps, which would hit the mono
        // and the stereo file separately and spoil the exact comparison.
        withMono.insert(withMono.end(), {"--float", "--channels", "1"});
        std::vector<std::string> withStereo = options;
        withStereo.insert(withStereo.end(), {"--float"});
        Render("mono.wav", withMono);
        Render("stereo.wav", withStereo);
        const WaveFile mono = ReadWave(folder.File("mono.wav"));
        const WaveFile stereo = ReadWave(folder.File("stereo.wav"));
        ASSERT_EQ(mono.channels, 1);
        ASSERT_EQ(mono.Frames(), stereo.Frames());
        for (size_t frame = 0; frame < mono.Frames(); ++frame) {
            // Exact equality, not nearness: left 0.5 and right 0.25 must give 0.375, neither the
            // plain sum 0.75 nor the 0.53 of an equal-power mix.
            ASSERT_EQ(mono.samples[0][frame], 0.5f * (stereo.samples[kLeft][frame] + stereo.samples[kRight][frame]))
                << frame;
        }
    }
}

// A 3D sound circling once in 4 s: ahead of the listener the front
// speakers carry it, behind the back ones (quad: FL FR BL BR; 5.1: FL FR FC
// LFE SL SR; 7.1: FL FR FC LFE BL BR SL SR).
TEST_F(OutputFormatTest, MultichannelLayoutsPutTheSoundWhereItIs)
{
    // The tone from SetUp ends after 1 s, before the sound has come round to the back at 2 s.
    MakeWaveWithSox(folder.File("long.wav"), kRate, 1, 16, {"synth", "4", "sine", "440", "vol", "0.5"});
    struct Case {
        int channels;
        std::vector<int> front;
        std::vector<int> back;
    };
    // Indexes into the speaker order above. The LFE, index 3 in the two larger layouts, is in
    // neither list, nor are the side speakers 6 and 7 of 7.1, which lie between front and back.
    const std::vector<Case> cases = {{4, {0, 1}, {2, 3}}, {6, {0, 1, 2}, {4, 5}}, {8, {0, 1, 2}, {4, 5}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.channels);
        Render("multi.wav", {"--channels", std::to_string(c.channels), "--orbit", "2:4", "--float"}, "long.wav");
        const WaveFile wave = ReadWave(folder.File("multi.wav"));
        ASSERT_EQ(wave.channels, c.channels);
        const auto sum = [&](const std::vector<int>& speakers, double from, double to) {
            double total = 0;
            for (int speaker : speakers) {
                total += Rms(wave, speaker, from, to);
            }
            return total;
        };
        // Ahead from 0 s, behind at 2 s.
        EXPECT_GT(sum(c.front, 0.05, 0.25), 3 * sum(c.back, 0.05, 0.25));
        // At 4 s a turn, 1.9 to 2.1 s covers 171 to 189 degrees, centred straight behind, and 0.05
        // to 0.25 s covers 4.5 to 22.5 degrees, still ahead. The factor of 3 must hold although
        // the front group of 5.1 and 7.1 has one speaker more than the back.
        EXPECT_GT(sum(c.back, 1.9, 2.1), 3 * sum(c.front, 1.9, 2.1));
    }
}

// Level of `frequency` in one channel over [from, to) s: a Hann-windowed
// single-bin transform, as the amplitude of a sine.
double ToneAmplitude(const WaveFile& wave, double frequency, double from, double to)
{
    // The caller must give a non-empty span that lies inside the wave: the loop indexes the
    // samples directly, and count is a divisor.
    const auto begin = static_cast<size_t>(from * wave.sampleRate);
    const auto end = static_cast<size_t>(to * wave.sampleRate);
    const double count = static_cast<double>(end - begin);
    double real = 0, imaginary = 0;
    for (size_t index = begin; index < end; ++index) {
        const double position = static_cast<double>(index - begin);
        // Rises from 0 at the start of the span to 1 in its middle and falls again, so that a
        // strong fundamental does not leak into the harmonics when the span cuts a period.
        const double window = 0.5 - 0.5 * std::cos(2 * M_PI * position / count);
        const double phase = 2 * M_PI * frequency * static_cast<double>(index) / wave.sampleRate;
        real += wave.samples[kLeft][index] * window * std::cos(phase);
        imaginary += wave.samples[kLeft][index] * window * std::sin(phase);
    }
    // Taking both sums makes the result independent of the tone's phase. For a sine of amplitude
    // A, the product leaves A/2 and the window's mean halves it again, so the length is A * count
    // / 4, and 4 / count restores A.
    return 4 * std::hypot(real, imaginary) / count;
}

struct ToneMeasure {
    double fundamentalDecibels;   // against full scale
    double worstHarmonicDecibels; // against the fundamental, harmonics 2 to 10
};

ToneMeasure MeasureTone(const WaveFile& wave, double frequency)
{
    constexpr double kFrom = 0.2, kTo = 5.8;
    const double fundamental = ToneAmplitude(wave, frequency, kFrom, kTo);
    double worst = 0;
    // For 1000 Hz these are 2000 to 10000 Hz. The tenth must stay below half the sample rate, here
    // 24000 Hz, or a folded frequency would be measured.
    for (int harmonic = 2; harmonic <= 10; ++harmonic) {
        worst = std::max(worst, ToneAmplitude(wave, frequency * harmonic, kFrom, kTo));
    }
    return {20 * std::log10(fundamental), 20 * std::log10(worst / fundamental)};
}

// A -80 dBFS tone is 3.3 steps of 16 bits high: rounded alone, its error
// repeats with it and stands as harmonics; dithered, it is noise.
TEST_F(OutputFormatTest, DitherTurnsTheHarmonicsOfAQuietToneIntoNoise)
{
    constexpr double kFrequency = 1000;
    // Float samples keep the source free of the 16-bit rounding under test; a 16-bit source could
    // bring harmonics of its own into both renders.
    const ProgramResult made = RunProgram(SOX_PROGRAM,
                                          {"-q", "-n", "-r", "48000", "-c", "1", "-e", "floating-point", "-b", "32",
                                           "quiet.wav", "synth", "6", "sine", "1000", "vol", "-80dB"},
                                          folder.Path());
    ASSERT_EQ(made.exitCode, 0) << made.err;
    Render("dithered.wav", {}, "quiet.wav");
    Render("rounded.wav", {"--no-dither"}, "quiet.wav");
    // sox dithers by default when it reduces 32 bits to 16. Its measure is only printed for
    // comparison; no expectation tests that figure.
    const ProgramResult soxDithered = RunProgram(SOX_PROGRAM, {"quiet.wav", "-b", "16", "sox.wav"}, folder.Path());
    ASSERT_EQ(soxDithered.exitCode, 0) << soxDithered.err;

    const ToneMeasure dithered = MeasureTone(ReadWave(folder.File("dithered.wav")), kFrequency);
    const ToneMeasure rounded = MeasureTone(ReadWave(folder.File("rounded.wav")), kFrequency);
    const ToneMeasure sox = MeasureTone(ReadWave(folder.File("sox.wav")), kFrequency);
    std::printf("worst harmonic of a -80 dBFS 1 kHz tone at 16 bits: dithered %.1f dB, rounded %.1f dB, "
                "sox's dither %.1f dB\n",
                dithered.worstHarmonicDecibels, rounded.worstHarmonicDecibels, sox.worstHarmonicDecibels);
    EXPECT_NEAR(dithered.fundamentalDecibels, -80, 0.5);
    EXPECT_NEAR(rounded.fundamentalDecibels, -80, 1.0);
    EXPECT_GT(rounded.worstHarmonicDecibels, -40);
    // -40 dB is a hundredth of the fundamental and -52 dB about a quarter of that, so one signal
    // cannot meet both limits. Noise spreads over all frequencies, and over a span of 5.6 s little
    // of it falls on any one harmonic.
    EXPECT_LT(dithered.worstHarmonicDecibels, -52);

    // Fixed seed: the same render gives the same bytes.
    Render("again.wav", {}, "quiet.wav");
    EXPECT_EQ(ReadBytes(folder.File("again.wav")), ReadBytes(folder.File("dithered.wav")));
}

TEST_F(OutputFormatTest, FlacStreamsThroughAPipe)
{
    Render("direct.flac", {"--orbit", "2:1"});
    // Both files are decoded and compared as samples, not bytes, because an encoder writing to a
    // pipe cannot go back to complete its header. A pipeline's status is by default that of its
    // last command, here cat, so a failed render shows in the decoding or in the samples.
    const ProgramResult piped = RunShell(
        std::string(SOUNDFILE_PROGRAM) + " render tone.wav -o - --type flac --orbit 2:1 | cat > piped.flac && " +
            SOX_PROGRAM + " piped.flac piped.wav && " + SOX_PROGRAM + " direct.flac direct.wav",
        folder.Path());
    ASSERT_EQ(piped.exitCode, 0) << piped.err;
    const WaveFile fromPipe = ReadWave(folder.File("piped.wav"));
    EXPECT_EQ(fromPipe.Frames(), static_cast<size_t>(kRate));
    EXPECT_EQ(fromPipe.samples, ReadWave(folder.File("direct.wav")).samples);
}

// /dev/full refuses every write: the encoder's writes fail as the WAVE writer's do.
TEST_F(OutputFormatTest, AWriteThatFailsIsSaidInEveryType)
{
    for (const char* type : {"wav", "flac"}) {
        const ProgramResult result = Run({"render", "tone.wav", "-o", "/dev/full", "--type", type});
        EXPECT_EQ(result.exitCode, 1) << type;
        EXPECT_EQ(result.err, "soundfile render: cannot write '/dev/full': a write failed (No space left on device)\n")
            << type;
    }
}

TEST_F(OutputFormatTest, FormatsThatCannotBeAreUsageErrors)
{
    // Each text is part of the message, not the whole. 44.1 without the k is not taken as a rate,
    // while 4k is understood as 4000 and refused for its range.
    const struct {
        std::vector<std::string> arguments;
        const char* says;
    } cases[] = {
        {{"render", "tone.wav", "-o", "x.wav", "--float", "--bits", "16"},
         "--float writes 32-bit samples; it cannot go with --bits 16"},
        {{"render", "tone.wav", "-o", "x.flac", "--float"}, "FLAC holds integer samples"},
        {{"render", "tone.wav", "-o", "x.flac", "--bits", "32"}, "FLAC holds 16- or 24-bit samples, not 32-bit"},
        {{"render", "tone.wav", "-o", "x.wav", "--bits", "20"}, "--bits: '20' is not one of"},
        {{"render", "tone.wav", "-o", "x.wav", "--channels", "3"}, "--channels: '3' is not one of"},
        {{"render", "tone.wav", "-o", "x.wav", "--type", "mp3"}, "--type: 'mp3' is not one of"},
        {{"render", "tone.wav", "-o", "x.wav", "--rate", "44.1"}, "'44.1' is not a sample rate"},
        {{"render", "tone.wav", "-o", "x.wav", "--rate", "4k"}, "4k is not from 8000 to 192000 Hz"},
        {{"render", "tone.wav", "-o", ""}, "-o needs a file name ('-' writes standard output)"},
        {{"save", "tone.wav", "-o", ""}, "-o needs a file name"},
        {{"demo", "--bits", "24"}, "they need -o"},
    };
    for (const auto& c : cases) {
        const ProgramResult result = Run(c.arguments);
        EXPECT_EQ(result.exitCode, 2) << c.says << "\n" << result.err;
        EXPECT_NE(result.err.find(c.says), std::string::npos) << result.err;
        // The refusal must come before any output is opened; even an empty file would mean the
        // options were checked too late.
        EXPECT_FALSE(std::filesystem::exists(folder.File("x.wav")));
        EXPECT_FALSE(std::filesystem::exists(folder.File("x.flac")));
    }
}

} // namespace
