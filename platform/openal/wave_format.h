// The WAVE format records CreateSoundBuffer accepts, read into the core's
// sample formats.
#pragma once

#include "platform/openal/core/sample_format.h"

#include <cstddef>

namespace openal {

// Checks a WAVE format record as CreateSoundBuffer does: DSERR_INVALIDPARAM
// for inconsistent fields or channel counts, DSERR_BADFORMAT for encodings we
// cannot play (3D takes linear PCM and float only).
Result<SampleFormat> ParseWaveFormat(const WAVEFORMATEX& format, bool spatial);
// Bytes of the format record including its extension.
size_t WaveFormatBytes(const WAVEFORMATEX& format);

} // namespace openal
