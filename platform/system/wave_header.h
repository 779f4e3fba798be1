// The 44-byte header of a PCM WAVE file: the RIFF chunk's header, a 16-byte
// "fmt " chunk and the "data" chunk's header.
#pragma once

#include "platform/system/little_endian.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

inline constexpr size_t kPcmWaveHeaderBytes = 44;

// Writes the header of a file of dataBytes sample bytes to out[0..43].
inline void PutPcmWaveHeader(uint8_t* out, uint16_t channels, uint32_t sampleRate, uint16_t bitsPerSample,
                             uint32_t dataBytes)
{
    constexpr uint16_t kPcmFormatTag = 1;
    constexpr uint32_t kFormatChunkBytes = 16;
    const auto blockAlign = static_cast<uint16_t>(channels * (bitsPerSample / 8));
    std::memcpy(out, "RIFF", 4);
    PutLE32(out + 4, static_cast<uint32_t>(kPcmWaveHeaderBytes - 8 + dataBytes));
    std::memcpy(out + 8, "WAVEfmt ", 8);
    PutLE32(out + 16, kFormatChunkBytes);
    PutLE16(out + 20, kPcmFormatTag);
    PutLE16(out + 22, channels);
    PutLE32(out + 24, sampleRate);
    PutLE32(out + 28, sampleRate * blockAlign);
    PutLE16(out + 32, blockAlign);
    PutLE16(out + 34, bitsPerSample);
    std::memcpy(out + 36, "data", 4);
    PutLE32(out + 40, dataBytes);
}
