// The program's answers: exit codes and messages for bad files and bad
// options, help on every command, what `info` reports, and `play` without an
// output device.
#include "program_runner.h"
#include "wave_reading.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <csignal>
#include <fstream>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace {

// The tests look for these two texts letter by letter, so a new wording in the program has to be
// made here too.
const char* const kIncorrectFormat = "Incorrect wave file format! Could not load this file format.";
const char* const kMonoFor3D =
    "Wave file must be mono for 3D sound. Convert the wav file to a mono file and try again.";

// GoogleTest builds a new fixture object for each test, so each one starts in a fresh folder and
// cannot see what another wrote. CtrlCStopsCleanly compares the folder's whole listing with the
// three files made in SetUp: a fourth file added there must be added to that list as well.
class CommandTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // 0.3 s at 44100 Hz is 13230 frames, and at 2 bytes a frame 26460 bytes, the data size the
        // info test expects.
        MakeWaveWithSox(folder.File("mono.wav"), 44100, 1, 16, {"synth", "0.3", "sine", "440"});
        MakeWaveWithSox(folder.File("stereo.wav"), 22050, 2, 16, {"synth", "0.5", "sine", "300"});
        // The temporary stream is closed at the end of the statement, so the text is on disk
        // before a program runs.
        std::ofstream(folder.File("notes.txt")) << "these are not samples\n";
    }

    ProgramResult Run(const std::vector<std::string>& arguments,
                      const std::map<std::string, std::string>& environment = {})
    {
        // The program runs inside the scratch folder, which is why the tests can pass bare file
        // names and find the same bare names in its messages.
        return RunSoundfile(arguments, folder.Path(), environment);
    }

    ScratchFolder folder;
};

TEST_F(CommandTest, AFileThatIsNotAWaveImageGetsTheChannelsMessageAndExitCode1)
{
    for (const char* command : {"render", "save"}) {
        // One side of the comparison is a std::string so that the texts are compared; two char
        // pointers would be compared by address.
        const ProgramResult result = command == std::string("render") ? Run({"render", "notes.txt", "-o", "out.wav"})
                                                                      : Run({"save", "notes.txt", "-o", "notes.sfp"});
        EXPECT_EQ(result.exitCode, 1) << command;
        // The newline in the search text demands that the message ends its line, with nothing
        // appended to it.
        EXPECT_NE(result.err.find(std::string(kIncorrectFormat) + "\n"), std::string::npos) << result.err;
        EXPECT_NE(result.err.find("notes.txt"), std::string::npos) << result.err;
    }
    // A refused input must not leave an output behind, not even an empty one.
    EXPECT_FALSE(std::filesystem::exists(folder.File("out.wav")));
    EXPECT_FALSE(std::filesystem::exists(folder.File("notes.sfp")));
}

TEST_F(CommandTest, AMissingFileGivesExitCode1NamingIt)
{
    for (const std::vector<std::string>& arguments : {std::vector<std::string>{"render", "absent.wav", "-o", "out.wav"},
                                                      {"play", "absent.wav"},
                                                      {"info", "absent.wav"},
                                                      {"save", "absent.wav", "-o", "p.sfp"}}) {
        const ProgramResult result = Run(arguments);
        EXPECT_EQ(result.exitCode, 1) << arguments[0];
        // For play this check matters most: a machine without an output device also gives exit
        // code 1, and only the file's name in the message shows that the missing file was the
        // cause.
        EXPECT_NE(result.err.find("absent.wav"), std::string::npos) << result.err;
    }
}

TEST_F(CommandTest, AHugeInputIsRefusedByEveryCommandNamingItsSizeWithoutReadingIt)
{
    // 40 GiB that the file system does not store: a WAVE header, then a hole.
    WriteBytes(folder.File("huge.wav"), HandMadeWave({.dataBytes = 0}));
    // The ull suffix is needed, because 40 << 30 does not fit an int. The value is 42949672960
    // bytes, the 40 GiB that the refusal names.
    std::filesystem::resize_file(folder.File("huge.wav"), 40ull << 30);
    const std::string refusal = "'huge.wav' is too large for a sound (40 GiB; at most 2 GiB)\n";
    // With the null backend play has a device to open on any machine, so its answer cannot be a
    // complaint about a missing output device.
    const std::map<std::string, std::string> nullBackend = {{"ALSOFT_DRIVERS", "null"}};
    for (const std::vector<std::string>& arguments : {std::vector<std::string>{"render", "huge.wav", "-o", "out.wav"},
                                                      {"play", "huge.wav"},
                                                      {"info", "huge.wav"},
                                                      {"save", "huge.wav", "-o", "p.sfp"}}) {
        const ProgramResult result = Run(arguments, nullBackend);
        EXPECT_EQ(result.exitCode, 1) << arguments[0];
        // The whole of standard error is compared, so the refusal must be the only line, and the
        // same for each command but for the command's name.
        EXPECT_EQ(result.err, "soundfile " + arguments[0] + ": " + refusal);
    }
    // The same file on standard input: its size is known as well.
    const ProgramResult piped = RunShell("'" SOUNDFILE_PROGRAM "' render - -o out.wav < huge.wav", folder.Path());
    // A redirected file has no name the program could quote, so the message says "standard input"
    // where the others have 'huge.wav'.
    EXPECT_EQ(piped.exitCode, 1);
    EXPECT_EQ(piped.err, "soundfile render: standard input is too large for a sound (40 GiB; at most 2 GiB)\n");
    EXPECT_FALSE(std::filesystem::exists(folder.File("out.wav")));
    EXPECT_FALSE(std::filesystem::exists(folder.File("p.sfp")));
    // Without a build, info reads only the chunk headers and can tell of it.
    EXPECT_EQ(Run({"info", "huge.wav", "--no-build"}).exitCode, 0);
}

TEST_F(CommandTest, RenderInfoAndSaveStartNoSoundBackend)
{
    // OpenAL's log names every backend it starts; a backend that probes a
    // stopped sound server makes the first call wait for it.
    const std::string log = folder.File("openal.log");
    // The driver list names four real backends and not null, so the check for null below can pass
    // only if the run ends up on null in spite of the list.
    const std::map<std::string, std::string> traced = {
        {"ALSOFT_LOGLEVEL", "3"}, {"ALSOFT_LOGFILE", log}, {"ALSOFT_DRIVERS", "pulse,alsa,oss,jack"}};
    for (const std::vector<std::string>& arguments : {std::vector<std::string>{"render", "mono.wav", "-o", "out.wav"},
                                                      {"info", "mono.wav"},
                                                      {"save", "mono.wav", "-o", "p.sfp"},
                                                      {"demo", "-o", "demo.wav"}}) {
        // Without this, the log of an earlier command could answer for one that wrote none.
        std::filesystem::remove(log);
        const ProgramResult result = Run(arguments, traced);
        EXPECT_EQ(result.exitCode, 0) << arguments[0] << ": " << result.err;
        std::ifstream in(log);
        // The extra parentheses round the first iterator keep the compiler from reading this line
        // as a function declaration. A log that does not exist gives an empty text.
        const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        // This check also gives the ones below their worth: in an empty log no real backend would
        // be found either, and they would all pass.
        EXPECT_NE(text.find("Initialized backend \"null\""), std::string::npos) << arguments[0] << ":\n" << text;
        for (const char* backend : {"\"pulse\"", "\"alsa\"", "\"oss\"", "\"jack\""}) {
            EXPECT_EQ(text.find(std::string("backend ") + backend), std::string::npos)
                << arguments[0] << " started " << backend << ":\n"
                << text;
        }
    }
}

TEST_F(CommandTest, AnUnwritableOutputGivesExitCode1NamingIt)
{
    // The missing parent folder makes the output impossible to create, whatever rights the user
    // running the tests has.
    const ProgramResult result = Run({"render", "mono.wav", "-o", "no-such-folder/out.wav"});
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_NE(result.err.find("no-such-folder/out.wav"), std::string::npos) << result.err;
}

TEST_F(CommandTest, BadOptionsGiveExitCode2)
{
    // The input is the valid mono.wav wherever a row names a file, so the options alone are to
    // blame. The rows cover values out of range (101), values that are no number (loud) or not a
    // usable one (nan), curve points at the same time (0:10,0:20) or without a value (0:10,1),
    // options that exclude each other, and a resume without a pause or before it. The last row is
    // a run with no arguments at all.
    const std::vector<std::vector<std::string>> cases = {
        {"render", "mono.wav", "-o", "o.wav", "--volume", "101"},
        {"render", "mono.wav", "-o", "o.wav", "--volume", "loud"},
        {"render", "mono.wav", "-o", "o.wav", "--volume", "nan"},
        {"render", "mono.wav", "-o", "o.wav", "--pan", "-1"},
        {"render", "mono.wav", "-o", "o.wav", "--speed", "0"},
        {"render", "mono.wav", "-o", "o.wav", "--mode3d", "4"},
        {"render", "mono.wav", "-o", "o.wav", "--mode3d", "1.5"},
        {"render", "mono.wav", "-o", "o.wav", "--seconds", "0"},
        {"render", "mono.wav", "-o", "o.wav", "--rate", "100"},
        {"render", "mono.wav", "-o", "o.wav", "--hrtf", "maybe"},
        {"render", "mono.wav", "-o", "o.wav", "--orbit", "0"},
        {"render", "mono.wav", "-o", "o.wav", "--orbit", "2:-1"},
        {"render", "mono.wav", "-o", "o.wav", "--orbit", "2", "--mode3d", "0"},
        {"render", "mono.wav", "-o", "o.wav", "--volume-curve", "0:10,0:20"},
        {"render", "mono.wav", "-o", "o.wav", "--volume-curve", "0:10,1"},
        {"render", "mono.wav", "-o", "o.wav", "--volume-curve", "0:10", "--volume", "5"},
        {"render", "mono.wav", "-o", "o.wav", "--speed-curve", "0:0"},
        {"render", "mono.wav", "-o", "o.wav", "--resume-at", "1"},
        {"render", "mono.wav", "-o", "o.wav", "--pause-at", "1", "--resume-at", "0.5"},
        {"render", "mono.wav", "-o", "o.wav", "--device", "x"}, // render has no device to choose
        {"render", "mono.wav"},                                 // no output
        {"save", "mono.wav", "-o", "p.sfp", "--orbit", "2"},    // a project keeps no scene
        {"save", "mono.wav", "-o", "p.sfp", "--seconds", "2"},
        {"save", "mono.wav"},                // no output
        {"info", "mono.wav", "-r", "-c"},    // one field at a time
        {"render", "-", "-", "-o", "o.wav"}, // standard input is read once
        {"play", "mono.wav", "--float"},
        {"info", "mono.wav", "--volume", "3"},
        {"demo", "--loop"},
        {"bogus"},
        {"--bogus"},
        {"render", "mono.wav", "-o", "o.wav", "--resampler", "foo"},
        {"render", "mono.wav", "-o", ""},
        {},
    };
    for (const auto& arguments : cases) {
        const ProgramResult result = Run(arguments);
        // The rows have no names, so the command line is put together again to tell which one
        // failed.
        std::string line;
        for (const auto& argument : arguments) {
            line += argument + " ";
        }
        // Exit code 2 stands for a command line that cannot be used; a run that was asked for
        // properly and failed gives 1.
        EXPECT_EQ(result.exitCode, 2) << line << "\n" << result.err;
        EXPECT_FALSE(result.err.empty()) << line;
    }
    // One check after the loop is enough: nothing in it removes o.wav, so a file written by any of
    // these rows would still be there.
    EXPECT_FALSE(std::filesystem::exists(folder.File("o.wav")));
}

TEST_F(CommandTest, EveryCommandHasHelp)
{
    for (const char* command : {"play", "render", "save", "info", "demo"}) {
        const ProgramResult result = Run({command, "--help"});
        EXPECT_EQ(result.exitCode, 0) << command;
        // The help has to show the command behind the program's name, so the general help printed
        // for each command would not do.
        EXPECT_NE(result.out.find(std::string("soundfile ") + command), std::string::npos) << result.out;
        EXPECT_NE(result.out.find("Example"), std::string::npos) << result.out;
    }
    const ProgramResult top = Run({"--help"});
    EXPECT_EQ(top.exitCode, 0);
    EXPECT_NE(top.out.find("render"), std::string::npos);
}

// An option's help: from its name to the next option.
std::string OptionHelp(const std::string& help, const std::string& option)
{
    // The newline and two spaces tie the match to the start of an option's entry, so a mention in
    // running text is passed over. The space after the name keeps a longer option that begins the
    // same way from matching.
    const size_t start = help.find("\n  " + option + " ");
    if (start == std::string::npos) {
        // An empty answer contains none of the texts looked for, so an option missing from the
        // help fails the caller's check.
        return {};
    }
    // The search starts one character on, since the entry itself begins with the same newline, two
    // spaces and dash. Continuation lines indented more deeply do not match and stay part of the
    // entry; the last option runs to the end of the help.
    const size_t end = help.find("\n  -", start + 1);
    return help.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

// The defaults render's help names are the ones a render without those
// options takes, and its resampler the one `devices` names for render.
TEST_F(CommandTest, HelpNamesTheDefaultsARunTakes)
{
    // Neither run gives a rate, sample size, channel count or length, so the files themselves show
    // which defaults were taken.
    const ProgramResult plain = Run({"render", "mono.wav", "-o", "plain.wav"});
    ASSERT_EQ(plain.exitCode, 0) << plain.err;
    const ProgramResult looped = Run({"render", "mono.wav", "--loop", "-o", "looped.wav"});
    ASSERT_EQ(looped.exitCode, 0) << looped.err;
    const WaveFile wave = ReadWave(folder.File("plain.wav"));
    const double loopSeconds = ReadWave(folder.File("looped.wav")).Seconds();
    const std::string help = Run({"render", "--help"}).out;
    const std::string devices = Run({"devices"}).out;
    const std::string without = "resampler without --resampler: ";
    // The name is cut out between two fixed texts: from "resampler without --resampler: NAME for
    // render" the start is named + without.size(), and the length is the distance from there to "
    // for render".
    const size_t named = devices.find(without);
    ASSERT_NE(named, std::string::npos) << devices;
    const std::string resampler =
        devices.substr(named + without.size(), devices.find(" for render", named) - named - without.size());

    // Appended part by part: GCC 12 warns (-Wrestrict) of a `"(" + std::string` here at -O2.
    const auto joined = [](std::initializer_list<std::string> parts) {
        std::string text;
        for (const std::string& part : parts) {
            text += part;
        }
        return text;
    };
    // The expected texts are made from the files just written and from what devices says, not from
    // constants. A default can therefore change without touching this test, as long as the help
    // changes with it.
    const struct {
        const char* option;
        std::string expected;
    } cases[] = {
        {"--rate", joined({"(", std::to_string(wave.sampleRate), ")"})},
        {"--bits", joined({"(", std::to_string(wave.bitsPerSample), ")"})},
        {"--channels", joined({"(", std::to_string(wave.channels), ")"})},
        {"--seconds", joined({"or ", std::to_string(std::lround(loopSeconds)), " s when looping"})},
        {"--resampler", joined({"(default: ", resampler, ","})},
    };
    // The search is confined to the option's own entry, because a text such as a number in
    // parentheses could also stand under another option.
    for (const auto& entry : cases) {
        EXPECT_NE(OptionHelp(help, entry.option).find(entry.expected), std::string::npos)
            << entry.option << " should show " << entry.expected << "\n"
            << help;
    }
}

TEST_F(CommandTest, InfoShowsWhatTheReaderSeesAndWhatLoadBuilds)
{
    const ProgramResult mono = Run({"info", "mono.wav"});
    // The expected lines below include their column spacing, so the layout of the report is held
    // fixed along with its values.
    EXPECT_EQ(mono.exitCode, 0) << mono.err;
    for (const char* expected :
         {"format tag    1 (PCM)", "channels      1", "sample rate   44100 Hz", "bits          16",
          "data          26460 bytes", "duration      0.300 s", "builds: a 2D sound"}) {
        EXPECT_NE(mono.out.find(expected), std::string::npos) << expected << "\n" << mono.out;
    }
    // The chunks in the order they stand.
    const auto format = mono.out.find("\"fmt \" at offset 12");
    const auto data = mono.out.find("\"data\" at offset");
    // find answers npos, the largest value, when a chunk is not listed, and the order check would
    // accept that for the data chunk. Both are therefore checked for presence first.
    EXPECT_NE(format, std::string::npos) << mono.out;
    EXPECT_NE(data, std::string::npos) << mono.out;
    EXPECT_LT(format, data);

    const ProgramResult mono3D = Run({"info", "mono.wav", "--mode3d", "2"});
    EXPECT_NE(mono3D.out.find("a 3D sound (light HRTF)"), std::string::npos) << mono3D.out;

    const ProgramResult stereo3D = Run({"info", "stereo.wav", "--mode3d", "1"});
    // Asking for 3D with a stereo file is no error: info reports the 2D sound that is built in its
    // place, with the reason, and still exits with 0.
    EXPECT_EQ(stereo3D.exitCode, 0);
    EXPECT_NE(stereo3D.out.find("a 2D sound in place of the 3D sound asked for"), std::string::npos) << stereo3D.out;
    EXPECT_NE(stereo3D.out.find(kMonoFor3D), std::string::npos) << stereo3D.out;

    // A coded format: its "fact" chunk listed in its place, and no 3D sound from it.
    ASSERT_EQ(
        RunProgram(SOX_PROGRAM,
                   {"-q", "-n", "-r", "8000", "-c", "1", "-e", "a-law", "alaw.wav", "synth", "0.1", "sine", "300"},
                   folder.Path())
            .exitCode,
        0);
    const ProgramResult coded = Run({"info", "alaw.wav", "--mode3d", "1"});
    EXPECT_EQ(coded.exitCode, 0);
    // The offsets follow from the chunk sizes, each with an 8-byte header: "fmt " at 12 with 18
    // bytes puts "fact" at 12 + 8 + 18 = 38, and its 4 bytes put "data" at 38 + 8 + 4 = 50.
    const auto fact = coded.out.find("\"fact\" at offset 38, 4 bytes");
    EXPECT_NE(fact, std::string::npos) << coded.out;
    EXPECT_LT(coded.out.find("\"fmt \" at offset 12, 18 bytes"), fact) << coded.out;
    EXPECT_LT(fact, coded.out.find("\"data\" at offset 50")) << coded.out;
    EXPECT_NE(coded.out.find("format tag    6 (A-law)"), std::string::npos) << coded.out;
    EXPECT_NE(coded.out.find("Wave file must be uncompressed for 3D playback."), std::string::npos) << coded.out;

    const ProgramResult text = Run({"info", "notes.txt"});
    // The exit code tells of the failure, but both texts belong to the report and are expected on
    // standard output, not on standard error.
    EXPECT_EQ(text.exitCode, 1);
    EXPECT_NE(text.out.find("not a RIFF WAVE image"), std::string::npos) << text.out;
    EXPECT_NE(text.out.find(kIncorrectFormat), std::string::npos) << text.out;
}

TEST_F(CommandTest, InfoReadsAProjectByItsContent)
{
    // Asserted and not just expected, since without the saved file the checks below would say
    // nothing about reading a project.
    ASSERT_EQ(Run({"save", "mono.wav", "-o", "bell.wav", "--mode3d", "1", "--volume", "40"}).exitCode, 0);
    const ProgramResult result = Run({"info", "bell.wav"}); // a project, whatever its name says
    EXPECT_EQ(result.exitCode, 0) << result.err;
    // The info run is given no options, so the volume of 40 and the 3D mode can only come from the
    // saved file.
    EXPECT_NE(result.out.find("volume 40"), std::string::npos) << result.out;
    EXPECT_NE(result.out.find("builds: a 3D sound (no virtualization)"), std::string::npos) << result.out;
}

TEST_F(CommandTest, UsageErrorsSpeakTheProgramsOwnWords)
{
    // Each row pins the exact first line. Among them: a cluster of short options is quoted whole
    // (-qx), both surplus arguments are named in one line, and a missing value is reported under
    // the long name, --output, though -o was typed.
    const struct {
        std::vector<std::string> arguments;
        const char* expected;
    } cases[] = {
        {{"bogus"}, "soundfile: unknown command 'bogus' (the commands are play, render, save, info, devices and demo)"},
        {{"--bogus"}, "soundfile: '--bogus' is not an option of soundfile"},
        {{"-qx", "render"}, "soundfile: '-qx' is not an option of soundfile"},
        {{"demo", "first", "second"}, "soundfile demo: unexpected argument 'first'; unexpected argument 'second'"},
        {{"play", "mono.wav", "--float"}, "soundfile play: '--float' is not an option of play"},
        {{"info", "mono.wav", "-s", "--json"}, "soundfile info: --json and a single field cannot be used together"},
        {{"info", "mono.wav", "-r", "-c"},
         "soundfile info: one field at a time: give only one of -t, -r, -c, -s, -d, -D, -b, -B, -p, -e and -a"},
        {{"render", "mono.wav", "-o"}, "soundfile render: --output needs a value"},
        {{"render", "mono.wav", "-o", "o.wav", "--hrtf", "maybe"},
         "soundfile render: --hrtf: 'maybe' is not one of on, off, auto"},
    };
    for (const auto& [arguments, expected] : cases) {
        const ProgramResult result = Run(arguments);
        EXPECT_EQ(result.exitCode, 2) << expected;
        // Only the first line is compared, so more text may follow it. If there is no newline,
        // find gives npos and substr takes everything.
        EXPECT_EQ(result.err.substr(0, result.err.find('\n')), expected) << result.err;
    }
    const ProgramResult version = Run({"--version"});
    EXPECT_EQ(version.exitCode, 0);
    // rfind with position 0 can match only at the very start, so this asks whether the output
    // begins with the program's name. The version itself is left open.
    EXPECT_EQ(version.out.rfind("soundfile ", 0), 0u) << version.out;
}

TEST_F(CommandTest, StereoFileIn3DShowsTheMonoMessageAndStillRenders)
{
    const ProgramResult result = Run({"render", "stereo.wav", "-o", "out.wav", "--mode3d", "1"});
    EXPECT_EQ(result.exitCode, 0);
    // Equality rules out a second copy of the message or any further note.
    EXPECT_EQ(result.err, std::string(kMonoFor3D) + "\n");
    EXPECT_GT(ReadWave(folder.File("out.wav")).Frames(), 0u);
}

// 64 stereo files in 3D: the channel's message once, then which inputs it concerns.
TEST_F(CommandTest, AMessageManyInputsShareIsSaidOnceWithThem)
{
    // The mono file comes first and gives no cause for the message, which is why the expected text
    // counts 64 inputs of 65.
    std::vector<std::string> arguments = {"render", "mono.wav"};
    for (int index = 1; index <= 64; ++index) {
        const std::string name = "stereo" + std::to_string(index) + ".wav";
        std::filesystem::copy_file(folder.File("stereo.wav"), folder.File(name));
        arguments.push_back(name);
    }
    // A fifth of a second at volume 0 is enough, as only the messages matter here; the length
    // keeps a mix of 65 inputs short.
    arguments.insert(arguments.end(), {"-o", "out.wav", "--orbit", "2", "--seconds", "0.2", "--volume", "0"});
    const ProgramResult result = Run(arguments);
    EXPECT_EQ(result.exitCode, 0);
    // Four names are spelled out and the rest are counted: 64 - 4 = 60.
    EXPECT_EQ(result.err, std::string(kMonoFor3D) +
                              "\nsoundfile render: the line above concerns 64 inputs of 65: 'stereo1.wav', "
                              "'stereo2.wav', 'stereo3.wav', 'stereo4.wav' and 60 more\n");
}

TEST_F(CommandTest, AnOrbitBeyondTheMaximumDistanceIsSaidToBeSilent)
{
    // The limit is the product of the two distances: 1 times 100 is 100, and an orbit of 200 lies
    // beyond it.
    const std::string warning = "soundfile render: 'mono.wav': --orbit 200 lies beyond the maximum distance, 100 "
                                "(--min-dist 1 times --max-dist 100), where a 3D sound is muted: it is silent all "
                                "the way round; --max-dist 200 or more reaches it\n";
    // The first two rows stay at the limit of 100, the second in another 3D mode without HRTF. A
    // --max-dist of 250 moves the limit past the orbit, and a --min-dist of 2 makes it 2 times 100
    // = 200, which shows that an orbit exactly on the limit is still heard. An orbit of 50 is
    // within it from the start.
    const struct {
        std::vector<std::string> options;
        std::string err;
        bool silent;
    } cases[] = {
        {{"--orbit", "200"}, warning, true},
        {{"--orbit", "200", "--mode3d", "3", "--hrtf", "off"}, warning, true},
        {{"--orbit", "200", "--max-dist", "250"}, "", false},
        {{"--orbit", "200", "--min-dist", "2"}, "", false},
        {{"--orbit", "50"}, "", false},
    };
    for (const auto& c : cases) {
        std::vector<std::string> arguments = {"render", "mono.wav", "-o", "out.wav"};
        arguments.insert(arguments.end(), c.options.begin(), c.options.end());
        const ProgramResult result = Run(arguments);
        EXPECT_EQ(result.exitCode, 0) << c.options.back();
        EXPECT_EQ(result.err, c.err) << c.options.back();
        const WaveFile wave = ReadWave(folder.File("out.wav"));
        // The peak is compared with exactly 0.0: a muted sound has to be true silence, not merely
        // quiet. The warning and the silence are checked together, so neither can occur without
        // the other.
        EXPECT_EQ(Peak(wave, 0) == 0.0, c.silent) << c.options.back();
    }
}

// OpenAL Soft has HRTF at some rates only: auto says so and mixes without
// it (as --hrtf off does), on fails naming the rates that work.
TEST_F(CommandTest, HrtfWhereOpenAlHasNoneSaysWhereItHasIt)
{
    const std::string where = "HRTF is not available at 96000 Hz; OpenAL Soft has it at 44100 and 48000 Hz (--rate "
                              "48000)";
    // The rate is written 96k here and 96000 further down; both must give the 96000 Hz of the
    // message.
    const ProgramResult automatic = Run({"render", "mono.wav", "-o", "auto.wav", "--mode3d", "3", "--rate", "96k"});
    EXPECT_EQ(automatic.exitCode, 0);
    EXPECT_EQ(automatic.err, "soundfile render: " + where +
                                 ": the 3D sounds that ask for it (--mode3d 2 and 3) are mixed without it\n");
    const ProgramResult off =
        Run({"render", "mono.wav", "-o", "off.wav", "--mode3d", "3", "--rate", "96k", "--hrtf", "off"});
    EXPECT_EQ(off.exitCode, 0);
    EXPECT_EQ(off.err, "");
    // Equal bytes show that auto really mixes as off does, and does not just say so.
    EXPECT_EQ(ReadBytes(folder.File("auto.wav")), ReadBytes(folder.File("off.wav")));

    const ProgramResult on =
        Run({"render", "mono.wav", "-o", "on.wav", "--mode3d", "3", "--rate", "96000", "--hrtf", "on"});
    // An explicit on is a demand, so the same lack that auto only reports ends this run, and no
    // file is left.
    EXPECT_EQ(on.exitCode, 1);
    EXPECT_EQ(on.err, "soundfile render: " + where + "\n");
    EXPECT_FALSE(std::filesystem::exists(folder.File("on.wav")));

    const ProgramResult surround =
        Run({"render", "mono.wav", "-o", "on.wav", "--mode3d", "2", "--channels", "6", "--hrtf", "on"});
    // No rate is given in this run, so the channel count is the only obstacle the message may
    // name.
    EXPECT_EQ(surround.exitCode, 1);
    EXPECT_EQ(surround.err, "soundfile render: HRTF needs a stereo mix, not 6 channels\n");
}

// play is for hearing: without an output it fails, and writes nothing.
// Only the demo falls back to a file.
TEST_F(CommandTest, PlayWithoutAnOutputDeviceFailsAndOnlyTheDemoRendersInstead)
{
    // The sound lies in a subfolder while the program runs in its parent, so the check for
    // chime.render.wav looks in the folder where the demo's own fallback file appears.
    std::filesystem::create_directory(folder.File("sounds"));
    std::filesystem::copy_file(folder.File("mono.wav"), folder.File("sounds/chime.wav"));
    // No backend at all: no live device can open.
    const std::map<std::string, std::string> noBackend = {{"ALSOFT_DRIVERS", "none-here"}};
    const ProgramResult played = Run({"play", "sounds/chime.wav"}, noBackend);
    EXPECT_EQ(played.exitCode, 1);
    // The full text is compared because it has to point to render, the command that does work
    // without a device.
    EXPECT_EQ(played.err, "soundfile play: no output device can be opened (no audio output device can be opened); "
                          "'soundfile render INPUT... -o FILE' writes the sound into a file instead\n");
    EXPECT_FALSE(std::filesystem::exists(folder.File("chime.render.wav")));

    const ProgramResult demo = Run({"demo"}, noBackend);
    EXPECT_EQ(demo.exitCode, 0) << demo.err;
    EXPECT_NE(demo.err.find("rendering into 'demo.render.wav' instead"), std::string::npos) << demo.err;
    // The fallback has to hold the whole demo, 16 s, and not just the start of it.
    EXPECT_NEAR(ReadWave(folder.File("demo.render.wav")).Seconds(), 16.0, 0.001);
}

TEST_F(CommandTest, ANamedDeviceThatDoesNotOpenIsAnErrorThatListsTheDevices)
{
    // The null backend offers a single device, "No Output", so the list of devices is the same on
    // any machine.
    const std::map<std::string, std::string> nullBackend = {{"ALSOFT_DRIVERS", "null"}};
    const ProgramResult typo = Run({"play", "mono.wav", "--device", "typo"}, nullBackend);
    EXPECT_EQ(typo.exitCode, 1);
    EXPECT_NE(typo.err.find("soundfile play: cannot open the output device 'typo'"), std::string::npos) << typo.err;
    EXPECT_NE(typo.err.find("the devices are 'No Output'"), std::string::npos) << typo.err;
    EXPECT_FALSE(std::filesystem::exists(folder.File("mono.render.wav")));
    // "cannot be opened" is the wording for having no device at all; here it would repeat in other
    // words what "cannot open" has already said.
    EXPECT_EQ(typo.err.find("cannot be opened"), std::string::npos) << "said once: " << typo.err;

    // A name in any case, or a part of one device's name, chooses that device.
    for (const char* name : {"no output", "Output", "o"}) {
        // The limit of 0.1 s ends each run early. The three names try the full name in lower case,
        // one word of it and a single letter.
        const ProgramResult chosen = Run({"play", "mono.wav", "--device", name, "--seconds", "0.1"}, nullBackend);
        EXPECT_EQ(chosen.exitCode, 0) << name << ": " << chosen.err;
    }

    const ProgramResult devices = Run({"devices"}, nullBackend);
    EXPECT_EQ(devices.exitCode, 0) << devices.err;
    // The newlines in the search text make the device line follow its heading directly and show
    // that "(default)" ends the line.
    EXPECT_NE(devices.out.find("output devices:\n  No Output  (default)\n"), std::string::npos) << devices.out;
    EXPECT_NE(devices.out.find("play uses: "), std::string::npos) << devices.out;
    EXPECT_NE(devices.out.find("HRTF with --hrtf auto: on for --mode3d 2 and 3"), std::string::npos) << devices.out;
}

TEST_F(CommandTest, QuietAndShowProgressDecideWhatStandardErrorGets)
{
    // Standard error is collected here and is no terminal, so the progress has to be asked for
    // with -S. The option stands before the command, where it must work too.
    const ProgramResult shown = Run({"-S", "render", "mono.wav", "-o", "shown.wav"});
    EXPECT_EQ(shown.exitCode, 0);
    // The last progress text shows the end reached: 0.3 s done of the file's 0.3 s.
    EXPECT_NE(shown.err.find("0.3 / 0.3 s"), std::string::npos) << shown.err;

    // Quiet keeps back the progress and the note of where the demo wrote, not the channel's message.
    const ProgramResult quiet = Run({"render", "stereo.wav", "-o", "q.wav", "--mode3d", "1", "-q", "-S"});
    // This run gives both -q and -S, and -q wins: no progress text may stand next to the message.
    EXPECT_EQ(quiet.exitCode, 0);
    EXPECT_EQ(quiet.err, std::string(kMonoFor3D) + "\n");
    // "none" is not the name of a backend, so the demo finds no device and falls back to writing a
    // file. That is the case in which it would otherwise say where it wrote.
    const ProgramResult quietDemo = Run({"demo", "-q", "-S"}, {{"ALSOFT_DRIVERS", "none"}});
    EXPECT_EQ(quietDemo.exitCode, 0);
    EXPECT_EQ(quietDemo.err.find("wrote"), std::string::npos) << quietDemo.err;
    EXPECT_EQ(quietDemo.err.find("real time"), std::string::npos) << quietDemo.err;

    // Float stereo at 192000 Hz takes 192000 * 2 * 4 = 1536000 bytes a second. The sizes in a WAVE
    // file are 32-bit, and 4294967296 / 1536000 is about 2796.2, hence the 2796 s of the message.
    const ProgramResult tooLong =
        Run({"render", "mono.wav", "-o", "long.wav", "--seconds", "86400", "--rate", "192000", "--float"});
    // The length was asked for by an option, so this counts as a usage error, with exit code 2 and
    // not 1.
    EXPECT_EQ(tooLong.exitCode, 2);
    EXPECT_NE(
        tooLong.err.find("86400 s is too long for a WAVE file of 192000 Hz float stereo: it holds at most 2796 s"),
        std::string::npos)
        << tooLong.err;
}

TEST_F(CommandTest, PlayOnALiveDevicePrintsNothingWithoutATerminal)
{
    const ProgramResult result = Run({"play", "mono.wav", "--volume", "50"}, {{"ALSOFT_DRIVERS", "null"}});
    EXPECT_EQ(result.exitCode, 0) << result.err;
    // Both outputs go to the test and not to a terminal, and without -S a successful play has to
    // leave them empty, so that it adds nothing to a script's output.
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, "");
    EXPECT_FALSE(std::filesystem::exists(folder.File("mono.render.wav")));
}

TEST_F(CommandTest, CtrlCStopsCleanly)
{
    const auto start = std::chrono::steady_clock::now();
    // The signal goes out after 1 s of a 30 s playback, so a run that ends before the 10 s limit
    // below was stopped by it and did not simply finish.
    const ProgramResult played =
        RunProgramInterrupted(SOUNDFILE_PROGRAM, {"play", "mono.wav", "--loop", "--seconds", "30"}, folder.Path(),
                              {{"ALSOFT_DRIVERS", "null"}}, 1.0);
    // Stopping play is an ordinary way to end it and gives 0, whereas a stopped render has not
    // made its file and gives 1.
    EXPECT_EQ(played.exitCode, 0) << played.err;
    EXPECT_EQ(played.err, "");
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));

    // A render stopped by any of the three signals leaves no file behind,
    // not even half of one, WAVE or FLAC.
    const struct {
        int signal;
        const char* name;
        const char* output;
    } stops[] = {{SIGINT, "SIGINT", "long.wav"}, {SIGTERM, "SIGTERM", "long.flac"}, {SIGHUP, "SIGHUP", "long.wav"}};
    // 20000 s of looped sound is a length chosen to keep the render busy when the signal arrives
    // after 1 s. The FLAC output is tried with SIGTERM and the WAVE output with the other two.
    for (const auto& [signal, name, output] : stops) {
        const ProgramResult rendered = RunProgramInterrupted(
            SOUNDFILE_PROGRAM, {"render", "mono.wav", "-o", output, "--loop", "--seconds", "20000"}, folder.Path(), {},
            1.0, signal);
        EXPECT_EQ(rendered.exitCode, 1) << name;
        EXPECT_EQ(rendered.err,
                  std::string("soundfile render: '") + output + "': stopped by " + name + "; nothing was written\n");
        std::vector<std::string> left;
        // The whole folder is listed, and not just the output's name looked up, so a partial file
        // under a temporary name would be found as well.
        for (const auto& entry : std::filesystem::directory_iterator(folder.Path())) {
            left.push_back(entry.path().filename().string());
        }
        // A directory is walked in no particular order, so the names are sorted before they are
        // compared.
        std::sort(left.begin(), left.end());
        EXPECT_EQ(left, (std::vector<std::string>{"mono.wav", "notes.txt", "stereo.wav"})) << name;
    }
}

TEST_F(CommandTest, CtrlCWhileStandardInputIsReadSaysItStoppedTheRead)
{
    // Standard input that never ends and never gives a byte: a FIFO the
    // program itself holds open for writing too.
    ASSERT_EQ(mkfifo(folder.File("in.fifo").c_str(), 0600), 0);
    for (const std::vector<std::string>& command :
         {std::vector<std::string>{"render", "-", "-o", "out.wav"}, {"save", "-", "-o", "out.sfp"}}) {
        // Opening the FIFO with <> gives both ends at once. Opening it for reading alone would
        // wait for a writer, and a writer that went away would end the input. The second exec
        // replaces the shell with the program, so the signal reaches the program itself and the
        // exit code is its own.
        std::string line = "exec 3<>in.fifo; exec '" SOUNDFILE_PROGRAM "'";
        for (const std::string& argument : command) {
            line += " " + argument;
        }
        // Descriptor 3 is copied to standard input and then closed. The copy is still open for
        // writing too, so the read neither ends nor gets a byte.
        line += " <&3 3<&-";
        const ProgramResult result = RunProgramInterrupted("/bin/sh", {"-c", line}, folder.Path(), {}, 1.0, SIGINT);
        EXPECT_EQ(result.exitCode, 1) << command[0];
        // The message names the read and not an output file, unlike that of a render stopped
        // later, because at this point no output has been begun.
        EXPECT_EQ(result.err, "soundfile " + command[0] + ": stopped by SIGINT while reading standard input\n");
    }
    EXPECT_FALSE(std::filesystem::exists(folder.File("out.wav")));
    EXPECT_FALSE(std::filesystem::exists(folder.File("out.sfp")));
}

} // namespace
