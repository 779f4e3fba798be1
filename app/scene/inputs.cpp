/*
 * Turns the paths of an invocation into images in memory and then into channels of a scene.
 * ReadInputs reads, recognizes and, where needed, decodes each input; SettleHrtf looks at the
 * resulting kinds to fix the device options; AddInput hands each image to the scene and frees its
 * bytes. The kind and the regular-file flag set while reading decide which way AddInput takes, so
 * decoding has to update both along with the bytes.
 */
#include "app/scene/inputs.h"

#include "app/cli/reporting.h"
#include "app/cli/value_parsing.h"
#include "app/wave/sound_file_decoding.h"
#include "app/wave/wave_inspection.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <unistd.h>

namespace soundfile {
namespace {

constexpr int kFirstHrtfMode = 2; // modes 2 and 3 ask for an HRTF algorithm

// The 3D mode each input's channels will build in: the option's, or what
// each project holds (read in a scene of its own, without a device).
bool AnyAsksForHrtf(const Invocation& invocation, const std::vector<InputImage>& inputs)
{
    // The option settles the question for all inputs, so no project needs to be opened.
    if (invocation.channel.mode3D) {
        return *invocation.channel.mode3D >= kFirstHrtfMode;
    }
    for (const InputImage& input : inputs) {
        if (input.kind != InputKind::Project) {
            continue;
        }
        // Made anew for each project and gone at the end of the pass, so nothing of it reaches the
        // real scene. The empty settings leave the modes as the project holds them.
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

// Decodes a sound file that is not a WAVE image the channel takes, saying
// so once; false after reporting why a sound file could not be decoded.
bool DecodeIfNeeded(const Invocation& invocation, InputImage& input)
{
    // Three cases pass through unchanged: a project, a WAVE image that needs no decoding, and
    // content the probe does not know. The last returns true with its reason in `undecodable`, so
    // the run goes on.
    const bool otherWave = input.kind == InputKind::Wave && WaveNeedsDecoding(input.bytes);
    if (input.kind != InputKind::Other && !otherWave) {
        return true;
    }
    std::string why;
    if (input.kind == InputKind::Other && !ProbeSoundBytes(input.bytes, &why)) {
        input.undecodable = why; // the channel says what it makes of it
        return true;
    }
    // Any mode but 0 asks for a 3D sound. Without the option the decoder is told 0, that is, not
    // 3D.
    auto decoded = DecodeSoundBytes(input.bytes, invocation.channel.mode3D.value_or(0) != 0, &why);
    if (!decoded) {
        ReportError(invocation, InputName(input.path) + " cannot be decoded: " + why);
        return false;
    }
    const SoundFileFormat& format = decoded->format;
    input.decodedFrom = format.container + ", " + format.coding;
    input.bytes = std::move(decoded->image);
    input.kind = InputKind::Wave;
    // Left true, this would make AddInput pass the original path along with bytes that no longer
    // match that file.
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
    // An empty data chunk gets no warning here, and neither does one that holds all it declares.
    if (!layout.data || !layout.data->EndsEarly() || layout.data->presentBytes == 0) {
        return;
    }
    std::string missing = Counted(layout.data->declaredBytes - layout.data->presentBytes, "byte", "bytes");
    // The time is added only when the byte rate is known and not zero, as it is the divisor: 88200
    // missing bytes at 176400 bytes per second are half a second.
    if (layout.format && layout.format->averageBytesPerSecond > 0) {
        missing += " (" +
                   Number(static_cast<double>(layout.data->declaredBytes - layout.data->presentBytes) /
                          layout.format->averageBytesPerSecond) +
                   " s)";
    }
    // Reported through ReportError, yet the run goes on: ReadInputs keeps the input.
    ReportError(invocation, InputName(input.path) + " ends early: its data chunk declares " +
                                Counted(layout.data->declaredBytes, "byte", "bytes") + " and the file holds " +
                                std::to_string(layout.data->presentBytes) + "; the missing " + missing +
                                " play as silence");
}

} // namespace

// All or nothing: the first input that cannot be read or decoded ends the reading, with its reason
// already reported, and the images read so far are dropped.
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
        // Recognized before the move on the next line empties the source.
        input.kind = RecognizeContent(*bytes);
        input.bytes = std::move(*bytes);
        std::error_code code;
        // Has to come before DecodeIfNeeded, which clears the flag for a decoded image. Standard
        // input and pipes give false, so their bytes are taken from memory.
        input.isRegularFile = path != kStandardStreamName && std::filesystem::is_regular_file(path, code);
        if (!DecodeIfNeeded(invocation, input)) {
            return std::nullopt;
        }
        WarnIfEndsEarly(invocation, input);
        inputs.push_back(std::move(input));
    }
    return inputs;
}

// The extension stays: "sounds/bell.wav" names the channel "bell.wav". A project's channels,
// standard input and names that are too long are left alone; a long name is not cut.
void NameAfterInput(Kel_DX8_SoundFile2& channel, const InputImage& input)
{
    // The host keeps names of fewer than 260 characters.
    constexpr size_t kLongestChannelName = 259;
    const std::string name = std::filesystem::path(input.path).filename().string();
    if (input.kind == InputKind::Project || input.path == kStandardStreamName || name.empty() ||
        name.size() > kLongestChannelName) {
        return;
    }
    channel.SetChannelName(name.c_str());
}

// Only Auto is replaced, so a choice made by the user passes through and the result is never Auto.
DeviceOptions SettleHrtf(const Invocation& invocation, const std::vector<InputImage>& inputs)
{
    DeviceOptions options = invocation.device;
    if (options.hrtf == HrtfChoice::Auto) {
        options.hrtf = AnyAsksForHrtf(invocation, inputs) ? HrtfChoice::IfAvailable : HrtfChoice::Off;
    }
    // WAVE inputs are one channel each, a few sources at most; a project may
    // hold any number of channels and keeps the device's default.
    constexpr int kSourcesPerWaveInput = 8;
    constexpr int kSpareSources = 16;
    const bool allWave = std::all_of(inputs.begin(), inputs.end(),
                                     [](const InputImage& input) { return input.kind == InputKind::Wave; });
    // Three WAVE inputs give 8 * 3 + 16 = 40 sources. The test for empty is needed because all_of
    // is true for an empty list. A single input of another kind keeps the number given.
    if (allWave && !inputs.empty()) {
        options.sources = kSourcesPerWaveInput * static_cast<int>(inputs.size()) + kSpareSources;
    }
    return options;
}

bool AddInput(Scene& scene, InputImage& input, const ChannelSettings& settings, std::string* error)
{
    // Frees the bytes on every way out, after the scene's call has returned, so an input can be
    // added only once. The swap gives the memory back, which clear() need not do.
    struct LetGo {
        std::vector<unsigned char>& bytes;
        ~LetGo() { std::vector<unsigned char>().swap(bytes); }
    } letGo{input.bytes};
    // Content that could not be decoded goes this way too, so that the channel itself judges it.
    if (input.kind != InputKind::Project) {
        if (input.isRegularFile) {
            return scene.AddFromWaveFile(input.path, input.bytes, settings, error);
        }
        return scene.AddFromWave(input.bytes, settings, error);
    }
    if (input.path != kStandardStreamName) {
        return scene.AddFromProject(input.path, settings, error);
    }
    std::error_code code;
    // The scene loads projects by path, so one from standard input goes through a temporary file.
    // mkstemp replaces the X characters in `pattern`, which from then on holds the real name.
    std::string pattern = (std::filesystem::temp_directory_path(code) / "soundfile-input-XXXXXX").string();
    const int file = code ? -1 : mkstemp(pattern.data());
    if (file < 0) {
        *error = "cannot make a temporary file for the project";
        return false;
    }
    // One call must take all the bytes; a shorter count is treated as a failure, and the file is
    // not loaded.
    const bool written =
        write(file, input.bytes.data(), input.bytes.size()) == static_cast<ssize_t>(input.bytes.size());
    close(file);
    const bool added = written && scene.AddFromProject(pattern, settings, error);
    if (!written) {
        *error = "cannot write a temporary file for the project";
    }
    // Reached whether or not writing and loading worked, so the temporary file does not stay
    // behind.
    unlink(pattern.c_str());
    return added;
}

} // namespace soundfile
