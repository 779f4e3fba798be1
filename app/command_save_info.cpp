// save and info: the commands that build channels without running them.
#include "app/command_support.h"
#include "app/commands.h"
#include "app/exit_codes.h"
#include "app/info_report.h"
#include "app/interrupt.h"
#include "app/output_device.h"
#include "app/output_file.h"

#include <cstdlib>
#include <filesystem>
#include <iostream>

namespace soundfile {
namespace {

// The project's bytes, made by the host's saver in a folder of their own
// inside `besides` (the target's folder: where the disk must have room).
bool SerializeProject(Scene& scene, const std::filesystem::path& besides, std::vector<unsigned char>* bytes,
                      std::string* error)
{
    // mkdtemp writes the folder's real name over the six X's, so the string must be writable and
    // is used as the path from here on.
    std::string pattern = (besides / ".soundfile-save-XXXXXX").string();
    if (!mkdtemp(pattern.data())) {
        *error = "cannot make a temporary folder for the project in '" + besides.string() + "'";
        return false;
    }
    std::error_code code;
    const std::filesystem::path folder(pattern);
    const std::string path = (folder / "project.sfp").string();
    std::string failure;
    // Making the file and reading it back share `made`, so a failure in either still reaches the
    // clean-up below, with its reason in `failure`.
    bool made = scene.SaveProjectTo(path, &failure);
    if (made) {
        auto read = ReadWholeFile(path, &failure);
        made = read.has_value();
        if (made) {
            *bytes = std::move(*read);
        }
    }
    // Runs whether or not the project was made. The result in `code` is not looked at: a folder
    // that cannot be removed neither throws nor turns a made project into a failure.
    std::filesystem::remove_all(folder, code);
    if (!made) {
        *error = "cannot make the project: " + failure;
    }
    return made;
}

// Where the project is made: beside the file it replaces, or in the
// temporary folder when the output is a stream.
std::filesystem::path ProjectFolder(const OutputFile& output)
{
    std::error_code code;
    // A stream has no folder of its own. Should the system name no temporary folder either, the
    // current one serves.
    if (output.Streams()) {
        const std::filesystem::path temporary = std::filesystem::temp_directory_path(code);
        return code ? std::filesystem::path(".") : temporary;
    }
    const std::filesystem::path target(output.Target());
    // A bare "song.sfp" has an empty parent path, which would turn the mkdtemp pattern into a name
    // without a folder; "." says the same place plainly. "out/song.sfp" gives "out".
    return target.has_parent_path() ? target.parent_path() : std::filesystem::path(".");
}

} // namespace

// Builds the channels over an offline device and lets the scene write them as a project. Refusing
// to replace a file answers kExitUsageError; the later failures in this function answer
// kExitNoSound or the code BuildScene sets.
int RunSave(const Invocation& invocation)
{
    // Asked before any input is read or the output opened, so a refusal leaves the existing file
    // as it was.
    if (!invocation.force && IsExistingNonProjectFile(invocation.output)) {
        ReportError(invocation, FileName(invocation.output, true) +
                                    " exists and is not a project file; give --force to replace it");
        return kExitUsageError;
    }
    const InterruptWatch interrupt;
    auto inputs = ReadInputs(invocation);
    if (!inputs) {
        return kExitNoSound;
    }
    TerminalDisplay display(stderr, false);
    // The channel judges its image by building the sound; no output is needed for that.
    const std::unique_ptr<OfflineDevice> device = OpenOfflineOrReport(invocation, invocation.device);
    if (!device) {
        return kExitNoSound;
    }
    // The sink holds `display` by reference, and the scene uses the device's DirectSound. Both are
    // declared earlier and so are destroyed after the scene; keep that order.
    Scene scene([&](const std::string& message) { display.Message(message); });
    int exitCode = kExitNoSound;
    if (!BuildScene(scene, device->DirectSound(), invocation, *inputs, display, &exitCode)) {
        return exitCode;
    }
    std::vector<unsigned char> project;
    std::string error;
    OutputFile output;
    // The order matters: ProjectFolder asks the opened output where it goes, and Write needs the
    // bytes that SerializeProject makes. The first step to fail stops the chain and leaves its
    // message in `error`.
    if (!output.Open(invocation.output, &error) || !SerializeProject(scene, ProjectFolder(output), &project, &error) ||
        !output.Write(project.data(), project.size(), &error)) {
        ReportFileError(invocation, invocation.output, error, true);
        return kExitNoSound;
    }
    // The last moment to give up: until Commit the output can still be abandoned.
    if (InterruptWatch::Requested()) {
        output.Abandon();
        ReportFileError(invocation, invocation.output,
                        std::string("stopped by ") + InterruptWatch::SignalName() + "; nothing was written", true);
        return kExitNoSound;
    }
    if (!output.Commit(&error)) {
        ReportFileError(invocation, invocation.output, error, true);
        return kExitNoSound;
    }
    return kExitSuccess;
}

// An input that cannot be read is reported and the rest still get their turn; the exit code
// remembers that one failed.
int RunInfo(const Invocation& invocation)
{
    int exitCode = kExitSuccess;
    std::vector<InfoReport> reports; // for -T
    for (const std::string& path : invocation.inputs) {
        InfoReport report;
        std::string error;
        if (!GatherInfo(invocation, path, &report, &error)) {
            ReportFileError(invocation, path, error);
            exitCode = kExitNoSound;
            continue;
        }
        // Held back for the single total after the loop, which therefore covers only the inputs
        // that could be gathered.
        if (invocation.infoTotal) {
            reports.push_back(std::move(report));
            continue;
        }
        if (invocation.infoField != InfoFieldChoice::All) {
            const std::string field = InfoField(report, invocation.infoField);
            // Ends the field with exactly one added newline if it has none, so "44100" and an
            // empty field both take up a line, while text that already ends in a newline gets no
            // blank line after it.
            std::cout << field << (field.empty() || field.back() != '\n' ? "\n" : "");
        } else {
            std::cout << (invocation.json ? InfoAsJson(report) : InfoAsText(report));
        }
        // Flushed for each input, so its report is out before an error about the next one goes to
        // standard error.
        std::cout.flush();
        // The report is printed even when a channel built no sound; only the exit code tells.
        if (!report.AllBuilt()) {
            exitCode = kExitNoSound;
        }
    }
    if (invocation.infoTotal) {
        std::cout << InfoTotal(reports, invocation.infoField) << "\n";
    }
    return exitCode;
}

// Tries the live device out to say what play would do. Finding no device is an answer here, not a
// failure, so the exit code is kExitSuccess either way.
int RunDevices(const Invocation& invocation)
{
    const std::vector<std::string> names = ListOutputDevices();
    const std::string defaultName = DefaultOutputDeviceName();
    std::cout << "output devices:\n";
    if (names.empty()) {
        std::cout << "  (none)\n";
    }
    for (const std::string& name : names) {
        std::cout << "  " << name << (name == defaultName ? "  (default)" : "") << "\n";
    }
    std::string renderDefault, playDefault;
    const std::vector<std::string> resamplers = ListResamplers(&renderDefault, &playDefault);
    std::cout << "resamplers (--resampler NAME, either name):\n";
    for (const std::string& name : resamplers) {
        std::cout << "  " << name << "\n";
    }
    std::cout << "resampler without --resampler: " << ExactResamplerName() << " for render, play and demo; 3D, "
              << "ADPCM and multichannel sounds: " << renderDefault << " for render, " << playDefault
              << " for play and demo, their pitch kept at their exact frequency while no Doppler shift applies\n";
    // The first try leaves HRTF off, so that a device lacking it still counts as one that opens.
    DeviceOptions options = invocation.device;
    options.hrtf = HrtfChoice::Off;
    std::string why;
    std::unique_ptr<OutputDevice> device = OpenLiveDevice(options, &why);
    const bool opens = device != nullptr;
    if (opens) {
        std::cout << "play uses: " << device->Description() << "\n";
    } else {
        std::cout << "play uses: no device opens (" << why
                  << "); play fails, and demo renders into NAME.render.wav instead\n";
    }
    device.reset(); // one device at a time: an output may take only one
    DeviceOptions withHrtf = invocation.device;
    withHrtf.hrtf = HrtfChoice::On;
    // Tried only when the plain device opened. The second device is a temporary and closes at the
    // end of this statement. The remark below needs a device that opens without HRTF and fails
    // with it; with no device at all it is left out.
    const bool hrtfOpens = opens && OpenLiveDevice(withHrtf, &why) != nullptr;
    std::cout << "HRTF with --hrtf auto: on for --mode3d 2 and 3"
              << (opens && !hrtfOpens ? " (this device cannot give it, so it stays off)" : "")
              << ", off for --mode3d 0 and 1; render's offline device decides the same way\n";
    return kExitSuccess;
}

} // namespace soundfile
