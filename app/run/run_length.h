// How long a run lasts.
#pragma once

#include "app/cli/run_options.h"
#include "app/scene/scene.h"

#include <vector>

namespace soundfile {

// Run length: --seconds, or what the sounds ask for.
double RunSeconds(const Scene& scene, const Invocation& invocation);

// How long a run lasts when --seconds does not say: the longest sound's
// length at the speed its buffer took (following a speed curve frame by
// frame and adding a pause), or kDefaultLoopSeconds when a sound loops.
double DefaultRunSeconds(const std::vector<Kel_DX8_SoundFile2*>& channels, const SceneOptions& options);

// The length of the channel's buffer at normal speed, 0 when it has none.
double SoundSeconds(Kel_DX8_SoundFile2& channel);

} // namespace soundfile
