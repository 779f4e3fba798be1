/*
 * Maps the chunks of a WAVE image from their headers, fetching bytes through a ReadAt callback so
 * that the image need not be in memory. ReadWaveLayout comes first: its WaveLayout holds the chunk
 * list, the first format record and the first data chunk. StandInImage and ReadInfoTags then go
 * back through ReadAt for the bytes the layout only points at, so layout and callback must
 * describe the same image. FramesOf needs the layout alone, and the helpers at the end turn tags,
 * counts and sizes into text.
 */
#include "app/wave/wave_inspection.h"

#include "platform/dsound/dsound.h"
#include "platform/system/little_endian.h"
#include "platform/system/riff_chunks.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>

namespace soundfile {
namespace {

constexpr size_t kFormatRecordBytes = 18; // WAVEFORMATEX with its extension size
// A chunk list longer than this is not a sound file's.
constexpr size_t kMaxChunksListed = 10000;
constexpr uint16_t kGsm610FormatTag = 0x0031;

// A chunk id's four characters, first in the low byte.
std::string PrintableTag(DWORD fourcc)
{
    std::string tag;
    for (int index = 0; index < 4; ++index) {
        // For "fmt " the value is 0x20746D66, so shifts by 0, 8, 16 and 24 give 'f', 'm', 't' and
        // the blank. The type must be unsigned because isprint is undefined for negative values
        // other than EOF.
        const auto character = static_cast<unsigned char>(fourcc >> (8 * index));
        tag += std::isprint(character) ? static_cast<char>(character) : '?';
    }
    return tag;
}

FormatFields ReadFormat(const ChunkEntry& chunk, const ReadAt& read)
{
    FormatFields fields;
    fields.chunkBytes = chunk.declaredBytes;
    // Zeroed first, so fields that lie past the end of a short chunk come out as 0.
    unsigned char record[kFormatRecordBytes] = {};
    // Limited to the chunk's own bytes; otherwise a short format chunk would take the start of the
    // next chunk for its last fields.
    const size_t wanted = std::min<size_t>(chunk.presentBytes, kFormatRecordBytes);
    const size_t got = read(chunk.BodyOffset(), record, wanted);
    fields.formatTag = GetLE16(record);
    fields.channels = GetLE16(record + 2);
    fields.samplesPerSecond = GetLE32(record + 4);
    fields.averageBytesPerSecond = GetLE32(record + 8);
    fields.blockAlign = GetLE16(record + 12);
    fields.bitsPerSample = GetLE16(record + 14);
    // A 16-byte chunk leaves this field empty, which tells a record without a size field from one
    // whose size field is 0.
    if (got >= kFormatRecordBytes) {
        fields.extraFormatBytes = GetLE16(record + 16);
    }
    return fields;
}

} // namespace

// When the image is too short, cannot be read or has another form type, only imageBytes is filled
// in and isRiffWave stays false.
WaveLayout ReadWaveLayout(uint64_t imageBytes, const ReadAt& read)
{
    WaveLayout layout;
    layout.imageBytes = imageBytes;
    unsigned char header[kRiffFormHeaderBytes] = {};
    if (imageBytes < kRiffFormHeaderBytes || read(0, header, kRiffFormHeaderBytes) != kRiffFormHeaderBytes ||
        !StartsRiffForm(header, kRiffFormHeaderBytes, FOURCC_WAVE)) {
        return layout;
    }
    layout.isRiffWave = true;
    layout.riffDeclaredBytes = GetLE32(header + 4);

    // The sub-chunks as the RIFF layout places them, pad bytes included,
    // within both the RIFF chunk's declared size and the image.
    const uint64_t riffEnd = std::min<uint64_t>(imageBytes, kRiffChunkHeaderBytes + uint64_t(layout.riffDeclaredBytes));
    const auto readHeader = [&](uint64_t offset, uint8_t* bytes) {
        return read(offset, bytes, kRiffChunkHeaderBytes) == kRiffChunkHeaderBytes;
    };
    WalkRiffChunks(kRiffFormHeaderBytes, riffEnd, readHeader, [&](const RiffChunkHeader& header) {
        // Bounds the list for a damaged image, where a run of zero-size chunks would add an entry
        // for every 8 bytes.
        if (layout.chunks.size() >= kMaxChunksListed) {
            return false;
        }
        ChunkEntry chunk;
        chunk.id = PrintableTag(header.id);
        chunk.fourcc = header.id;
        chunk.offset = header.offset;
        chunk.declaredBytes = header.size;
        // Cut at the image's end rather than at riffEnd, so a chunk that overruns only the
        // declared RIFF size still counts as present. A chunk declaring 1000 bytes with 600 left
        // in the image gets 600.
        chunk.presentBytes = static_cast<uint32_t>(std::min<uint64_t>(header.size, imageBytes - header.BodyOffset()));
        layout.chunks.push_back(chunk);
        // Later "fmt " and "data" chunks stay in the list but do not replace the first of their
        // kind.
        if (header.id == FOURCC_FMT && !layout.format) {
            layout.format = ReadFormat(chunk, read);
        }
        if (header.id == FOURCC_DATA && !layout.data) {
            layout.data = chunk;
        }
        return true;
    });
    // Stays empty without both chunks or with a byte rate of 0, which would divide by zero. 176400
    // bytes present at 88200 bytes a second give 2.0 seconds.
    if (layout.format && layout.data && layout.format->averageBytesPerSecond > 0) {
        layout.durationSeconds = static_cast<double>(layout.data->presentBytes) / layout.format->averageBytesPerSecond;
    }
    return layout;
}

// The callback keeps the bare pointer, so the memory must outlive every copy of it. A null image
// reads as 0 bytes at any offset.
ReadAt MemoryReadAt(const unsigned char* image, uint64_t imageBytes)
{
    return [image, imageBytes](uint64_t offset, void* destination, size_t count) -> size_t {
        if (!image || offset >= imageBytes) {
            return 0;
        }
        // The offset is known to be below imageBytes here, so the subtraction cannot wrap. A read
        // across the end is shortened, and callers learn of it from the count.
        const size_t available = static_cast<size_t>(std::min<uint64_t>(count, imageBytes - offset));
        std::memcpy(destination, image + offset, available);
        return available;
    };
}

WaveLayout ReadWaveLayout(const unsigned char* image, uint64_t imageBytes)
{
    return ReadWaveLayout(imageBytes, MemoryReadAt(image, imageBytes));
}

// Rebuilds the image chunk by chunk from the layout, then corrects the RIFF size. The result's
// chunk sizes are its own, so it parses as a complete file unless the source itself ends early.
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
        // Drops the zero bytes that a short read left unfilled.
        whole.resize(read(0, whole.data(), whole.size()));
        return whole;
    }
    std::vector<unsigned char> image(kRiffFormHeaderBytes);
    read(0, image.data(), kRiffFormHeaderBytes);
    uint64_t copied = 0;
    bool dataDone = false;
    bool formatDone = false;
    for (const ChunkEntry& chunk : layout.chunks) {
        // Only the first data chunk is shortened; a later one falls under the limits for ordinary
        // chunks.
        const bool isData = !dataDone && chunk.fourcc == FOURCC_DATA;
        // The first "fmt " chunk comes whatever its size: the reader looks at it.
        const bool isFormat = !formatDone && chunk.fourcc == FOURCC_FMT;
        formatDone = formatDone || isFormat;
        uint32_t declared = chunk.declaredBytes;
        uint32_t present = chunk.presentBytes;
        if (isData) {
            dataDone = true;
            const uint32_t align = layout.format && layout.format->blockAlign > 0 ? layout.format->blockAlign : 1;
            // Whole blocks of the sample limit plus the declared size's odd bytes. With
            // sampleBytes 1002, a block of 4 and 5001 declared bytes this is 1002 - 2 + 1 = 1001,
            // which leaves the same remainder of 1 as 5001 does.
            const uint32_t most = sampleBytes - sampleBytes % align + declared % align;
            declared = std::min(declared, most);
            // Once the data is shortened, present equals declared if the image holds that much, so
            // the chunks after it are still copied.
            present = std::min(present, declared);
            *dataBytes = declared;
        } else if (!isFormat &&
                   (chunk.declaredBytes > kLongestCopiedChunk || copied + chunk.declaredBytes > kMostCopied)) {
            continue;
        } else {
            // The format chunk is exempt from the limits but still uses up the shared allowance.
            copied += chunk.declaredBytes;
        }
        const size_t start = image.size();
        const bool whole = present == declared;
        // The pad byte follows only a chunk that is all there, and resize leaves it 0. A whole
        // chunk of 5 bytes adds 8 + 5 + 1 = 14.
        image.resize(start + kRiffChunkHeaderBytes + present + (whole ? (declared & 1u) : 0));
        read(chunk.offset, image.data() + start, 4);
        // The size is written anew rather than copied with the id, since the data chunk's may have
        // been reduced.
        PutLE32(image.data() + start + 4, declared);
        read(chunk.BodyOffset(), image.data() + start + kRiffChunkHeaderBytes, present);
        if (!whole) {
            break; // the image ends inside this chunk, as the file does
        }
    }
    // Comes last because the final size is known only now; the RIFF size leaves out its own 8-byte
    // header.
    PutLE32(image.data() + 4, static_cast<uint32_t>(image.size() - kRiffChunkHeaderBytes));
    return image;
}

// Loads each LIST chunk of type INFO and walks its sub-chunks in memory. Tags keep their order and
// are not merged, so ITRK and IPRT together give two "Track" pairs.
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
        if (chunk.fourcc != FOURCC_LIST || chunk.presentBytes < kRiffFormTypeBytes ||
            chunk.presentBytes > kLongestTagList) {
            continue;
        }
        std::vector<unsigned char> list(chunk.presentBytes);
        list.resize(read(chunk.BodyOffset(), list.data(), list.size()));
        if (list.size() < kRiffFormTypeBytes || GetLE32(list.data()) != FOURCC_INFO) {
            continue;
        }
        // Offsets in this walk count from the list's body, whose first 4 bytes are the form type
        // just checked.
        WalkRiffChunks(list.data(), list.size(), kRiffFormTypeBytes, list.size(), [&](const RiffChunkHeader& header) {
            const std::string tag = PrintableTag(header.id);
            const auto start = static_cast<size_t>(header.BodyOffset());
            // A tag that declares more bytes than the list has left is cut at the list's end.
            const size_t length = std::min<size_t>(header.size, list.size() - start);
            std::string value(reinterpret_cast<const char*>(list.data() + start), length);
            value.resize(std::strlen(value.c_str())); // up to its terminating zero
            std::string name = tag;
            for (const auto& [known, knownName] : kNames) {
                if (tag == known) {
                    name = knownName;
                }
            }
            // Tags that are empty or start with a zero byte are left out. An INAM of "Song" and a
            // zero byte gives ("Title", "Song").
            if (!value.empty()) {
                tags.emplace_back(name, value);
            }
            return true;
        });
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
    // Integer division leaves out a partial frame at the end: 1003 bytes in blocks of 4 are 250
    // frames.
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

// Four significant digits without trailing zeros: 1536 bytes read "1.5 KiB". The unit is chosen
// before rounding, so 1048575 bytes read "1024 KiB".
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
