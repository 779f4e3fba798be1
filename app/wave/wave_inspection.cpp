#include "app/wave/wave_inspection.h"

#include "platform/dsound/dsound.h"
#include "platform/system/little_endian.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>

namespace soundfile {
namespace {

constexpr uint64_t kRiffHeaderBytes = 12;
constexpr uint64_t kChunkHeaderBytes = 8;
constexpr size_t kFormatRecordBytes = 18; // WAVEFORMATEX with its extension size
// A chunk list longer than this is not a sound file's.
constexpr size_t kMaxChunksListed = 10000;
constexpr uint16_t kGsm610FormatTag = 0x0031;

std::string PrintableTag(const unsigned char* bytes)
{
    std::string tag;
    for (int index = 0; index < 4; ++index) {
        tag += std::isprint(bytes[index]) ? static_cast<char>(bytes[index]) : '?';
    }
    return tag;
}

FormatFields ReadFormat(const ChunkEntry& chunk, const ReadAt& read)
{
    FormatFields fields;
    fields.chunkBytes = chunk.declaredBytes;
    unsigned char record[kFormatRecordBytes] = {};
    const size_t wanted = std::min<size_t>(chunk.presentBytes, kFormatRecordBytes);
    const size_t got = read(chunk.offset + kChunkHeaderBytes, record, wanted);
    fields.formatTag = GetLE16(record);
    fields.channels = GetLE16(record + 2);
    fields.samplesPerSecond = GetLE32(record + 4);
    fields.averageBytesPerSecond = GetLE32(record + 8);
    fields.blockAlign = GetLE16(record + 12);
    fields.bitsPerSample = GetLE16(record + 14);
    if (got >= kFormatRecordBytes) {
        fields.extraFormatBytes = GetLE16(record + 16);
    }
    return fields;
}

} // namespace

WaveLayout ReadWaveLayout(uint64_t imageBytes, const ReadAt& read)
{
    WaveLayout layout;
    layout.imageBytes = imageBytes;
    unsigned char header[kRiffHeaderBytes] = {};
    if (imageBytes < kRiffHeaderBytes || read(0, header, kRiffHeaderBytes) != kRiffHeaderBytes ||
        std::memcmp(header, "RIFF", 4) != 0 || std::memcmp(header + 8, "WAVE", 4) != 0) {
        return layout;
    }
    layout.isRiffWave = true;
    layout.riffDeclaredBytes = GetLE32(header + 4);

    // The sub-chunks as the RIFF layout places them, pad bytes included,
    // within both the RIFF chunk's declared size and the image.
    const uint64_t riffEnd = std::min<uint64_t>(imageBytes, kChunkHeaderBytes + uint64_t(layout.riffDeclaredBytes));
    uint64_t offset = kRiffHeaderBytes;
    while (offset + kChunkHeaderBytes <= riffEnd && layout.chunks.size() < kMaxChunksListed) {
        unsigned char chunkHeader[kChunkHeaderBytes];
        if (read(offset, chunkHeader, kChunkHeaderBytes) != kChunkHeaderBytes) {
            break;
        }
        ChunkEntry chunk;
        chunk.id = PrintableTag(chunkHeader);
        chunk.offset = offset;
        chunk.declaredBytes = GetLE32(chunkHeader + 4);
        const uint64_t dataStart = offset + kChunkHeaderBytes;
        chunk.presentBytes = static_cast<uint32_t>(std::min<uint64_t>(chunk.declaredBytes, imageBytes - dataStart));
        layout.chunks.push_back(chunk);
        if (chunk.id == "fmt " && !layout.format) {
            layout.format = ReadFormat(chunk, read);
        }
        if (chunk.id == "data" && !layout.data) {
            layout.data = chunk;
        }
        offset = dataStart + chunk.declaredBytes + (chunk.declaredBytes & 1u);
    }
    if (layout.format && layout.data && layout.format->averageBytesPerSecond > 0) {
        layout.durationSeconds = static_cast<double>(layout.data->presentBytes) / layout.format->averageBytesPerSecond;
    }
    return layout;
}

ReadAt MemoryReadAt(const unsigned char* image, uint64_t imageBytes)
{
    return [image, imageBytes](uint64_t offset, void* destination, size_t count) -> size_t {
        if (!image || offset >= imageBytes) {
            return 0;
        }
        const size_t available = static_cast<size_t>(std::min<uint64_t>(count, imageBytes - offset));
        std::memcpy(destination, image + offset, available);
        return available;
    };
}

WaveLayout ReadWaveLayout(const unsigned char* image, uint64_t imageBytes)
{
    return ReadWaveLayout(imageBytes, MemoryReadAt(image, imageBytes));
}

std::vector<unsigned char> StandInImage(const WaveLayout& layout, const ReadAt& read, uint32_t sampleBytes,
                                        uint32_t* dataBytes)
{
    constexpr uint32_t kLongestCopiedChunk = 64 * 1024;
    constexpr uint64_t kMostCopied = 1024 * 1024; // of chunks other than the data chunk
    *dataBytes = layout.data ? layout.data->declaredBytes : 0;
    if (!layout.isRiffWave || layout.imageBytes <= uint64_t(sampleBytes) + kMostCopied) {
        // Of what is no WAVE image, its start is all the channel looks at.
        const uint64_t taken =
            layout.isRiffWave ? layout.imageBytes : std::min<uint64_t>(layout.imageBytes, sampleBytes);
        std::vector<unsigned char> whole(static_cast<size_t>(taken));
        whole.resize(read(0, whole.data(), whole.size()));
        return whole;
    }
    std::vector<unsigned char> image(kRiffHeaderBytes);
    read(0, image.data(), kRiffHeaderBytes);
    uint64_t copied = 0;
    bool dataDone = false;
    bool formatDone = false;
    for (const ChunkEntry& chunk : layout.chunks) {
        const bool isData = !dataDone && chunk.id == "data";
        // The first "fmt " chunk comes whatever its size: the reader looks at it.
        const bool isFormat = !formatDone && chunk.id == "fmt ";
        formatDone = formatDone || isFormat;
        uint32_t declared = chunk.declaredBytes;
        uint32_t present = chunk.presentBytes;
        if (isData) {
            dataDone = true;
            const uint32_t align = layout.format && layout.format->blockAlign > 0 ? layout.format->blockAlign : 1;
            const uint32_t most = sampleBytes - sampleBytes % align + declared % align;
            declared = std::min(declared, most);
            present = std::min(present, declared);
            *dataBytes = declared;
        } else if (!isFormat &&
                   (chunk.declaredBytes > kLongestCopiedChunk || copied + chunk.declaredBytes > kMostCopied)) {
            continue;
        } else {
            copied += chunk.declaredBytes;
        }
        const size_t start = image.size();
        const bool whole = present == declared;
        image.resize(start + kChunkHeaderBytes + present + (whole ? (declared & 1u) : 0));
        read(chunk.offset, image.data() + start, 4);
        PutLE32(image.data() + start + 4, declared);
        read(chunk.offset + kChunkHeaderBytes, image.data() + start + kChunkHeaderBytes, present);
        if (!whole) {
            break; // the image ends inside this chunk, as the file does
        }
    }
    PutLE32(image.data() + 4, static_cast<uint32_t>(image.size() - kChunkHeaderBytes));
    return image;
}

std::vector<std::pair<std::string, std::string>> ReadInfoTags(const WaveLayout& layout, const ReadAt& read)
{
    constexpr uint32_t kLongestTagList = 64 * 1024;
    static const std::pair<const char*, const char*> kNames[] = {
        {"INAM", "Title"},    {"IART", "Artist"},  {"IPRD", "Album"},    {"ICMT", "Comment"},   {"ICRD", "Date"},
        {"IGNR", "Genre"},    {"ITRK", "Track"},   {"IPRT", "Track"},    {"ICOP", "Copyright"}, {"ISFT", "Software"},
        {"IENG", "Engineer"}, {"ISBJ", "Subject"}, {"IKEY", "Keywords"},
    };
    std::vector<std::pair<std::string, std::string>> tags;
    for (const ChunkEntry& chunk : layout.chunks) {
        if (chunk.id != "LIST" || chunk.presentBytes < 4 || chunk.presentBytes > kLongestTagList) {
            continue;
        }
        std::vector<unsigned char> list(chunk.presentBytes);
        list.resize(read(chunk.offset + kChunkHeaderBytes, list.data(), list.size()));
        if (list.size() < 4 || std::memcmp(list.data(), "INFO", 4) != 0) {
            continue;
        }
        for (uint64_t at = 4; at + kChunkHeaderBytes <= list.size();) {
            const std::string id = PrintableTag(list.data() + at);
            const uint32_t bytes = GetLE32(list.data() + at + 4);
            const auto start = static_cast<size_t>(at + kChunkHeaderBytes);
            const size_t length = std::min<size_t>(bytes, list.size() - start);
            std::string value(reinterpret_cast<const char*>(list.data() + start), length);
            value.resize(std::strlen(value.c_str())); // up to its terminating zero
            std::string name = id;
            for (const auto& [tag, known] : kNames) {
                if (id == tag) {
                    name = known;
                }
            }
            if (!value.empty()) {
                tags.emplace_back(name, value);
            }
            at = start + uint64_t(bytes) + (bytes & 1u);
        }
    }
    return tags;
}

std::optional<uint64_t> FramesOf(const WaveLayout& layout)
{
    if (!layout.format || !layout.data || layout.format->blockAlign == 0) {
        return std::nullopt;
    }
    const uint16_t tag = layout.format->formatTag;
    if (tag != WAVE_FORMAT_PCM && tag != WAVE_FORMAT_IEEE_FLOAT && tag != WAVE_FORMAT_MULAW &&
        tag != WAVE_FORMAT_ALAW && tag != WAVE_FORMAT_EXTENSIBLE) {
        return std::nullopt;
    }
    return layout.data->presentBytes / layout.format->blockAlign;
}

std::string FormatTagName(uint16_t formatTag)
{
    switch (formatTag) {
    case WAVE_FORMAT_PCM:
        return "PCM";
    case WAVE_FORMAT_ADPCM:
        return "MS ADPCM";
    case WAVE_FORMAT_IEEE_FLOAT:
        return "IEEE float";
    case WAVE_FORMAT_ALAW:
        return "A-law";
    case WAVE_FORMAT_MULAW:
        return "mu-law";
    case WAVE_FORMAT_IMA_ADPCM:
        return "IMA ADPCM";
    case kGsm610FormatTag:
        return "GSM 6.10";
    case WAVE_FORMAT_EXTENSIBLE:
        return "extensible";
    default:
        return "unknown";
    }
}

std::string Counted(uint64_t count, const char* singular, const char* plural)
{
    return std::to_string(count) + " " + (count == 1 ? singular : plural);
}

std::string ByteSize(uint64_t bytes)
{
    constexpr uint64_t kKiB = 1024;
    constexpr uint64_t kMiB = kKiB * kKiB;
    constexpr uint64_t kGiB = kMiB * kKiB;
    char text[64];
    if (bytes >= kGiB) {
        std::snprintf(text, sizeof text, "%.4g GiB", static_cast<double>(bytes) / kGiB);
    } else if (bytes >= kMiB) {
        std::snprintf(text, sizeof text, "%.4g MiB", static_cast<double>(bytes) / kMiB);
    } else if (bytes >= kKiB) {
        std::snprintf(text, sizeof text, "%.4g KiB", static_cast<double>(bytes) / kKiB);
    } else {
        return Counted(bytes, "byte", "bytes");
    }
    return text;
}

} // namespace soundfile
