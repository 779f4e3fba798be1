// What the chunk headers of a WAVE image say, read without reading the
// samples: the chunks in their order, the format record and the data chunk.
// `info` shows it; the meter and the run length use it on a channel's image.
#pragma once

#include "platform/system/riff_chunks.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace soundfile {

struct ChunkEntry {
    std::string id;      // four characters, unprintable ones as '?'
    DWORD fourcc = 0;    // the id as the image holds it
    uint64_t offset = 0; // of the chunk header within the image
    uint32_t declaredBytes = 0;
    uint32_t presentBytes = 0; // what the image holds of the declared bytes

    bool EndsEarly() const { return presentBytes < declaredBytes; }
    uint64_t BodyOffset() const { return offset + kRiffChunkHeaderBytes; }
};

// The fields of the first "fmt " chunk (those it holds; the rest are 0).
struct FormatFields {
    uint32_t chunkBytes = 0;
    uint16_t formatTag = 0;
    uint16_t channels = 0;
    uint32_t samplesPerSecond = 0;
    uint32_t averageBytesPerSecond = 0;
    uint16_t blockAlign = 0;
    uint16_t bitsPerSample = 0;
    std::optional<uint16_t> extraFormatBytes; // cbSize, when the chunk holds it
};

struct WaveLayout {
    uint64_t imageBytes = 0;
    bool isRiffWave = false; // starts with "RIFF" and form type "WAVE"
    uint32_t riffDeclaredBytes = 0;
    std::vector<ChunkEntry> chunks; // in the order they stand
    std::optional<FormatFields> format;
    std::optional<ChunkEntry> data; // the first "data" chunk
    // Of the samples present, at the format's byte rate.
    std::optional<double> durationSeconds;
};

// Reads up to `count` bytes at `offset` into `destination`; answers how many it read.
using ReadAt = std::function<size_t(uint64_t offset, void* destination, size_t count)>;

// Reads from a block of memory.
ReadAt MemoryReadAt(const unsigned char* image, uint64_t imageBytes);

WaveLayout ReadWaveLayout(uint64_t imageBytes, const ReadAt& read);
WaveLayout ReadWaveLayout(const unsigned char* image, uint64_t imageBytes);

// A short stand-in for a long image: the same chunks in the same order,
// with at most `sampleBytes` of the data chunk's samples (keeping the
// declared size's remainder of a block) and without chunks of more than
// 64 KiB besides. An image of at most `sampleBytes` more than its header
// comes whole. *dataBytes: the stand-in's declared data bytes.
std::vector<unsigned char> StandInImage(const WaveLayout& layout, const ReadAt& read, uint32_t sampleBytes,
                                        uint32_t* dataBytes);

// The LIST/INFO tags, as ("Title", "...") pairs; unknown ids by their four characters.
std::vector<std::pair<std::string, std::string>> ReadInfoTags(const WaveLayout& layout, const ReadAt& read);

// Sample frames of a format whose data is whole frames (PCM, float, mu-law,
// A-law, extensible); none for block-coded ones.
std::optional<uint64_t> FramesOf(const WaveLayout& layout);

std::string FormatTagName(uint16_t formatTag);
// "1 channel", "2 channels".
std::string Counted(uint64_t count, const char* singular, const char* plural);
// "300 MiB", "1.5 KiB", "17 bytes".
std::string ByteSize(uint64_t bytes);

} // namespace soundfile
