// What `render` writes, measured: level, pan, speed, loop length, motion,
// pause, curves, and that the same command writes the same bytes.
#include "program_runner.h"
#include "wave_reading.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <gtest/gtest.h>
#include <map>

namespace {

constexpr int kRate = 48000;
constexpr int kLeft = 0;
constexpr int kRight = 1;

class RenderTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        MakeWaveWithSox(folder.File("tone.wav"), kRate, 1, 16, {"synth", "1", "sine", "440", "vol", "0.5"});
    }

    // Renders tone.wav with the options into `output` and reads the result.
    WaveFile Render(const std::vector<std::string>& options, const std::string& output = "out.wav")
    {
        std::vector<std::string> arguments = {"render", "tone.wav", "-o", output};
        arguments.insert(arguments.end(), options.begin(), options.end());
        const ProgramResult result = RunSoundfile(arguments, folder.Path());
        EXPECT_EQ(result.exitCode, 0) << result.err;
        EXPECT_EQ(result.out, "");
        return ReadWave(folder.File(output));
    }

    ScratchFolder folder;
};

TEST_F(RenderTest, WritesStereo16BitAt48000ByDefaultForTheSoundsLength)
{
    const WaveFile wave = Render({});
    EXPECT_EQ(wave.formatTag, 1);
    EXPECT_EQ(wave.channels, 2);
    EXPECT_EQ(wave.sampleRate, kRate);
    EXPECT_EQ(wave.bitsPerSample, 16);
    EXPECT_EQ(wave.Frames(), static_cast<size_t>(kRate));
    EXPECT_GT(Rms(wave, kLeft, 0.1, 0.9), 0.1);
}

// A 1,044-byte file whose data chunk declares 268,435,440 bytes: the sound is
// the 500 samples the file holds.
TEST_F(RenderTest, ImageEndingInsideItsDataRendersTheSamplesItHolds)
{
    constexpr uint32_t kFileRate = 22050;
    constexpr uint32_t kSamples = 500;
    std::vector<unsigned char> image =
        HandMadeWave({.sampleRate = kFileRate, .dataBytes = 268435440, .presentBytes = kSamples * 2});
    ASSERT_EQ(image.size(), 1044u);
    for (uint32_t i = 0; i < kSamples; ++i) {
        const auto value = static_cast<uint16_t>(
            static_cast<int16_t>(std::lround(16000 * std::sin(2 * M_PI * 1000.0 * i / kFileRate))));
        image[44 + 2 * i] = static_cast<unsigned char>(value & 0xFF);
        image[45 + 2 * i] = static_cast<unsigned char>(value >> 8);
    }
    WriteBytes(folder.File("inflated.wav"), image);

    const ProgramResult result = RunSoundfile({"render", "inflated.wav", "-o", "out.wav"}, folder.Path());
    ASSERT_EQ(result.exitCode, 0) << result.err;
    const WaveFile wave = ReadWave(folder.File("out.wav"));
    EXPECT_NEAR(wave.Seconds(), double(kSamples) / kFileRate, 0.001);
    EXPECT_GT(Rms(wave, kLeft, 0.005, 0.018), 0.2);
}

// A float file with a NaN, an infinity and a huge sample renders finite and
// within full scale, and its sound is still there. (The channel plays float
// files in 2D only; the layer's own tests cover 3D.)
TEST_F(RenderTest, FloatSamplesBeyondFullScaleRenderFiniteAndWithinIt)
{
    constexpr uint32_t kSamples = 2001;
    constexpr size_t kDataAt = 46; // an 18-byte format chunk
    std::vector<unsigned char> image = HandMadeWave({.formatTag = 3,
                                                     .blockAlign = 4,
                                                     .bitsPerSample = 32,
                                                     .dataBytes = kSamples * 4,
                                                     .extension = std::vector<unsigned char>{}});
    ASSERT_EQ(image.size(), kDataAt + kSamples * 4);
    for (uint32_t i = 0; i < kSamples; ++i) {
        float value = 0.25f * static_cast<float>(std::sin(2 * M_PI * 1000.0 * i / kRate));
        if (i == 1000) {
            value = std::nanf("");
        } else if (i == 1200) {
            value = INFINITY;
        } else if (i == 1400) {
            value = -1e20f;
        }
        std::memcpy(&image[kDataAt + 4 * i], &value, 4);
    }
    WriteBytes(folder.File("hostile.wav"), image);
    const ProgramResult result = RunSoundfile({"render", "hostile.wav", "-o", "out.wav", "--float"}, folder.Path());
    ASSERT_EQ(result.exitCode, 0) << result.err;
    const WaveFile wave = ReadWave(folder.File("out.wav"));
    size_t bad = 0;
    for (const std::vector<float>& channel : wave.samples) {
        bad += std::count_if(channel.begin(), channel.end(),
                             [](float sample) { return !std::isfinite(sample) || std::fabs(sample) > 1.0f; });
    }
    EXPECT_EQ(bad, 0u);
    EXPECT_GT(Rms(wave, kLeft, 0.0, 0.02), 0.05);
}

TEST_F(RenderTest, FilesWithLongFormatRecordsRenderForTheirLength)
{
    // sox writes 5.1 as WAVE_FORMAT_EXTENSIBLE; IMA ADPCM carries its block
    // size after the record. Each plays for its length; the 5.1 file sounds
    // on its front left channel only, which stays on the left.
    MakeWaveWithSox(
        folder.File("five-one.wav"), kRate, 6, 16,
        {"synth", "0.5", "sine", "300", "sine", "0", "sine", "0", "sine", "0", "sine", "0", "sine", "0", "vol", "0.5"});
    MakeWaveWithSox(folder.File("pcm.wav"), 22050, 1, 16, {"synth", "0.5", "sine", "300"});
    const ProgramResult coded = RunShell(std::string(SOX_PROGRAM) + " pcm.wav -e ima-adpcm ima.wav", folder.Path());
    ASSERT_EQ(coded.exitCode, 0) << coded.err;
    const struct {
        const char* input;
        bool rightSilent;
    } cases[] = {{"five-one.wav", true}, {"ima.wav", false}};
    for (const auto& c : cases) {
        const ProgramResult result = RunSoundfile({"render", c.input, "-o", "long.wav"}, folder.Path());
        ASSERT_EQ(result.exitCode, 0) << result.err;
        const WaveFile wave = ReadWave(folder.File("long.wav"));
        EXPECT_NEAR(wave.Seconds(), 0.5, 0.01) << c.input;
        EXPECT_GT(Rms(wave, kLeft, 0.1, 0.4), 0.1) << c.input;
        if (c.rightSilent) {
            EXPECT_LT(Rms(wave, kRight, 0.1, 0.4), 1e-3) << c.input;
        }
    }
}

TEST_F(RenderTest, FloatAndRateOptionsChooseTheOutputFormat)
{
    const WaveFile wave = Render({"--float", "--rate", "44100"});
    EXPECT_EQ(wave.formatTag, 3);
    EXPECT_EQ(wave.bitsPerSample, 32);
    EXPECT_EQ(wave.sampleRate, 44100);
    EXPECT_EQ(wave.Frames(), 44100u);

    // Frames that do not divide the rate still add up to the length exactly.
    const WaveFile odd = Render({"--rate", "22050", "--fps", "7", "--seconds", "1.3"}, "odd.wav");
    EXPECT_EQ(odd.Frames(), 28665u);
    EXPECT_GT(Rms(odd, kLeft, 0.5, 0.9), 0.1);
}

TEST_F(RenderTest, Volume30AgainstVolume100GivesLevelRatio0548)
{
    const WaveFile quiet = Render({"--volume", "30", "--float"}, "quiet.wav");
    const WaveFile full = Render({"--volume", "100", "--float"}, "full.wav");
    // Past the start, where the gain ramp to the new level has settled.
    const double ratio = Rms(quiet, kLeft, 0.2, 0.9) / Rms(full, kLeft, 0.2, 0.9);
    EXPECT_NEAR(ratio, 0.548, 0.002);
}

TEST_F(RenderTest, PanZeroLeavesTheRightChannelSilent)
{
    const WaveFile wave = Render({"--pan", "0"});
    EXPECT_EQ(Peak(wave, kRight), 0.0);
    EXPECT_GT(Rms(wave, kLeft, 0.1, 0.9), 0.1);
}

TEST_F(RenderTest, Speed50DoublesTheLength)
{
    const WaveFile normal = Render({}, "normal.wav");
    const WaveFile slow = Render({"--speed", "50"}, "slow.wav");
    EXPECT_EQ(slow.Frames(), 2 * normal.Frames());
    EXPECT_GT(Rms(slow, kLeft, 1.5, 1.9), 0.1); // still sounding in the second second
}

TEST_F(RenderTest, LoopWithSecondsRendersThatLongAndKeepsSounding)
{
    const WaveFile wave = Render({"--loop", "--seconds", "3"});
    EXPECT_EQ(wave.Frames(), static_cast<size_t>(3 * kRate));
    EXPECT_GT(Rms(wave, kLeft, 2.5, 2.95), 0.1);
}

TEST_F(RenderTest, OrbitMovesTheEnergyFromLeftToRightAndBack)
{
    // Straight ahead at 0 s, right at 1 s, behind at 2 s, left at 3 s.
    const WaveFile wave = Render({"--orbit", "2:4", "--loop", "--seconds", "4", "--hrtf", "off"});
    const auto balance = [&](double at) {
        return Rms(wave, kRight, at - 0.2, at + 0.2) / Rms(wave, kLeft, at - 0.2, at + 0.2);
    };
    EXPECT_GT(balance(1.0), 3.0);
    EXPECT_LT(balance(3.0), 1.0 / 3.0);
    EXPECT_NEAR(balance(2.0), 1.0, 0.25);
}

TEST_F(RenderTest, PauseAndResumeHoldThePositionAndLengthenTheRun)
{
    const WaveFile wave = Render({"--pause-at", "0.25", "--resume-at", "0.75"});
    EXPECT_NEAR(wave.Seconds(), 1.5, 0.02);
    EXPECT_GT(Rms(wave, kLeft, 0.05, 0.2), 0.1);
    EXPECT_LT(Rms(wave, kLeft, 0.35, 0.65), 1e-4);
    EXPECT_GT(Rms(wave, kLeft, 0.85, 1.4), 0.1);
}

TEST_F(RenderTest, VolumeCurveFollowsItsKeysFrameByFrame)
{
    const WaveFile curved = Render({"--volume-curve", "0:0,0.5:25,1:100", "--float"}, "curved.wav");
    const WaveFile steady = Render({"--float"}, "steady.wav");
    // The channel's volume law gives amplitude sqrt(volume / 100): 0.5 at 25.
    EXPECT_LT(Rms(curved, kLeft, 0.0, 1.0 / 60), 0.02 * Rms(steady, kLeft, 0.0, 1.0 / 60));
    EXPECT_NEAR(Rms(curved, kLeft, 0.49, 0.51) / Rms(steady, kLeft, 0.49, 0.51), 0.5, 0.01);
    EXPECT_GT(Rms(curved, kLeft, 0.95, 1.0), 0.95 * Rms(steady, kLeft, 0.95, 1.0));
}

TEST_F(RenderTest, SpeedCurveSetsTheDefaultLength)
{
    // Half speed throughout plays the one second of sound in two.
    const WaveFile wave = Render({"--speed-curve", "0:50,10:50"});
    EXPECT_NEAR(wave.Seconds(), 2.0, 0.02);
}

TEST_F(RenderTest, SameInputAndOptionsGiveTheSameBytes)
{
    const std::vector<std::string> options = {"--orbit", "1.5:2", "--volume-curve", "0:20,1:90", "--seconds", "1.5"};
    Render(options, "first.wav");
    Render(options, "second.wav");
    EXPECT_EQ(ReadBytes(folder.File("first.wav")), ReadBytes(folder.File("second.wav")));
}

TEST_F(RenderTest, SavedProjectRendersLikeTheWaveFileWithTheSameOptions)
{
    const std::vector<std::string> options = {"--volume", "30", "--pan", "20", "--speed", "150", "--loop"};
    std::vector<std::string> save = {"save", "tone.wav", "-o", "tone.sfp"};
    save.insert(save.end(), options.begin(), options.end());
    const ProgramResult saved = RunSoundfile(save, folder.Path());
    ASSERT_EQ(saved.exitCode, 0) << saved.err;

    std::filesystem::rename(folder.File("tone.wav"), folder.File("original.wav")); // the project needs no WAVE file
    const ProgramResult fromProject =
        RunSoundfile({"render", "tone.sfp", "-o", "project.wav", "--seconds", "2"}, folder.Path());
    ASSERT_EQ(fromProject.exitCode, 0) << fromProject.err;

    std::vector<std::string> direct = {"render", "original.wav", "-o", "direct.wav", "--seconds", "2"};
    direct.insert(direct.end(), options.begin(), options.end());
    const ProgramResult fromWave = RunSoundfile(direct, folder.Path());
    ASSERT_EQ(fromWave.exitCode, 0) << fromWave.err;

    const auto projectBytes = ReadBytes(folder.File("project.wav"));
    EXPECT_GT(projectBytes.size(), 44u);
    EXPECT_EQ(projectBytes, ReadBytes(folder.File("direct.wav")));
}

TEST_F(RenderTest, SeveralInputsPlayTogetherEachAChannelOfItsOwn)
{
    MakeWaveWithSox(folder.File("low.wav"), kRate, 1, 16, {"synth", "2", "sine", "220", "vol", "0.25"});
    // The options reach every channel: hard left, so the right stays silent.
    const WaveFile mix = Render({"--pan", "0"}, "mix.wav"); // tone.wav alone first
    std::vector<std::string> arguments = {"render", "tone.wav", "low.wav", "-o", "both.wav", "--pan", "0", "--float"};
    const ProgramResult both = RunSoundfile(arguments, folder.Path());
    ASSERT_EQ(both.exitCode, 0) << both.err;
    const WaveFile wave = ReadWave(folder.File("both.wav"));
    // As long as the longer input; both sound in the first second, one in the second.
    EXPECT_EQ(wave.Frames(), 2u * kRate);
    EXPECT_EQ(Peak(wave, kRight), 0.0);
    const double first = Rms(wave, kLeft, 0.2, 0.9), second = Rms(wave, kLeft, 1.2, 1.9);
    EXPECT_NEAR(second, 0.25 / std::sqrt(2.0), 0.01);
    EXPECT_NEAR(first * first, 0.5 * 0.5 / 2 + second * second, 0.01); // two tones: their powers add
    EXPECT_GT(Rms(mix, kLeft, 0.2, 0.9), 0.3);

    // Saved with one channel per input, the project renders the same mix.
    ASSERT_EQ(RunSoundfile({"save", "tone.wav", "low.wav", "-o", "both.sfp", "--pan", "0"}, folder.Path()).exitCode, 0);
    const ProgramResult info = RunSoundfile({"info", "both.sfp", "--no-build"}, folder.Path());
    EXPECT_NE(info.out.find("project channel"), info.out.rfind("project channel")) << info.out;
    const ProgramResult fromProject =
        RunSoundfile({"render", "both.sfp", "-o", "project.wav", "--float"}, folder.Path());
    ASSERT_EQ(fromProject.exitCode, 0) << fromProject.err;
    EXPECT_EQ(ReadBytes(folder.File("project.wav")), ReadBytes(folder.File("both.wav")));
}

// No limiter: a mix above full scale is clipped in a 16-bit file, kept in a
// float one, and either way the count of samples beyond it is told.
TEST_F(RenderTest, AMixAboveFullScaleIsCountedAndWarnedOf)
{
    MakeWaveWithSox(folder.File("loud.wav"), kRate, 1, 16, {"synth", "1", "sine", "440", "vol", "0.8"});
    const ProgramResult floatRun =
        RunSoundfile({"render", "tone.wav", "loud.wav", "-o", "mix.wav", "--float"}, folder.Path());
    ASSERT_EQ(floatRun.exitCode, 0) << floatRun.err;
    const WaveFile mix = ReadWave(folder.File("mix.wav"));
    size_t above = 0;
    for (const auto& side : mix.samples) {
        above +=
            static_cast<size_t>(std::count_if(side.begin(), side.end(), [](float v) { return std::fabs(v) > 1.0f; }));
    }
    ASSERT_GT(above, 0u);
    EXPECT_NE(floatRun.err.find("the mix goes above full scale: " + std::to_string(above) +
                                " samples above 1.0 (kept as they are in the float file)"),
              std::string::npos)
        << floatRun.err;

    const ProgramResult pcmRun = RunSoundfile({"render", "tone.wav", "loud.wav", "-o", "mix16.wav"}, folder.Path());
    ASSERT_EQ(pcmRun.exitCode, 0) << pcmRun.err;
    EXPECT_NE(pcmRun.err.find("the mix goes above full scale: " + std::to_string(above) + " samples clipped"),
              std::string::npos)
        << pcmRun.err;
    EXPECT_NEAR(Peak(ReadWave(folder.File("mix16.wav")), kLeft), 1.0, 1e-3);
    // A mix within full scale says nothing of it.
    EXPECT_EQ(RunSoundfile({"render", "tone.wav", "-o", "quiet.wav"}, folder.Path()).err, "");
}

TEST_F(RenderTest, ASpeedTheBufferCannotPlayIsWarnedOfAndPlaysAtTheNearestFrequency)
{
    // 0.05 s of 10 kHz: at 1 % it asks for 99.99999776 Hz, which the law of
    // the channel and the program's warning both call too slow.
    MakeWaveWithSox(folder.File("low.wav"), 10000, 1, 16, {"synth", "0.05", "sine", "440"});
    const struct {
        const char* file;
        const char* speed;
        const char* warning; // empty: none
        size_t frames;       // the sound's length at the frequency it plays at
    } cases[] = {
        {"tone.wav", "500",
         "--speed 500 asks the buffer for 240000 Hz, but a sound buffer plays 100 to 200000 Hz; it plays at 200000 Hz "
         "(416.667 %)",
         11520},
        {"tone.wav", "100", "", kRate},
        {"low.wav", "1",
         "--speed 1 asks the buffer for 99.99999776 Hz, but a sound buffer plays 100 to 200000 Hz; it plays at 100 Hz "
         "(1 %)",
         240000},
        {"low.wav", "0.5",
         "--speed 0.5 asks the buffer for 49.99999888 Hz, but a sound buffer plays 100 to 200000 Hz; it plays at 100 "
         "Hz (1 %)",
         240000},
        {"low.wav", "1.5", "", 161074}, // 149.9999966 Hz, cut to 149,
    };
    for (const auto& [file, speed, warning, frames] : cases) {
        SCOPED_TRACE(std::string(file) + " at " + speed);
        const ProgramResult result = RunSoundfile({"render", file, "-o", "out.wav", "--speed", speed}, folder.Path());
        EXPECT_EQ(result.exitCode, 0) << result.err;
        EXPECT_EQ(result.err, *warning ? "soundfile render: '" + std::string(file) + "': " + warning + "\n" : "");
        EXPECT_NEAR(static_cast<double>(ReadWave(folder.File("out.wav")).Frames()), static_cast<double>(frames), 2.0);
    }

    const ProgramResult curve = RunSoundfile(
        {"render", "tone.wav", "-o", "curve.wav", "--speed-curve", "0:100,0.5:100,0.6:900", "--seconds", "1"},
        folder.Path());
    EXPECT_EQ(curve.exitCode, 0) << curve.err;
    EXPECT_EQ(std::count(curve.err.begin(), curve.err.end(), '\n'), 1) << curve.err; // once
    EXPECT_NE(curve.err.find("the speed curve asks for"), std::string::npos) << curve.err;
}

TEST_F(RenderTest, TheHrtfModesReachTheDevice)
{
    // Straight ahead, with auto HRTF: mode 1 pans without it, modes 2 and 3 filter.
    std::map<std::string, std::vector<unsigned char>> rendered;
    for (const char* mode : {"1", "2", "3"}) {
        const std::string output = std::string("mode") + mode + ".wav";
        Render({"--mode3d", mode, "--orbit", "2:4", "--seconds", "1"}, output);
        rendered[mode] = ReadBytes(folder.File(output));
    }
    EXPECT_NE(rendered["1"], rendered["2"]);
    EXPECT_NE(rendered["1"], rendered["3"]);
}

TEST_F(RenderTest, DemoRendersAFlyingSoundOfItsOwn)
{
    const ProgramResult result = RunSoundfile({"demo", "-o", "demo.wav", "--hrtf", "off"}, folder.Path());
    ASSERT_EQ(result.exitCode, 0) << result.err;
    const WaveFile wave = ReadWave(folder.File("demo.wav"));
    ASSERT_EQ(wave.channels, 2);
    EXPECT_GT(wave.Seconds(), 5.0);
    // Fades in from silence, and swings between the sides as it circles.
    EXPECT_LT(Rms(wave, kLeft, 0.0, 1.0 / 60) + Rms(wave, kRight, 0.0, 1.0 / 60), 1e-3);
    double mostRight = 0, mostLeft = 0;
    for (double at = 2.0; at + 0.5 < wave.Seconds() - 2.0; at += 0.5) {
        const double balance = Rms(wave, kRight, at, at + 0.5) / std::max(1e-9, Rms(wave, kLeft, at, at + 0.5));
        mostRight = std::max(mostRight, balance);
        mostLeft = std::max(mostLeft, 1.0 / std::max(balance, 1e-9));
    }
    EXPECT_GT(mostRight, 2.0);
    EXPECT_GT(mostLeft, 2.0);
}

} // namespace
