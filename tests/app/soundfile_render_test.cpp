// What `render` writes, measured: level, pan, speed, loop length, motion,
// pause, curves, and that the same command writes the same bytes.
#include "program_runner.h"
#include "wave_reading.h"

#include <cmath>
#include <fstream>
#include <gtest/gtest.h>

namespace {

constexpr int Rate = 48000;
constexpr int Left = 0;
constexpr int Right = 1;

class RenderTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        MakeWaveWithSox(folder.File("tone.wav"), Rate, 1, 16, {"synth", "1", "sine", "440", "vol", "0.5"});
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
    EXPECT_EQ(wave.sampleRate, Rate);
    EXPECT_EQ(wave.bitsPerSample, 16);
    EXPECT_EQ(wave.Frames(), static_cast<size_t>(Rate));
    EXPECT_GT(Rms(wave, Left, 0.1, 0.9), 0.1);
}

// A 1,044-byte file whose data chunk declares 268,435,440 bytes: the sound is
// the 500 samples the file holds, and `info` says the image ends early.
TEST_F(RenderTest, ImageEndingInsideItsDataRendersTheSamplesItHolds)
{
    constexpr uint32_t fileRate = 22050;
    constexpr uint32_t samples = 500;
    constexpr uint32_t declared = 268435440;
    std::vector<unsigned char> image;
    auto put = [&](uint32_t value, int bytes) {
        for (int i = 0; i < bytes; ++i)
            image.push_back(static_cast<unsigned char>(value >> (8 * i)));
    };
    auto id = [&](const char* text) { image.insert(image.end(), text, text + 4); };
    id("RIFF");
    put(4 + 24 + 8 + declared, 4);
    id("WAVE");
    id("fmt ");
    put(16, 4);
    put(1, 2); // PCM
    put(1, 2); // mono
    put(fileRate, 4);
    put(fileRate * 2, 4);
    put(2, 2);
    put(16, 2);
    id("data");
    put(declared, 4);
    for (uint32_t i = 0; i < samples; ++i)
        put(static_cast<uint16_t>(
                static_cast<int16_t>(std::lround(16000 * std::sin(2 * M_PI * 1000.0 * i / fileRate)))),
            2);
    ASSERT_EQ(image.size(), 1044u);
    std::ofstream(folder.File("inflated.wav"), std::ios::binary)
        .write(reinterpret_cast<const char*>(image.data()), static_cast<std::streamsize>(image.size()));

    const ProgramResult result = RunSoundfile({"render", "inflated.wav", "-o", "out.wav"}, folder.Path());
    ASSERT_EQ(result.exitCode, 0) << result.err;
    const WaveFile wave = ReadWave(folder.File("out.wav"));
    EXPECT_NEAR(wave.Seconds(), double(samples) / fileRate, 0.001);
    EXPECT_GT(Rms(wave, Left, 0.005, 0.018), 0.2);

    const ProgramResult info = RunSoundfile({"info", "inflated.wav"}, folder.Path());
    EXPECT_EQ(info.exitCode, 0) << info.err;
    EXPECT_NE(info.out.find("data          1000 bytes (the image ends early"), std::string::npos) << info.out;
    EXPECT_NE(info.out.find("duration      0.023 s"), std::string::npos) << info.out;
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
    EXPECT_GT(Rms(odd, Left, 0.5, 0.9), 0.1);
}

TEST_F(RenderTest, Volume30AgainstVolume100GivesLevelRatio0548)
{
    const WaveFile quiet = Render({"--volume", "30", "--float"}, "quiet.wav");
    const WaveFile full = Render({"--volume", "100", "--float"}, "full.wav");
    // Past the start, where the gain ramp to the new level has settled.
    const double ratio = Rms(quiet, Left, 0.2, 0.9) / Rms(full, Left, 0.2, 0.9);
    EXPECT_NEAR(ratio, 0.548, 0.002);
}

TEST_F(RenderTest, PanZeroLeavesTheRightChannelSilent)
{
    const WaveFile wave = Render({"--pan", "0"});
    EXPECT_EQ(Peak(wave, Right), 0.0);
    EXPECT_GT(Rms(wave, Left, 0.1, 0.9), 0.1);
}

TEST_F(RenderTest, Speed50DoublesTheLength)
{
    const WaveFile normal = Render({}, "normal.wav");
    const WaveFile slow = Render({"--speed", "50"}, "slow.wav");
    EXPECT_EQ(slow.Frames(), 2 * normal.Frames());
    EXPECT_GT(Rms(slow, Left, 1.5, 1.9), 0.1); // still sounding in the second second
}

TEST_F(RenderTest, LoopWithSecondsRendersThatLongAndKeepsSounding)
{
    const WaveFile wave = Render({"--loop", "--seconds", "3"});
    EXPECT_EQ(wave.Frames(), static_cast<size_t>(3 * Rate));
    EXPECT_GT(Rms(wave, Left, 2.5, 2.95), 0.1);
}

TEST_F(RenderTest, OrbitMovesTheEnergyFromLeftToRightAndBack)
{
    // Straight ahead at 0 s, right at 1 s, behind at 2 s, left at 3 s.
    const WaveFile wave = Render({"--orbit", "2:4", "--loop", "--seconds", "4", "--hrtf", "off"});
    const auto balance = [&](double at) {
        return Rms(wave, Right, at - 0.2, at + 0.2) / Rms(wave, Left, at - 0.2, at + 0.2);
    };
    EXPECT_GT(balance(1.0), 3.0);
    EXPECT_LT(balance(3.0), 1.0 / 3.0);
    EXPECT_NEAR(balance(2.0), 1.0, 0.25);
}

TEST_F(RenderTest, PauseAndResumeHoldThePositionAndLengthenTheRun)
{
    const WaveFile wave = Render({"--pause-at", "0.25", "--resume-at", "0.75"});
    EXPECT_NEAR(wave.Seconds(), 1.5, 0.02);
    EXPECT_GT(Rms(wave, Left, 0.05, 0.2), 0.1);
    EXPECT_LT(Rms(wave, Left, 0.35, 0.65), 1e-4);
    EXPECT_GT(Rms(wave, Left, 0.85, 1.4), 0.1);
}

TEST_F(RenderTest, VolumeCurveFollowsItsKeysFrameByFrame)
{
    const WaveFile curved = Render({"--volume-curve", "0:0,0.5:25,1:100", "--float"}, "curved.wav");
    const WaveFile steady = Render({"--float"}, "steady.wav");
    // The channel's volume law gives amplitude sqrt(volume / 100): 0.5 at 25.
    EXPECT_LT(Rms(curved, Left, 0.0, 1.0 / 60), 0.02 * Rms(steady, Left, 0.0, 1.0 / 60));
    EXPECT_NEAR(Rms(curved, Left, 0.49, 0.51) / Rms(steady, Left, 0.49, 0.51), 0.5, 0.01);
    EXPECT_GT(Rms(curved, Left, 0.95, 1.0), 0.95 * Rms(steady, Left, 0.95, 1.0));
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
    std::vector<std::string> save = {"save", "tone.sfp", "tone.wav"};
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

TEST_F(RenderTest, DemoRendersAFlyingSoundOfItsOwn)
{
    const ProgramResult result = RunSoundfile({"demo", "-o", "demo.wav", "--hrtf", "off"}, folder.Path());
    ASSERT_EQ(result.exitCode, 0) << result.err;
    const WaveFile wave = ReadWave(folder.File("demo.wav"));
    ASSERT_EQ(wave.channels, 2);
    EXPECT_GT(wave.Seconds(), 5.0);
    // Fades in from silence, and swings between the sides as it circles.
    EXPECT_LT(Rms(wave, Left, 0.0, 1.0 / 60) + Rms(wave, Right, 0.0, 1.0 / 60), 1e-3);
    double mostRight = 0, mostLeft = 0;
    for (double at = 2.0; at + 0.5 < wave.Seconds() - 2.0; at += 0.5) {
        const double balance = Rms(wave, Right, at, at + 0.5) / std::max(1e-9, Rms(wave, Left, at, at + 0.5));
        mostRight = std::max(mostRight, balance);
        mostLeft = std::max(mostLeft, 1.0 / std::max(balance, 1e-9));
    }
    EXPECT_GT(mostRight, 2.0);
    EXPECT_GT(mostLeft, 2.0);
}

} // namespace
