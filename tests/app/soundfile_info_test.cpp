// What `info` says about a file and what the program says when the channel
// builds nothing: the build happens for real on the offline device, and a
// refusal is followed by the reason the device gave.
#include "program_runner.h"
#include "wave_reading.h"

#include <filesystem>
#include <gtest/gtest.h>

namespace {

const char* const kNoDirectSound = "DX8 Sound File: Sound could not be loaded because DirectSound could not be "
                                   "initialized. The sound card or drivers are not working";
constexpr uint32_t kOverBufferLimitBytes = 300u * 1024 * 1024;

class InfoTest : public ::testing::Test {
protected:
    ProgramResult Run(const std::vector<std::string>& arguments) { return RunSoundfile(arguments, folder.Path()); }

    ScratchFolder folder;
};

TEST_F(InfoTest, WhatTheDeviceRefusesIsNamedByInfoAndByRender)
{
    MakeWaveWithSox(folder.File("five.wav"), 48000, 5, 16, {"synth", "0.1", "sine", "300"});
    WriteBytes(folder.File("one-sample.wav"), HandMadeWave({.dataBytes = 2}));
    WriteBytes(folder.File("slow.wav"), HandMadeWave({.sampleRate = 50}));
    WriteBytes(folder.File("fast.wav"), HandMadeWave({.sampleRate = 250000}));
    WriteBytes(folder.File("no-channels.wav"), HandMadeWave({.channels = 0}));
    WriteBytes(folder.File("bad-align.wav"), HandMadeWave({.blockAlign = 3}));
    WriteBytes(folder.File("empty.wav"), HandMadeWave({.dataBytes = 0}));
    // The whole of the data is there, as zeros the file system need not store.
    WriteBytes(folder.File("huge.wav"), HandMadeWave({.dataBytes = kOverBufferLimitBytes, .presentBytes = 0}));
    std::filesystem::resize_file(folder.File("huge.wav"), 44 + uint64_t(kOverBufferLimitBytes));

    const struct {
        const char* file;
        const char* reason;
    } cases[] = {
        {"five.wav", "5 channels: a sound plays 1, 2, 4, 6 or 8 channels"},
        {"one-sample.wav", "the sample data is 2 bytes; a sound buffer holds at least 4 bytes"},
        {"slow.wav", "a sample rate of 50 Hz: a sound buffer plays 100 to 200000 Hz"},
        {"fast.wav", "a sample rate of 250000 Hz: a sound buffer plays 100 to 200000 Hz"},
        {"no-channels.wav", "0 channels: a sound plays 1, 2, 4, 6 or 8 channels"},
        {"bad-align.wav", "a block align of 3: a frame of 1 channel of 16 bits is 2 bytes"},
        {"empty.wav", "the data chunk is empty: there are no samples to play"},
        {"huge.wav", "the sample data is 300 MiB; a sound buffer holds at most 256 MiB (about 25 minutes of 44.1 "
                     "kHz stereo)"},
    };
    for (const auto& [file, reason] : cases) {
        const ProgramResult info = Run({"info", file});
        EXPECT_EQ(info.exitCode, 1) << file;
        EXPECT_NE(info.out.find("builds: no sound\n"), std::string::npos) << info.out;
        EXPECT_NE(info.out.find(std::string("  reason: ") + reason), std::string::npos) << info.out;

        const ProgramResult render = Run({"render", file, "-o", "out.wav"});
        EXPECT_EQ(render.exitCode, 1) << file;
        // The channel's message word for word, then the real reason.
        const std::string expectedStart = std::string("soundfile render: '") + file + "' builds no sound: " + reason;
        const bool messaged = render.err.rfind(std::string(kNoDirectSound) + "\n", 0) == 0;
        EXPECT_TRUE(messaged || std::string(file) == "empty.wav") << render.err;
        EXPECT_NE(render.err.find(expectedStart), std::string::npos) << render.err;
        EXPECT_FALSE(std::filesystem::exists(folder.File("out.wav"))) << file;
    }
}

TEST_F(InfoTest, ACodedFormatIsSaidToPlayHereButNotOnWindows)
{
    const std::string note =
        "coded format: plays here; DirectSound on Windows refuses it, so the channel builds no sound there";
    MakeWaveWithSox(folder.File("pcm.wav"), 8000, 1, 16, {"synth", "0.2", "sine", "300"});
    for (const char* encoding : {"mu-law", "a-law", "ima-adpcm", "ms-adpcm"}) {
        const std::string file = std::string(encoding) + ".wav";
        ASSERT_EQ(RunProgram(SOX_PROGRAM, {"-q", "pcm.wav", "-e", encoding, file}, folder.Path()).exitCode, 0);
        // In 3D mode too: the channel builds a 2D sound from it instead.
        for (const char* mode : {"0", "1"}) {
            const ProgramResult info = Run({"info", file, "--mode3d", mode});
            EXPECT_EQ(info.exitCode, 0) << file;
            EXPECT_NE(info.out.find(" builds: a 2D sound"), std::string::npos) << info.out;
            EXPECT_NE(info.out.find("\n  " + note + "\n"), std::string::npos) << info.out;
        }
        EXPECT_NE(Run({"info", file, "--json"}).out.find("\"coded_format\":true"), std::string::npos) << file;
    }
    const ProgramResult pcm = Run({"info", "pcm.wav"});
    EXPECT_EQ(pcm.out.find("coded format"), std::string::npos) << pcm.out;
}

TEST_F(InfoTest, NoBuildReadsTheChunkHeadersAndTellsOfAnImageThatEndsEarly)
{
    WriteBytes(folder.File("short.wav"), HandMadeWave({.dataBytes = 96000, .presentBytes = 4800}));
    const ProgramResult result = Run({"info", "short.wav", "--no-build"});
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_NE(result.out.find("\"data\" at offset 36, 96000 bytes (only 4800 present: the image ends early)"),
              std::string::npos)
        << result.out;
    EXPECT_NE(result.out.find("duration      0.050 s"), std::string::npos) << result.out;
    EXPECT_EQ(result.out.find("builds"), std::string::npos) << result.out;

    const ProgramResult json = Run({"info", "short.wav", "--no-build", "--json"});
    EXPECT_EQ(json.exitCode, 0);
    for (const char* expected :
         {"{\"file\":\"short.wav\",\"bytes\":4844,\"kind\":\"wave\",\"sound\":{\"encoding\":\"16-bit PCM\","
          "\"channel_count\":1,\"sample_rate\":48000,\"bits_per_sample\":16,\"samples\":2400,",
          "\"sound_file_channels\":[{\"project_settings\":null,",
          "\"data\":{\"declared_bytes\":96000,\"present_bytes\":4800,\"ends_early\":true}", "\"build\":null}]}\n"}) {
        EXPECT_NE(json.out.find(expected), std::string::npos) << expected << "\n" << json.out;
    }
}

TEST_F(InfoTest, TheBuildShowsTheAlgorithmAndTheDevicesHrtf)
{
    MakeWaveWithSox(folder.File("mono.wav"), 48000, 1, 16, {"synth", "0.2", "sine", "440"});
    const struct {
        const char* mode;
        const char* built;
    } cases[] = {
        {"0", "Load in 3D mode 0 builds: a 2D sound\n"},
        {"1", "Load in 3D mode 1 builds: a 3D sound (no virtualization)\n"},
        // --hrtf auto turns the device's HRTF on for the HRTF algorithms.
        {"2", "Load in 3D mode 2 builds: a 3D sound (light HRTF)\n"},
        {"3", "Load in 3D mode 3 builds: a 3D sound (full HRTF)\n"},
    };
    for (const auto& [mode, built] : cases) {
        const ProgramResult result = Run({"info", "mono.wav", "--mode3d", mode});
        EXPECT_EQ(result.exitCode, 0) << result.err;
        EXPECT_NE(result.out.find(built), std::string::npos) << result.out;
    }
    const ProgramResult withoutHrtf = Run({"info", "mono.wav", "--mode3d", "2", "--hrtf", "off"});
    EXPECT_NE(withoutHrtf.out.find("builds: a 3D sound (light HRTF; the device has no HRTF, so without "
                                   "virtualization)\n"),
              std::string::npos)
        << withoutHrtf.out;

    const ProgramResult json = Run({"info", "mono.wav", "--mode3d", "2", "--json"});
    EXPECT_NE(json.out.find("\"mode3d\":2,\"build\":{\"sound\":\"3d\",\"algorithm\":\"light HRTF\",\"virtualized\":"
                            "true,\"messages\":[],\"reason\":null,\"coded_format\":false}"),
              std::string::npos)
        << json.out;
}

} // namespace
