/*
 * Builds a PCM WAVE image in memory: the data size is cut to whole frames first, so the header and
 * the pattern agree on it.
 */
#include "bench/support/wave_file.h"

#include "platform/system/wave_header.h"

namespace bench {

std::vector<unsigned char> MakeWaveImage(uint16_t channels, uint16_t bitsPerSample, uint32_t sampleRate,
                                         std::size_t dataBytes)
{
    const uint16_t blockAlign = static_cast<uint16_t>(channels * (bitsPerSample / 8));
    // Two channels of 16 bits make 4-byte frames, so 10 bytes become 8; blockAlign must not be 0
    // here.
    dataBytes -= dataBytes % blockAlign;
    std::vector<unsigned char> image(kWaveHeaderBytes + dataBytes);
    PutPcmWaveHeader(image.data(), channels, sampleRate, bitsPerSample, static_cast<uint32_t>(dataBytes));
    // A saw-like pattern: every byte differs from its neighbours, none is all silence.
    for (std::size_t index = 0; index < dataBytes; ++index) {
        image[kWaveHeaderBytes + index] = static_cast<unsigned char>(index * 7 + 3);
    }
    return image;
}

} // namespace bench
