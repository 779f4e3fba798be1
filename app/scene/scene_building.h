// Building a run's scene: a channel from each input on the device, with
// what the channels and the program have to say about them.
#pragma once

#include "app/cli/run_options.h"
#include "app/display/terminal_display.h"
#include "app/scene/inputs.h"
#include "app/scene/scene.h"

#include <string>
#include <vector>

namespace soundfile {

// Opens the module, makes the shared channels over `directSound` and builds
// a channel from each input with the options, then links their children.
// Channel messages reach the display word for word; after a channel that
// built no sound comes one line with the reason the device gave. False
// after reporting why; *exitCode says what to answer.
// Each input's bytes are let go once its channel holds its own copy.
bool BuildScene(Scene& scene, IDirectSound8* directSound, const Invocation& invocation, std::vector<InputImage>& inputs,
                TerminalDisplay& display, int* exitCode);

// Why a channel holds no sound, in one line: what the device refused, or
// what its image lacks. Empty when nothing is known.
std::string NoSoundReason(Scene& scene, Kel_DX8_SoundFile2& channel);

} // namespace soundfile
