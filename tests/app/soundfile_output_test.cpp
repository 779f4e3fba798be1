// Where the program writes: standard output, pipes, devices, symlinks and
// files that are there already, and save's rule against replacing a file
// that is not a project.
#include "platform/system/little_endian.h"
#include "program_runner.h"
#include "wave_reading.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <map>
#include <sys/stat.h>
#include <thread>

namespace {

namespace fs = std::filesystem;

// 12 bytes of RIFF header, 8 + 16 for the format chunk and 8 for the header of the data chunk; the
// samples follow at once.
constexpr size_t kPcmHeaderBytes = 44;

class OutputTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Half a second at 48 kHz renders to 24000 stereo frames of 4 bytes, so a 16-bit output is
        // 44 + 96000 bytes long. The sizes and frame counts below rest on this.
        MakeWaveWithSox(folder.File("tone.wav"), 48000, 1, 16, {"synth", "0.5", "sine", "440", "vol", "0.5"});
    }

    ProgramResult Run(const std::vector<std::string>& arguments) { return RunSoundfile(arguments, folder.Path()); }
    ProgramResult Shell(const std::string& line) { return RunShell(line, folder.Path()); }

    // Sorted, because a directory is listed in no fixed order. Comparing the whole list is how the
    // tests notice temporary files left behind.
    std::vector<std::string> FolderEntries() const
    {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(folder.Path())) {
            names.push_back(entry.path().filename().string());
        }
        std::sort(names.begin(), names.end());
        return names;
    }

    ScratchFolder folder;
    const std::string program = SOUNDFILE_PROGRAM;
};

TEST_F(OutputTest, StandardOutputAsDevStdoutOrDashFeedsSoxThroughAPipe)
{
    for (const char* output : {"/dev/stdout", "-"}) {
        // sox is told the type because a pipe has no file name to judge by. Its stat report goes
        // to standard error, so the figures are looked for in err.
        const ProgramResult result =
            Shell("'" + program + "' render tone.wav -o " + output + " | '" + SOX_PROGRAM + "' -t wav - -n stat");
        EXPECT_EQ(result.exitCode, 0) << result.err;
        // sox's figures: the half second of stereo, at the tone's level.
        EXPECT_NE(result.err.find("Length (seconds):      0.500000"), std::string::npos) << result.err;
        EXPECT_NE(result.err.find("Maximum amplitude:     0.5"), std::string::npos) << result.err;
    }
    // A writer that moved a finished file over the name it was given could have replaced the link
    // or the device.
    EXPECT_TRUE(fs::is_symlink("/dev/stdout"));
    EXPECT_TRUE(fs::is_character_file("/dev/null"));
}

TEST_F(OutputTest, ANameOfAnOpenDescriptorIsWrittenAsItStandsAndKeepsWhatAShellAppendedTo)
{
    // What `-o -` appends to a file: the reference for every other name.
    ASSERT_EQ(Shell("echo precious > dash.txt; '" + program + "' render tone.wav -q -o - >> dash.txt").exitCode, 0);
    const std::vector<unsigned char> expected = ReadBytes(folder.File("dash.txt"));
    const std::string line = "precious\n";
    // Longer than the line and a header together, so that a render without samples cannot become
    // the reference for the names below.
    ASSERT_GT(expected.size(), line.size() + kPcmHeaderBytes);
    ASSERT_TRUE(std::equal(line.begin(), line.end(), expected.begin()));
    const struct {
        const char* output;
        const char* redirection;
    } cases[] = {
        {"/dev/stdout", ">>"}, {"/dev/fd/1", ">>"},  {"/proc/self/fd/1", ">>"},  {"/dev/stderr", "2>>"},
        {"/dev/fd/2", "2>>"},  {"/dev/fd/3", "3>>"}, {"/proc/self/fd/3", "3>>"},
    };
    for (const auto& [output, redirection] : cases) {
        SCOPED_TRACE(output);
        fs::remove(folder.File("log.txt"));
        // -q matters with 2>>: anything the program said on standard error would land in log.txt
        // among the samples and break the comparison.
        const ProgramResult result = Shell("echo precious > log.txt; '" + program + "' render tone.wav -q -o " +
                                           output + " " + redirection + " log.txt");
        EXPECT_EQ(result.exitCode, 0) << result.err;
        // Equality needs the earlier line to survive and the header to be written only once. In a
        // file opened with >> each write goes to the end, wherever the writer has moved to, so a
        // header patched afterwards would show up as extra bytes.
        EXPECT_EQ(ReadBytes(folder.File("log.txt")), expected);
    }

    // save appends its project the same way, and the earlier line stays.
    ASSERT_EQ(Shell("echo precious > log.txt; '" + program + "' save tone.wav -o /dev/stdout >> log.txt").exitCode, 0);
    const std::vector<unsigned char> saved = ReadBytes(folder.File("log.txt"));
    ASSERT_GT(saved.size(), line.size());
    EXPECT_TRUE(std::equal(line.begin(), line.end(), saved.begin()));

    // A descriptor that is not open, or open only for reading, is refused and nothing is made.
    const ProgramResult closed = Run({"render", "tone.wav", "-o", "/dev/fd/9"});
    EXPECT_EQ(closed.exitCode, 1);
    EXPECT_EQ(closed.err, "soundfile render: cannot write '/dev/fd/9': descriptor 9 is not open\n");
    // 4< opens the descriptor, but for reading alone, so this takes a different refusal from the
    // closed descriptor 9 above.
    const ProgramResult reading = Shell("'" + program + "' render tone.wav -o /dev/fd/4 4< tone.wav");
    EXPECT_EQ(reading.exitCode, 1);
    EXPECT_EQ(reading.err, "soundfile render: cannot write '/dev/fd/4': descriptor 4 is open only for reading\n");
    EXPECT_EQ(FolderEntries(), (std::vector<std::string>{"dash.txt", "log.txt", "tone.wav"}));
}

TEST_F(OutputTest, APipeGetsTheLargestSizesAndASeekableStandardOutputTheTrueOnes)
{
    ASSERT_EQ(Shell("'" + program + "' render tone.wav -o - | cat > piped.wav").exitCode, 0);
    const std::vector<unsigned char> piped = ReadBytes(folder.File("piped.wav"));
    ASSERT_EQ(piped.size(), kPcmHeaderBytes + 48000 * 4 / 2);
    EXPECT_EQ(GetLE32(piped.data() + 4), 0xFFFFFFFFu);
    // The size at offset 4 counts from offset 8 and so includes the 36 header bytes before the
    // samples at 44; the data size at offset 40 is therefore 36 less. The true values would be
    // 96036 and 96000.
    EXPECT_EQ(GetLE32(piped.data() + 40), 0xFFFFFFFFu - 36);

    ASSERT_EQ(Shell("'" + program + "' render tone.wav -o - > direct.wav").exitCode, 0);
    EXPECT_EQ(ReadWave(folder.File("direct.wav")).Frames(), 24000u);
    const std::vector<unsigned char> direct = ReadBytes(folder.File("direct.wav"));
    ASSERT_EQ(direct.size(), piped.size());
    // The headers differ in their two sizes, so only what follows them is compared.
    EXPECT_TRUE(std::equal(piped.begin() + kPcmHeaderBytes, piped.end(), direct.begin() + kPcmHeaderBytes));
}

TEST_F(OutputTest, StandardInputIsAnInput)
{
    const ProgramResult result = Shell("'" + program + "' render - -o from-stdin.wav < tone.wav");
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(ReadWave(folder.File("from-stdin.wav")).Frames(), 24000u);
}

// A named file is read by the channel itself; standard input and a name too
// long for the channel are handed over as bytes. Every route renders alike.
TEST_F(OutputTest, AFileByNameByLongPathAndOnStandardInputRenderTheSameSamples)
{
    fs::path longFolder = folder.Path();
    // Components of 40 letters stay within the usual limit for a single name while the whole path
    // grows. The loop ends with 300 to 340 characters.
    while (longFolder.string().size() < 300) {
        longFolder /= std::string(40, 'f');
    }
    fs::create_directories(longFolder);
    fs::copy_file(folder.File("tone.wav"), longFolder / "tone.wav");
    const std::string commands[] = {
        "'" + program + "' render tone.wav -o out.wav",
        "'" + program + "' render '" + folder.File("tone.wav") + "' -o out.wav",
        "'" + program + "' render '" + (longFolder / "tone.wav").string() + "' -o out.wav",
        "'" + program + "' render - -o out.wav < tone.wav",
    };
    std::vector<unsigned char> first;
    for (const std::string& command : commands) {
        const ProgramResult result = Shell(command);
        ASSERT_EQ(result.exitCode, 0) << command << "\n" << result.err;
        const std::vector<unsigned char> rendered = ReadBytes(folder.File("out.wav"));
        // Without this check, four outputs that were all empty or cut short alike would pass. The
        // first output then becomes the reference for the others.
        ASSERT_EQ(rendered.size(), kPcmHeaderBytes + 48000 * 4 / 2) << command;
        if (first.empty()) {
            first = rendered;
        }
        EXPECT_EQ(rendered, first) << command;
    }
}

TEST_F(OutputTest, ASymlinkIsFollowedAndAnExistingFileKeepsItsMode)
{
    fs::create_directory(folder.File("elsewhere"));
    // Three bytes that are no WAVE file, given a mode that differs from the usual one of a new
    // file, so that both new contents and a kept mode can be recognised.
    WriteBytes(folder.File("elsewhere/target.wav"), {1, 2, 3});
    ASSERT_EQ(chmod(folder.File("elsewhere/target.wav").c_str(), 0600), 0);
    fs::create_symlink("elsewhere/target.wav", folder.File("link.wav"));
    // A relative target is resolved from the link's own folder. This one does not exist yet, so
    // the render has to create it there and leave the link alone.
    fs::create_symlink("elsewhere/new.wav", folder.File("dangling.wav"));

    ASSERT_EQ(Run({"render", "tone.wav", "-o", "link.wav"}).exitCode, 0);
    ASSERT_EQ(Run({"render", "tone.wav", "-o", "dangling.wav"}).exitCode, 0);
    EXPECT_TRUE(fs::is_symlink(folder.File("link.wav")));
    EXPECT_TRUE(fs::is_symlink(folder.File("dangling.wav")));
    EXPECT_EQ(ReadWave(folder.File("elsewhere/target.wav")).Frames(), 24000u);
    EXPECT_EQ(ReadWave(folder.File("elsewhere/new.wav")).Frames(), 24000u);
    EXPECT_EQ(fs::status(folder.File("elsewhere/target.wav")).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);
    // Nothing left beside the target either.
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder.File("elsewhere"))) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"new.wav", "target.wav"}));
}

TEST_F(OutputTest, AFifoAndADeviceAreWrittenDirectly)
{
    ASSERT_EQ(mkfifo(folder.File("fifo").c_str(), 0644), 0);
    std::vector<unsigned char> received;
    // Opening a fifo normally blocks until its other end is opened too, so the reader needs a
    // thread of its own, started before the render. The bytes received may be looked at only after
    // the join.
    std::thread reader([&] { received = ReadBytes(folder.File("fifo")); });
    const ProgramResult result = Run({"render", "tone.wav", "-o", "fifo"});
    reader.join();
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(received.size(), kPcmHeaderBytes + 24000 * 4);
    EXPECT_TRUE(fs::is_fifo(folder.File("fifo")));

    EXPECT_EQ(Run({"render", "tone.wav", "-o", "/dev/null"}).exitCode, 0);
    EXPECT_EQ(Run({"save", "tone.wav", "-o", "/dev/null"}).exitCode, 0);
    EXPECT_TRUE(fs::is_character_file("/dev/null"));
    EXPECT_EQ(FolderEntries(), (std::vector<std::string>{"fifo", "tone.wav"}));
}

TEST_F(OutputTest, TwoRendersToOneOutputEachUseATemporaryFileOfTheirOwn)
{
    // The first render runs in the background. s keeps the status of the second, wait $! fetches
    // that of the first, and the OR is non-zero if either failed. Looping to 4 s gives the two
    // time to overlap.
    const ProgramResult both = Shell("'" + program + "' render tone.wav -o same.wav --loop --seconds 4 & '" + program +
                                     "' render tone.wav -o same.wav --loop --seconds 4 --volume 50; s=$?; wait $!; "
                                     "exit $(( $? | s ))");
    EXPECT_EQ(both.exitCode, 0) << both.err;
    // One of the two, whole.
    EXPECT_EQ(ReadWave(folder.File("same.wav")).Frames(), 4u * 48000);
    EXPECT_EQ(FolderEntries(), (std::vector<std::string>{"same.wav", "tone.wav"}));
}

TEST_F(OutputTest, FloatFilesCarryTheirExtensionSizeAndAFactChunk)
{
    ASSERT_EQ(Run({"render", "tone.wav", "-o", "float.wav", "--float"}).exitCode, 0);
    const ProgramResult soxi = RunProgram(SOX_PROGRAM, {"--i", "float.wav"}, folder.Path());
    EXPECT_EQ(soxi.exitCode, 0);
    EXPECT_EQ(soxi.err, "");
    const ProgramResult info = Run({"info", "float.wav", "--no-build"});
    // The offsets add up from the chunks, each with an 8-byte header: 12 + 8 + 18 = 38, then 38 +
    // 8 + 4 = 50. The data is 24000 frames of two 4-byte samples, 192000 bytes.
    EXPECT_NE(info.out.find("\"fmt \" at offset 12, 18 bytes\n  \"fact\" at offset 38, 4 bytes\n"
                            "  \"data\" at offset 50, 192000 bytes"),
              std::string::npos)
        << info.out;
    EXPECT_EQ(ReadWave(folder.File("float.wav")).Frames(), 24000u);
}

TEST_F(OutputTest, SaveWritesAProjectOnlyOverAProjectUnlessForced)
{
    ASSERT_EQ(Run({"save", "tone.wav", "-o", "tone.sfp"}).exitCode, 0);
    EXPECT_EQ(Run({"save", "tone.wav", "-o", "tone.sfp", "--volume", "20"}).exitCode, 0); // a project: replaced

    fs::copy_file(folder.File("tone.wav"), folder.File("mine.wav"));
    const ProgramResult refused = Run({"save", "tone.wav", "-o", "mine.wav"});
    EXPECT_EQ(refused.exitCode, 2);
    EXPECT_EQ(refused.err, "soundfile save: 'mine.wav' exists and is not a project file; give --force to replace it\n");
    // A refusal must leave the file as it was, byte for byte, not merely report an error.
    EXPECT_EQ(ReadBytes(folder.File("mine.wav")), ReadBytes(folder.File("tone.wav")));

    EXPECT_EQ(Run({"save", "tone.wav", "-o", "mine.wav", "--force"}).exitCode, 0);
    // The name still ends in .wav, so info has to go by the contents to call it a project.
    const ProgramResult info = Run({"info", "mine.wav", "--no-build"});
    EXPECT_NE(info.out.find("project channel"), std::string::npos) << info.out;
}

TEST_F(OutputTest, SaveMakesItsProjectInTheTargetsFolderNotInTheTemporaryFolder)
{
    // A temporary folder that cannot take anything: save needs none.
    const std::map<std::string, std::string> nowhere = {{"TMPDIR", folder.File("no-such-tmp")}};
    fs::create_directory(folder.File("projects"));
    const ProgramResult saved = RunSoundfile({"save", "tone.wav", "-o", "projects/p.sfp"}, folder.Path(), nowhere);
    EXPECT_EQ(saved.exitCode, 0) << saved.err;
    EXPECT_NE(Run({"info", "projects/p.sfp", "--no-build"}).out.find("project channel"), std::string::npos);
    std::vector<std::string> left;
    for (const auto& entry : fs::directory_iterator(folder.File("projects"))) {
        left.push_back(entry.path().filename().string());
    }
    // Any working file made beside the target has to be gone once save ends.
    EXPECT_EQ(left, std::vector<std::string>{"p.sfp"});
}

TEST_F(OutputTest, AFailedSaveKeepsTheErrorAndSaysUnchangedOnlyWhenThereWasAFile)
{
    // /dev/full answers every write with "no space left".
    fs::create_symlink("/dev/full", folder.File("full.sfp"));
    // The link can be opened, but no write through it succeeds, so the failure comes while the
    // project is being written and not on opening.
    const ProgramResult full = Run({"save", "tone.wav", "-o", "full.sfp"});
    EXPECT_EQ(full.exitCode, 1);
    EXPECT_NE(full.err.find("No space left on device"), std::string::npos) << full.err;
    // No earlier project lies behind the link, so the message must not claim that one was kept.
    EXPECT_EQ(full.err.find("unchanged"), std::string::npos) << full.err;

    // Here the folder itself is missing, so there is no place to make a file in, and again nothing
    // that could be called unchanged.
    const ProgramResult missing = Run({"save", "tone.wav", "-o", "no-such-folder/p.sfp"});
    EXPECT_EQ(missing.exitCode, 1);
    EXPECT_NE(missing.err.find("No such file or directory"), std::string::npos) << missing.err;
    EXPECT_EQ(missing.err.find("unchanged"), std::string::npos) << missing.err;
}

} // namespace
