// Sound files of other formats come in decoded into WAVE images; WAVE
// images the channel takes come in as they are; `info` reads only headers.
#include "program_runner.h"
#include "wave_reading.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <gtest/gtest.h>
#include <map>

namespace {

// Files are made in the scratch folder, by MakeTone through sox or byte by byte through
// WriteBytes, and Run then gives the program their bare names. Count serves the tests that want a
// note printed exactly once, where a plain find would let repeats pass.
class InputTest : public ::testing::Test {
protected:
    ProgramResult Run(const std::vector<std::string>& arguments) { return RunSoundfile(arguments, folder.Path()); }

    // A 440 Hz tone written by sox with these options before the file name.
    void MakeTone(const std::string& file, std::vector<std::string> options, double seconds = 1)
    {
        // -n gives sox no input file, so the tone comes from the synth effect alone. The options
        // precede the file name because sox applies them to the file that follows, here the
        // output.
        std::vector<std::string> arguments = {"-q", "-n"};
        arguments.insert(arguments.end(), options.begin(), options.end());
        arguments.insert(arguments.end(), {file, "synth", std::to_string(seconds), "sine", "440", "vol", "0.3"});
        // A failed ASSERT leaves only this helper, not the test that called it. It also requires a
        // function that returns void.
        ASSERT_EQ(RunProgram(SOX_PROGRAM, arguments, folder.Path()).exitCode, 0) << file;
    }

    size_t Count(const std::string& text, const std::string& part)
    {
        size_t count = 0;
        // The search resumes one character after the last hit, so overlapping matches count too:
        // "aa" occurs twice in "aaa".
        for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
            ++count;
        }
        return count;
    }

    ScratchFolder folder;
};

// RF64 as its specification lays it out: sizes in a "ds64" chunk, 0xFFFFFFFF in the 32-bit fields.
std::vector<unsigned char> Rf64FromWave(const std::vector<unsigned char>& wave)
{
    // Appends the low 32 bits, low byte first. The 64-bit sizes are written as two calls, the
    // plain value and then the value shifted by 32, so the order of the calls matters.
    const auto put32 = [](std::vector<unsigned char>& out, uint64_t value) {
        for (int byte = 0; byte < 4; ++byte) {
            out.push_back(static_cast<unsigned char>(value >> (8 * byte)));
        }
    };
    // Takes for granted a 44-byte header (12 for RIFF, 24 for the format chunk, 8 for the data
    // chunk's header) with nothing after the samples. Any chunk that followed would be counted as
    // sound, and a shorter input would wrap around.
    const uint64_t dataBytes = wave.size() - 44;
    std::vector<unsigned char> out = {'R', 'F', '6', '4', 0xFF, 0xFF, 0xFF, 0xFF, 'W', 'A',
                                      'V', 'E', 'd', 's', '6',  '4',  28,   0,    0,   0};
    // What follows the first 8 bytes: "WAVE" (4), the ds64 chunk (8 + 28), the format chunk (24),
    // the data chunk's header (8) and the samples. For one second of 48000 Hz mono, 96000 data
    // bytes give 96072, in a file of 96080.
    const uint64_t riffBytes = 4 + 36 + 24 + 8 + dataBytes;
    put32(out, riffBytes);
    put32(out, riffBytes >> 32);
    put32(out, dataBytes);
    put32(out, dataBytes >> 32);
    // The sample count, right only for 16-bit mono, where a frame is 2 bytes: 96000 / 2 = 48000.
    // The zero after it is the upper half of this 64-bit field.
    put32(out, dataBytes / 2);
    put32(out, 0);
    put32(out, 0);                                               // no table
    out.insert(out.end(), wave.begin() + 12, wave.begin() + 36); // "fmt " and its 16 bytes
    out.insert(out.end(), {'d', 'a', 't', 'a', 0xFF, 0xFF, 0xFF, 0xFF});
    out.insert(out.end(), wave.begin() + 44, wave.end());
    return out;
}

TEST_F(InputTest, SoundFilesOfOtherFormatsPlayIn3DDecodedOnce)
{
    MakeTone("tone.flac", {"-r", "44100", "-c", "1", "-b", "16"});
    MakeTone("tone.mp3", {"-r", "44100", "-c", "1"});
    MakeTone("tone.ogg", {"-r", "44100", "-c", "1"});
    MakeTone("tone.aiff", {"-r", "48000", "-c", "1", "-b", "24"});
    MakeTone("tone.w64", {"-r", "48000", "-c", "1", "-b", "16"});
    MakeTone("tone.caf", {"-r", "48000", "-c", "1", "-e", "floating-point", "-b", "32"});
    MakeTone("double.wav", {"-r", "48000", "-c", "1", "-e", "floating-point", "-b", "64"});
    MakeTone("gsm.wav", {"-r", "8000", "-c", "1", "-e", "gsm"});
    MakeTone("plain.wav", {"-r", "48000", "-c", "1", "-b", "16"});
    // Built from the image sox has just written, so plain.wav has to be made first, as 16-bit
    // mono.
    WriteBytes(folder.File("tone.rf64"), Rf64FromWave(ReadBytes(folder.File("plain.wav"))));

    // Where the last two columns differ, the samples decode to floating point: a 2D sound keeps
    // them as 32-bit float, and a 3D sound gets them as 24-bit PCM. Integer samples keep their
    // depth either way.
    const struct {
        const char* file;
        const char* what;      // as the note names it
        const char* for3D;     // what a 3D sound gets
        const char* otherwise; // what a 2D sound gets
    } cases[] = {
        {"tone.flac", "FLAC, 16-bit PCM", "16-bit PCM", "16-bit PCM"},
        {"tone.mp3", "MPEG audio, MP3", "24-bit PCM (a 3D sound takes PCM only)", "32-bit float"},
        {"tone.ogg", "Ogg, Vorbis", "24-bit PCM (a 3D sound takes PCM only)", "32-bit float"},
        {"tone.aiff", "AIFF, 24-bit PCM", "24-bit PCM", "24-bit PCM"},
        {"tone.w64", "Wave64, 16-bit PCM", "16-bit PCM", "16-bit PCM"},
        {"tone.caf", "CAF, 32-bit float", "24-bit PCM (a 3D sound takes PCM only)", "32-bit float"},
        {"tone.rf64", "RF64, 16-bit PCM", "16-bit PCM", "16-bit PCM"},
        {"double.wav", "WAVE, 64-bit float", "24-bit PCM (a 3D sound takes PCM only)", "32-bit float"},
        {"gsm.wav", "WAVE, GSM 6.10", "16-bit PCM", "16-bit PCM"},
    };
    for (const auto& [file, what, for3D, otherwise] : cases) {
        // --orbit makes the sound a 3D one, so the for3D column applies. The plain render further
        // down gives a 2D sound and the other column.
        const ProgramResult render = Run({"render", file, "-o", "out.wav", "--orbit", "2", "--seconds", "1"});
        ASSERT_EQ(render.exitCode, 0) << file << "\n" << render.err;
        const std::string note =
            std::string("soundfile render: '") + file + "': " + what + ", decoded into a WAVE image of " + for3D + "\n";
        EXPECT_EQ(render.err, note) << file; // said once, and no 2D fallback message
        const WaveFile out = ReadWave(folder.File("out.wav"));
        // Shows that sound came out and not silence. The tone's own level is 0.3 / sqrt(2), about
        // 0.21, so 0.02 leaves ample room for what the 3D playback takes off.
        EXPECT_GT(Rms(out, 1, 0.1, 0.9), 0.02) << file;

        const ProgramResult flat = Run({"render", file, "-o", "flat.wav"});
        // The line break closes the match: without it "24-bit PCM" would also be found in the
        // longer text meant for a 3D sound.
        EXPECT_EQ(Count(flat.err, std::string("decoded into a WAVE image of ") + otherwise + "\n"), 1u) << file << "\n"
                                                                                                        << flat.err;
        const ProgramResult quiet = Run({"-q", "render", file, "-o", "flat.wav"});
        EXPECT_EQ(quiet.err.find("decoded"), std::string::npos) << file << quiet.err; // -q keeps notes back
    }
    // An image decoded to PCM can be built in 3D, whereas a coded WAVE image that goes to the
    // channel as it is gives a 2D sound even in this mode.
    const ProgramResult info = Run({"info", "tone.mp3", "--mode3d", "1"});
    EXPECT_NE(info.out.find("builds: a 3D sound (no virtualization"), std::string::npos) << info.out;
}

TEST_F(InputTest, WaveImagesTheChannelTakesReachItByteForByte)
{
    MakeTone("pcm.wav", {"-r", "22050", "-c", "1", "-b", "16"});
    MakeTone("mulaw.wav", {"-r", "8000", "-c", "1", "-e", "mu-law"});
    MakeTone("ima.wav", {"-r", "8000", "-c", "1", "-e", "ima-adpcm"});
    // One plain and two coded formats, none of which may be decoded on the way. The coded ones
    // matter most, since a decoded copy would play much the same and only the bytes tell the
    // difference.
    for (const char* file : {"pcm.wav", "mulaw.wav", "ima.wav"}) {
        const ProgramResult save = Run({"save", file, "-o", "saved.sfp"});
        ASSERT_EQ(save.exitCode, 0) << file << save.err;
        EXPECT_EQ(save.err.find("decoded"), std::string::npos) << save.err;
        const std::vector<unsigned char> image = ReadBytes(folder.File(file));
        const std::vector<unsigned char> project = ReadBytes(folder.File("saved.sfp"));
        // The entire file, headers included, must occur in the project as one unbroken run of
        // bytes.
        EXPECT_NE(std::search(project.begin(), project.end(), image.begin(), image.end()), project.end()) << file;
    }
}

// libsndfile and its codec libraries are loaded for a file that needs them
// and never for a WAVE image the channel takes: they cost every start.
TEST_F(InputTest, LibsndfileIsLoadedOnlyForFilesThatNeedIt)
{
    MakeTone("pcm.wav", {"-r", "22050", "-c", "1", "-b", "16"});
    MakeTone("tone.flac", {"-r", "44100", "-c", "1", "-b", "16"});
    // LD_DEBUG=libs makes the dynamic loader of glibc log its library searches, by default to
    // standard error. The log therefore arrives in err, mixed with the program's own messages.
    const std::map<std::string, std::string> loaderLog = {{"LD_DEBUG", "libs"}};
    const ProgramResult wave = RunSoundfile({"info", "pcm.wav"}, folder.Path(), loaderLog);
    EXPECT_EQ(wave.exitCode, 0) << wave.err;
    EXPECT_EQ(wave.err.find("libsndfile"), std::string::npos);
    // The FLAC run is the control: it proves that the log is on and names the library when it is
    // loaded. Without it, the missing name in the first run could just mean there was no log.
    const ProgramResult flac = RunSoundfile({"info", "tone.flac"}, folder.Path(), loaderLog);
    EXPECT_EQ(flac.exitCode, 0) << flac.err;
    EXPECT_NE(flac.out.find("FLAC"), std::string::npos) << flac.out;
    EXPECT_NE(flac.err.find("libsndfile"), std::string::npos);
}

TEST_F(InputTest, SaveStoresTheDecodedImageUnderTheFilesName)
{
    MakeTone("tone.flac", {"-r", "44100", "-c", "1", "-b", "16"}, 0.5);
    MakeTone("hum.wav", {"-r", "44100", "-c", "1", "-b", "16"}, 0.5);
    // The project keeps the files in the order of the arguments, which the channel numbers below
    // rely on.
    ASSERT_EQ(Run({"save", "tone.flac", "hum.wav", "-o", "both.sfp"}).exitCode, 0);
    const ProgramResult info = Run({"info", "both.sfp"});
    EXPECT_EQ(info.exitCode, 0) << info.err;
    EXPECT_NE(info.out.find("project channel 1 of 2, \"tone.flac\""), std::string::npos) << info.out;
    EXPECT_NE(info.out.find("project channel 2 of 2, \"hum.wav\""), std::string::npos) << info.out;
    // 0.5 s of 16-bit mono at 44.1 kHz, as the decoded image holds it.
    EXPECT_NE(info.out.find("data          44100 bytes"), std::string::npos) << info.out;
}

TEST_F(InputTest, AWaveThatEndsEarlyIsWarnedOfByEveryCommand)
{
    WriteBytes(folder.File("short.wav"), HandMadeWave({.dataBytes = 96000, .presentBytes = 4800}));
    // At 96000 bytes per second, the missing 96000 - 4800 = 91200 bytes last 0.95 s.
    const std::string warning = "'short.wav' ends early: its data chunk declares 96000 bytes and the file holds "
                                "4800; the missing 91200 bytes (0.95 s) play as silence";
    // The first element spells out its type because the list's element type is deduced from it; a
    // bare braced list gives the compiler nothing to deduce from.
    for (const std::vector<std::string>& arguments :
         {std::vector<std::string>{"render", "short.wav", "-o", "out.wav"}, {"save", "short.wav", "-o", "s.sfp"}}) {
        const ProgramResult result = Run(arguments);
        // An early end is only a warning: the commands still succeed, and say it just once.
        EXPECT_EQ(result.exitCode, 0) << result.err;
        EXPECT_EQ(Count(result.err, warning), 1u) << result.err;
    }
}

TEST_F(InputTest, InfoGivesSoxisFieldsForSeveralFiles)
{
    MakeTone("a.flac", {"-r", "44100", "-c", "2", "-b", "24", "--comment", "Title=Bell"}, 90.5);
    MakeTone("b.wav", {"-r", "8000", "-c", "1", "-b", "16"}, 2);
    // Not used by the field queries, only by the run over three files at the end, where one of
    // them has to fail.
    WriteBytes(folder.File("empty.wav"), {});
    // Each query prints one line per file, in the order of the arguments. The sample count is per
    // channel: 90.5 s * 44100 = 3991050 for the stereo file, not twice that.
    const struct {
        const char* flag;
        const char* expected;
    } fields[] = {
        {"-r", "44100\n8000\n"},
        {"-c", "2\n1\n"},
        {"-s", "3991050\n16000\n"},
        {"-d", "00:01:30.50\n00:00:02.00\n"},
        {"-D", "90.500000\n2.000000\n"},
        {"-b", "24\n16\n"},
        {"-p", "24\n16\n"},
        {"-e", "FLAC 24-bit PCM\n16-bit PCM\n"},
        {"-t", "sound\nwave\n"},
    };
    for (const auto& [flag, expected] : fields) {
        const ProgramResult result = Run({"info", flag, "a.flac", "b.wav"});
        EXPECT_EQ(result.exitCode, 0) << flag << result.err;
        EXPECT_EQ(result.out, expected) << flag;
    }
    EXPECT_EQ(Run({"info", "-a", "a.flac"}).out, "Title=Bell\n");
    // -T adds the files up: 3991050 + 16000 = 4007050 samples, though their rates differ. The
    // durations are added as times, 90.5 + 2 = 92.5 s.
    EXPECT_EQ(Run({"info", "-T", "-s", "a.flac", "b.wav"}).out, "4007050\n");
    EXPECT_EQ(Run({"info", "-T", "-d", "a.flac", "b.wav"}).out, "00:01:32.50\n");
    EXPECT_EQ(Run({"info", "-T", "-D", "a.flac", "b.wav"}).out, "92.500000\n");

    // One bad file must not stop the others from being reported. It sets the exit code to 1 and is
    // the only one to appear in the error output.
    const ProgramResult both = Run({"info", "a.flac", "b.wav", "empty.wav"});
    EXPECT_EQ(both.exitCode, 1); // the empty one
    EXPECT_NE(both.out.find("a.flac: "), std::string::npos);
    EXPECT_NE(both.out.find("sound: FLAC 24-bit PCM, 2 channels, 44100 Hz, 3991050 samples, 00:01:30.50\n"
                            "  Title: Bell\n"
                            "the channel gets it decoded into a WAVE image of 24-bit PCM\n"),
              std::string::npos)
        << both.out;
    EXPECT_NE(both.out.find("b.wav: 32044 bytes\nsound: 16-bit PCM, 1 channel, 8000 Hz, 16000 samples"),
              std::string::npos)
        << both.out;
    EXPECT_EQ(both.err, "soundfile info: 'empty.wav': the file is empty\n");

    const ProgramResult json = Run({"info", "--json", "a.flac"});
    // rounded_for_3d is false since the FLAC's 24-bit samples go into 24-bit PCM unchanged.
    EXPECT_NE(json.out.find("\"kind\":\"sound\",\"sound\":{\"encoding\":\"FLAC 24-bit PCM\",\"channel_count\":2,"
                            "\"sample_rate\":44100,\"bits_per_sample\":24,\"samples\":3991050,"
                            "\"duration_seconds\":90.500,\"duration\":\"00:01:30.50\"},\"tags\":[{\"name\":"
                            "\"Title\",\"value\":\"Bell\"}],\"decoded_into\":{\"encoding\":\"24-bit PCM\","
                            "\"rounded_for_3d\":false}"),
              std::string::npos)
        << json.out;
}

TEST_F(InputTest, InfoJudgesALongFileByItsDeclaredSize)
{
    // An AU file declaring 300 MiB of 16-bit stereo: more than a buffer holds.
    constexpr uint32_t kDataBytes = 300u * 1024 * 1024;
    // The header of an AU file is 24 bytes, as its second field says: these 8 and the four fields
    // appended below.
    std::vector<unsigned char> header = {'.', 's', 'n', 'd', 0, 0, 0, 24};
    for (const uint32_t field : {kDataBytes, 3u, 44100u, 2u}) { // bytes, 16-bit PCM, rate, channels
        // AU stores its numbers high byte first, the reverse of WAVE, so the shift runs from 24
        // down to 0.
        for (int shift = 24; shift >= 0; shift -= 8) {
            header.push_back(static_cast<unsigned char>(field >> shift));
        }
    }
    WriteBytes(folder.File("long.au"), header);
    // The samples are there, as zeros the file system need not store.
    std::filesystem::resize_file(folder.File("long.au"), header.size() + uint64_t(kDataBytes));
    const ProgramResult info = Run({"info", "long.au"});
    EXPECT_EQ(info.exitCode, 1);
    // A stereo frame of 16 bits is 4 bytes, so 314572800 / 4 = 78643200 samples, and at 44100 Hz
    // that is 1783.29 s.
    EXPECT_NE(info.out.find("sound: AU 16-bit PCM, 2 channels, 44100 Hz, 78643200 samples, 00:29:43.29\n"),
              std::string::npos)
        << info.out;
    EXPECT_NE(info.out.find("reason: the sample data is 300 MiB; a sound buffer holds at most 256 MiB"),
              std::string::npos)
        << info.out;
    const ProgramResult render = Run({"render", "long.au", "-o", "out.wav"});
    EXPECT_EQ(render.exitCode, 1);
    // render gives up while decoding, before there is an image to build from, so its words differ
    // from the reason info gives. The comparison is exact: no message of the channel may come with
    // it.
    EXPECT_EQ(render.err, "soundfile render: 'long.au' cannot be decoded: its samples decode to 300 MiB, more "
                          "than a sound buffer holds (256 MiB)\n");
}

TEST_F(InputTest, InfoOfALongWaveTellsWhatItsRenderDoes)
{
    MakeTone("tone.wav", {"-r", "48000", "-c", "1", "-b", "16"}, 30);
    MakeTone("ima.wav", {"-r", "48000", "-c", "1", "-e", "ima-adpcm"}, 30);
    const std::vector<unsigned char> tone = ReadBytes(folder.File("tone.wav"));
    // The 16 bytes of the format chunk's body and, from 44 on, the samples. This rests on sox
    // writing the plain 44-byte header for 16-bit PCM.
    const std::vector<unsigned char> format(tone.begin() + 20, tone.begin() + 36);
    const std::vector<unsigned char> samples(tone.begin() + 44, tone.end());
    // The title's size of 5 counts "Bell" and its closing zero. As that is odd, a second zero
    // follows, which RIFF requires as padding and the size leaves out.
    std::vector<unsigned char> tags = {'I', 'N', 'F', 'O', 'I', 'N', 'A', 'M', 5, 0, 0, 0, 'B', 'e', 'l', 'l', 0, 0};
    const std::vector<unsigned char> half(samples.begin(), samples.begin() + samples.size() / 2);
    const std::vector<unsigned char> big(100 * 1024, 0x55);
    // The images below share the same format and samples and vary the layout. In fmt-last the
    // format comes after the samples and 100 KiB of another chunk, so info has to step over both
    // to find it.
    WriteBytes(folder.File("tagged.wav"), WaveImage().chunk("fmt ", format).chunk("LIST", tags).data(samples).bytes());
    WriteBytes(folder.File("fmt-last.wav"), WaveImage().data(samples).chunk("junk", big).chunk("fmt ", format).bytes());
    // Holds 1440000 bytes of samples but declares all 2880000, and must still build.
    WriteBytes(
        folder.File("ends-early.wav"),
        WaveImage().chunk("fmt ", format).data(half).declare(static_cast<uint32_t>(samples.size())).noPad().bytes());
    // One byte short, so the data ends in the middle of a 16-bit sample.
    WriteBytes(folder.File("odd-data.wav"),
               WaveImage().chunk("fmt ", format).data({samples.begin(), samples.end() - 1}).bytes());
    WriteBytes(folder.File("no-format.wav"), WaveImage().chunk("junk", big).data(samples).bytes());

    const struct {
        const char* file;
        const char* builds;
    } cases[] = {
        {"tone.wav", "a 2D sound"},     {"ima.wav", "a 2D sound"},        {"tagged.wav", "a 2D sound"},
        {"fmt-last.wav", "a 2D sound"}, {"ends-early.wav", "a 2D sound"}, {"odd-data.wav", "a 2D sound"},
        {"no-format.wav", "no sound"},
    };
    for (const auto& [file, builds] : cases) {
        const ProgramResult info = Run({"info", file});
        EXPECT_NE(info.out.find(std::string("builds: ") + builds + "\n"), std::string::npos) << file << info.out;
        const ProgramResult render = Run({"render", file, "-o", "out.wav", "--seconds", "0.1"});
        // The exit codes are compared with each other, which keeps the two commands in step for
        // images that build as well as for the one that does not.
        EXPECT_EQ(info.exitCode, render.exitCode) << file << "\n" << info.out << render.err;
        if (render.exitCode != 0) {
            // The same reason, word for word.
            const size_t at = info.out.find("  reason: ");
            ASSERT_NE(at, std::string::npos) << info.out;
            // Cuts out the reason itself: 10 is the length of "  reason: ", and the text runs to
            // the end of that line. The ASSERT above keeps at from being npos here.
            const std::string reason = info.out.substr(at + 10, info.out.find('\n', at) - at - 10);
            EXPECT_NE(render.err.find(reason), std::string::npos) << render.err;
        }
    }
    const ProgramResult tagged = Run({"info", "tagged.wav"});
    EXPECT_NE(tagged.out.find("sound: 16-bit PCM, 1 channel, 48000 Hz, 1440000 samples, 00:00:30.00\n  Title: Bell\n"),
              std::string::npos)
        << tagged.out;
    // A block holds 505 frames, so 1440000 samples need 2852 blocks, and 2852 * 505 = 1440260. The
    // last block is counted in full although only 245 of its frames belong to the tone.
    EXPECT_EQ(Run({"info", "-s", "ima.wav"}).out, "1440260\n"); // whole blocks, as soxi counts them
}

TEST_F(InputTest, WhatIsNoSoundFileSaysSo)
{
    WriteBytes(folder.File("notes.txt"), std::vector<unsigned char>(100, 'x'));
    const ProgramResult render = Run({"render", "notes.txt", "-o", "out.wav"});
    EXPECT_EQ(render.exitCode, 1);
    // The text is matched only up to the opening bracket, so what stands inside it is left open.
    EXPECT_NE(render.err.find("'notes.txt' builds no sound: it is not a RIFF WAVE image, nor a sound file "
                              "libsndfile reads ("),
              std::string::npos)
        << render.err;
    const ProgramResult info = Run({"info", "notes.txt"});
    EXPECT_EQ(info.exitCode, 1);
    // info gives this refusal on standard output, as part of its report, where render uses the
    // error output.
    EXPECT_NE(info.out.find("nor a sound file libsndfile reads"), std::string::npos) << info.out;
}

} // namespace
