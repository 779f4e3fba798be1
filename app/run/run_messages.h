// What a run tells a person while it runs: a speed curve the buffer cannot
// follow, and samples of the mix above full scale.
#pragma once

#include "app/cli/run_options.h"
#include "app/display/terminal_display.h"
#include "app/run/frame_driver.h"

#include <cstdint>
#include <string>

namespace soundfile {

// Tells the display, once per channel, of a speed curve the buffer cannot follow.
FrameDriver::SpeedWarning SpeedCurveWarning(const Invocation& invocation, TerminalDisplay& display);

// Warns, when samples of the mix went above full scale, how many were
// clipped (or `kept`, in a float file). Both play and render mix without a
// limiter, so what one clips the other clips too.
void WarnOfClipping(const Invocation& invocation, TerminalDisplay& display, uint64_t clipped, bool kept = false);

} // namespace soundfile
