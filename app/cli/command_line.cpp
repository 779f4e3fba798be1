/*
 * Turns the argument list into an Invocation, or into an exit code once help, the version or a
 * usage error has been printed. ParseCommandLine builds CLI11 subcommands, and the Add... helpers
 * bind their options to fields of that command's CommandOptions, often with a validator that
 * checks the text first. After a successful parse, Finish and FinishOutputFormat move the given
 * values into the Invocation and check combinations that one option's validator cannot see. The
 * parser writes through references into the CommandOptions objects, so these must stay in place
 * from the Add... calls until parsing is done. Checks report a problem as a message, and an empty
 * string means that all is well.
 */
#include "app/cli/command_line.h"

#include "app/cli/exit_codes.h"
#include "app/cli/value_parsing.h"
#include "app/devices/output_device.h"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <cctype>
#include <filesystem>
#include <iostream>
#include <regex>
#include <sstream>
#include <strings.h>

namespace soundfile {
namespace {

// A number option's check: finite, and within its range.
CLI::Validator NumberIn(double minValue, double maxValue, bool minOpen = false)
{
    // Captures the limits by copy, because the validator is called during parsing, long after this
    // function has returned. CLI11 takes an empty return as acceptance and anything else as the
    // error text.
    auto check = [=](std::string& text) -> std::string {
        const auto value = ParseFiniteNumber(text);
        if (!value) {
            return "'" + text + "' is not a number";
        }
        // An open minimum refuses the limit itself: --speed has one at 0, so 0 fails and 0.5
        // passes, while --pause-at has a closed one and accepts 0. The maximum is always allowed.
        const bool belowMin = minOpen ? *value <= minValue : *value < minValue;
        if (belowMin || *value > maxValue) {
            std::ostringstream range;
            range << (minOpen ? "above " : "from ") << minValue << (minOpen ? " up to " : " to ") << maxValue;
            return text + " is not " + range.str();
        }
        return {};
    };
    std::ostringstream description;
    description << (minOpen ? "(" : "[") << minValue << " - " << maxValue << "]";
    return CLI::Validator(check, description.str());
}

CLI::Validator WholeNumberIn(int minValue, int maxValue)
{
    auto check = [=](std::string& text) -> std::string {
        const auto value = ParseFiniteNumber(text);
        // The cast drops the fraction, so 2.5 is compared with 2 and refused, while 2 equals
        // itself and goes on to the range check.
        if (!value || *value != static_cast<double>(static_cast<long long>(*value))) {
            return "'" + text + "' is not a whole number";
        }
        if (*value < minValue || *value > maxValue) {
            return text + " is not from " + std::to_string(minValue) + " to " + std::to_string(maxValue);
        }
        return {};
    };
    return CLI::Validator(check, "[" + std::to_string(minValue) + " - " + std::to_string(maxValue) + "]");
}

// The output's sample widths and channel counts, as --bits and --channels
// check them and their help lists them.
constexpr int kOutputBitsChoices[] = {16, 24, 32};
// One channel count with the words that --channels' help puts in brackets after it.
struct ChannelChoice {
    int channels;
    const char* name;
};
// A count added here reaches both the check and the help. FinishOutputFormat also passes it on as
// the device's channel count, with 1 as the exception.
constexpr ChannelChoice kOutputChannelChoices[] = {
    {1, "mono, the mean of the stereo mix's left and right"}, {2, "stereo"}, {4, "quad"}, {6, "5.1"}, {8, "7.1"}};

// "a, b or c".
std::string ListedWithOr(const std::vector<std::string>& items)
{
    std::string text;
    for (size_t index = 0; index < items.size(); ++index) {
        // The separator goes before its item: none for the first, " or " for the last, a comma
        // otherwise. 16, 24, 32 becomes "16, 24 or 32". The first test wins for a single item, so
        // that stands alone.
        text += (index == 0 ? "" : index + 1 == items.size() ? " or " : ", ") + items[index];
    }
    return text;
}

// What one command's options write into, and which of them were given.
struct CommandOptions {
    // Stays null until AddCommand runs. ParseCommandLine relies on this to skip the commands whose
    // parser was not built.
    CLI::App* command = nullptr;
    // Some options write straight into this, such as --rate, --fps and the inputs. The others land
    // in the fields below first, because Finish has to know whether they were given or has to
    // parse their text.
    Invocation parsed;

    // The zeros here are placeholders, not defaults. Finish copies a value into the channel
    // settings or the scene only when its option was given, so that "not given" stays distinct
    // from a given 0.
    float volume = 0, pan = 0, speed = 0, minDist = 0, maxDist = 0;
    int mode3D = 0;
    bool loop = false;
    double seconds = 0, pauseAt = 0, resumeAt = 0;
    // Unlike its neighbours, hrtf holds a true default: Finish reads it without asking whether the
    // option was given.
    std::string orbit, volumeCurve, speedCurve, hrtf = "auto";
    // Also a true default, used as it stands when neither --bits nor --float is given.
    int bits = kDefaultOutputBits;
    bool noDither = false;
    std::string type;

    // A pointer stays null when the command does not offer that option, and Given() then answers
    // false. This lets Finish serve every command without asking which one it is handling.
    CLI::Option* bitsOption = nullptr;
    CLI::Option* floatOption = nullptr;
    CLI::Option* channelsOption = nullptr;
    // Doubles as the sign that the command has output format options at all: Finish calls
    // FinishOutputFormat when this is set.
    CLI::Option* rateOption = nullptr;
    CLI::Option* typeOption = nullptr;
    CLI::Option* noDitherOption = nullptr;

    CLI::Option* outputOption = nullptr;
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
    // infoField keeps just one choice when several flags are given, so this count is what reveals
    // a line such as "-r -c".
    int fieldFlags = 0; // info's single-field flags given
};

// A subcommand of `app` whose options fill `options`.
void AddCommand(CLI::App& app, CommandOptions& options, Command command, const char* name, const char* description,
                const char* example)
{
    // Must run before the other Add... functions for the same options, since they add to the
    // options.command set here.
    options.parsed.command = command;
    options.command = app.add_subcommand(name, description);
    options.command->footer(example);
}

void AddChannelOptions(CommandOptions& options)
{
    // The options keep their pointers as well as their values, so that Finish can tell a given
    // value from an untouched one.
    CLI::App* command = options.command;
    options.volumeOption = command->add_option("--volume", options.volume, "Loudness, 0 (silent) to 100 (full level)")
                               ->check(NumberIn(kMinVolume, kMaxVolume));
    options.panOption = command->add_option("--pan", options.pan, "Balance, 0 (left) to 100 (right), 50 centre")
                            ->check(NumberIn(kMinPan, kMaxPan));
    // The open minimum refuses 0 percent, and the same open range is asked of --speed-curve in
    // Finish.
    options.speedOption =
        command->add_option("--speed", options.speed, "Playback rate in percent of the file's own rate (100 normal)")
            ->check(NumberIn(0, kMaxSpeedPercent, true));
    options.loopOption = command->add_flag("--loop", options.loop, "Play in a loop");
    options.mode3DOption =
        command
            ->add_option("--mode3d", options.mode3D,
                         "0: ordinary sound; 3D sound with 1: no virtualization, 2: light HRTF, 3: full HRTF")
            ->check(WholeNumberIn(kMinMode3D, kMaxMode3D));
    options.minDistOption = command->add_option("--min-dist", options.minDist, "3D minimum distance")
                                ->check(NumberIn(0, kMaxDistance, true));
    // This is a factor on the minimum distance, so the lower limit of 1 keeps the maximum from
    // falling inside the minimum.
    options.maxDistOption =
        command
            ->add_option("--max-dist", options.maxDist,
                         "3D maximum distance, as a multiple of the minimum; beyond it the sound is muted")
            ->check(NumberIn(1, kMaxDistance));
}

void AddSceneOptions(CommandOptions& options)
{
    CLI::App* command = options.command;
    // --velocity-scale and --fps are bound to the scene directly, so the values it starts with
    // stand when they are absent. The other scene options wait in CommandOptions for Finish.
    SceneOptions& scene = options.parsed.scene;
    // The minimum is open, because a run needs some length. The pause and resume times below may
    // be 0.
    options.secondsOption = command
                                ->add_option("--seconds", options.seconds,
                                             "How long to run (default: the sound's length at its speed, or " +
                                                 Number(kDefaultLoopSeconds) + " s when looping)")
                                ->check(NumberIn(0, kMaxRunSeconds, true));
    // Has no validator here: the text is taken as it is, and ParseOrbit reads it in Finish, where
    // a failure is reported with the option's name in front.
    options.orbitOption = command->add_option("--orbit", options.orbit,
                                              "RADIUS[:PERIOD]: circle the listener in the horizontal plane, "
                                              "starting straight ahead and moving to the right (period " +
                                                  Number(kDefaultOrbitPeriodSeconds) + " s)");
    // The range reaches below zero, so a negative scale is accepted too.
    command
        ->add_option("--velocity-scale", scene.velocityScale,
                     "Scale of the velocity derived from the motion (" + Number(kDefaultVelocityScale) + ")")
        ->check(NumberIn(-1e6, 1e6));
    // As with --orbit, the syntax of the two curves is checked in Finish, which also refuses a
    // curve beside the matching fixed value.
    options.volumeCurveOption =
        command->add_option("--volume-curve", options.volumeCurve, "T:V,T:V,...: volume keys, linear between keys");
    options.speedCurveOption =
        command->add_option("--speed-curve", options.speedCurve, "T:S,T:S,...: speed keys, linear between keys");
    options.pauseAtOption = command->add_option("--pause-at", options.pauseAt, "Pause at this time, in seconds")
                                ->check(NumberIn(0, kMaxRunSeconds));
    options.resumeAtOption = command->add_option("--resume-at", options.resumeAt, "Resume at this time, in seconds")
                                 ->check(NumberIn(0, kMaxRunSeconds));
    command
        ->add_option("--fps", scene.framesPerSecond,
                     "Frames a second (" + std::to_string(kDefaultFramesPerSecond) + ")")
        ->check(WholeNumberIn(kMinFramesPerSecond, kMaxFramesPerSecond));
}

void AddHrtfOption(CommandOptions& options)
{
    // The match is exact, with no case folding, so Finish can compare the text with "on" and "off"
    // directly.
    options.command
        ->add_option("--hrtf", options.hrtf,
                     "Head-related filtering of the device: on, off, or auto (on when a channel asks for it: "
                     "--mode3d 2 and 3)")
        ->check(CLI::IsMember({"on", "off", "auto"}));
}

// Whether the command has this option and it was given.
bool Given(const CLI::Option* option)
{
    // Tests for null first, since a command without the option leaves the pointer unset: save has
    // no --orbit, for example.
    return option && option->count() > 0;
}

// A sample rate in hertz, or in kilohertz with a k: 48000, 48k, 44.1k.
CLI::Validator SampleRateIn(int minRate, int maxRate)
{
    // Unlike the other validators here, this one changes the text it checks, so it has to be
    // attached with transform(). CLI11 runs a check() on a copy and would drop the change.
    auto check = [=](std::string& text) -> std::string {
        const auto rate = ParseSampleRate(text);
        if (!rate) {
            return "'" + text + "' is not a sample rate in Hz (48000) or kHz (48k)";
        }
        if (*rate < minRate || *rate > maxRate) {
            return text + " is not from " + std::to_string(minRate) + " to " + std::to_string(maxRate) + " Hz";
        }
        // The option is bound to a number, which the parser converts from this text afterwards.
        // "44.1k" therefore has to become "44100" here, or the conversion would fail on the k.
        text = std::to_string(*rate);
        return {};
    };
    return CLI::Validator(check, "[" + std::to_string(minRate) + " - " + std::to_string(maxRate) + "]");
}

// How a rendered file is written: its rate, type, samples and channels.
void AddOutputFormatOptions(CommandOptions& options)
{
    CLI::App* command = options.command;
    // --rate, --float and --channels write straight into the invocation. --type, --bits and
    // --no-dither are kept aside for FinishOutputFormat, which settles how they combine.
    Invocation& run = options.parsed;
    options.rateOption = command
                             ->add_option("--rate", run.device.sampleRate,
                                          "Sample rate of the output, in Hz or kHz: 48000, 48k, 44.1k (" +
                                              std::to_string(kDefaultSampleRate) + ")")
                             ->transform(SampleRateIn(kMinSampleRate, kMaxSampleRate))
                             ->type_name("RATE");
    // "FLAC" passes, as case is ignored, but check() leaves the text as typed. FinishOutputFormat
    // lowers it before comparing.
    options.typeOption = command
                             ->add_option("--type", options.type,
                                          "File type: wav or flac (default: flac for a name ending in .flac, else wav)")
                             ->check(CLI::IsMember({"wav", "flac"}, CLI::ignore_case));
    // The check and the help text are both made from the one table, so they cannot drift apart.
    std::vector<int> bitsChoices(std::begin(kOutputBitsChoices), std::end(kOutputBitsChoices));
    std::vector<std::string> bitsNames;
    bitsNames.reserve(bitsChoices.size());
    for (const int bits : bitsChoices) {
        bitsNames.push_back(std::to_string(bits));
    }
    options.bitsOption =
        command
            ->add_option("--bits", options.bits,
                         "Bits a sample: " + ListedWithOr(bitsNames) + " (" + std::to_string(kDefaultOutputBits) + ")")
            ->check(CLI::IsMember(bitsChoices));
    // Says nothing yet about a clash with --bits or FLAC. The order of options on the line is
    // free, so that is judged after parsing.
    options.floatOption =
        command->add_flag("--float", run.outputFormat.isFloat,
                          std::to_string(kFloatOutputBits) + "-bit float samples (WAVE only; default " +
                              std::to_string(kDefaultOutputBits) + "-bit)");
    std::vector<int> channelChoices;
    std::vector<std::string> channelNames;
    for (const ChannelChoice& choice : kOutputChannelChoices) {
        channelChoices.push_back(choice.channels);
        channelNames.push_back(std::to_string(choice.channels) + " (" + choice.name + ")");
    }
    options.channelsOption =
        command
            ->add_option("--channels", run.outputFormat.channels,
                         ListedWithOr(channelNames) + " (" + std::to_string(kDefaultOutputChannels) + ")")
            ->check(CLI::IsMember(channelChoices));
    options.noDitherOption =
        command->add_flag("--no-dither", options.noDither,
                          "Round the mix to 16 or 24 bits without dither (default: TPDF dither, the same every run)");
}

// The output format's options fitted together; a message when they do not fit.
std::string FinishOutputFormat(CommandOptions& options)
{
    // Called from Finish for render and demo, even when none of these options was given, because
    // the type, width and device channels must be set from the defaults too.
    Invocation& run = options.parsed;
    OutputFormat& format = run.outputFormat;
    const bool anyGiven = Given(options.rateOption) || Given(options.typeOption) || Given(options.bitsOption) ||
                          Given(options.floatOption) || Given(options.channelsOption) || Given(options.noDitherOption);
    // A demo without -o plays on a device, where these options would have no effect, so they are
    // refused rather than ignored. render cannot get here without a file, as its -o is required.
    if (run.command == Command::Demo && run.output.empty() && anyGiven) {
        return "--rate, --type, --bits, --float, --channels and --no-dither shape a file: they need -o";
    }
    std::string type = options.type;
    // The lambda takes an unsigned char because tolower is undefined for negative values, which a
    // plain char can hold.
    std::transform(type.begin(), type.end(), type.begin(), [](unsigned char c) { return std::tolower(c); });
    // Without --type the file name decides: "mix.FLAC" gives FLAC, as case is ignored, while
    // "mix.wav", a name with no extension and "-" for standard output all give WAVE.
    if (type.empty()) {
        const std::string extension = std::filesystem::path(run.output).extension().string();
        type = strcasecmp(extension.c_str(), ".flac") == 0 ? "flac" : "wav";
    }
    format.type = type == "flac" ? OutputType::Flac : OutputType::Wave;
    // --float sets the width by itself, since options.bits still holds the integer default when
    // --bits is absent.
    format.bits = format.isFloat ? kFloatOutputBits : options.bits;
    format.dither = !Given(options.noDitherOption);
    // Asks whether --bits was given, because its default would otherwise clash with a lone
    // --float. "--float --bits 32" passes, and "--float --bits 16" is refused.
    if (format.isFloat && Given(options.bitsOption) && options.bits != kFloatOutputBits) {
        return "--float writes 32-bit samples; it cannot go with --bits " + std::to_string(options.bits);
    }
    // Stands before the width test below: with --float the width is already the float one, so the
    // other order would blame the bits rather than --float.
    if (format.type == OutputType::Flac && format.isFloat) {
        return "FLAC holds integer samples: --float needs a WAVE file (--type wav)";
    }
    // Only an explicit --bits 32 is left to catch here, the float case having returned above.
    if (format.type == OutputType::Flac && format.bits == kFloatOutputBits) {
        return "FLAC holds 16- or 24-bit samples, not 32-bit";
    }
    // The device mixes stereo for a mono file, which takes the mean of the two.
    run.device.channels = format.channels == 1 ? 2 : format.channels;
    return {};
}

void AddResamplerOption(CommandOptions& options)
{
    // No validator is attached, because whether a name will do depends on whether the command
    // plays live. That is known once -o has been read, so Finish asks ResamplerProblem.
    options.command->add_option(
        "--resampler", options.parsed.device.resampler,
        "The resampler of every sound, by a name 'soundfile devices' lists (default: " + ExactResamplerName() +
            ", which plays every sound at exactly its frequency, a Doppler shift aside; OpenAL's own by name)");
}

// Turns the raw values into the invocation; a message when they do not fit together.
std::string Finish(CommandOptions& options)
{
    // The order of the steps below matters: the channel settings come first, because the orbit and
    // curve checks further down read them. On a message the caller drops the invocation, so it may
    // be left half filled.
    Invocation& run = options.parsed;
    ChannelSettings& channel = run.channel;
    if (Given(options.volumeOption)) {
        channel.volume = options.volume;
    }
    if (Given(options.panOption)) {
        channel.pan = options.pan;
    }
    if (Given(options.speedOption)) {
        channel.speed = options.speed;
    }
    if (Given(options.loopOption)) {
        channel.loop = options.loop;
    }
    if (Given(options.mode3DOption)) {
        channel.mode3D = options.mode3D;
    }
    if (Given(options.minDistOption)) {
        channel.minDist = options.minDist;
    }
    if (Given(options.maxDistOption)) {
        channel.maxDist = options.maxDist;
    }
    // Set for every command, including those without --hrtf, where the text is still "auto". The
    // validator has already limited it to three words, so whatever is neither "on" nor "off" is
    // "auto".
    run.device.hrtf = options.hrtf == "on"    ? HrtfChoice::On
                      : options.hrtf == "off" ? HrtfChoice::Off
                                              : HrtfChoice::Auto;

    // An option given with an empty text, as in -o "", counts as given and satisfies required().
    // Without this test a demo would take it as no file at all and play on the device.
    if (options.outputOption && Given(options.outputOption) && run.output.empty()) {
        return "-o needs a file name ('-' writes standard output)";
    }
    if (!run.device.resampler.empty()) {
        // A demo is live only without an output file. render never is, as its -o is required and
        // an empty name has been refused above.
        const bool live = run.command == Command::Play || (run.command == Command::Demo && run.output.empty());
        const std::string problem = ResamplerProblem(run.device.resampler, live);
        if (!problem.empty()) {
            return "--resampler: " + problem;
        }
    }
    // Tests whether the command has --rate, not whether it was given, so the output format is
    // completed from the defaults as well.
    if (options.rateOption) {
        const std::string problem = FinishOutputFormat(options);
        if (!problem.empty()) {
            return problem;
        }
    }

    SceneOptions& scene = run.scene;
    std::string error;
    if (Given(options.secondsOption)) {
        scene.seconds = options.seconds;
    }
    if (Given(options.orbitOption)) {
        // An empty result means that the text could not be read, and error then holds the reason.
        scene.orbit = ParseOrbit(options.orbit, &error);
        if (!scene.orbit) {
            return "--orbit: " + error;
        }
        // With --mode3d absent the default orbit mode stands in for the test and is stored below.
        // An explicit 0 contradicts the orbit and is refused, while an explicit 3 is kept.
        if (channel.mode3D.value_or(kOrbitDefaultMode3D) == 0) {
            return "--orbit needs a 3D sound, but --mode3d is 0";
        }
        if (!channel.mode3D) {
            channel.mode3D = kOrbitDefaultMode3D;
        }
    }
    if (Given(options.volumeCurveOption)) {
        // Both options would set the same quantity, so one of them has to go. The setting was
        // filled in above, which is why this comes after the copying.
        if (channel.volume) {
            return "--volume and --volume-curve cannot be used together";
        }
        scene.volumeCurve = ParseCurve(options.volumeCurve, kMinVolume, kMaxVolume, false, &error);
        // An empty curve is the sign of a failed parse, since a curve that was asked for must have
        // at least one key.
        if (scene.volumeCurve.empty()) {
            return "--volume-curve: " + error;
        }
    }
    if (Given(options.speedCurveOption)) {
        if (channel.speed) {
            return "--speed and --speed-curve cannot be used together";
        }
        scene.speedCurve = ParseCurve(options.speedCurve, 0, kMaxSpeedPercent, true, &error);
        if (scene.speedCurve.empty()) {
            return "--speed-curve: " + error;
        }
    }
    // Stored before --resume-at is looked at, which reads it from the scene. The order on the
    // command line does not matter.
    if (Given(options.pauseAtOption)) {
        scene.pauseAt = options.pauseAt;
    }
    if (Given(options.resumeAtOption)) {
        if (!scene.pauseAt) {
            return "--resume-at needs --pause-at";
        }
        // Equal times are refused too: with --pause-at 2, a --resume-at of 2 fails and 2.5 passes.
        if (options.resumeAt <= *scene.pauseAt) {
            return "--resume-at must come after --pause-at";
        }
        scene.resumeAt = options.resumeAt;
    }
    return {};
}

const char* const kPlayExample = "\nExamples:\n  soundfile play chime.wav --volume 80 --loop --seconds 5\n"
                                 "  soundfile play chime.wav hum.wav --mode3d 1 --orbit 2:4\n";
const char* const kRenderExample =
    "\nExamples:\n  soundfile render chime.wav -o chime-orbit.wav --orbit 2:4 --seconds 8\n"
    "  soundfile render chime.wav hum.wav -o mix.wav\n"
    "  soundfile render chime.wav -o - | sox -t wav - -n stat\n"
    "  soundfile render chime.wav -o chime.flac --bits 24 --rate 44.1k --channels 6\n";
const char* const kSaveExample = "\nExample:\n  soundfile save chime.wav -o chime.sfp --volume 70 --mode3d 1\n";
const char* const kInfoExample =
    "\nExamples:\n  soundfile info chime.wav --mode3d 3\n  soundfile info chime.wav --no-build --json\n";
const char* const kDevicesExample = "\nExample:\n  soundfile devices\n";
const char* const kDemoExample = "\nExample:\n  soundfile demo -o demo.wav\n";
const char* const kDeviceHelp = "Output device, by a name 'soundfile devices' lists, in any case, or a part of one "
                                "(default: the system's device)";
const char* const kMutedAtMaxDistance = "A 3D sound beyond its maximum distance is muted.";

// The parser's phrases, turned into the program's.
std::string ReplaceParserWording(const std::string& text)
{
    // Each pattern must match the whole text, and its first group is the option's name. The
    // patterns follow CLI11's own wording, so a change in that wording lets the message through
    // unaltered instead of breaking anything.
    std::smatch match;
    static const std::regex missingValue(R"(^(\S+): \d+ required \S+ missing$)");
    static const std::regex tooMany(R"(^(\S+): At Most (\d+) required but received (\d+)$)");
    static const std::regex notMember(R"(^(\S+): (.*) not in \{(.*)\}$)");
    // "--orbit: 1 required TEXT missing" becomes "--orbit needs a value".
    if (std::regex_match(text, match, missingValue)) {
        return match[1].str() + " needs a value";
    }
    // "--orbit: At Most 1 required but received 2" becomes "--orbit takes one value, but 2 were
    // given".
    if (std::regex_match(text, match, tooMany)) {
        return match[1].str() + " takes " + (match[2].str() == "1" ? "one value" : match[2].str() + " values") +
               ", but " + match[3].str() + " were given";
    }
    // "--bits: 20 not in {16,24,32}" becomes "--bits: '20' is not one of 16, 24, 32".
    if (std::regex_match(text, match, notMember)) {
        return match[1].str() + ": '" + match[2].str() + "' is not one of " +
               std::regex_replace(match[3].str(), std::regex(","), ", ");
    }
    // Anything else passes unchanged, including the messages of this file's own validators, which
    // are in the program's words already.
    return text;
}

// The arguments an extras error names, in the order they were given (the
// parser lists them last first).
std::vector<std::string> ExtraArguments(const std::string& message)
{
    // The arguments follow the first colon and space. A message without one yields an empty list.
    const size_t colon = message.find(": ");
    std::vector<std::string> arguments;
    std::istringstream words(colon == std::string::npos ? "" : message.substr(colon + 2));
    for (std::string word; words >> word;) {
        // Inserting at the front reverses the parser's order: "b a" comes out as a, b.
        arguments.insert(arguments.begin(), word);
    }
    return arguments;
}

// The first argument before the command that looks like an option and is
// none of the program's own ("-qS" is two of them); empty when there is none.
std::string UnknownOptionBeforeCommand(const CLI::App& app, int argc, const char* const* argv)
{
    for (int index = 1; index < argc; ++index) {
        const std::string argument = argv[index];
        // The scan ends at the first word that is not an option, normally the command, and also at
        // "-" and "--". What follows is left to the parser.
        if (argument.size() < 2 || argument[0] != '-' || argument == "--") {
            return {};
        }
        std::vector<std::string> names;
        // A long option may carry its value, so "--quiet=true" is looked up as "--quiet". Without
        // an equals sign the whole argument is the name.
        if (argument[1] == '-') {
            names.push_back(argument.substr(0, argument.find('=')));
        } else {
            // Single letters may be joined, so each is looked up by itself. In "-qx" the q is
            // known and the x is not, and the whole "-qx" is returned for the message.
            for (size_t letter = 1; letter < argument.size(); ++letter) {
                names.push_back(std::string("-") + argument[letter]);
            }
        }
        for (const std::string& name : names) {
            if (!app.get_option_no_throw(name)) {
                return argument;
            }
        }
    }
    return {};
}

// Usage errors in the program's own words: "soundfile COMMAND: what is
// wrong", then where to read more. Help prints and answers 0.
int ReportParseError(const CLI::App& app, const CLI::ParseError& error, const std::string& firstWord)
{
    // CLI11 raises a help request as a ParseError too, with the success code. exit() prints the
    // help and returns that code.
    if (error.get_exit_code() == static_cast<int>(CLI::ExitCodes::Success)) {
        return app.exit(error);
    }
    const CLI::App* command = nullptr;
    // Without a filter, get_subcommands() lists the subcommands found on the line. At most one is
    // allowed, so the loop picks that one, or leaves null when there was none.
    for (const CLI::App* sub : app.get_subcommands()) {
        command = sub;
    }
    const std::string name = command ? "soundfile " + command->get_name() : std::string("soundfile");
    const bool extras = error.get_exit_code() == static_cast<int>(CLI::ExitCodes::ExtrasError);
    const bool required = error.get_exit_code() == static_cast<int>(CLI::ExitCodes::RequiredError);
    std::string what;
    // With no command recognised, these two errors both come down to the command word: "soundfile
    // ply x.wav" gives "unknown command 'ply'", and an empty line gives "a command is needed".
    if (!command && (extras || required)) {
        what = firstWord.empty() ? "a command is needed" : "unknown command '" + firstWord + "'";
        what += " (the commands are play, render, save, info, devices and demo)";
    } else if (extras) {
        for (const std::string& argument : ExtraArguments(error.what())) {
            what += what.empty() ? "" : "; ";
            // rfind with position 0 can match at the very start alone, so this asks whether the
            // argument begins with a dash.
            what += argument.rfind('-', 0) == 0 ? "'" + argument + "' is not an option of " + command->get_name()
                                                : "unexpected argument '" + argument + "'";
        }
    } else {
        what = ReplaceParserWording(error.what());
    }
    std::cerr << name << ": " << what << "\n"
              << "Run '" << name << " --help' for more information.\n";
    // Every error apart from help ends in the program's one usage code. CLI11's own codes, which
    // differ by kind of error, do not get out.
    return kExitUsageError;
}

} // namespace

ParsedCommandLine ParseCommandLine(int argc, const char* const* argv)
{
    CLI::App app{"Plays, renders, saves and inspects sounds through the Sound File channel.", "soundfile"};
    // Exactly one command a line. ParseCommandLine's closing loop and ReportParseError both count
    // on there being no second one.
    app.require_subcommand(1, 1);
    // Lets an option that a command does not know be tried on the program itself, so "soundfile
    // play x.wav -q" works. Subcommands inherit the setting when they are created, so it has to
    // come before them.
    app.fallthrough();
    app.footer("\nRun 'soundfile COMMAND --help' for a command's options.\n"
               "INPUT '-' reads standard input; -o - writes standard output.\n"
               "Exit codes: 0 a sound played, rendered or was saved; 1 the channel built no sound or a file could "
               "not be read or written; 2 a usage error.");
    // The parser writes these through references, so they are read only after app.parse().
    bool quiet = false, showProgress = false;
    bool version = false;
    app.add_flag("--version", version, "Print the program's version and stop");
    app.add_flag("-q,--quiet", quiet,
                 "No status line, progress or notes; errors and the channel's messages still show");
    app.add_flag("-S,--show-progress", showProgress,
                 "Show the status line or progress even when standard error is not a terminal");

    // Those whose command is not built keep a null command pointer, and the loops further down
    // test it first.
    CommandOptions play, render, save, info, devices, demo;
    // Where the line names a command, only that command's parser is built:
    // the parsers of all of them take longer than the whole of a quick info.
    // The program's own options are flags, so the first word that is not
    // one stands where the command does.
    std::string named;
    for (int index = 1; index < argc && named.empty(); ++index) {
        if (argv[index][0] != '-') {
            named = argv[index];
        }
    }
    // This list only decides what may be skipped. A command missing from it would still work, as
    // every parser is then built, just more slowly.
    const bool namesCommand = named == "play" || named == "render" || named == "save" || named == "info" ||
                              named == "devices" || named == "demo";
    // True for every command when the line names none or an unknown one, so that the general help
    // can list them all.
    const auto wanted = [&](const char* name) { return !namesCommand || named == name; };

    if (wanted("play")) {
        AddCommand(app, play, Command::Play, "play",
                   "Play sound files (WAVE, FLAC, MP3, Ogg, AIFF, ...) or projects together on an output device",
                   kPlayExample);
        play.command->add_option("INPUT", play.parsed.inputs, "Sound files or project files, played together")
            ->required();
        play.command->add_option("--device", play.parsed.device.deviceName, kDeviceHelp);
        AddChannelOptions(play);
        AddSceneOptions(play);
        AddHrtfOption(play);
        AddResamplerOption(play);
    }

    if (wanted("render")) {
        AddCommand(app, render, Command::Render, "render",
                   "Render sound files or projects together offline into a WAVE or FLAC file", kRenderExample);
        render.command->add_option("INPUT", render.parsed.inputs, "Sound files or project files, mixed together")
            ->required();
        render.outputOption = render.command
                                  ->add_option("-o,--output", render.parsed.output,
                                               "The WAVE or FLAC file to write ('-': standard output)")
                                  ->required();
        // Gives render its rateOption, without which Finish would leave the output format alone.
        AddOutputFormatOptions(render);
        AddChannelOptions(render);
        AddSceneOptions(render);
        AddHrtfOption(render);
        AddResamplerOption(render);
    }

    if (wanted("save")) {
        AddCommand(app, save, Command::Save, "save",
                   "Build a channel from each sound file and save them into a project file", kSaveExample);
        save.command->add_option("INPUT", save.parsed.inputs, "Sound files or project files, one channel each")
            ->required();
        save.outputOption =
            save.command
                ->add_option("-o,--output", save.parsed.output, "The project file to write ('-': standard output)")
                ->required();
        save.command->add_flag("--force", save.parsed.force, "Replace an existing file that is not a project");
        // save takes the channel options but none of the scene, device or output format ones: it
        // stores channels and plays nothing.
        AddChannelOptions(save);
    }

    if (wanted("info")) {
        AddCommand(app, info, Command::Info, "info",
                   "Show what sound files or projects hold, and what the channel builds from them", kInfoExample);
        info.command->add_option("INPUT", info.parsed.inputs, "Sound files or project files, each in turn")->required();
        // The one channel option that info has. Pointers such as volumeOption stay null, so Finish
        // skips those settings.
        info.mode3DOption = info.command
                                ->add_option("--mode3d", info.mode3D,
                                             "The 3D mode to build the sound in (default: the project's, or 0)")
                                ->check(WholeNumberIn(kMinMode3D, kMaxMode3D));
        info.command->add_flag("--no-build", info.parsed.noBuild, "Read only the chunk headers; build nothing");
        AddHrtfOption(info);
        info.command->add_flag("--json", info.parsed.json, "One JSON object per file instead of text");
        // soxi's flags: one field per file, without building the sound.
        const struct {
            const char* flag;
            InfoFieldChoice field;
            const char* description;
        } fields[] = {
            {"-t", InfoFieldChoice::Type, "Print only the kind of file: wave, sound, project or other"},
            {"-r", InfoFieldChoice::Rate, "Print only the sample rate"},
            {"-c", InfoFieldChoice::Channels, "Print only the number of channels"},
            {"-s", InfoFieldChoice::Samples, "Print only the number of samples per channel (0 if unknown)"},
            {"-d", InfoFieldChoice::Duration, "Print only the duration as HH:MM:SS.ss"},
            {"-D", InfoFieldChoice::Seconds, "Print only the duration in seconds"},
            {"-b", InfoFieldChoice::Bits, "Print only the bits per sample (0 for lossy codings)"},
            {"-B", InfoFieldChoice::Bitrate, "Print only the bit rate over the whole file, in bits a second"},
            {"-p", InfoFieldChoice::Precision, "Print only the bits of each sample the channel gets"},
            {"-e", InfoFieldChoice::Encoding, "Print only the encoding"},
            {"-a", InfoFieldChoice::Tags, "Print only the tags, NAME=VALUE a line"},
        };
        // Whether one of -s, -d and -D came with it is checked after parsing, since the flags may
        // stand in any order.
        info.command->add_flag("-T", info.parsed.infoTotal,
                               "With -s, -d or -D, print the total over every file instead");
        for (const auto& field : fields) {
            info.command->add_flag_callback(
                field.flag,
                [&info, choice = field.field] {
                    // Runs during parsing, when the fields table is out of scope. The choice is
                    // therefore captured by value, while info is captured by reference because it
                    // outlives the parse.
                    info.parsed.infoField = choice;
                    ++info.fieldFlags;
                },
                field.description);
        }
    }

    if (wanted("devices")) {
        AddCommand(app, devices, Command::Devices, "devices",
                   "List the output devices and the resamplers, and say which ones play uses and when HRTF is on",
                   kDevicesExample);
    }

    if (wanted("demo")) {
        AddCommand(app, demo, Command::Demo, "demo", "Play a synthesized sound flying around the listener",
                   kDemoExample);
        // Not required, unlike render's. An empty output is what tells Finish that the demo plays
        // live.
        demo.outputOption = demo.command->add_option("-o,--output", demo.parsed.output,
                                                     "Render into this WAVE or FLAC file instead of playing");
        AddOutputFormatOptions(demo);
        demo.command->add_option("--device", demo.parsed.device.deviceName, kDeviceHelp);
        AddHrtfOption(demo);
        AddResamplerOption(demo);
    }

    for (CommandOptions* options : {&play, &render, &save}) {
        // Commands that the line did not name have no parser and no footer to extend.
        if (!options->command) {
            continue;
        }
        // Setting a footer replaces the old one, so the examples from AddCommand are read back and
        // the note is put after them.
        options->command->footer(std::string(options->command->get_footer()) + "\n" + kMutedAtMaxDistance + "\n");
    }

    // --version alone needs no command.
    if (argc == 2 && std::string(argv[1]) == "--version") {
        // Handled before parsing, because app.parse() would reject a line without a command. An
        // empty invocation with the success code tells the caller to stop without an error.
        std::cout << "soundfile " << SOUNDFILE_VERSION << "\n";
        return {std::nullopt, kExitSuccess};
    }
    try {
        // The program's own options come before the command; anything else there is a mistake of its own.
        const std::string unknownOption = UnknownOptionBeforeCommand(app, argc, argv);
        // Has to come before the parse. In "soundfile --loop play x.wav" the parser would find
        // both the stray option and the command, and ReportParseError would then say that play has
        // no such option.
        if (!unknownOption.empty()) {
            std::cerr << "soundfile: '" << unknownOption << "' is not an option of soundfile\n"
                      << "Run 'soundfile --help' for more information.\n";
            return {std::nullopt, kExitUsageError};
        }
        app.parse(argc, argv);
    } catch (const CLI::ParseError& error) {
        // The first word that is not an option, where the command stands.
        std::string firstWord;
        // Searched for again so that ReportParseError can name the unknown command. It stays empty
        // when the line holds options alone.
        for (int index = 1; index < argc && firstWord.empty(); ++index) {
            if (argv[index][0] != '-') {
                firstWord = argv[index];
            }
        }
        // Help arrives here as well, so the code passed on can be success.
        return {std::nullopt, ReportParseError(app, error, firstWord)};
    }
    // Reached when --version stands beside a valid command: the version is printed and the command
    // is not run.
    if (version) {
        std::cout << "soundfile " << SOUNDFILE_VERSION << "\n";
        return {std::nullopt, kExitSuccess};
    }

    for (CommandOptions* options : {&play, &render, &save, &info, &devices, &demo}) {
        // require_subcommand lets a single command through, so the first parsed one is the one to
        // finish, and the body returns in every case.
        if (!options->command || !options->command->parsed()) {
            continue;
        }
        // -q and -S belong to the program rather than to a command, so they are copied into the
        // invocation here.
        options->parsed.chatter = quiet ? Chatter::Quiet : Chatter::Normal;
        options->parsed.showProgress = showProgress;
        // The checks below run only while problem is empty, so the user sees the first fault found
        // and not a later one.
        std::string problem = Finish(*options);
        if (options->parsed.infoField != InfoFieldChoice::All) {
            options->parsed.noBuild = true; // a field needs no sound
            if (problem.empty() && options->fieldFlags > 1) {
                problem = "one field at a time: give only one of -t, -r, -c, -s, -d, -D, -b, -B, -p, -e and -a";
            }
            if (problem.empty() && options->parsed.json) {
                problem = "--json and a single field cannot be used together";
            }
        }
        const InfoFieldChoice field = options->parsed.infoField;
        // With no field flag at all the field is still All, so a lone -T is refused as well.
        if (problem.empty() && options->parsed.infoTotal && field != InfoFieldChoice::Samples &&
            field != InfoFieldChoice::Duration && field != InfoFieldChoice::Seconds) {
            problem = "-T needs -s, -d or -D";
        }
        // The first reader would use up the stream and leave nothing for a second, so "play - -"
        // is refused while "play - hum.wav" is fine.
        if (problem.empty() && std::count(options->parsed.inputs.begin(), options->parsed.inputs.end(), "-") > 1) {
            problem = "standard input ('-') can be read only once";
        }
        if (!problem.empty()) {
            std::cerr << "soundfile " << options->command->get_name() << ": " << problem << "\n"
                      << "Run 'soundfile " << options->command->get_name() << " --help' for more information.\n";
            return {std::nullopt, kExitUsageError};
        }
        // Hands back a copy, since the CommandOptions objects end with this function.
        return {options->parsed, kExitSuccess};
    }
    // A fallback for when no command was parsed, which require_subcommand already turns into an
    // error above.
    return {std::nullopt, kExitUsageError};
}

} // namespace soundfile
