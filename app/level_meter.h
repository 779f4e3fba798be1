// The level a person sees on the status line: the loudness of the samples
// around the buffer's play cursor, at the buffer's volume.
#pragma once

#include "channel/sound_file_channel.h"

#include <cstdint>

namespace soundfile {

class LevelMeter {
public:
    explicit LevelMeter(Kel_DX8_SoundFile2& channel);
    // Decibels below full scale; -infinity for silence or no sound.
    double Decibels();

private:
    Kel_DX8_SoundFile2& channel;
    const unsigned char* samples = nullptr; // the image's data chunk, in place
    uint32_t sampleBytes = 0;
    uint16_t bitsPerSample = 0;
    uint16_t blockAlign = 0;
    uint32_t bytesPerSecond = 0;
    bool isFloat = false;
};

} // namespace soundfile
