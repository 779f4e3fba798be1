#include "platform/openal/core/sample_format.h"

namespace openal {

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

ALenum AlFormatFor(SampleKind kind, uint32_t channels)
{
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

bool IsMappable(SampleKind kind)
{
    return kind != SampleKind::ImaAdpcm && kind != SampleKind::MsAdpcm;
}

} // namespace openal
