// play, render and demo: the commands that run frames.
#include "app/command_support.h"
#include "app/commands.h"
#include "app/demo_sound.h"
#include "app/exit_codes.h"
#include "app/frame_driver.h"
#include "app/interrupt.h"
#include "app/output_device.h"

#include <cstdio>
#include <filesystem>

namespace soundfile {
namespace {

// Where `play` renders when no device opens: NAME.render.wav in the current folder.
const char* const FallbackSuffix = ".render.wav";

// Serves render, demo with an output file, and play's fallback. The display comes from the caller
// because the scene's message callback holds a reference to it, so it must outlive the scene.
int RenderInto(const Invocation& invocation, const InputImage& input, const std::string& outputPath,
               TerminalDisplay& display)
{
    const std::unique_ptr<OfflineDevice> device = OpenOfflineOrReport(invocation);
    if (!device)
        return ExitNoSound;
    // Declared after the device, so it is destroyed first, while the DirectSound object it was
    // built on still exists.
    Scene scene([&](const std::string& message) { display.Message(message); });
    // Starts as a failure, so a BuildScene that returns false without setting a code is not
    // reported as success.
    int exitCode = ExitNoSound;
    if (!BuildScene(scene, device->DirectSound(), invocation, input, &exitCode))
        return exitCode;
    return RenderScene(scene, *device, invocation, outputPath, display);
}

int PlayInput(const Invocation& invocation, const InputImage& input)
{
    TerminalDisplay display(stderr, IsTerminal(stderr));
    std::string error;
    // A missing device is not an error here: the sound is rendered to a file instead, and that
    // render's exit code becomes the command's.
    const std::unique_ptr<OutputDevice> device = OpenLiveDevice(invocation.device, &error);
    if (!device) {
        // The suffix follows BaseName's result, so if that is "bell" the file is bell.render.wav.
        const std::string fallback = BaseName(input.path) + FallbackSuffix;
        display.Message("soundfile " + std::string(CommandName(invocation.command)) +
                        ": no output device could be opened (" + error + "); rendering into " + fallback + " instead");
        const int exitCode = RenderInto(invocation, input, fallback, display);
        if (exitCode == ExitSuccess) {
            std::error_code code;
            // The error_code overload does not throw for a filesystem error; on failure the
            // message falls back to the relative name.
            const std::filesystem::path written = std::filesystem::absolute(fallback, code);
            display.Message("soundfile " + std::string(CommandName(invocation.command)) + ": wrote " +
                            (code ? fallback : written.string()));
        }
        return exitCode;
    }
    Scene scene([&](const std::string& message) { display.Message(message); });
    int exitCode = ExitNoSound;
    if (!BuildScene(scene, device->DirectSound(), invocation, input, &exitCode))
        return exitCode;
    if (display.Live())
        display.Message("Playing " + input.path + " on " + device->Description() + " (Ctrl-C stops)");
    // Created only after BuildScene succeeds, because RunSeconds takes the built scene.
    FrameDriver driver(scene, invocation.scene, RunSeconds(scene, invocation));
    RunLive(driver, display);
    return ExitSuccess;
}

} // namespace

int RunPlay(const Invocation& invocation)
{
    // Comes first so that the handlers cover reading, opening and playing, and are restored only
    // after everything else here is gone.
    const InterruptWatch interrupt;
    const auto input = ReadInput(invocation);
    if (!input)
        return ExitNoSound;
    return PlayInput(invocation, *input);
}

int RunRender(const Invocation& invocation)
{
    const InterruptWatch interrupt;
    const auto input = ReadInput(invocation);
    if (!input)
        return ExitNoSound;
    TerminalDisplay display(stderr, IsTerminal(stderr));
    return RenderInto(invocation, *input, invocation.output, display);
}

int RunDemo(const Invocation& given)
{
    const InterruptWatch interrupt;
    // From here on only the adjusted invocation is used, not the given one.
    const Invocation invocation = DemoInvocation(given);
    InputImage input;
    input.path = invocation.input;
    input.kind = InputKind::Wave;
    // The sound is made in memory and passed on as a WAVE image, so the demo shares the play and
    // render paths without calling ReadInput.
    input.bytes = SynthesizeDemoSound();
    if (invocation.output.empty())
        return PlayInput(invocation, input);
    TerminalDisplay display(stderr, IsTerminal(stderr));
    return RenderInto(invocation, input, invocation.output, display);
}

} // namespace soundfile
