// The sample formats the core stores, and how each reaches OpenAL.
#pragma once

#include "platform/openal/core/al_error.h"

#include <cstddef>
#include <cstdint>

namespace openal {

enum class SampleKind { UInt8, Int16, Int24, Int32, Float32, MuLaw, ALaw, ImaAdpcm, MsAdpcm };

// A buffer's format in our terms. For block-coded kinds a "frame" of the
// DirectSound memory is a whole block of `framesPerBlock` sample frames.
struct SampleFormat {
    SampleKind kind = SampleKind::Int16;
    uint32_t channels = 1;
    uint32_t rate = 0;
    uint32_t blockAlign = 0;     // bytes of one frame, or of one coded block
    uint32_t framesPerBlock = 1; // 1 for everything but the ADPCM kinds

    bool IsBlockCoded() const { return framesPerBlock > 1; }
};

// Bytes of each channel's header at the start of an ADPCM block.
constexpr uint32_t kImaHeaderBytesPerChannel = 4;
constexpr uint32_t kMsAdpcmHeaderBytesPerChannel = 7;

// A little-endian 16-bit word of a format record or block header.
inline uint16_t ReadWord(const uint8_t* bytes)
{
    return static_cast<uint16_t>(bytes[0] | (bytes[1] << 8));
}

// The byte that is silence in every sample of `kind`: the unsigned 8-bit
// centre, the mu-law and A-law codes of zero, and zero bits for the rest
// (ADPCM included).
constexpr uint8_t SilenceByte(SampleKind kind)
{
    switch (kind) {
    case SampleKind::UInt8:
        return 0x80;
    case SampleKind::MuLaw:
        return 0xFF;
    case SampleKind::ALaw:
        return 0xD5;
    default:
        return 0;
    }
}

// The sample kind OpenAL stores for `kind`: itself, or float for 24/32-bit PCM.
SampleKind StoredKind(SampleKind kind);
uint32_t StoredSampleBytes(SampleKind kind); // of one sample of StoredKind
// The OpenAL format of `channels` channels of StoredKind(kind); 0 if none.
ALenum AlFormatFor(SampleKind kind, uint32_t channels);
// OpenAL storage of these kinds can be mapped and written while it plays.
bool IsMappable(SampleKind kind);
// Microsoft ADPCM goes to OpenAL coded; IMA ADPCM is decoded here, since
// OpenAL Soft 1.19 leaves the last sample of every IMA block undecoded.
bool IsDecodedByOpenAl(SampleKind kind);

} // namespace openal
