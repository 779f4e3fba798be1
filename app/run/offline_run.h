// An offline run: the frames as fast as the machine allows, the offline
// device's samples into a sound file.
#pragma once

#include "app/cli/run_options.h"
#include "app/devices/output_device.h"
#include "app/display/terminal_display.h"
#include "app/output/sound_file_writer.h"
#include "app/run/frame_driver.h"
#include "app/scene/scene.h"

#include <string>

namespace soundfile {

// Renders the run into `writer` (a mono writer takes the mean of a stereo
// device's two channels); false with a message when writing fails or Ctrl-C
// stopped it.
bool RunOffline(FrameDriver& driver, OfflineDevice& device, SoundFileWriter& writer, TerminalDisplay& display,
                ClipCounter& clips, std::string* error);

// Renders the built scene into `outputPath` through `device`; answers the exit code.
int RenderScene(Scene& scene, OfflineDevice& device, const Invocation& invocation, const std::string& outputPath,
                TerminalDisplay& display);

} // namespace soundfile
