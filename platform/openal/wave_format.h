// The WAVE format records CreateSoundBuffer accepts, read into the core's
// sample formats.
#pragma once

#include "platform/openal/core/sample_format.h"
#include "platform/openal/outcome_codes.h"
#include "platform/system/wave_header.h"

#include <cstddef>

namespace openal {

// The channel counts a sound buffer plays, and the sample widths it takes.
inline constexpr WORD kPlayableChannelCounts[] = {1, 2, 4, 6, 8};
struct PcmWidth {
    WORD bits;
    SampleKind kind;
};
inline constexpr PcmWidth kPcmWidths[] = {
    {8, SampleKind::UInt8}, {16, SampleKind::Int16}, {24, SampleKind::Int24}, {32, SampleKind::Int32}};
inline constexpr WORD kFloatSampleBits = 32;
inline constexpr WORD kCompandedSampleBits = 8; // mu-law and A-law
inline constexpr WORD kMsAdpcmCoefficientCount = 7;

// True when a WAVE_FORMAT_EXTENSIBLE channel mask names a layout we play
// for that many channels (any mask for mono and stereo; 0: the standard
// order): the layouts OpenAL Soft's multichannel formats carry, quad, 5.1
// and 7.1 of wave_header.h. 5.1 comes with back or side surrounds; OpenAL
// plays both at its surround places.
bool ChannelMaskFits(DWORD mask, WORD channels);
// Bytes of the format record including its extension.
size_t WaveFormatBytes(const WAVEFORMATEX& format);

// The first parameter of an IMA or MS ADPCM format record (1 or 2 channels)
// that CreateSoundBuffer refuses, with the value found and the one a
// record of its channels and block align must carry.
enum class AdpcmFault { None, BitsPerSample, ExtraSize, BlockAlign, FramesPerBlock, CoefficientCount, Coefficients };
struct AdpcmCheck {
    AdpcmFault fault = AdpcmFault::None;
    unsigned found = 0;
    unsigned expected = 0; // for Coefficients: the pair's index
};
AdpcmCheck CheckAdpcmParameters(const WAVEFORMATEX& format);

// The rule of CreateSoundBuffer's format checks that a record breaks, in the
// order they are checked. `found` is the value refused, `expected` the one
// that would fit where there is one.
enum class FormatFault {
    None,
    ChannelCount,         // found: channels
    SpatialChannels,      // found: channels; a 3D sound is mono
    SampleRate,           // found: the rate
    NoBlockAlign,         // a block align of 0
    ExtensibleRecord,     // too short for its fields, or more valid bits than bits
    ChannelMask,          // found: the mask
    ExtensibleSubFormat,  // neither PCM nor float
    MultichannelEncoding, // found: the tag; 4, 6 and 8 channels take linear samples only
    SpatialEncoding,      // found: the tag; 3D takes linear samples only
    BlockAlign,           // found: the block align; expected: the frame's bytes
    PcmBits,              // found: the bits per sample
    FloatBits,            // found: the bits per sample
    CompandedBits,        // found: the bits per sample
    Adpcm,                // `adpcm` says which parameter
    UnknownTag,           // found: the tag
};
struct FormatRefusal {
    FormatFault fault = FormatFault::None;
    unsigned found = 0;
    unsigned expected = 0;
    AdpcmCheck adpcm;
};

// A format record read into our sample format, or the code CreateSoundBuffer
// answers for it with the rule it broke.
class ParsedWaveFormat {
public:
    ParsedWaveFormat(SampleFormat format) : format_(format) {}
    ParsedWaveFormat(HRESULT code, FormatRefusal refusal) : code_(code), refusal_(refusal) {}
    bool ok() const { return SUCCEEDED(code_); }
    HRESULT code() const { return code_; }
    const SampleFormat& value() const { return format_; }
    const FormatRefusal& refusal() const { return refusal_; }

private:
    SampleFormat format_;
    HRESULT code_ = DS_OK;
    FormatRefusal refusal_;
};

// Checks a WAVE format record as CreateSoundBuffer does: DSERR_INVALIDPARAM
// for inconsistent fields or channel counts, DSERR_BADFORMAT for encodings we
// cannot play (3D and 4, 6 or 8 channels take linear PCM and float only; a
// multichannel channel mask must be quad, 5.1 or 7.1 in the standard order).
ParsedWaveFormat ParseWaveFormat(const WAVEFORMATEX& format, bool spatial);

} // namespace openal
