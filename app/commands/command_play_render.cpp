// play, render and demo: the commands that run frames.
#include "app/cli/exit_codes.h"
#include "app/cli/value_parsing.h"
#include "app/commands/command_support.h"
#include "app/commands/commands.h"
#include "app/devices/output_device.h"
#include "app/run/frame_driver.h"
#include "app/run/interrupt.h"
#include "app/scene/demo_sound.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <filesystem>

namespace soundfile {
namespace {

// Where `demo` renders when no device opens: NAME.render.wav in the current folder.
const char* const kFallbackSuffix = ".render.wav";
// Takes the place of "-" in the fallback's name, giving "stdin.render.wav".
const char* const kStandardInputBaseName = "stdin";

// Two devices A and B read "the devices are 'A', 'B'". It has no capital and no full stop because
// callers put it after a semicolon.
std::string ListOfDevices()
{
    std::string list;
    for (const std::string& name : ListOutputDevices()) {
        list += (list.empty() ? "'" : ", '") + name + "'";
    }
    return list.empty() ? "there are none" : "the devices are " + list;
}

// Renders for the render command, for a demo with an output, and for a demo that found no device.
// BuildScene lets go of the inputs' bytes, so they must not have been through a build before;
// PlayInputs falls back before it builds.
int RenderInto(const Invocation& invocation, std::vector<InputImage>& inputs, const std::string& outputPath,
               TerminalDisplay& display)
{
    // HRTF and the number of sources are settled from all the inputs, because the device needs
    // them when it opens.
    const std::unique_ptr<OfflineDevice> device = OpenOfflineOrReport(invocation, SettleHrtf(invocation, inputs));
    if (!device) {
        return kExitNoSound;
    }
    Scene scene([&](const std::string& message) { display.Message(message); });
    int exitCode = kExitNoSound;
    if (!BuildScene(scene, device->DirectSound(), invocation, inputs, display, &exitCode)) {
        return exitCode;
    }
    return RenderScene(scene, *device, invocation, outputPath, display);
}

// Several inputs still make one file, named after the first. The list must not be empty.
std::string FallbackPath(const std::vector<InputImage>& inputs)
{
    const std::string& first = inputs.front().path;
    return (first == "-" ? std::string(kStandardInputBaseName) : BaseName(first)) + kFallbackSuffix;
}

// The device a --device name means: OpenAL's name, matched exactly, then in
// any case, then as a part of one name only ("out" for "Null Output").
// Empty with a message in *problem when it means none, or several.
std::string ChooseDevice(const std::string& given, std::string* problem)
{
    const std::vector<std::string> devices = ListOutputDevices();
    // std::tolower is undefined for negative values, so each byte passes through as unsigned char.
    // Folding goes byte by byte, so letters outside ASCII in UTF-8 names keep their case.
    const auto lower = [](std::string text) {
        std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
        return text;
    };
    // The exact name goes first, so two devices that differ only in case can each still be chosen.
    for (const std::string& device : devices) {
        if (device == given) {
            return device;
        }
    }
    std::vector<std::string> alike, containing;
    for (const std::string& device : devices) {
        // A device lands in one list at most, and a whole name outranks a part: "usb" picks "USB"
        // even when "USB Headset" is there too.
        if (lower(device) == lower(given)) {
            alike.push_back(device);
        } else if (lower(device).find(lower(given)) != std::string::npos) {
            containing.push_back(device);
        }
    }
    const std::vector<std::string>& found = !alike.empty() ? alike : containing;
    // Two names alike but for case are as ambiguous as two that contain the text; both are refused
    // with the list.
    if (found.size() == 1) {
        return found.front();
    }
    *problem = found.empty() ? "no output device has that name; " + ListOfDevices()
                             : "several output devices have that name in theirs; " + ListOfDevices();
    return {};
}

// Opens the live device, builds the scene over it and runs to the end. What happens without a
// device depends on who asked: a named device is an error, play is an error, and only an unnamed
// demo renders into a file.
int PlayInputs(const Invocation& invocation, std::vector<InputImage>& inputs)
{
    TerminalDisplay display = MakeDisplay(invocation);
    DeviceOptions options = SettleHrtf(invocation, inputs);
    std::string error;
    if (!options.deviceName.empty()) {
        // A device asked for by name is not replaced by another.
        const std::string given = options.deviceName;
        // From here on deviceName is the listed name in full, no longer what was typed.
        options.deviceName = ChooseDevice(given, &error);
        if (options.deviceName.empty()) {
            ReportError(invocation, "cannot open the output device '" + given + "': " + error);
            return kExitNoSound;
        }
    }
    const std::unique_ptr<LiveDevice> device = OpenLiveDevice(options, &error);
    // Stands before the demo's fallback, so a demo with --device fails too instead of writing a
    // file.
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
        const int exitCode = RenderInto(invocation, inputs, fallback, display);
        if (exitCode == kExitSuccess) {
            // Only makes the note clearer: when the absolute path cannot be found, the relative
            // one is shown and the exit code stays the same.
            std::error_code code;
            const std::filesystem::path written = std::filesystem::absolute(fallback, code);
            ReportNote(invocation, "wrote '" + (code ? fallback : written.string()) + "'");
        }
        return exitCode;
    }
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
    // The driver's warning callback refers to `invocation` and `display`, which both outlive it
    // here.
    FrameDriver driver(scene, invocation.scene, RunSeconds(scene, invocation), SpeedCurveWarning(invocation, display));
    const std::string prefix = "soundfile " + std::string(CommandName(invocation.command)) + ": ";
    const LiveRunResult result =
        RunLive(driver, *device, display, [&](const std::string& text) { display.Message(prefix + text); });
    // Said before the loss is looked at, so clipping is reported for a run that ended early as
    // well.
    WarnOfClipping(invocation, display, result.clippedSamples);
    if (result.lostAtEnd) {
        // The loss is rounded to hundredths: 1.2345 s becomes 123.45, then 123, and reads 1.23 s.
        display.Message(prefix + "the output device '" + device->OutputName() +
                        "' did not come back: the sound was lost for " +
                        Number(std::round(result.lostSeconds * 100) / 100) + " s");
        return kExitNoSound;
    }
    return kExitSuccess;
}

} // namespace

int RunPlay(const Invocation& invocation)
{
    // In place before the inputs are read, since reading standard input may wait a long time, and
    // kept until the command returns.
    const InterruptWatch interrupt;
    auto inputs = ReadInputs(invocation);
    if (!inputs) {
        return kExitNoSound;
    }
    return PlayInputs(invocation, *inputs);
}

int RunRender(const Invocation& invocation)
{
    const InterruptWatch interrupt;
    auto inputs = ReadInputs(invocation);
    if (!inputs) {
        return kExitNoSound;
    }
    TerminalDisplay display = MakeDisplay(invocation);
    return RenderInto(invocation, *inputs, invocation.output, display);
}

// Puts one synthesized WAVE image where ReadInputs would put the files' contents, then follows the
// same paths as play and render. DemoInvocation must leave at least one input name, which becomes
// the sound's path in messages and in the fallback's name.
int RunDemo(const Invocation& given)
{
    const InterruptWatch interrupt;
    const Invocation invocation = DemoInvocation(given);
    std::vector<InputImage> inputs(1);
    inputs[0].path = invocation.inputs.front();
    inputs[0].kind = InputKind::Wave;
    inputs[0].bytes = SynthesizeDemoSound();
    // With an output given, the demo goes straight to the offline device and no live one is tried.
    if (invocation.output.empty()) {
        return PlayInputs(invocation, inputs);
    }
    TerminalDisplay display = MakeDisplay(invocation);
    return RenderInto(invocation, inputs, invocation.output, display);
}

} // namespace soundfile
