// save: the inputs' channels, built, into a project file.
#include "app/cli/exit_codes.h"
#include "app/cli/interrupt.h"
#include "app/cli/reporting.h"
#include "app/commands/commands.h"
#include "app/devices/device_opening.h"
#include "app/output/output_file.h"
#include "app/scene/scene_building.h"

#include <cstdlib>
#include <filesystem>

namespace soundfile {
namespace {

// The project's bytes, made by the host's saver in a folder of their own
// inside `besides` (the target's folder: where the disk must have room).
bool SerializeProject(Scene& scene, const std::filesystem::path& besides, std::vector<unsigned char>* bytes,
                      std::string* error)
{
    std::string pattern = (besides / ".soundfile-save-XXXXXX").string();
    if (!mkdtemp(pattern.data())) {
        *error = "cannot make a temporary folder for the project in '" + besides.string() + "'";
        return false;
    }
    std::error_code code;
    const std::filesystem::path folder(pattern);
    const std::string path = (folder / "project.sfp").string();
    std::string failure;
    bool made = scene.SaveProjectTo(path, &failure);
    if (made) {
        auto read = ReadWholeFile(path, &failure);
        made = read.has_value();
        if (made) {
            *bytes = std::move(*read);
        }
    }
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
    if (output.Streams()) {
        const std::filesystem::path temporary = std::filesystem::temp_directory_path(code);
        return code ? std::filesystem::path(".") : temporary;
    }
    const std::filesystem::path target(output.Target());
    return target.has_parent_path() ? target.parent_path() : std::filesystem::path(".");
}

} // namespace

int RunSave(const Invocation& invocation)
{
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
    Scene scene([&](const std::string& message) { display.Message(message); });
    int exitCode = kExitNoSound;
    if (!BuildScene(scene, device->DirectSound(), invocation, *inputs, display, &exitCode)) {
        return exitCode;
    }
    std::vector<unsigned char> project;
    std::string error;
    OutputFile output;
    if (!output.Open(invocation.output, &error) || !SerializeProject(scene, ProjectFolder(output), &project, &error) ||
        !output.Write(project.data(), project.size(), &error)) {
        ReportFileError(invocation, invocation.output, error, true);
        return kExitNoSound;
    }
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

} // namespace soundfile
