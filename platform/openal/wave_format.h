// The WAVE format records CreateSoundBuffer accepts, read into the core's
// sample formats.
#pragma once

#include "platform/openal/core/sample_format.h"
#include "platform/openal/outcome_codes.h"

#include <cstddef>

namespace openal {

// Checks a WAVE format record as CreateSoundBuffer does: DSERR_INVALIDPARAM
// for inconsistent fields or channel counts, DSERR_BADFORMAT for encodings we
// cannot play (3D and 4, 6 or 8 channels take linear PCM and float only; a
// multichannel channel mask must be quad, 5.1 or 7.1 in the standard order).
Result<SampleFormat> ParseWaveFormat(const WAVEFORMATEX& format, bool spatial);
// True when a WAVE_FORMAT_EXTENSIBLE channel mask names a layout we play
// for that many channels (any mask for mono and stereo; 0: the standard order).
bool ChannelMaskFits(DWORD mask, WORD channels);
// Bytes of the format record including its extension.
size_t WaveFormatBytes(const WAVEFORMATEX& format);

// The first parameter of an IMA or MS ADPCM format record (1 or 2 channels)
// that CreateSoundBuffer refuses, with the value found and the one a
// record of its channels and block align must carry.
enum class AdpcmFault { None, BitsPerSample, ExtraSize, BlockAlign, FramesPerBlock, CoefficientCount, Coefficients };
struct AdpcmCheck {
    AdpcmFault fault = AdpcmFault::None;
    unsigned found = 0;
    unsigned expected = 0; // for Coefficients: the pair's index
};
AdpcmCheck CheckAdpcmParameters(const WAVEFORMATEX& format);

} // namespace openal
