/*
 * Brings inputs from raw bytes to a built scene, and a built scene to a sound file. ReadInputs
 * loads and classes the inputs and decodes those the channel cannot take; SettleHrtf picks the
 * device's options from them; BuildScene then hands them to the scene and frees their bytes, so
 * one set of inputs serves one build. What the channels say while building is gathered per input
 * and shown together with notes on speed, orbit and missing sound. Failures are reported here, and
 * callers pass on the null, false or exit code they get.
 */
#include "app/commands/command_support.h"

#include "app/cli/exit_codes.h"
#include "app/cli/value_parsing.h"
#include "app/devices/output_device.h"
#include "app/output/sound_file_writer.h"
#include "app/run/frame_driver.h"
#include "app/run/interrupt.h"
#include "app/scene/input_messages.h"
#include "app/wave/sound_file_decoding.h"
#include "app/wave/wave_inspection.h"
#include "playback/sound.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iomanip>
#include <iostream>
#include <limits>
#include <sstream>
#include <unistd.h>

namespace soundfile {
namespace {

// Means standard input among the inputs and standard output as the output.
const char* const kStandardStreamName = "-";
constexpr int kFirstHrtfMode = 2; // modes 2 and 3 ask for an HRTF algorithm

// Enough digits that a frequency just below 100 Hz does not read as 100.
std::string Hertz(double frequency)
{
    std::ostringstream text;
    // The stream's usual six digits would print 99.99999 as 100; ten keep it as it is.
    text << std::setprecision(10) << frequency << " Hz";
    return text.str();
}

// The 3D mode each input's channels will build in: the option's, or what
// each project holds (read in a scene of its own, without a device).
bool AnyAsksForHrtf(const Invocation& invocation, const std::vector<InputImage>& inputs)
{
    // The option settles it for all inputs, so no project is opened: with --mode3d 1 the answer is
    // false even if a project holds mode 3.
    if (invocation.channel.mode3D) {
        return *invocation.channel.mode3D >= kFirstHrtfMode;
    }
    for (const InputImage& input : inputs) {
        // Without the option, only a project brings a mode of its own.
        if (input.kind != InputKind::Project) {
            continue;
        }
        // Has no message sink, so whatever the project has to say is left to the real build. The
        // scene is gone again at the end of each pass.
        Scene peek(nullptr);
        std::string error;
        if (!peek.OpenModule(&error) || !peek.AddFromProject(input.path, {}, &error)) {
            continue; // the real build reports it
        }
        for (const Kel_DX8_SoundFile2* channel : peek.Channels()) {
            if (channel->mode3D >= kFirstHrtfMode) {
                return true;
            }
        }
    }
    return false;
}

// "200000 Hz (416.667 %)", or "100 %" when nothing is sent and the buffer
// keeps its own frequency.
std::string PlayedAt(const Kel_DX8_SoundFile2& channel, std::optional<uint32_t> played)
{
    if (!played) {
        return "100 %";
    }
    // 100.0 * 200000 / 48000 gives 416.667. The base frequency must not be 0 here; WarnOfSpeed
    // returns before that.
    return std::to_string(*played) + " Hz (" + Number(100.0 * *played / channel.baseFrequency) + " %)";
}

std::string PlayableRange()
{
    return "a sound buffer plays " + std::to_string(DSBFREQUENCY_MIN) + " to " + std::to_string(DSBFREQUENCY_MAX) +
           " Hz";
}

// Notes a speed that takes the buffer out of its range, with what was asked for and what is played
// instead. It reads the finished channel, so it must run after the settings are applied.
void WarnOfSpeed(const Invocation& invocation, InputMessages& messages, size_t input, const Kel_DX8_SoundFile2& channel)
{
    const double frequency = FrequencyForSpeed(channel, channel.speed);
    if (channel.baseFrequency == 0 || IsPlayableFrequency(frequency)) {
        return;
    }
    // channel.speed looks the same whether the option or the project set it; the wording tells the
    // user which one to change.
    const std::string asked = invocation.channel.speed ? "--speed " : "the project's speed ";
    const std::string what = ": " + asked + Number(channel.speed) + " asks the buffer for " + Hertz(frequency) +
                             ", but " + PlayableRange() + "; it plays at " +
                             PlayedAt(channel, PlayedFrequency(channel, channel.speed));
    // AddNote takes two wordings, which differ in BuildScene's "builds" and "build". This text has
    // no verb to change, so it goes in twice.
    messages.AddNote(what, what, input);
}

// Whether the channel's sound is a 3D one (a stereo file's, in 3D mode, is not).
bool Has3DSound(Kel_DX8_SoundFile2& channel)
{
    // Asks the sound itself, because the channel's mode does not settle it. A channel without a
    // sound, a failed query and a null interface all count as not 3D.
    IDirectSound3DBuffer* buffer3D = nullptr;
    if (!channel.sound || FAILED(channel.sound->Query3DInterface(0, &buffer3D)) || !buffer3D) {
        return false;
    }
    // Only its existence matters; the reference the query added is given back at once.
    buffer3D->Release();
    return true;
}

// An orbit beyond a 3D sound's maximum distance is muted all the way round.
void WarnOfOrbit(const Invocation& invocation, InputMessages& messages, size_t input, Kel_DX8_SoundFile2& channel)
{
    const std::optional<Orbit>& orbit = invocation.scene.orbit;
    // The maximum distance counts in units of the minimum: --min-dist 2 and --max-dist 50 reach
    // 100. An orbit of exactly 100 is not warned about, one of 101 is.
    const double maxDistance = static_cast<double>(channel.minDist) * static_cast<double>(channel.maxDist);
    if (!orbit || !(orbit->radius > maxDistance) || !Has3DSound(channel)) {
        return;
    }
    const std::string distances = Number(maxDistance) + " (--min-dist " + Number(channel.minDist) +
                                  " times --max-dist " + Number(channel.maxDist) + ")";
    // Rounded up so that the advice is enough: with a minimum distance of 2, a radius of 131 gives
    // 65.5 and so 66, which reaches 132.
    const std::string reach = "--max-dist " + Number(std::ceil(orbit->radius / channel.minDist)) + " or more";
    const std::string what = ": --orbit " + Number(orbit->radius) + " lies beyond the maximum distance, " + distances +
                             ", where a 3D sound is muted: it is silent all the way round; " + reach + " reaches it";
    messages.AddNote(what, what, input);
}

// Why the channel's reader finds no format in a "fmt " chunk: too short for
// the fixed fields, or, for any format but PCM, without the size of its
// extra format information. Empty when neither is so.
std::string FormatChunkRefusal(const FormatFields& format)
{
    constexpr uint32_t kFixedFieldBytes = 16;    // up to the bits per sample
    constexpr uint32_t kWithExtraSizeBytes = 18; // and the extra size
    if (format.chunkBytes < kFixedFieldBytes) {
        return "a \"fmt \" chunk of " + Counted(format.chunkBytes, "byte", "bytes") + ": it must hold at least " +
               std::to_string(kFixedFieldBytes) + ", up to the bits per sample";
    }
    // A 16-byte chunk passes for PCM but not for another tag; from 18 bytes on, each tag passes. A
    // 14-byte chunk has been refused above whatever its tag.
    if (format.formatTag != WAVE_FORMAT_PCM && format.chunkBytes < kWithExtraSizeBytes) {
        return "a \"fmt \" chunk of " + Counted(format.chunkBytes, "byte", "bytes") + " for format tag " +
               std::to_string(format.formatTag) + " (" + FormatTagName(format.formatTag) +
               "): every format but PCM needs at least " + std::to_string(kWithExtraSizeBytes) +
               ", with the size of its extra format information";
    }
    return {};
}

// Decodes a sound file that is not a WAVE image the channel takes, saying
// so once; false after reporting why a sound file could not be decoded.
bool DecodeIfNeeded(const Invocation& invocation, InputImage& input)
{
    // Two kinds go on to the decoder: WAVE images in a form the channel does not take, and content
    // that is neither a WAVE nor a project. The rest return untouched.
    const bool otherWave = input.kind == InputKind::Wave && WaveNeedsDecoding(input.bytes);
    if (input.kind != InputKind::Other && !otherWave) {
        return true;
    }
    std::string why;
    // Not being a sound file is no error yet. The bytes go on as they are, and BuildScene adds
    // this reason to its note if no sound comes of them. A WAVE image skips the probe, so for it a
    // failed decoding ends the command.
    if (input.kind == InputKind::Other && !ProbeSoundBytes(input.bytes, &why)) {
        input.undecodable = why; // the channel says what it makes of it
        return true;
    }
    // Without the option the mode counts as 0 and no 3D form is asked for.
    auto decoded = DecodeSoundBytes(input.bytes, invocation.channel.mode3D.value_or(0) != 0, &why);
    if (!decoded) {
        ReportError(invocation, InputName(input.path) + " cannot be decoded: " + why);
        return false;
    }
    // Refers into `decoded`. Only the image is moved out below, so the format can still be read
    // for the note.
    const SoundFileFormat& format = decoded->format;
    input.decodedFrom = format.container + ", " + format.coding;
    input.bytes = std::move(decoded->image);
    // From here on the input counts as a WAVE image wherever the kind is asked: in
    // WarnIfEndsEarly, SettleHrtf and AddInput.
    input.kind = InputKind::Wave;
    input.isRegularFile = false; // the channel takes the decoded image, not the file
    std::string note = InputName(input.path) + ": " + input.decodedFrom + ", decoded into a WAVE image of " +
                       EncodingName(format.target);
    if (format.roundedFor3D) {
        note += " (a 3D sound takes PCM only)";
    }
    if (decoded->clippedSamples > 0) {
        note += "; " + Counted(decoded->clippedSamples, "sample", "samples") + " beyond full scale were clipped";
    }
    if (decoded->nonFiniteSamples > 0) {
        note += "; " + Counted(decoded->nonFiniteSamples, "sample", "samples") + " that were not finite became silence";
    }
    ReportNote(invocation, note);
    return true;
}

// A WAVE image whose data chunk runs past its end plays what it holds, then silence.
void WarnIfEndsEarly(const Invocation& invocation, const InputImage& input)
{
    if (input.kind != InputKind::Wave) {
        return;
    }
    const WaveLayout layout = ReadWaveLayout(input.bytes.data(), input.bytes.size());
    // An image with no sample bytes at all is left to NoSoundReason, which explains why nothing is
    // built.
    if (!layout.data || !layout.data->EndsEarly() || layout.data->presentBytes == 0) {
        return;
    }
    std::string missing = Counted(layout.data->declaredBytes - layout.data->presentBytes, "byte", "bytes");
    // The length in seconds needs a byte rate, and a rate of 0 would divide by zero. With 176400
    // bytes declared, 88200 present and 176400 bytes a second, 88200 bytes (0.5 s) are missing.
    if (layout.format && layout.format->averageBytesPerSecond > 0) {
        missing += " (" +
                   Number(static_cast<double>(layout.data->declaredBytes - layout.data->presentBytes) /
                          layout.format->averageBytesPerSecond) +
                   " s)";
    }
    ReportError(invocation, InputName(input.path) + " ends early: its data chunk declares " +
                                Counted(layout.data->declaredBytes, "byte", "bytes") + " and the file holds " +
                                std::to_string(layout.data->presentBytes) + "; the missing " + missing +
                                " play as silence");
}

} // namespace

// A new command needs its case here; without one its messages would begin "soundfile : ".
const char* CommandName(Command command)
{
    switch (command) {
    case Command::Play:
        return "play";
    case Command::Render:
        return "render";
    case Command::Save:
        return "save";
    case Command::Info:
        return "info";
    case Command::Devices:
        return "devices";
    case Command::Demo:
        return "demo";
    }
    return "";
}

void ReportError(const Invocation& invocation, const std::string& message)
{
    std::cerr << "soundfile " << CommandName(invocation.command) << ": " << message << std::endl;
}

void ReportFileError(const Invocation& invocation, const std::string& path, const std::string& message, bool isOutput)
{
    // The search is for the name as it is shown, quotes included, so a file called "a" is not
    // taken as named by any word with an a in it. For "-" it looks for "standard input" or
    // "standard output".
    const std::string name = FileName(path, isOutput);
    ReportError(invocation, message.find(name) == std::string::npos ? name + ": " + message : message);
}

void ReportNote(const Invocation& invocation, const std::string& message)
{
    // Notes look just like errors and also go to standard error, leaving standard output to the
    // sound or report; being quiet drops only the notes.
    if (invocation.chatter != Chatter::Quiet) {
        ReportError(invocation, message);
    }
}

std::string FileName(const std::string& path, bool isOutput)
{
    if (path == kStandardStreamName) {
        return isOutput ? "standard output" : "standard input";
    }
    return "'" + path + "'";
}

TerminalDisplay MakeDisplay(const Invocation& invocation)
{
    // Quiet outranks a request for progress. Otherwise the display is live when asked for or when
    // standard error is a terminal.
    const bool live = invocation.chatter != Chatter::Quiet && (invocation.showProgress || IsTerminal(stderr));
    return TerminalDisplay(stderr, live);
}

// All or nothing: the first input that cannot be read or decoded ends the reading, and the caller
// gets no list. The order given is kept, and BuildScene's messages rely on these positions.
std::optional<std::vector<InputImage>> ReadInputs(const Invocation& invocation)
{
    std::vector<InputImage> inputs;
    for (const std::string& path : invocation.inputs) {
        std::string error;
        auto bytes = ReadWholeFile(path, &error);
        if (!bytes) {
            ReportError(invocation, error);
            return std::nullopt;
        }
        InputImage input;
        input.path = path;
        // Must come before the move on the next line, which empties the bytes it looks at.
        input.kind = RecognizeContent(*bytes);
        input.bytes = std::move(*bytes);
        std::error_code code;
        // Lets AddInput pass the file's path along with its bytes. Pipes and standard input do not
        // qualify, and a failed query counts as no. DecodeIfNeeded clears it when it replaces the
        // bytes.
        input.isRegularFile = path != kStandardStreamName && std::filesystem::is_regular_file(path, code);
        if (!DecodeIfNeeded(invocation, input)) {
            return std::nullopt;
        }
        // Comes after decoding, so it looks at the image the channel will get.
        WarnIfEndsEarly(invocation, input);
        inputs.push_back(std::move(input));
    }
    return inputs;
}

// Auto becomes IfAvailable or Off here; a plain on or off from the user stays. It must run before
// the device is opened.
DeviceOptions SettleHrtf(const Invocation& invocation, const std::vector<InputImage>& inputs)
{
    DeviceOptions options = invocation.device;
    if (options.hrtf == HrtfChoice::Auto) {
        options.hrtf = AnyAsksForHrtf(invocation, inputs) ? HrtfChoice::IfAvailable : HrtfChoice::Off;
    }
    // WAVE inputs are one channel each, a few sources at most; a project may
    // hold any number of channels and keeps the device's default.
    constexpr int kSourcesPerWaveInput = 8;
    // One WAVE input asks for 8 + 16 = 24 sources, three ask for 8 * 3 + 16 = 40.
    constexpr int kSpareSources = 16;
    const bool allWave = std::all_of(inputs.begin(), inputs.end(),
                                     [](const InputImage& input) { return input.kind == InputKind::Wave; });
    // all_of is true for an empty list too, hence the second condition.
    if (allWave && !inputs.empty()) {
        options.sources = kSourcesPerWaveInput * static_cast<int>(inputs.size()) + kSpareSources;
    }
    return options;
}

std::unique_ptr<OfflineDevice> OpenOfflineOrReport(const Invocation& invocation, const DeviceOptions& options)
{
    std::string error;
    std::unique_ptr<OfflineDevice> device = OpenOfflineDevice(options, &error);
    if (!device) {
        ReportError(invocation, error);
        return nullptr;
    }
    // Going without HRTF is no failure when it was only wanted if available: the user is told and
    // the device is used as it is.
    if (options.hrtf == HrtfChoice::IfAvailable && !device->HrtfEnabled()) {
        ReportError(invocation, HrtfUnavailableReason(options) +
                                    ": the 3D sounds that ask for it (--mode3d 2 and 3) are mixed without it");
    }
    return device;
}

// Finds the likeliest reason by going from the buffer's refusal to the image's own parts, and
// answers with the first that fits. Empty means none was found; BuildScene then names no reason.
std::string NoSoundReason(Scene& scene, Kel_DX8_SoundFile2& channel)
{
    // Building once more shows whether a buffer was asked for and refused. If it was not, the
    // reason is looked for in the image.
    const std::optional<BufferRequest> request = scene.Rebuild(channel, nullptr);
    if (request && FAILED(request->result)) {
        return ExplainRefusal(*request);
    }
    // The checks go from the outside in: container, format, data. Each part is known to be there
    // before its fields are read.
    const WaveLayout layout = ReadWaveLayout(channel.soundData, channel.soundDataSize);
    if (!layout.isRiffWave) {
        return "it is not a RIFF WAVE image";
    }
    if (!layout.format) {
        return "the image has no \"fmt \" chunk";
    }
    if (std::string reason = FormatChunkRefusal(*layout.format); !reason.empty()) {
        return reason;
    }
    if (!layout.data) {
        return "the image has no \"data\" chunk";
    }
    if (layout.data->presentBytes == 0) {
        return layout.data->declaredBytes == 0 ? "the data chunk is empty: there are no samples to play"
                                               : "the image ends before the data chunk's samples";
    }
    return {};
}

// Names the channel after the file without its folders: "drums/kick.wav" gives "kick.wav".
void NameAfterInput(Kel_DX8_SoundFile2& channel, const InputImage& input)
{
    // The host keeps names of fewer than 260 characters.
    constexpr size_t kLongestChannelName = 259;
    const std::string name = std::filesystem::path(input.path).filename().string();
    // Projects are left out, standard input has no file name, and a name that is too long is
    // passed over, not cut short.
    if (input.kind == InputKind::Project || input.path == kStandardStreamName || name.empty() ||
        name.size() > kLongestChannelName) {
        return;
    }
    channel.SetChannelName(name.c_str());
}

// Sends the input to the scene by the way that fits its kind and uses it up: the bytes are gone
// afterwards, whether it was added or not.
bool AddInput(Scene& scene, InputImage& input, const ChannelSettings& settings, std::string* error)
{
    // Frees the bytes on each return path, after the scene's call has finished with them. Swapping
    // with an empty vector gives the memory back, where clear() would keep the capacity.
    struct LetGo {
        std::vector<unsigned char>& bytes;
        ~LetGo() { std::vector<unsigned char>().swap(bytes); }
    } letGo{input.bytes};
    if (input.kind != InputKind::Project) {
        if (input.isRegularFile) {
            return scene.AddFromWaveFile(input.path, input.bytes, settings, error);
        }
        return scene.AddFromWave(input.bytes, settings, error);
    }
    // The scene reads projects by path, so one from standard input has to become a temporary file
    // first.
    if (input.path != kStandardStreamName) {
        return scene.AddFromProject(input.path, settings, error);
    }
    std::error_code code;
    std::string pattern = (std::filesystem::temp_directory_path(code) / "soundfile-input-XXXXXX").string();
    // mkstemp puts the real name into `pattern`, which the lines below use as the path. Without a
    // temporary folder it is not called, and -1 leads to the same error.
    const int file = code ? -1 : mkstemp(pattern.data());
    if (file < 0) {
        *error = "cannot make a temporary file for the project";
        return false;
    }
    // A short write counts as a failure, so half a project is never loaded.
    const bool written =
        write(file, input.bytes.data(), input.bytes.size()) == static_cast<ssize_t>(input.bytes.size());
    close(file);
    const bool added = written && scene.AddFromProject(pattern, settings, error);
    if (!written) {
        *error = "cannot write a temporary file for the project";
    }
    // The name is removed whether writing and adding worked or not; the scene has read the file by
    // then.
    unlink(pattern.c_str());
    return added;
}

// Builds the channels of all the inputs in one scene. It succeeds only if each channel has a
// sound, and *exitCode keeps the failure code until then.
bool BuildScene(Scene& scene, IDirectSound8* directSound, const Invocation& invocation, std::vector<InputImage>& inputs,
                TerminalDisplay& display, int* exitCode)
{
    *exitCode = kExitNoSound;
    std::string error;
    if (!scene.OpenModule(&error)) {
        ReportError(invocation, error);
        return false;
    }
    scene.UseDevice(directSound, invocation.scene.velocityScale);
    std::vector<std::string> names;
    names.reserve(inputs.size());
    for (const InputImage& input : inputs) {
        names.push_back(InputName(input.path));
    }
    InputMessages messages(std::move(names));
    // The sink below holds this by reference and files each message under the input being added.
    // The loop must therefore count with this variable and not with one of its own.
    size_t current = 0;
    const Scene::MessageSink shown =
        scene.ReplaceSink([&](const std::string& message) { messages.AddChannelMessage(message, current); });
    const std::string prefix = "soundfile " + std::string(CommandName(invocation.command)) + ": ";
    // Must run on each way out from here: it gives the scene its own sink back, and the temporary
    // one refers to locals that end with this function.
    const auto sayAll = [&] {
        scene.ReplaceSink(shown);
        messages.Say(display, prefix);
    };
    // A channel without a sound does not stop the loop, so one run names all such channels. An
    // input that cannot be added stops it at once.
    bool allBuilt = true;
    for (current = 0; current < inputs.size(); ++current) {
        InputImage& input = inputs[current];
        // A project can add several channels. With two in the scene and three added, the loop
        // below visits indices 2, 3 and 4.
        const size_t first = scene.Channels().size();
        // Anything that is not a project goes to the channel as a WAVE image:
        // the channel judges it and says what is wrong with it.
        if (!AddInput(scene, input, invocation.channel, &error)) {
            // The gathered messages come first, as they lead up to the error.
            sayAll();
            ReportFileError(invocation, input.path, error);
            return false;
        }
        for (size_t index = first; index < scene.Channels().size(); ++index) {
            Kel_DX8_SoundFile2& channel = *scene.Channels()[index];
            NameAfterInput(channel, input);
            if (channel.sound) {
                WarnOfSpeed(invocation, messages, current, channel);
                WarnOfOrbit(invocation, messages, current, channel);
                continue;
            }
            allBuilt = false;
            std::string reason = NoSoundReason(scene, channel);
            if (!input.undecodable.empty()) {
                reason += ", nor a sound file libsndfile reads (" + input.undecodable + ")";
            }
            const std::string because = reason.empty() ? "" : ": " + reason;
            messages.AddNote(" builds no sound" + because, " build no sound" + because, current);
        }
    }
    sayAll();
    if (!allBuilt) {
        return false;
    }
    // Waits until the channels of all inputs are in the scene with their sounds.
    scene.LinkChildren(invocation.scene);
    *exitCode = kExitSuccess;
    return true;
}

// The callback keeps references to both arguments, so they must outlive the driver that holds it.
FrameDriver::SpeedWarning SpeedCurveWarning(const Invocation& invocation, TerminalDisplay& display)
{
    return [&invocation, &display](size_t index, double speed, double frequency, std::optional<uint32_t> played,
                                   double time) {
        // No value in `played` means that no frequency was sent for this speed.
        const std::string playedAt = played ? "it plays at " + std::to_string(*played) + " Hz, the nearest it can,"
                                            : "the speed stays as it was";
        display.Message("soundfile " + std::string(CommandName(invocation.command)) + ": channel " +
                        std::to_string(index + 1) + ": the speed curve asks for " + Number(speed) + " % (" +
                        Hertz(frequency) + ") at " + Number(time) + " s, but " + PlayableRange() + "; " + playedAt +
                        " while the curve is out of range");
    };
}

double RunSeconds(const Scene& scene, const Invocation& invocation)
{
    if (invocation.scene.seconds) {
        return *invocation.scene.seconds;
    }
    return DefaultRunSeconds(scene.Channels(), invocation.scene);
}

// Checks the length, then opens the writer, runs the frames and finishes the file. The scene must
// be built over this same device.
int RenderScene(Scene& scene, OfflineDevice& device, const Invocation& invocation, const std::string& outputPath,
                TerminalDisplay& display)
{
    const double seconds = RunSeconds(scene, invocation);
    const OutputFormat& format = invocation.outputFormat;
    const auto maxFrames = static_cast<double>(MaxOutputFrames(format));
    // Comes before the writer opens, so a refusal does not touch the output. The limit told is
    // rounded down so that it is itself accepted: 1000000 frames at 48000 Hz are 20.8 s, told as
    // 20.
    if (seconds * device.SampleRate() > maxFrames) {
        const double maxSeconds = std::floor(maxFrames / device.SampleRate());
        ReportError(invocation, FileName(outputPath, true) + ": " + Number(seconds) + " s is too long for a " +
                                    TypeName(format.type) + " file of " + std::to_string(device.SampleRate()) + " Hz " +
                                    DescribeOutputFormat(format) + ": it holds at most " + Number(maxSeconds) + " s");
        return kExitUsageError;
    }
    const std::unique_ptr<SoundFileWriter> writer = MakeSoundFileWriter(format.type);
    std::string error;
    if (!writer->Open(outputPath, format, device.SampleRate(), &error)) {
        ReportError(invocation, error);
        return kExitNoSound;
    }
    FrameDriver driver(scene, invocation.scene, seconds, SpeedCurveWarning(invocation, display));
    ClipCounter clips;
    // An interrupted run ends up here like any other failure and answers kExitNoSound.
    if (!RunOffline(driver, device, *writer, display, clips, &error)) {
        if (InterruptWatch::Requested()) {
            // What a stream has already sent cannot be taken back, so the message differs from a
            // file's.
            error += writer->Streams() ? "; the output is incomplete" : "; nothing was written";
        }
        writer->Abandon();
        ReportFileError(invocation, outputPath, error, true);
        return kExitNoSound;
    }
    if (!writer->Finish(&error)) {
        ReportFileError(invocation, outputPath, error, true);
        return kExitNoSound;
    }
    // Said only once the file is finished. A float file keeps values above 1.0, which changes the
    // wording.
    WarnOfClipping(invocation, display, clips.Clipped(), format.isFloat);
    return kExitSuccess;
}

// Counts samples, not moments: two channels above full scale in the same frame can add two. A
// count of 0 says nothing.
void WarnOfClipping(const Invocation& invocation, TerminalDisplay& display, uint64_t clipped, bool kept)
{
    if (clipped == 0) {
        return;
    }
    display.Message("soundfile " + std::string(CommandName(invocation.command)) + ": the mix goes above full scale: " +
                    std::to_string(clipped) + (clipped == 1 ? " sample " : " samples ") +
                    (kept ? "above 1.0 (kept as they are in the float file)" : "clipped"));
}

} // namespace soundfile
