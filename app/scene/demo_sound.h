// The demo: a sound the program makes itself, and the flight it takes.
#pragma once

#include "app/cli/run_options.h"

#include <vector>

namespace soundfile {

// A short mono 16-bit phrase of plucked notes over a soft shaker, made to
// loop without a seam.
std::vector<unsigned char> SynthesizeDemoSound();

// The demo's settings: a looping 3D sound circling the listener, fading in
// and out with a volume curve.
Invocation DemoInvocation(const Invocation& given);

} // namespace soundfile
