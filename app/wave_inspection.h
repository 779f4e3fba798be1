// What `info` tells about a WAVE image: the chunks in their order, what the
// channel's WAVE reader makes of it, and what the channel's Load would build.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace soundfile {

struct ChunkEntry {
    std::string id;      // four characters, unprintable ones as '?'
    uint32_t offset = 0; // of the chunk header within the image
    uint32_t declaredBytes = 0;
    uint32_t presentBytes = 0; // what the image holds of the declared bytes
};

struct ReaderView {
    bool formatRead = false; // the reader accepted the header and a format chunk
    uint16_t formatTag = 0;
    uint16_t channels = 0;
    uint32_t samplesPerSecond = 0;
    uint32_t averageBytesPerSecond = 0;
    uint16_t blockAlign = 0;
    uint16_t bitsPerSample = 0;
    uint16_t extraFormatBytes = 0;
    uint32_t dataBytes = 0; // 0 without a data chunk
};

// What Load would make of the image in a 3D mode: the kind of sound and the
// channel's message, word for word, when it shows one.
struct BuildOutlook {
    bool buildsSound = false;
    bool is3D = false;
    std::string algorithm; // the 3D algorithm's name, for 3D sounds
    std::string message;
};

struct WaveInspection {
    bool isRiffWave = false; // starts with "RIFF" and form type "WAVE"
    uint32_t riffDeclaredBytes = 0;
    std::vector<ChunkEntry> chunks; // in the order they stand
    ReaderView reader;
    std::optional<double> durationSeconds;
};

WaveInspection InspectWave(const std::vector<unsigned char>& image);
// Only what the reader sees, for an image held elsewhere (a channel's).
ReaderView ReadWaveFormat(const unsigned char* image, uint32_t size);
BuildOutlook PredictLoad(const WaveInspection& inspection, int mode3D);
std::string FormatTagName(uint16_t formatTag);

// The text `info` prints for one image.
std::string DescribeWave(const WaveInspection& inspection, const BuildOutlook& outlook, int mode3D);

} // namespace soundfile
