// What `info` says about a file and what the program says when the channel
// builds nothing: the build happens for real on the offline device, and a
// refusal is followed by the reason the device gave.
#include "program_runner.h"
#include "wave_reading.h"

#include <filesystem>
#include <gtest/gtest.h>

namespace {

// The render check below compares these two texts with the very start of the error output, up to
// and including the line break. A changed word, or a line printed ahead of them, therefore fails
// the test; empty.wav is the one case excused from showing either.
const char* const kNoDirectSound = "DX8 Sound File: Sound could not be loaded because DirectSound could not be "
                                   "initialized. The sound card or drivers are not working";
const char* const kIncorrectFormat = "Incorrect wave file format! Could not load this file format.";
// 314572800 bytes: above the 256 MiB a sound buffer holds, yet small enough for the 32-bit size
// field of a data chunk.
constexpr uint32_t kOverBufferLimitBytes = 300u * 1024 * 1024;

// The tests put their sound files into the scratch folder and then pass Run bare file names, which
// resolve because Run hands the same folder on to the program. gtest constructs a new fixture, and
// with it a new ScratchFolder, for each test, so a test has to make every file it uses.
class InfoTest : public ::testing::Test {
protected:
    ProgramResult Run(const std::vector<std::string>& arguments) { return RunSoundfile(arguments, folder.Path()); }

    ScratchFolder folder;
};

TEST_F(InfoTest, WhatTheDeviceRefusesIsNamedByInfoAndByRender)
{
    MakeWaveWithSox(folder.File("five.wav"), 48000, 5, 16, {"synth", "0.1", "sine", "300"});
    // A designated initializer names only the fields that depart from HandMadeWave's defaults,
    // which the expected texts show to be 16-bit mono PCM. Each image is thus ordinary but for the
    // point its reason speaks of. Here 2 bytes are one whole frame, but less than the 4 a buffer
    // needs.
    WriteBytes(folder.File("one-sample.wav"), HandMadeWave({.dataBytes = 2}));
    // This rate and the next lie on either side of the accepted range of 100 to 200000 Hz, so both
    // ends of the check are exercised.
    WriteBytes(folder.File("slow.wav"), HandMadeWave({.sampleRate = 50}));
    WriteBytes(folder.File("fast.wav"), HandMadeWave({.sampleRate = 250000}));
    WriteBytes(folder.File("no-channels.wav"), HandMadeWave({.channels = 0}));
    WriteBytes(folder.File("bad-align.wav"), HandMadeWave({.blockAlign = 3}));
    WriteBytes(folder.File("empty.wav"), HandMadeWave({.dataBytes = 0}));
    // The whole of the data is there, as zeros the file system need not store.
    WriteBytes(folder.File("huge.wav"), HandMadeWave({.dataBytes = kOverBufferLimitBytes, .presentBytes = 0}));
    // Only the 44 header bytes were written, so the file grows to 44 + 314572800 bytes. Without
    // this step the data would be missing, and the case would be an image that ends early instead
    // of one that is too large.
    std::filesystem::resize_file(folder.File("huge.wav"), 44 + uint64_t(kOverBufferLimitBytes));
    // Quad as an extensible format whose mask names the wrong speakers: the
    // reason reads the mask from the record's extension.
    const std::vector<unsigned char> pcmQuad0x107 = {16, 0,    0x07, 0x01, 0, 0, 0x01, 0, 0,    0,    0,
                                                     0,  0x10, 0,    0x80, 0, 0, 0xAA, 0, 0x38, 0x9B, 0x71};
    // Four channels of 2 bytes make the block align of 8, and 8000 bytes are 1000 whole frames, so
    // nothing but the mask is left to refuse.
    WriteBytes(
        folder.File("quad-mask.wav"),
        HandMadeWave(
            {.formatTag = 0xFFFE, .channels = 4, .blockAlign = 8, .dataBytes = 8000, .extension = pcmQuad0x107}));

    // Format chunks the channel's reader finds no format in.
    WriteBytes(folder.File("alaw-16.wav"), HandMadeWave({.formatTag = 6, .blockAlign = 1, .bitsPerSample = 8}));
    // A block align of 8 fits one channel of 64 bits, so the length of the format chunk is the
    // only point to report, as with the A-law image above.
    WriteBytes(folder.File("double-16.wav"), HandMadeWave({.formatTag = 3, .blockAlign = 8, .bitsPerSample = 64}));
    // Only the tag changes, so the 16 bits per sample stay, which do not suit mu-law either. The
    // expected reason speaks of the chunk's length, which therefore has to be judged first.
    WriteBytes(folder.File("mulaw16-16.wav"), HandMadeWave({.formatTag = 7}));
    // 14 bytes stop just before the 2-byte field for the bits per sample, the last one of a plain
    // 16-byte format chunk.
    WriteBytes(folder.File("fmt-14.wav"), HandMadeWave({.formatBytes = 14}));
    // ADPCM records whose parameters do not hold together: mono blocks of 256 bytes.
    const auto adpcm = [&](const char* file, uint16_t tag, uint16_t blockAlign, uint16_t bits,
                           std::vector<unsigned char> extension) {
        // 1024 bytes are four whole blocks of 256, so in the cases with that block align the
        // amount of data gives no cause for refusal. The extension is taken by value and moved, as
        // each call builds a fresh one.
        WriteBytes(folder.File(file), HandMadeWave({.formatTag = tag,
                                                    .blockAlign = blockAlign,
                                                    .bitsPerSample = bits,
                                                    .dataBytes = 1024,
                                                    .extension = std::move(extension)}));
    };
    // Splits a value into two bytes, low byte first, as WAVE fields are stored. Negative
    // coefficients come out in two's complement: -256 gives 0x00, 0xFF. 505 gives 0xF9, 0x01.
    const auto word = [](int value) {
        return std::vector<unsigned char>{static_cast<unsigned char>(value), static_cast<unsigned char>(value >> 8)};
    };
    // Builds the extra format information of MS ADPCM: frames per block, number of pairs, then the
    // coefficient pairs, 2 + 2 + 28 = 32 bytes. badPair counts from 0 and picks the pair to spoil;
    // -1 matches no pair and leaves all seven standard.
    const auto msExtension = [&](int framesPerBlock, int pairs, int badPair) {
        const int standard[7][2] = {{256, 0}, {512, -256}, {0, 0}, {192, 64}, {240, 0}, {460, -208}, {392, -232}};
        std::vector<unsigned char> bytes = word(framesPerBlock);
        const std::vector<unsigned char> count = word(pairs);
        bytes.insert(bytes.end(), count.begin(), count.end());
        // Seven pairs are written whatever count the header bytes give. With pairs = 6 the record
        // still has its full length, so the count itself is what gets refused.
        for (int pair = 0; pair < 7; ++pair) {
            for (int half = 0; half < 2; ++half) {
                // Both halves of the bad pair are raised by one: for badPair 3, 192 and 64 become
                // 193 and 65. The program counts pairs from 1, so its reason calls this one pair
                // 4.
                const std::vector<unsigned char> value = word(standard[pair][half] + (pair == badPair ? 1 : 0));
                bytes.insert(bytes.end(), value.begin(), value.end());
            }
        }
        return bytes;
    };
    // A mono IMA block has a 4-byte header that holds one sample, then two samples in each byte:
    // (256 - 4) * 2 + 1 = 505 frames. 500 is therefore wrong, while the next case keeps 505 and
    // spoils only the bits.
    adpcm("ima-frames.wav", 0x11, 256, 4, word(500));
    adpcm("ima-bits.wav", 0x11, 256, 3, word(505));
    adpcm("ima-extra.wav", 0x11, 256, 4, {});
    // After the 4-byte header 6 bytes remain, which is not a whole number of 4-byte words. The
    // frame count of 13 = 6 * 2 + 1 agrees with the block, so that only the align can be blamed.
    adpcm("ima-align.wav", 0x11, 10, 4, word(13));
    // A mono MS block has a 7-byte header that holds two samples, then two samples in each byte:
    // (256 - 7) * 2 + 2 = 500 frames, one more than declared here.
    adpcm("ms-frames.wav", 2, 256, 4, msExtension(499, 7, -1));
    adpcm("ms-pairs.wav", 2, 256, 4, msExtension(500, 6, -1));
    adpcm("ms-pair.wav", 2, 256, 4, msExtension(500, 7, 3));
    // A block of 5 bytes is shorter than its own 7-byte header. The two frames declared are those
    // such a header holds.
    adpcm("ms-align.wav", 2, 5, 4, msExtension(2, 7, -1));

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
        {"quad-mask.wav", "a channel mask of 0x107: 4 channels play as quad (0x33), 5.1 (0x3F or 0x60F) or 7.1 "
                          "(0x63F)"},
        {"alaw-16.wav", "a \"fmt \" chunk of 16 bytes for format tag 6 (A-law): every format but PCM needs at least "
                        "18, with the size of its extra format information"},
        {"double-16.wav", "a \"fmt \" chunk of 16 bytes for format tag 3 (IEEE float): every format but PCM needs at "
                          "least 18, with the size of its extra format information"},
        {"mulaw16-16.wav", "a \"fmt \" chunk of 16 bytes for format tag 7 (mu-law): every format but PCM needs at "
                           "least 18, with the size of its extra format information"},
        {"fmt-14.wav", "a \"fmt \" chunk of 14 bytes: it must hold at least 16, up to the bits per sample"},
        {"ima-frames.wav", "IMA ADPCM with 500 frames per block: a block of 256 bytes of 1 channel holds 505"},
        {"ima-bits.wav", "IMA ADPCM with 3 bits per sample: ADPCM samples are 4 bits"},
        {"ima-extra.wav", "IMA ADPCM with 0 bytes of extra format information: it needs 2 (the frames per block)"},
        {"ima-align.wav", "IMA ADPCM with a block align of 10: a block of 1 channel is a 4-byte header and whole "
                          "4-byte words of each channel"},
        {"ms-frames.wav", "MS ADPCM with 499 frames per block: a block of 256 bytes of 1 channel holds 500"},
        {"ms-pairs.wav", "MS ADPCM with 6 coefficient pairs: it takes the 7 standard ones"},
        {"ms-pair.wav", "MS ADPCM with coefficient pair 4 not the standard one: it takes the 7 standard pairs"},
        {"ms-align.wav", "MS ADPCM with a block align of 5: a block of 1 channel is a 7-byte header and whole bytes "
                         "of each channel"},
    };
    // Three commands meet the same refusal in each file, and all must give the same reason. info
    // prints it to standard output, render and save to the error output.
    for (const auto& [file, reason] : cases) {
        const ProgramResult info = Run({"info", file});
        EXPECT_EQ(info.exitCode, 1) << file;
        EXPECT_NE(info.out.find("builds: no sound\n"), std::string::npos) << info.out;
        // The reason is sought without a line break behind it, so the test allows for more text
        // after it on that line.
        EXPECT_NE(info.out.find(std::string("  reason: ") + reason), std::string::npos) << info.out;

        const ProgramResult render = Run({"render", file, "-o", "out.wav"});
        EXPECT_EQ(render.exitCode, 1) << file;
        // The channel's message word for word, then the real reason.
        const std::string expectedStart = std::string("soundfile render: '") + file + "' builds no sound: " + reason;
        // rfind with position 0 can match only at the start, so this asks whether the error output
        // begins with one of the two messages as a complete line.
        const bool messaged = render.err.rfind(std::string(kNoDirectSound) + "\n", 0) == 0 ||
                              render.err.rfind(std::string(kIncorrectFormat) + "\n", 0) == 0;
        EXPECT_TRUE(messaged || std::string(file) == "empty.wav") << render.err;
        EXPECT_NE(render.err.find(expectedStart), std::string::npos) << render.err;
        // A refused build must leave no output file. As out.wav is never removed here, a file left
        // by one case would also fail those after it.
        EXPECT_FALSE(std::filesystem::exists(folder.File("out.wav"))) << file;

        const ProgramResult save = Run({"save", file, "-o", "out.sfp"});
        EXPECT_EQ(save.exitCode, 1) << file;
        EXPECT_NE(save.err.find("soundfile save: '" + std::string(file) + "' builds no sound: " + reason),
                  std::string::npos)
            << save.err;
        EXPECT_FALSE(std::filesystem::exists(folder.File("out.sfp"))) << file;
    }
}

TEST_F(InfoTest, ACodedFormatIsSaidToPlayHereButNotOnWindows)
{
    const std::string note =
        "coded format: plays here; DirectSound on Windows refuses it, so the channel builds no sound there";
    MakeWaveWithSox(folder.File("pcm.wav"), 8000, 1, 16, {"synth", "0.2", "sine", "300"});
    for (const char* encoding : {"mu-law", "a-law", "ima-adpcm", "ms-adpcm"}) {
        const std::string file = std::string(encoding) + ".wav";
        // ASSERT, not EXPECT: without the converted file the checks below would only report
        // follow-on failures. The names are relative because sox runs in the scratch folder.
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
    // The counterpart: plain PCM must not carry the note, or its presence above would prove
    // nothing.
    const ProgramResult pcm = Run({"info", "pcm.wav"});
    EXPECT_EQ(pcm.out.find("coded format"), std::string::npos) << pcm.out;
}

TEST_F(InfoTest, JsonKeepsFileNamesThatAreNotUtf8Valid)
{
    const struct {
        std::string name;
        std::string quoted;
    } cases[] = {
        {"caf\xc3\xa9 \xf0\x9f\x94\x94.wav", "caf\xc3\xa9 \xf0\x9f\x94\x94.wav"}, // UTF-8 stays as it is
        {"tone\xff.wav", "tone\\ufffd.wav"},
        {"latin\xe9.wav", "latin\\ufffd.wav"},
        {"\xc0\xaf.wav", "\\ufffd\\ufffd.wav"},                       // an overlong '/'
        {"\xed\xa0\x80.wav", "\\ufffd\\ufffd\\ufffd.wav"},            // a surrogate
        {"cut\xe2\x82.wav", "cut\\ufffd\\ufffd.wav"},                 // a sequence cut short
        {"\xf4\x90\x80\x80.wav", "\\ufffd\\ufffd\\ufffd\\ufffd.wav"}, // beyond U+10FFFF
    };
    MakeWaveWithSox(folder.File("tone.wav"), 48000, 1, 16, {"synth", "0.1", "sine", "440"});
    for (const auto& [name, quoted] : cases) {
        // The sound is the same in each case, so only the name can change the outcome. The name
        // reaches the file system and the command line as raw bytes.
        std::filesystem::copy_file(folder.File("tone.wav"), folder.File(name));
        // The name has to be quoted alike whether or not a sound is built, so each one goes
        // through both ways.
        for (const bool noBuild : {false, true}) {
            std::vector<std::string> arguments = {"info", name, "--json"};
            if (noBuild) {
                arguments.push_back("--no-build");
            }
            const ProgramResult result = Run(arguments);
            EXPECT_EQ(result.exitCode, 0) << result.err;
            // The file name must be the first member of the object, as the match is tied to the
            // start of the output.
            EXPECT_EQ(result.out.rfind("{\"file\":\"" + quoted + "\",", 0), 0u) << quoted << "\n" << result.out;
        }
    }
}

TEST_F(InfoTest, NoBuildReadsTheChunkHeadersAndTellsOfAnImageThatEndsEarly)
{
    WriteBytes(folder.File("short.wav"), HandMadeWave({.dataBytes = 96000, .presentBytes = 4800}));
    const ProgramResult result = Run({"info", "short.wav", "--no-build"});
    EXPECT_EQ(result.exitCode, 0) << result.err;
    // The data chunk starts at 36, after the 12 bytes of the RIFF header and the 24 of the format
    // chunk.
    EXPECT_NE(result.out.find("\"data\" at offset 36, 96000 bytes (only 4800 present: the image ends early)"),
              std::string::npos)
        << result.out;
    // The length comes from the bytes present: 4800 / 2 / 48000 = 0.05 s. The declared 96000 bytes
    // would give a full second.
    EXPECT_NE(result.out.find("duration      0.050 s"), std::string::npos) << result.out;
    EXPECT_EQ(result.out.find("builds"), std::string::npos) << result.out;

    const ProgramResult json = Run({"info", "short.wav", "--no-build", "--json"});
    EXPECT_EQ(json.exitCode, 0);
    // The pieces are looked up one by one, so members between them stay unchecked. The file size
    // of 4844 is the 44 header bytes plus the 4800 present, and 2400 samples are those 4800 bytes
    // at 2 bytes each.
    for (const char* expected :
         {"{\"file\":\"short.wav\",\"bytes\":4844,\"kind\":\"wave\",\"sound\":{\"encoding\":\"16-bit PCM\","
          "\"channel_count\":1,\"sample_rate\":48000,\"bits_per_sample\":16,\"samples\":2400,",
          "\"sound_file_channels\":[{\"project_settings\":null,",
          "\"data\":{\"declared_bytes\":96000,\"present_bytes\":4800,\"ends_early\":true}", "\"build\":null}]}\n"}) {
        EXPECT_NE(json.out.find(expected), std::string::npos) << expected << "\n" << json.out;
    }
}

TEST_F(InfoTest, ALongFileIsBuiltFromAStandInOfWholeBlocks)
{
    // Over a megabyte, so that info builds from a short stand-in of the
    // samples; IMA ADPCM blocks of 8 KiB, longer than the stand-in's usual
    // length, so that too short a stand-in holds no whole block and is refused.
    constexpr uint16_t kBlock = 8192;
    constexpr uint16_t kFramesPerBlock = (kBlock - 4) * 2 + 1;
    const std::vector<unsigned char> framesPerBlock = {kFramesPerBlock & 0xFF, kFramesPerBlock >> 8};
    // 160 blocks of 8192 bytes are 1310720 bytes, which is past one megabyte (1048576).
    WriteBytes(folder.File("long-blocks.wav"), HandMadeWave({.formatTag = 0x11,
                                                             .sampleRate = 22050,
                                                             .blockAlign = kBlock,
                                                             .bitsPerSample = 4,
                                                             .dataBytes = kBlock * 160,
                                                             .extension = framesPerBlock}));
    const ProgramResult info = Run({"info", "long-blocks.wav"});
    EXPECT_EQ(info.exitCode, 0) << info.err;
    EXPECT_NE(info.out.find("Load in 3D mode 0 builds: a 2D sound"), std::string::npos) << info.out;
    // render has to accept the file too, which shows that the verdict info reached agrees with a
    // build for playing.
    const ProgramResult render = Run({"render", "long-blocks.wav", "-o", "out.wav", "--seconds", "0.1"});
    EXPECT_EQ(render.exitCode, 0) << render.err;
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
    // Each expected text ends in a line break right after the sound's description, so a remark
    // added to that line fails the case.
    for (const auto& [mode, built] : cases) {
        const ProgramResult result = Run({"info", "mono.wav", "--mode3d", mode});
        EXPECT_EQ(result.exitCode, 0) << result.err;
        EXPECT_NE(result.out.find(built), std::string::npos) << result.out;
    }
    // Without the device's HRTF the sound is still a 3D sound with the light HRTF algorithm. What
    // goes is the virtualization, and the output must say so.
    const ProgramResult withoutHrtf = Run({"info", "mono.wav", "--mode3d", "2", "--hrtf", "off"});
    EXPECT_NE(withoutHrtf.out.find("builds: a 3D sound (light HRTF; the device has no HRTF, so without "
                                   "virtualization)\n"),
              std::string::npos)
        << withoutHrtf.out;

    const ProgramResult json = Run({"info", "mono.wav", "--mode3d", "2", "--json"});
    // The same build as mode 2 above, now as JSON. The empty message list and the null reason are
    // part of the match, so a build that succeeds with a warning would fail here.
    EXPECT_NE(json.out.find("\"mode3d\":2,\"build\":{\"sound\":\"3d\",\"algorithm\":\"light HRTF\",\"virtualized\":"
                            "true,\"messages\":[],\"reason\":null,\"coded_format\":false}"),
              std::string::npos)
        << json.out;
}

} // namespace
