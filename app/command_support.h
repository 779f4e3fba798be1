// What the commands share: reading the input, reporting errors, and setting
// up a scene with a channel built from the input.
#pragma once

#include "app/input_file.h"
#include "app/run_options.h"
#include "app/scene.h"
#include "app/terminal_display.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace soundfile {

struct InputImage {
    std::string path; // as given; "demo" for the demo's own sound
    InputKind kind = InputKind::Other;
    std::vector<unsigned char> bytes;
};

// "soundfile COMMAND: message" on standard error.
void ReportError(const Invocation& invocation, const std::string& message);
// The same for a problem with the file at `path`: "'path': message", unless
// the message names the file already.
void ReportFileError(const Invocation& invocation, const std::string& path, const std::string& message);
const char* CommandName(Command command);

std::optional<InputImage> ReadInput(const Invocation& invocation);

// Opens the module, makes the shared channels over `directSound`, builds the
// channel from the input with the options and links its children. False
// after reporting why (the channel's own messages have reached the display
// already); *exitCode says what to answer.
bool BuildScene(Scene& scene, IDirectSound8* directSound, const Invocation& invocation, const InputImage& input,
                int* exitCode);

// Run length: --seconds, or what the sound asks for.
double RunSeconds(const Scene& scene, const Invocation& invocation);

class OfflineDevice;
// The offline device of the invocation's options; null after reporting why
// it did not open.
std::unique_ptr<OfflineDevice> OpenOfflineOrReport(const Invocation& invocation);

// Renders the built scene into `outputPath` through `device`; answers the exit code.
int RenderScene(Scene& scene, OfflineDevice& device, const Invocation& invocation, const std::string& outputPath,
                TerminalDisplay& display);

} // namespace soundfile
