// The program's commands, one file each. Each answers the exit code.
#pragma once

#include "app/cli/run_options.h"
#include "app/display/terminal_display.h"
#include "app/scene/inputs.h"

#include <string>
#include <vector>

namespace soundfile {

int RunPlay(const Invocation& invocation);
int RunRender(const Invocation& invocation);
int RunSave(const Invocation& invocation);
int RunInfo(const Invocation& invocation);
int RunDevices(const Invocation& invocation);
int RunDemo(const Invocation& invocation);

// Where `demo` renders when no device opens: NAME.render.wav in the current folder.
inline constexpr const char* kFallbackSuffix = ".render.wav";

// What play, render and demo share. PlayInputs plays the inputs on an
// output device (the demo renders into a file when none opens);
// RenderInto renders them into `outputPath`.
int PlayInputs(const Invocation& invocation, std::vector<InputImage>& inputs);
int RenderInto(const Invocation& invocation, std::vector<InputImage>& inputs, const std::string& outputPath,
               TerminalDisplay& display);

} // namespace soundfile
