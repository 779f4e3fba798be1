/*
 * Takes an invocation with one input from the file's bytes to a built scene, and from there to a
 * WAVE file. The input is read whole and classed by its content, the scene builds a channel from
 * it over the given DirectSound device, and a frame driver then runs the scene into the writer.
 * Failures are reported on standard error where they happen; the caller gets null, false or an
 * exit code and has only to pass it on.
 */
#include "app/command_support.h"

#include "app/exit_codes.h"
#include "app/frame_driver.h"
#include "app/output_device.h"
#include "app/wave_file_writer.h"

#include <iostream>
#include <limits>

namespace soundfile {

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
    case Command::Demo:
        return "demo";
    }
    return "";
}

void ReportError(const Invocation& invocation, const std::string& message)
{
    std::cerr << "soundfile " << CommandName(invocation.command) << ": " << message << std::endl;
}

void ReportFileError(const Invocation& invocation, const std::string& path, const std::string& message)
{
    // With path "a.wav", the message "no data" becomes "'a.wav': no data", while "cannot read
    // a.wav" stays as it is.
    ReportError(invocation, message.find(path) == std::string::npos ? "'" + path + "': " + message : message);
}

std::unique_ptr<OfflineDevice> OpenOfflineOrReport(const Invocation& invocation)
{
    std::string error;
    std::unique_ptr<OfflineDevice> device = OpenOfflineDevice(invocation.device, &error);
    if (!device)
        ReportError(invocation, error);
    return device;
}

std::optional<InputImage> ReadInput(const Invocation& invocation)
{
    std::string error;
    auto bytes = ReadWholeFile(invocation.input, &error);
    if (!bytes) {
        ReportError(invocation, error);
        return std::nullopt;
    }
    // More than 2147483647 bytes are refused here, so the size of an accepted input fits an int.
    if (bytes->size() > static_cast<size_t>(std::numeric_limits<int>::max())) {
        ReportError(invocation, "'" + invocation.input + "' is too large for a sound");
        return std::nullopt;
    }
    InputImage input;
    input.path = invocation.input;
    // The kind is read before the next line moves the bytes away.
    input.kind = RecognizeContent(*bytes);
    input.bytes = std::move(*bytes);
    return input;
}

bool BuildScene(Scene& scene, IDirectSound8* directSound, const Invocation& invocation, const InputImage& input,
                int* exitCode)
{
    *exitCode = ExitNoSound;
    std::string error;
    // The module comes first, then the device, then the channel. *exitCode holds the failure code
    // until the very end, so an early return needs to set nothing.
    if (!scene.OpenModule(&error)) {
        ReportError(invocation, error);
        return false;
    }
    scene.UseDevice(directSound, invocation.scene.velocityScale);
    // Anything that is not a project goes to the channel as a WAVE image: the
    // channel judges it and says what is wrong with it.
    const bool built = input.kind == InputKind::Project
                           ? scene.CreateFromProject(input.path, invocation.channel, &error)
                           : scene.CreateFromWave(input.bytes, invocation.channel, &error);
    if (!built) {
        ReportFileError(invocation, input.path, error);
        return false;
    }
    // Creating the channel can succeed and still leave it without a sound, hence a check of its
    // own.
    if (!scene.HasSound()) {
        ReportError(invocation, "the channel built no sound from '" + input.path + "'");
        return false;
    }
    scene.LinkChildren(invocation.scene);
    *exitCode = ExitSuccess;
    return true;
}

double RunSeconds(const Scene& scene, const Invocation& invocation)
{
    if (invocation.scene.seconds)
        return *invocation.scene.seconds;
    return DefaultRunSeconds(*scene.Channel(), invocation.scene);
}

int RenderScene(Scene& scene, OfflineDevice& device, const Invocation& invocation, const std::string& outputPath,
                TerminalDisplay& display)
{
    const double seconds = RunSeconds(scene, invocation);
    const SampleEncoding encoding = invocation.device.floatOutput ? SampleEncoding::Float32 : SampleEncoding::Pcm16;
    // Checked before the file is opened, so a run that is too long leaves an existing output
    // alone. The product is compared as a double, where a huge length cannot overflow: 10 s at
    // 44100 Hz are 441000 frames.
    if (seconds * device.SampleRate() > static_cast<double>(WaveFileWriter::MaxFrames(device.Channels(), encoding))) {
        ReportError(invocation,
                    "'" + outputPath + "': " + std::to_string(seconds) + " s is too long for a WAVE file at this rate");
        return ExitUsageError;
    }
    WaveFileWriter writer;
    std::string error;
    if (!writer.Open(outputPath, device.Channels(), device.SampleRate(), encoding, &error)) {
        ReportError(invocation, error);
        return ExitNoSound;
    }
    FrameDriver driver(scene, invocation.scene, seconds);
    // Finish is called only after a complete run; whichever of the two fails has put its reason in
    // `error`.
    if (!RunOffline(driver, device, writer, display, &error) || !writer.Finish(&error)) {
        ReportFileError(invocation, outputPath, error);
        return ExitNoSound;
    }
    return ExitSuccess;
}

} // namespace soundfile
