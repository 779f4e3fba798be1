// A live run: the frames paced by the output, and the output's loss and return.
#pragma once

#include "app/devices/output_device.h"
#include "app/display/terminal_display.h"
#include "app/run/frame_driver.h"

#include <cstdint>
#include <functional>
#include <string>

namespace soundfile {

struct LiveRunResult {
    bool interrupted = false;
    bool lostAtEnd = false; // the output was still gone when the run ended
    double lostSeconds = 0; // how long the output was gone, all told
    uint64_t clippedSamples = 0;
};

// Messages of a live run, for the display.
using LiveMessage = std::function<void(const std::string&)>;

// Runs the frames as fast as the live device plays them, mixing each
// frame's samples after the frame as render does, until the run's samples
// are all played or Ctrl-C. When the output goes away the frames go on on
// the wall clock, the output is tried again twice a second, and on its
// return every sound that was playing plays on where it would be by now.
LiveRunResult RunLive(FrameDriver& driver, LiveDevice& device, TerminalDisplay& display, const LiveMessage& message);

} // namespace soundfile
