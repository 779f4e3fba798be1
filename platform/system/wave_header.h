// The one writer of WAVE file headers: the RIFF chunk's header, the "fmt "
// chunk, a "fact" chunk where asked for and the "data" chunk's header, up to
// the samples.
#pragma once

#include "platform/system/little_endian.h"
#include "platform/system/riff_chunks.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

inline constexpr uint16_t kWavePcmTag = 1;
inline constexpr uint16_t kWaveFloatTag = 3;
inline constexpr uint16_t kWaveExtensibleTag = 0xFFFE;

// A "fmt " record's fields up to the bits per sample, and the extra size that
// follows them in every record but plain PCM's.
inline constexpr uint32_t kWaveFormatBaseBytes = 16;
inline constexpr uint32_t kWaveFormatExtraSizeBytes = 2;

// Speaker positions of an extensible record's channel mask, and the
// standard layouts made of them.
inline constexpr uint32_t kSpeakerFrontLeft = 0x1;
inline constexpr uint32_t kSpeakerFrontRight = 0x2;
inline constexpr uint32_t kSpeakerFrontCenter = 0x4;
inline constexpr uint32_t kSpeakerLowFrequency = 0x8;
inline constexpr uint32_t kSpeakerBackLeft = 0x10;
inline constexpr uint32_t kSpeakerBackRight = 0x20;
inline constexpr uint32_t kSpeakerSideLeft = 0x200;
inline constexpr uint32_t kSpeakerSideRight = 0x400;
inline constexpr uint32_t kStereoMask = kSpeakerFrontLeft | kSpeakerFrontRight;
inline constexpr uint32_t kQuadMask = kStereoMask | kSpeakerBackLeft | kSpeakerBackRight;
inline constexpr uint32_t kFiveOneBackMask = kQuadMask | kSpeakerFrontCenter | kSpeakerLowFrequency;
inline constexpr uint32_t kFiveOneSideMask =
    kStereoMask | kSpeakerFrontCenter | kSpeakerLowFrequency | kSpeakerSideLeft | kSpeakerSideRight;
inline constexpr uint32_t kSevenOneMask = kFiveOneBackMask | kSpeakerSideLeft | kSpeakerSideRight;

// How the "fmt " chunk's record is laid out: the 16 bytes every record
// starts with; those and an extra size of 0; or the 40-byte extensible
// record with its valid bits, channel mask and subformat.
enum class WaveRecord { Short, WithExtraSize, Extensible };

struct WaveHeaderFormat {
    uint16_t formatTag = kWavePcmTag; // of an extensible record: its subformat's
    uint16_t channels = 1;
    uint32_t sampleRate = 0;
    uint16_t bitsPerSample = 16; // every bit of the container is valid
    WaveRecord record = WaveRecord::Short;
    uint32_t channelMask = 0; // extensible only
    bool factChunk = false;   // with the frame count, as a format other than PCM has

    constexpr uint16_t BlockAlign() const { return static_cast<uint16_t>(channels * (bitsPerSample / 8)); }
};

namespace wave_header_detail {

inline constexpr uint32_t kShortRecordBytes = kWaveFormatBaseBytes;
inline constexpr uint32_t kExtensionSizeBytes = kWaveFormatExtraSizeBytes;
inline constexpr uint16_t kExtensibleExtensionBytes = 22;
inline constexpr uint32_t kFactBodyBytes = 4;
// The subformat GUID {0000000N-0000-0010-8000-00AA00389B71} after its tag N.
inline constexpr uint8_t kSubformatTail[14] = {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80,
                                               0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};

constexpr uint32_t RecordBytes(WaveRecord record)
{
    switch (record) {
    case WaveRecord::Short:
        return kShortRecordBytes;
    case WaveRecord::WithExtraSize:
        return kShortRecordBytes + kExtensionSizeBytes;
    case WaveRecord::Extensible:
        return kShortRecordBytes + kExtensionSizeBytes + kExtensibleExtensionBytes;
    }
    return kShortRecordBytes;
}

} // namespace wave_header_detail

// Bytes of the header up to the samples.
constexpr size_t WaveHeaderBytes(const WaveHeaderFormat& format)
{
    using namespace wave_header_detail;
    return kRiffFormHeaderBytes + kRiffChunkHeaderBytes + RecordBytes(format.record) +
           (format.factChunk ? kRiffChunkHeaderBytes + kFactBodyBytes : 0) + kRiffChunkHeaderBytes;
}

// Writes WaveHeaderBytes(format) bytes to out: the header of a file of
// dataBytes sample bytes. The RIFF chunk's size saturates at what 32 bits
// hold, as a stream's "as large as it gets" asks.
inline void PutWaveHeader(uint8_t* out, const WaveHeaderFormat& format, uint32_t dataBytes)
{
    using namespace wave_header_detail;
    const size_t headerBytes = WaveHeaderBytes(format);
    const uint32_t recordBytes = RecordBytes(format.record);
    const uint16_t blockAlign = format.BlockAlign();
    const bool extensible = format.record == WaveRecord::Extensible;
    uint8_t* at = out;
    const auto chunkHeader = [&](DWORD id, uint32_t bytes) {
        PutLE32(at, id);
        PutLE32(at + 4, bytes);
        at += kRiffChunkHeaderBytes;
    };
    chunkHeader(FOURCC_RIFF, static_cast<uint32_t>(std::min<uint64_t>(
                                 headerBytes - kRiffChunkHeaderBytes + uint64_t(dataBytes), 0xFFFFFFFFu)));
    PutLE32(at, FOURCC_WAVE);
    at += kRiffFormTypeBytes;
    chunkHeader(FOURCC_FMT, recordBytes);
    std::memset(at, 0, recordBytes);
    PutLE16(at, extensible ? kWaveExtensibleTag : format.formatTag);
    PutLE16(at + 2, format.channels);
    PutLE32(at + 4, format.sampleRate);
    PutLE32(at + 8, format.sampleRate * blockAlign);
    PutLE16(at + 12, blockAlign);
    PutLE16(at + 14, format.bitsPerSample);
    if (extensible) {
        uint8_t* extension = at + kShortRecordBytes;
        PutLE16(extension, kExtensibleExtensionBytes);
        PutLE16(extension + 2, format.bitsPerSample);
        PutLE32(extension + 4, format.channelMask);
        PutLE16(extension + 8, format.formatTag);
        std::memcpy(extension + 10, kSubformatTail, sizeof kSubformatTail);
    }
    at += recordBytes;
    if (format.factChunk) {
        chunkHeader(FOURCC_FACT, kFactBodyBytes);
        PutLE32(at, blockAlign ? dataBytes / blockAlign : 0);
        at += kFactBodyBytes;
    }
    chunkHeader(FOURCC_DATA, dataBytes);
}

// The plain records: PCM in the short record, and 32-bit float in the
// record with its extra size and a "fact" chunk.
constexpr WaveHeaderFormat PcmWaveFormat(uint16_t channels, uint32_t sampleRate, uint16_t bitsPerSample)
{
    return WaveHeaderFormat{kWavePcmTag, channels, sampleRate, bitsPerSample, WaveRecord::Short, 0, false};
}
constexpr WaveHeaderFormat FloatWaveFormat(uint16_t channels, uint32_t sampleRate)
{
    return WaveHeaderFormat{kWaveFloatTag, channels, sampleRate, 32, WaveRecord::WithExtraSize, 0, true};
}

inline constexpr size_t kPcmWaveHeaderBytes = WaveHeaderBytes(PcmWaveFormat(1, 0, 16));
inline constexpr size_t kFloatWaveHeaderBytes = WaveHeaderBytes(FloatWaveFormat(1, 0));

inline void PutPcmWaveHeader(uint8_t* out, uint16_t channels, uint32_t sampleRate, uint16_t bitsPerSample,
                             uint32_t dataBytes)
{
    PutWaveHeader(out, PcmWaveFormat(channels, sampleRate, bitsPerSample), dataBytes);
}

inline void PutFloatWaveHeader(uint8_t* out, uint16_t channels, uint32_t sampleRate, uint32_t dataBytes)
{
    PutWaveHeader(out, FloatWaveFormat(channels, sampleRate), dataBytes);
}
