/*
 * Turns the run's inputs into a scene and tells the user what could not be built or will not play
 * as asked. BuildScene adds the inputs in order while a temporary sink files channel messages
 * under the current input. A channel with a sound is checked for its speed and orbit; one without
 * goes to NoSoundReason, which builds it again to see the buffer request and then examines its
 * image. Children are linked, and the exit code set to success, only when no channel is left
 * without a sound.
 */
#include "app/scene/scene_building.h"

#include "app/cli/exit_codes.h"
#include "app/cli/reporting.h"
#include "app/cli/value_parsing.h"
#include "app/devices/output_device.h"
#include "app/scene/input_messages.h"
#include "app/scene/speed_law.h"
#include "app/wave/wave_inspection.h"
#include "platform/system/wave_header.h"
#include "playback/sound.h"

#include <cmath>

namespace soundfile {
namespace {

// "200000 Hz (416.667 %)", or "100 %" when nothing is sent and the buffer
// keeps its own frequency.
std::string PlayedAt(const Kel_DX8_SoundFile2& channel, std::optional<uint32_t> played)
{
    if (!played) {
        return "100 %";
    }
    // Divides by the base frequency, which WarnOfSpeed has found not to be 0 before it calls. At a
    // base of 48000, 200000 Hz gives 416.667.
    return std::to_string(*played) + " Hz (" + Number(100.0 * *played / channel.baseFrequency) + " %)";
}

void WarnOfSpeed(const Invocation& invocation, InputMessages& messages, size_t input, const Kel_DX8_SoundFile2& channel)
{
    const double frequency = FrequencyForSpeed(channel, channel.speed);
    // With a base frequency of 0 there is nothing to take a percentage of, so no note is made.
    if (channel.baseFrequency == 0 || IsPlayableFrequency(frequency)) {
        return;
    }
    // A --speed option was applied to every channel, so the value is the project's own only when
    // the option is absent.
    const std::string asked = invocation.channel.speed ? "--speed " : "the project's speed ";
    const std::string what = ": " + asked + Number(channel.speed) + " asks the buffer for " + Hertz(frequency) +
                             ", but " + PlayableRange() + "; it plays at " +
                             PlayedAt(channel, PlayedFrequency(channel, channel.speed));
    // AddNote takes a wording for one input and one for several; this text has no verb for the
    // inputs, so both are the same.
    messages.AddNote(what, what, input);
}

// Whether the channel's sound is a 3D one (a stereo file's, in 3D mode, is not).
bool Has3DSound(Kel_DX8_SoundFile2& channel)
{
    IDirectSound3DBuffer* buffer3D = nullptr;
    if (!channel.sound || FAILED(channel.sound->Query3DInterface(0, &buffer3D)) || !buffer3D) {
        return false;
    }
    // The query handed out a reference of its own, which must be given back; only the answer was
    // wanted.
    buffer3D->Release();
    return true;
}

// An orbit beyond a 3D sound's maximum distance is muted all the way round.
void WarnOfOrbit(const Invocation& invocation, InputMessages& messages, size_t input, Kel_DX8_SoundFile2& channel)
{
    const std::optional<Orbit>& orbit = invocation.scene.orbit;
    // The maximum distance is a multiple of the minimum: a minimum of 10 and a maximum of 100
    // reach 1000.
    const double maxDistance = static_cast<double>(channel.minDist) * static_cast<double>(channel.maxDist);
    // A radius exactly at the maximum gets no note. The sound is queried last, once the numbers
    // call for it.
    if (!orbit || !(orbit->radius > maxDistance) || !Has3DSound(channel)) {
        return;
    }
    const std::string distances = Number(maxDistance) + " (--min-dist " + Number(channel.minDist) +
                                  " times --max-dist " + Number(channel.maxDist) + ")";
    // Rounded up so that the suggestion does reach: a radius of 1500 over a minimum of 400 is
    // 3.75, and 4 times 400 covers 1600.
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
    // The sizes the channel's reader reads a record by.
    constexpr uint32_t kFixedFieldBytes = kWaveFormatBaseBytes;
    constexpr uint32_t kWithExtraSizeBytes = kWaveFormatBaseBytes + kWaveFormatExtraSizeBytes;
    // Checked first, so the format tag is looked at only in a chunk long enough for the fixed
    // fields.
    if (format.chunkBytes < kFixedFieldBytes) {
        return "a \"fmt \" chunk of " + Counted(format.chunkBytes, "byte", "bytes") + ": it must hold at least " +
               std::to_string(kFixedFieldBytes) + ", up to the bits per sample";
    }
    if (format.formatTag != WAVE_FORMAT_PCM && format.chunkBytes < kWithExtraSizeBytes) {
        return "a \"fmt \" chunk of " + Counted(format.chunkBytes, "byte", "bytes") + " for format tag " +
               std::to_string(format.formatTag) + " (" + FormatTagName(format.formatTag) +
               "): every format but PCM needs at least " + std::to_string(kWithExtraSizeBytes) +
               ", with the size of its extra format information";
    }
    return {};
}

} // namespace

// Answers the first cause found, from the device's refusal down to the samples. The order matters,
// since the format and data fields are read only after they are known to exist.
std::string NoSoundReason(Scene& scene, Kel_DX8_SoundFile2& channel)
{
    // The messages are dropped because the first build has already sent its own to the sink.
    const std::optional<BufferRequest> request = scene.Rebuild(channel, nullptr);
    if (request && FAILED(request->result)) {
        return ExplainRefusal(*request);
    }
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
    // A chunk that declares 0 bytes is empty; one that declares 4000 with none present was cut
    // off.
    if (layout.data->presentBytes == 0) {
        return layout.data->declaredBytes == 0 ? "the data chunk is empty: there are no samples to play"
                                               : "the image ends before the data chunk's samples";
    }
    // Nothing was found; BuildScene then says that there is no sound without giving a cause.
    return {};
}

// The exit code is set to failure at the start, so each early return leaves it so, and only the
// last step changes it.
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
    // The sink below holds this by reference, so the loop must count with this very variable for
    // messages to land under the right input.
    size_t current = 0;
    const Scene::MessageSink shown =
        scene.ReplaceSink([&](const std::string& message) { messages.AddChannelMessage(message, current); });
    const std::string prefix = "soundfile " + std::string(CommandName(invocation.command)) + ": ";
    // Must run before every return from here on: the temporary sink refers to locals of this
    // function, and the scene outlives them.
    const auto sayAll = [&] {
        scene.ReplaceSink(shown);
        messages.Say(display, prefix);
    };
    bool allBuilt = true;
    for (current = 0; current < inputs.size(); ++current) {
        InputImage& input = inputs[current];
        // One input can add several channels. With 2 in the scene and a project that adds 3, the
        // inner loop covers indexes 2 to 4.
        const size_t first = scene.Channels().size();
        // Anything that is not a project goes to the channel as a WAVE image:
        // the channel judges it and says what is wrong with it.
        if (!AddInput(scene, input, invocation.channel, &error)) {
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
            // The loop goes on after a channel without a sound, so one run reports on all the
            // inputs.
            allBuilt = false;
            std::string reason = NoSoundReason(scene, channel);
            if (!input.undecodable.empty()) {
                reason += ", nor a sound file libsndfile reads (" + input.undecodable + ")";
            }
            const std::string because = reason.empty() ? "" : ": " + reason;
            messages.AddNote(" builds no sound" + because, " build no sound" + because, current);
        }
    }
    // Comes before the check, so notes and warnings are shown whether or not everything was built.
    sayAll();
    if (!allBuilt) {
        return false;
    }
    scene.LinkChildren(invocation.scene);
    *exitCode = kExitSuccess;
    return true;
}

} // namespace soundfile
