// Reads the WAVE files the program writes, for measuring them.
#pragma once

#include "tests/support/wave_image.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

struct WaveFile {
    uint16_t formatTag = 0;
    uint16_t sampleFormat = 0; // the tag, or an extensible format's subformat
    uint16_t validBits = 0;    // extensible only
    uint32_t channelMask = 0;  // extensible only
    int channels = 0;
    int sampleRate = 0;
    int bitsPerSample = 0;
    std::vector<std::vector<float>> samples; // per channel, in -1..1

    size_t Frames() const { return samples.empty() ? 0 : samples[0].size(); }
    double Seconds() const { return sampleRate ? static_cast<double>(Frames()) / sampleRate : 0.0; }
};

// 16-, 24- or 32-bit PCM or 32-bit float, plain or extensible; fails the
// test on anything else.
WaveFile ReadWave(const std::string& path);
std::vector<unsigned char> ReadBytes(const std::string& path);

// Root mean square of one channel over [beginSeconds, endSeconds).
double Rms(const WaveFile& wave, int channel, double beginSeconds, double endSeconds);
double Peak(const WaveFile& wave, int channel);

// Writes an image, such as a HandMadeWave for formats sox will not write.
void WriteBytes(const std::string& path, const std::vector<unsigned char>& bytes);
