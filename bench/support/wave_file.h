// RIFF WAVE images of PCM samples for the benchmarks: a 44-byte header and a
// data chunk of a recognisable, non-silent pattern.
#pragma once

#include "platform/system/wave_header.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace bench {

inline constexpr std::size_t kWaveHeaderBytes = kPcmWaveHeaderBytes;
inline constexpr uint32_t kSampleRate = 48000;

// dataBytes is rounded down to whole sample frames.
std::vector<unsigned char> MakeWaveImage(uint16_t channels, uint16_t bitsPerSample, uint32_t sampleRate,
                                         std::size_t dataBytes);

} // namespace bench
