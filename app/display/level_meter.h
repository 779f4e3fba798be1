// The level a person sees on the status line: the loudness of the samples
// around the buffer's play cursor, at the buffer's volume, loudest channel
// of the scene first.
#pragma once

#include "channel/sound_file_channel.h"

#include <cstdint>
#include <vector>

namespace soundfile {

class LevelMeter {
public:
    explicit LevelMeter(const std::vector<Kel_DX8_SoundFile2*>& channels);
    // Decibels below full scale of the loudest channel; -infinity for silence or no sound.
    double Decibels() const;

private:
    struct Source {
        Kel_DX8_SoundFile2* channel = nullptr;
        const unsigned char* samples = nullptr; // the image's data chunk, in place
        uint32_t sampleBytes = 0;
        uint16_t bitsPerSample = 0;
        uint16_t blockAlign = 0;
        uint32_t bytesPerSecond = 0;
        bool isFloat = false;
    };
    static double SourceDecibels(const Source& source);

    std::vector<Source> sources;
};

} // namespace soundfile
