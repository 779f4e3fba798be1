/*
 * Declares the five subcommands with CLI11, parses the arguments and turns the chosen command's
 * raw values into an Invocation. Each command has its own CommandOptions, whose fields CLI11
 * writes during the parse. Checks on a single value hang on the option as validators; rules
 * between options, and the orbit and curve texts, wait for Finish, which runs only for the command
 * that was parsed. Failures at either stage end in the usage-error exit code, and a request for
 * help ends in success without an invocation.
 */
#include "app/command_line.h"

#include "app/exit_codes.h"
#include "app/value_parsing.h"

#include <CLI/CLI.hpp>
#include <iostream>

namespace soundfile {
namespace {

// A number option's check: finite, and within its range.
CLI::Validator NumberIn(double minValue, double maxValue, bool minOpen = false)
{
    // Captures by value, because the validator is kept by the option and runs long after NumberIn
    // has returned. CLI11 takes an empty string as a pass and any other as the error message.
    auto check = [=](std::string& text) -> std::string {
        const auto value = ParseFiniteNumber(text);
        if (!value)
            return "'" + text + "' is not a number";
        const bool belowMin = minOpen ? *value <= minValue : *value < minValue;
        if (belowMin || *value > maxValue) {
            std::ostringstream range;
            range << (minOpen ? "above " : "from ") << minValue << (minOpen ? " up to " : " to ") << maxValue;
            return text + " is not " + range.str();
        }
        return {};
    };
    std::ostringstream description;
    // Shows the range in the help in interval notation: an open minimum gives "(0 - 1000]", a
    // closed one "[0 - 100]".
    description << (minOpen ? "(" : "[") << minValue << " - " << maxValue << "]";
    return CLI::Validator(check, description.str());
}

CLI::Validator WholeNumberIn(int minValue, int maxValue)
{
    auto check = [=](std::string& text) -> std::string {
        const auto value = ParseFiniteNumber(text);
        // The round trip through an integer drops a fraction, so 2.5 becomes 2, differs from the
        // value and is refused.
        if (!value || *value != static_cast<double>(static_cast<long long>(*value)))
            return "'" + text + "' is not a whole number";
        if (*value < minValue || *value > maxValue)
            return text + " is not from " + std::to_string(minValue) + " to " + std::to_string(maxValue);
        return {};
    };
    return CLI::Validator(check, "[" + std::to_string(minValue) + " - " + std::to_string(maxValue) + "]");
}

// What one command's options write into, and which of them were given.
struct CommandOptions {
    CLI::App* command = nullptr;
    Invocation parsed;

    float volume = 0, pan = 0, speed = 0, minDist = 0, maxDist = 0;
    int mode3D = 0;
    bool loop = false;
    double seconds = 0, pauseAt = 0, resumeAt = 0;
    // ParseOrbit and ParseCurve read the first three in Finish, where their own error texts can be
    // reported. The "auto" also serves commands without --hrtf, which then end up with
    // HrtfChoice::Auto.
    std::string orbit, volumeCurve, speedCurve, hrtf = "auto";

    // The options belong to the CLI::App. A pointer stays null when the command does not offer
    // that option, which Given treats as not given.
    CLI::Option* volumeOption = nullptr;
    CLI::Option* panOption = nullptr;
    CLI::Option* speedOption = nullptr;
    CLI::Option* loopOption = nullptr;
    CLI::Option* mode3DOption = nullptr;
    CLI::Option* minDistOption = nullptr;
    CLI::Option* maxDistOption = nullptr;
    CLI::Option* secondsOption = nullptr;
    CLI::Option* orbitOption = nullptr;
    CLI::Option* volumeCurveOption = nullptr;
    CLI::Option* speedCurveOption = nullptr;
    CLI::Option* pauseAtOption = nullptr;
    CLI::Option* resumeAtOption = nullptr;
};

// A subcommand of `app` whose options fill `options`.
void AddCommand(CLI::App& app, CommandOptions& options, Command command, const char* name, const char* description,
                const char* example)
{
    options.parsed.command = command;
    options.command = app.add_subcommand(name, description);
    options.command->footer(example);
}

// Shared by play, render and save. Each option's pointer is kept, so that Finish can leave unused
// settings unset and the channel's own values stand.
void AddChannelOptions(CommandOptions& options)
{
    CLI::App* command = options.command;
    options.volumeOption = command->add_option("--volume", options.volume, "Loudness, 0 (silent) to 100 (full level)")
                               ->check(NumberIn(MinVolume, MaxVolume));
    options.panOption = command->add_option("--pan", options.pan, "Balance, 0 (left) to 100 (right), 50 centre")
                            ->check(NumberIn(MinPan, MaxPan));
    // The open minimum refuses a speed of 0, while exactly 1000 is accepted.
    options.speedOption =
        command->add_option("--speed", options.speed, "Playback rate in percent of the file's own rate (100 normal)")
            ->check(NumberIn(0, MaxSpeedPercent, true));
    options.loopOption = command->add_flag("--loop", options.loop, "Play in a loop");
    options.mode3DOption =
        command
            ->add_option("--mode3d", options.mode3D,
                         "0: ordinary sound; 3D sound with 1: no virtualization, 2: light HRTF, 3: full HRTF")
            ->check(WholeNumberIn(MinMode3D, MaxMode3D));
    options.minDistOption = command->add_option("--min-dist", options.minDist, "3D minimum distance")
                                ->check(NumberIn(0, MaxDistance, true));
    options.maxDistOption =
        command->add_option("--max-dist", options.maxDist, "3D maximum distance, as a multiple of the minimum")
            ->check(NumberIn(1, MaxDistance));
}

// Shared by play and render. Options that have a plain default write straight into the scene; the
// rest go through raw fields and Finish.
void AddSceneOptions(CommandOptions& options)
{
    CLI::App* command = options.command;
    SceneOptions& scene = options.parsed.scene;
    options.secondsOption =
        command
            ->add_option("--seconds", options.seconds,
                         "How long to run (default: the sound's length at its speed, or 10 s when looping)")
            ->check(NumberIn(0, MaxRunSeconds, true));
    // No validator here, as the text is not a single number; Finish parses it and puts the
    // option's name before the message.
    options.orbitOption = command->add_option("--orbit", options.orbit,
                                              "RADIUS[:PERIOD]: circle the listener in the horizontal plane, "
                                              "starting straight ahead and moving to the right (period 4 s)");
    // Writes directly into the scene, so leaving the option out keeps the default already there.
    // The range takes in negative scales and 0.
    command->add_option("--velocity-scale", scene.velocityScale, "Scale of the velocity derived from the motion (1)")
        ->check(NumberIn(-1e6, 1e6));
    options.volumeCurveOption =
        command->add_option("--volume-curve", options.volumeCurve, "T:V,T:V,...: volume keys, linear between keys");
    options.speedCurveOption =
        command->add_option("--speed-curve", options.speedCurve, "T:S,T:S,...: speed keys, linear between keys");
    options.pauseAtOption = command->add_option("--pause-at", options.pauseAt, "Pause at this time, in seconds")
                                ->check(NumberIn(0, MaxRunSeconds));
    options.resumeAtOption = command->add_option("--resume-at", options.resumeAt, "Resume at this time, in seconds")
                                 ->check(NumberIn(0, MaxRunSeconds));
    command->add_option("--fps", scene.framesPerSecond, "Frames a second (60)")
        ->check(WholeNumberIn(MinFramesPerSecond, MaxFramesPerSecond));
}

void AddHrtfOption(CommandOptions& options)
{
    options.command->add_option("--hrtf", options.hrtf, "Head-related filtering of the device: on, off or auto")
        ->check(CLI::IsMember({"on", "off", "auto"}));
}

// Whether the command has this option and it was given.
bool Given(const CLI::Option* option)
{
    return option && option->count() > 0;
}

// Turns the raw values into the invocation; a message when they do not fit together.
std::string Finish(CommandOptions& options)
{
    Invocation& run = options.parsed;
    ChannelSettings& channel = run.channel;
    if (Given(options.volumeOption))
        channel.volume = options.volume;
    if (Given(options.panOption))
        channel.pan = options.pan;
    if (Given(options.speedOption))
        channel.speed = options.speed;
    if (Given(options.loopOption))
        channel.loop = options.loop;
    if (Given(options.mode3DOption))
        channel.mode3D = options.mode3D;
    if (Given(options.minDistOption))
        channel.minDist = options.minDist;
    if (Given(options.maxDistOption))
        channel.maxDist = options.maxDist;
    run.device.hrtf = options.hrtf == "on"    ? HrtfChoice::On
                      : options.hrtf == "off" ? HrtfChoice::Off
                                              : HrtfChoice::Auto;

    SceneOptions& scene = run.scene;
    std::string error;
    if (Given(options.secondsOption))
        scene.seconds = options.seconds;
    if (Given(options.orbitOption)) {
        scene.orbit = ParseOrbit(options.orbit, &error);
        if (!scene.orbit)
            return "--orbit: " + error;
        // Only an explicit --mode3d 0 conflicts, as an absent option counts as the orbit's default
        // of 1. So --orbit 2:4 alone sets mode 1 below, while --mode3d 3 with an orbit stays 3.
        if (channel.mode3D.value_or(OrbitDefaultMode3D) == 0)
            return "--orbit needs a 3D sound, but --mode3d is 0";
        if (!channel.mode3D)
            channel.mode3D = OrbitDefaultMode3D;
    }
    if (Given(options.volumeCurveOption)) {
        // A fixed value and a curve would both claim the same setting. The test relies on
        // channel.volume having been filled above only when --volume was given.
        if (channel.volume)
            return "--volume and --volume-curve cannot be used together";
        scene.volumeCurve = ParseCurve(options.volumeCurve, MinVolume, MaxVolume, false, &error);
        // ParseCurve never returns an empty curve without a message, so emptiness alone marks the
        // failure.
        if (scene.volumeCurve.empty())
            return "--volume-curve: " + error;
    }
    if (Given(options.speedCurveOption)) {
        if (channel.speed)
            return "--speed and --speed-curve cannot be used together";
        // The same bounds as --speed, with 0 itself refused for every key.
        scene.speedCurve = ParseCurve(options.speedCurve, 0, MaxSpeedPercent, true, &error);
        if (scene.speedCurve.empty())
            return "--speed-curve: " + error;
    }
    if (Given(options.pauseAtOption))
        scene.pauseAt = options.pauseAt;
    if (Given(options.resumeAtOption)) {
        // Reads scene.pauseAt, so the pause has to be stored first. Equal times are refused too: a
        // pause at 2 needs a resume later than 2.
        if (!scene.pauseAt)
            return "--resume-at needs --pause-at";
        if (options.resumeAt <= *scene.pauseAt)
            return "--resume-at must come after --pause-at";
        scene.resumeAt = options.resumeAt;
    }
    return {};
}

const char* const PlayExample = "\nExample:\n  soundfile play bell.wav --volume 80 --loop --seconds 5\n";
const char* const RenderExample = "\nExample:\n  soundfile render bell.wav -o bell-orbit.wav --orbit 2:4 --seconds 8\n";
const char* const SaveExample = "\nExample:\n  soundfile save bell.sfp bell.wav --volume 70 --mode3d 1\n";
const char* const InfoExample = "\nExample:\n  soundfile info bell.wav\n";
const char* const DemoExample = "\nExample:\n  soundfile demo -o demo.wav\n";

} // namespace

// Takes three steps: declare the commands, let CLI11 parse, then run Finish on the one command
// that was used. The CommandOptions are locals bound to the app, and the caller receives a copy of
// the finished Invocation.
ParsedCommandLine ParseCommandLine(int argc, const char* const* argv)
{
    CLI::App app{"Plays, renders, saves and inspects sounds through the Sound File channel.", "soundfile"};
    // Exactly one command: none, or a second one, is a parse error.
    app.require_subcommand(1, 1);
    app.footer("\nRun 'soundfile COMMAND --help' for a command's options.\n"
               "Exit codes: 0 a sound played, rendered or was saved; 1 the channel built no sound or a file could "
               "not be read or written; 2 a usage error.");

    CommandOptions play, render, save, info, demo;

    AddCommand(app, play, Command::Play, "play", "Play a WAVE file or a project on an output device", PlayExample);
    play.command->add_option("INPUT", play.parsed.input, "WAVE file or project file")->required();
    play.command->add_option("--device", play.parsed.device.deviceName, "Output device name (default device)");
    AddChannelOptions(play);
    AddSceneOptions(play);
    AddHrtfOption(play);

    AddCommand(app, render, Command::Render, "render", "Render a WAVE file or a project offline into a WAVE file",
               RenderExample);
    render.command->add_option("INPUT", render.parsed.input, "WAVE file or project file")->required();
    render.command->add_option("-o,--output", render.parsed.output, "The WAVE file to write")->required();
    render.command->add_option("--rate", render.parsed.device.sampleRate, "Sample rate of the output (48000)")
        ->check(WholeNumberIn(MinSampleRate, MaxSampleRate));
    render.command->add_flag("--float", render.parsed.device.floatOutput, "Write 32-bit float samples (16-bit PCM)");
    AddChannelOptions(render);
    AddSceneOptions(render);
    AddHrtfOption(render);

    AddCommand(app, save, Command::Save, "save", "Build a channel from a WAVE file and save it into a project file",
               SaveExample);
    // Positional arguments fill in the order they are added, so the project comes first and the
    // source second.
    save.command->add_option("PROJECT", save.parsed.output, "The project file to write")->required();
    save.command->add_option("INPUT", save.parsed.input, "WAVE file")->required();
    AddChannelOptions(save);

    AddCommand(app, info, Command::Info, "info", "Show what the WAVE reader sees and what the channel would build",
               InfoExample);
    info.command->add_option("INPUT", info.parsed.input, "WAVE file or project file")->required();
    // Uses the same field and pointer as AddChannelOptions, so Finish carries the mode into the
    // channel settings although info has no other channel option.
    info.mode3DOption =
        info.command
            ->add_option("--mode3d", info.mode3D, "The 3D mode to judge the sound for (default: the project's, or 0)")
            ->check(WholeNumberIn(MinMode3D, MaxMode3D));

    AddCommand(app, demo, Command::Demo, "demo", "Play a synthesized sound flying around the listener", DemoExample);
    // Not required, unlike render's: an empty output is what makes RunDemo play the sound.
    demo.command->add_option("-o,--output", demo.parsed.output, "Render into this WAVE file instead of playing");
    demo.command->add_option("--device", demo.parsed.device.deviceName, "Output device name (default device)");
    AddHrtfOption(demo);

    try {
        // A request for help also leaves by exception, so nothing after the try block runs for it.
        app.parse(argc, argv);
    } catch (const CLI::ParseError& error) {
        // exit prints the text and returns 0 for help. CLI11 has a different code for each kind of
        // error; they are all reduced to the single usage-error code.
        const int code = app.exit(error);
        return {std::nullopt, code == 0 ? ExitSuccess : ExitUsageError};
    }

    for (CommandOptions* options : {&play, &render, &save, &info, &demo}) {
        if (!options->command->parsed())
            continue;
        // Finish fills options->parsed in place, so it has to succeed before the copy below is
        // returned.
        const std::string problem = Finish(*options);
        if (!problem.empty()) {
            std::cerr << "soundfile " << options->command->get_name() << ": " << problem << "\n"
                      << "Run with --help for more information.\n";
            return {std::nullopt, ExitUsageError};
        }
        return {options->parsed, ExitSuccess};
    }
    // A fallback for when no command is marked as parsed; require_subcommand already turns that
    // case into a parse error.
    return {std::nullopt, ExitUsageError};
}

} // namespace soundfile
