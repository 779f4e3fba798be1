// Reads the WAVE files the program writes, for measuring them.
#pragma once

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

// A WAVE image by hand, for formats sox will not write: a 16-byte "fmt "
// chunk with these fields (with an extra size and `extension` after them when
// given, cut to `formatBytes` when not 0), then a "data" chunk declaring
// `dataBytes` and holding `presentBytes` of them (all of them unless said).
struct WaveFields {
    uint16_t formatTag = 1;
    uint16_t channels = 1;
    uint32_t sampleRate = 48000;
    uint16_t blockAlign = 2;
    uint16_t bitsPerSample = 16;
    uint32_t dataBytes = 9600;
    int64_t presentBytes = -1;
    std::optional<std::vector<unsigned char>> extension = std::nullopt;
    uint32_t formatBytes = 0;
};
std::vector<unsigned char> HandMadeWave(const WaveFields& fields);
void WriteBytes(const std::string& path, const std::vector<unsigned char>& bytes);
