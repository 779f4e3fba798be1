#include "bench/support/wave_file.h"

#include <cstring>

namespace bench {

namespace {

constexpr uint16_t kFormatPcm = 1;
constexpr uint32_t kFormatChunkBytes = 16;

void PutU16(unsigned char* at, uint16_t value)
{
    at[0] = static_cast<unsigned char>(value);
    at[1] = static_cast<unsigned char>(value >> 8);
}

void PutU32(unsigned char* at, uint32_t value)
{
    for (int index = 0; index < 4; ++index) {
        at[index] = static_cast<unsigned char>(value >> (8 * index));
    }
}

} // namespace

std::vector<unsigned char> MakeWaveImage(uint16_t channels, uint16_t bitsPerSample, uint32_t sampleRate,
                                         std::size_t dataBytes)
{
    const uint16_t blockAlign = static_cast<uint16_t>(channels * (bitsPerSample / 8));
    dataBytes -= dataBytes % blockAlign;
    unsigned char header[kWaveHeaderBytes];
    std::memcpy(header, "RIFF", 4);
    PutU32(header + 4, static_cast<uint32_t>(kWaveHeaderBytes - 8 + dataBytes));
    std::memcpy(header + 8, "WAVEfmt ", 8);
    PutU32(header + 16, kFormatChunkBytes);
    PutU16(header + 20, kFormatPcm);
    PutU16(header + 22, channels);
    PutU32(header + 24, sampleRate);
    PutU32(header + 28, sampleRate * blockAlign);
    PutU16(header + 32, blockAlign);
    PutU16(header + 34, bitsPerSample);
    std::memcpy(header + 36, "data", 4);
    PutU32(header + 40, static_cast<uint32_t>(dataBytes));

    std::vector<unsigned char> image(kWaveHeaderBytes + dataBytes);
    std::memcpy(image.data(), header, kWaveHeaderBytes);
    // A saw-like pattern: every byte differs from its neighbours, none is all silence.
    for (std::size_t index = 0; index < dataBytes; ++index) {
        image[kWaveHeaderBytes + index] = static_cast<unsigned char>(index * 7 + 3);
    }
    return image;
}

} // namespace bench
