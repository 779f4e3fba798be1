/*
 * Settles how each sample kind is handed to OpenAL: the kind it is stored as, the bytes of one
 * stored sample and the matching format constant. The size and format look-ups both pass their
 * argument through StoredKind first, so a change there moves both together. Nothing here holds
 * state, and a 0 result means there is no such size or format.
 */
#include "platform/openal/core/sample_format.h"

namespace openal {

// Each result maps to itself, so a kind that is already stored may be passed in again, as
// SampleStore::Allocate does with storedKind.
SampleKind StoredKind(SampleKind kind)
{
    switch (kind) {
    case SampleKind::Int24:
    case SampleKind::Int32:
        return SampleKind::Float32;
    case SampleKind::ImaAdpcm:
        return SampleKind::Int16; // decoded here, see DecodeImaBlocks
    default:
        return kind;
    }
}

bool IsDecodedByOpenAl(SampleKind kind)
{
    return kind == SampleKind::MsAdpcm;
}

// Sizes the stored sample, not the one in the caller's memory: Int24 gives 4 and ImaAdpcm gives 2.
// MsAdpcm has no whole-byte sample and gives 0, so its storage has to be sized another way.
uint32_t StoredSampleBytes(SampleKind kind)
{
    switch (StoredKind(kind)) {
    case SampleKind::Int16:
        return 2;
    case SampleKind::Float32:
        return 4;
    case SampleKind::UInt8:
    case SampleKind::MuLaw:
    case SampleKind::ALaw:
        return 1;
    default:
        return 0;
    }
}

namespace {

// OpenAL Soft's quad, 5.1 and 7.1 formats (AL_EXT_MCFORMATS) of 8-bit,
// 16-bit and float samples.
ALenum MultichannelFormat(SampleKind stored, uint32_t channels)
{
    const int type = stored == SampleKind::UInt8     ? 0
                     : stored == SampleKind::Int16   ? 1
                     : stored == SampleKind::Float32 ? 2
                                                     : -1;
    if (type < 0) {
        return 0;
    }
    // Rows are channel layouts and columns sample types: six channels of Int16 read formats[1][1],
    // AL_FORMAT_51CHN16.
    static const ALenum formats[3][3] = {
        {AL_FORMAT_QUAD8, AL_FORMAT_QUAD16, AL_FORMAT_QUAD32},
        {AL_FORMAT_51CHN8, AL_FORMAT_51CHN16, AL_FORMAT_51CHN32},
        {AL_FORMAT_71CHN8, AL_FORMAT_71CHN16, AL_FORMAT_71CHN32},
    };
    switch (channels) {
    case 4:
        return formats[0][type];
    case 6:
        return formats[1][type];
    case 8:
        return formats[2][type];
    default:
        return 0;
    }
}

} // namespace

ALenum AlFormatFor(SampleKind kind, uint32_t channels)
{
    if (channels > 2) {
        return MultichannelFormat(StoredKind(kind), channels);
    }
    const bool mono = channels == 1;
    switch (StoredKind(kind)) {
    case SampleKind::UInt8:
        return mono ? AL_FORMAT_MONO8 : AL_FORMAT_STEREO8;
    case SampleKind::Int16:
        return mono ? AL_FORMAT_MONO16 : AL_FORMAT_STEREO16;
    case SampleKind::Float32:
        return mono ? AL_FORMAT_MONO_FLOAT32 : AL_FORMAT_STEREO_FLOAT32;
    case SampleKind::MuLaw:
        return mono ? AL_FORMAT_MONO_MULAW_EXT : AL_FORMAT_STEREO_MULAW_EXT;
    case SampleKind::ALaw:
        return mono ? AL_FORMAT_MONO_ALAW_EXT : AL_FORMAT_STEREO_ALAW_EXT;
    case SampleKind::ImaAdpcm:
        return mono ? AL_FORMAT_MONO_IMA4 : AL_FORMAT_STEREO_IMA4;
    case SampleKind::MsAdpcm:
        return mono ? AL_FORMAT_MONO_MSADPCM_SOFT : AL_FORMAT_STEREO_MSADPCM_SOFT;
    default:
        return 0;
    }
}

// Int24 and Int32 count as mappable because their float storage is; whether the caller's bytes
// match that storage is a separate test.
bool IsMappable(SampleKind kind)
{
    return kind != SampleKind::ImaAdpcm && kind != SampleKind::MsAdpcm;
}

} // namespace openal
