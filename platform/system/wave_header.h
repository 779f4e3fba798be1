// WAVE file headers: the RIFF chunk's header, the "fmt " chunk and the
// "data" chunk's header, before the samples.
#pragma once

#include "platform/system/little_endian.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

inline constexpr size_t kPcmWaveHeaderBytes = 44;
// A float header: an 18-byte "fmt " chunk (its extension size, 0) and a
// "fact" chunk with the frame count, as a format other than PCM has.
inline constexpr size_t kFloatWaveHeaderBytes = 58;

namespace wave_header_detail {

// The RIFF chunk's size; one past what 32 bits hold (a stream's "as large as
// it gets") saturates.
inline uint32_t RiffSize(size_t headerBytes, uint32_t dataBytes)
{
    return static_cast<uint32_t>(std::min<uint64_t>(headerBytes - 8 + uint64_t(dataBytes), 0xFFFFFFFFu));
}

// "RIFF", its size, "WAVEfmt ", the format chunk's size and the 16 bytes
// every format record starts with; returns the block alignment.
inline uint16_t PutRiffAndFormat(uint8_t* out, size_t headerBytes, uint32_t formatBytes, uint16_t formatTag,
                                 uint16_t channels, uint32_t sampleRate, uint16_t bitsPerSample, uint32_t dataBytes)
{
    const auto blockAlign = static_cast<uint16_t>(channels * (bitsPerSample / 8));
    std::memcpy(out, "RIFF", 4);
    PutLE32(out + 4, RiffSize(headerBytes, dataBytes));
    std::memcpy(out + 8, "WAVEfmt ", 8);
    PutLE32(out + 16, formatBytes);
    PutLE16(out + 20, formatTag);
    PutLE16(out + 22, channels);
    PutLE32(out + 24, sampleRate);
    PutLE32(out + 28, sampleRate * blockAlign);
    PutLE16(out + 32, blockAlign);
    PutLE16(out + 34, bitsPerSample);
    return blockAlign;
}

} // namespace wave_header_detail

// Writes to out[0..43] the header of a file of dataBytes sample bytes with a
// 16-byte "fmt " chunk of formatTag (PCM, or float in the short record).
inline void PutWaveHeader(uint8_t* out, uint16_t formatTag, uint16_t channels, uint32_t sampleRate,
                          uint16_t bitsPerSample, uint32_t dataBytes)
{
    constexpr uint32_t kFormatChunkBytes = 16;
    wave_header_detail::PutRiffAndFormat(out, kPcmWaveHeaderBytes, kFormatChunkBytes, formatTag, channels, sampleRate,
                                         bitsPerSample, dataBytes);
    std::memcpy(out + 36, "data", 4);
    PutLE32(out + 40, dataBytes);
}

// The same for PCM samples.
inline void PutPcmWaveHeader(uint8_t* out, uint16_t channels, uint32_t sampleRate, uint16_t bitsPerSample,
                             uint32_t dataBytes)
{
    constexpr uint16_t kPcmFormatTag = 1;
    PutWaveHeader(out, kPcmFormatTag, channels, sampleRate, bitsPerSample, dataBytes);
}

// Writes to out[0..57] the header of a file of dataBytes 32-bit float sample
// bytes, with the extension size and the "fact" chunk.
inline void PutFloatWaveHeader(uint8_t* out, uint16_t channels, uint32_t sampleRate, uint32_t dataBytes)
{
    constexpr uint16_t kFloatFormatTag = 3;
    constexpr uint32_t kFormatChunkBytes = 18;
    constexpr uint32_t kFactChunkBytes = 4;
    const uint16_t blockAlign = wave_header_detail::PutRiffAndFormat(
        out, kFloatWaveHeaderBytes, kFormatChunkBytes, kFloatFormatTag, channels, sampleRate, 32, dataBytes);
    PutLE16(out + 36, 0); // no further format bytes
    std::memcpy(out + 38, "fact", 4);
    PutLE32(out + 42, kFactChunkBytes);
    PutLE32(out + 46, blockAlign ? dataBytes / blockAlign : 0);
    std::memcpy(out + 50, "data", 4);
    PutLE32(out + 54, dataBytes);
}
