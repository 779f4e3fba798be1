// play: the inputs on an output device, live.
#include "app/cli/exit_codes.h"
#include "app/cli/interrupt.h"
#include "app/cli/reporting.h"
#include "app/cli/value_parsing.h"
#include "app/commands/commands.h"
#include "app/devices/device_opening.h"
#include "app/run/frame_driver.h"
#include "app/run/live_run.h"
#include "app/run/run_length.h"
#include "app/run/run_messages.h"
#include "app/scene/scene_building.h"

#include <cmath>
#include <filesystem>

namespace soundfile {
namespace {

// Plays inputs that are already in memory: settles the options, opens a device, builds the scene
// on it and lets a FrameDriver run it live. When no device opens, play fails, while the demo goes
// through RenderInto to a file named after its first input. The display is made first and shared
// by every later stage, the file rendering included.
const char* const kStandardInputBaseName = "stdin";

// Needs at least one input and names the file after the first alone: standard input, given as "-",
// becomes "stdin.render.wav". BaseName drops the folder, so the file lands in the current one.
std::string FallbackPath(const std::vector<InputImage>& inputs)
{
    const std::string& first = inputs.front().path;
    return (first == kStandardStreamName ? std::string(kStandardInputBaseName) : BaseName(first)) + kFallbackSuffix;
}

} // namespace

int PlayInputs(const Invocation& invocation, std::vector<InputImage>& inputs)
{
    TerminalDisplay display = MakeDisplay(invocation);
    DeviceOptions options = SettleHrtf(invocation, inputs);
    std::string error;
    // After this block a non-empty deviceName means the user asked for a device and it was found
    // in the list; the checks below rely on that to tell a named device from the default.
    if (!options.deviceName.empty()) {
        // A device asked for by name is not replaced by another.
        const std::string given = options.deviceName;
        options.deviceName = ChooseDevice(given, &error);
        if (options.deviceName.empty()) {
            ReportError(invocation, "cannot open the output device '" + given + "': " + error);
            return kExitNoSound;
        }
    }
    const std::unique_ptr<LiveDevice> device = OpenLiveDevice(options, &error);
    if (!device && !options.deviceName.empty()) {
        // The layer's reason names the device again; once is enough.
        ReportError(invocation, "cannot open the output device '" + options.deviceName +
                                    "': it is listed, but it does not open; " + ListOfDevices());
        return kExitNoSound;
    }
    if (!device && invocation.command == Command::Play) {
        ReportError(invocation, "no output device can be opened (" + error +
                                    "); 'soundfile render INPUT... -o FILE' writes the sound into a file instead");
        return kExitNoSound;
    }
    if (!device) {
        // Only the demo falls back to a file.
        const std::string fallback = FallbackPath(inputs);
        display.Message("soundfile " + std::string(CommandName(invocation.command)) +
                        ": no output device could be opened (" + error + "); rendering into '" + fallback +
                        "' instead");
        // RenderInto settles HRTF again from the invocation, so nothing decided above for the live
        // device carries over to the offline one.
        const int exitCode = RenderInto(invocation, inputs, fallback, display);
        if (exitCode == kExitSuccess) {
            std::error_code code;
            // If the absolute path cannot be worked out, the note falls back to the relative name;
            // the file is written either way.
            const std::filesystem::path written = std::filesystem::absolute(fallback, code);
            ReportNote(invocation, "wrote '" + (code ? fallback : written.string()) + "'");
        }
        return exitCode;
    }
    // Declared after the device and the display so that it is destroyed before them: its sounds
    // are built on the device's DirectSound, and its messages go to the display by reference.
    Scene scene([&](const std::string& message) { display.Message(message); });
    int exitCode = kExitNoSound;
    if (!BuildScene(scene, device->DirectSound(), invocation, inputs, display, &exitCode)) {
        return exitCode;
    }
    if (display.Live()) {
        const std::string what =
            inputs.size() == 1 ? InputName(inputs.front().path) : std::to_string(inputs.size()) + " inputs together";
        display.Message("Playing " + what + " on " + device->Description() + " (Ctrl-C stops)");
    }
    FrameDriver driver(scene, invocation.scene, RunSeconds(scene, invocation), SpeedCurveWarning(invocation, display));
    const std::string prefix = "soundfile " + std::string(CommandName(invocation.command)) + ": ";
    const LiveRunResult result =
        RunLive(driver, *device, display, [&](const std::string& text) { display.Message(prefix + text); });
    WarnOfClipping(invocation, display, result.clippedSamples);
    // A device lost at the end makes the run fail even though part of it may have been heard. The
    // time is rounded to hundredths: 1.237 s becomes 123.7, then 124, and prints as 1.24.
    if (result.lostAtEnd) {
        display.Message(prefix + "the output device '" + device->OutputName() +
                        "' did not come back: the sound was lost for " +
                        Number(std::round(result.lostSeconds * 100) / 100) + " s");
        return kExitNoSound;
    }
    return kExitSuccess;
}

int RunPlay(const Invocation& invocation)
{
    // Made before the inputs are read and kept until the return, so it covers the reading as well
    // as the playing.
    const InterruptWatch interrupt;
    auto inputs = ReadInputs(invocation);
    if (!inputs) {
        return kExitNoSound;
    }
    return PlayInputs(invocation, *inputs);
}

} // namespace soundfile
