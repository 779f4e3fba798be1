// DirectSound's format records checked and read into our sample formats.
#include "platform/openal/wave_format.h"

#include <algorithm>
#include <cstring>
#include <iterator>

namespace openal {
namespace {

// Checks a WAVE format record rule by rule and stops at the first one broken, so the answer is
// either a filled SampleFormat or an error code with that one fault. ParseWaveFormat settles the
// fields common to every encoding, folds an extensible record into a plain PCM or float tag, then
// picks the sample kind by tag. ADPCM records take a further pass through CheckAdpcmParameters
// before their frames per block are used. Extension fields are read from the bytes right behind
// the WAVEFORMATEX, so the caller's record must really hold the cbSize bytes it declares.
constexpr size_t kFormatExtensionOffset = sizeof(WAVEFORMATEX);
constexpr WORD kAdpcmBits = 4;
// The predictor pairs every Microsoft ADPCM file carries (OpenAL Soft decodes
// with these only).
constexpr int16_t kMsAdpcmCoefficients[kMsAdpcmCoefficientCount][2] = {{256, 0}, {512, -256}, {0, 0},     {192, 64},
                                                                       {240, 0}, {460, -208}, {392, -232}};

bool IsPlayableChannelCount(WORD channels)
{
    return std::find(std::begin(kPlayableChannelCounts), std::end(kPlayableChannelCounts), channels) !=
           std::end(kPlayableChannelCounts);
}

} // namespace

// A mask of 0 means the standard order.
bool ChannelMaskFits(DWORD mask, WORD channels)
{
    if (mask == 0) {
        return true;
    }
    switch (channels) {
    case 4:
        return mask == kQuadMask;
    case 6:
        return mask == kFiveOneBackMask || mask == kFiveOneSideMask;
    case 8:
        return mask == kSevenOneMask;
    default:
        return true; // mono and stereo play whatever their mask says
    }
}

namespace {

ParsedWaveFormat Fail(HRESULT code, FormatFault fault, unsigned found = 0, unsigned expected = 0)
{
    return ParsedWaveFormat(code, FormatRefusal{fault, found, expected, {}});
}

// `parsed` arrives with channels, rate and block align filled in. The frames per block are read
// only after the check has passed, since that check proves the extension is long enough to hold
// them.
ParsedWaveFormat ParseAdpcm(const WAVEFORMATEX& format, SampleFormat parsed, SampleKind kind)
{
    if (const AdpcmCheck check = CheckAdpcmParameters(format); check.fault != AdpcmFault::None) {
        return ParsedWaveFormat(DSERR_BADFORMAT, FormatRefusal{FormatFault::Adpcm, 0, 0, check});
    }
    parsed.kind = kind;
    parsed.framesPerBlock = ReadWord(reinterpret_cast<const uint8_t*>(&format) + kFormatExtensionOffset);
    return parsed;
}

AdpcmCheck Fault(AdpcmFault fault, unsigned found, unsigned expected)
{
    return AdpcmCheck{fault, found, expected};
}

} // namespace

// Any tag but IMA is measured as Microsoft ADPCM, and the channel count must not be 0 because it
// divides below. ParseWaveFormat ensures both before it calls.
AdpcmCheck CheckAdpcmParameters(const WAVEFORMATEX& format)
{
    const bool ima = format.wFormatTag == WAVE_FORMAT_IMA_ADPCM;
    const uint32_t channels = format.nChannels;
    const uint32_t header = (ima ? kImaHeaderBytesPerChannel : kMsAdpcmHeaderBytesPerChannel) * channels;
    // Two words, frames per block and coefficient count, then seven pairs of two words: 4 + 4 * 7
    // = 32 bytes.
    constexpr WORD kMsExtensionBytes = 4 + 4 * kMsAdpcmCoefficientCount;
    const WORD extensionBytes = ima ? 2 : kMsExtensionBytes;
    if (format.wBitsPerSample != kAdpcmBits) {
        return Fault(AdpcmFault::BitsPerSample, format.wBitsPerSample, kAdpcmBits);
    }
    // Must come before the extension is read: every offset used below lies within extensionBytes.
    // A longer extension is accepted.
    if (format.cbSize < extensionBytes) {
        return Fault(AdpcmFault::ExtraSize, format.cbSize, extensionBytes);
    }
    // IMA: the header, then whole words of every channel; MS: the header,
    // then whole bytes of every channel.
    const bool alignFits = ima ? format.nBlockAlign > header && (format.nBlockAlign - header) % header == 0
                               : format.nBlockAlign >= header && format.nBlockAlign % channels == 0;
    if (!alignFits) {
        return Fault(AdpcmFault::BlockAlign, format.nBlockAlign, header);
    }
    const uint8_t* extension = reinterpret_cast<const uint8_t*>(&format) + kFormatExtensionOffset;
    const unsigned framesPerBlock = ReadWord(extension);
    // Each byte after the header holds two 4-bit samples, shared among the channels, and the
    // header itself carries one more frame for IMA or two for MS. With the standard 4-byte IMA
    // header, a mono block of 256 bytes gives (256 - 4) * 2 / 1 + 1 = 505 frames. The subtraction
    // cannot wrap, as the align check has already refused blocks shorter than the header.
    const unsigned expectedFrames = (format.nBlockAlign - header) * 2 / channels + (ima ? 1 : 2);
    if (framesPerBlock != expectedFrames) {
        return Fault(AdpcmFault::FramesPerBlock, framesPerBlock, expectedFrames);
    }
    if (ima) {
        return {};
    }
    if (ReadWord(extension + 2) != kMsAdpcmCoefficientCount) {
        return Fault(AdpcmFault::CoefficientCount, ReadWord(extension + 2), kMsAdpcmCoefficientCount);
    }
    for (WORD index = 0; index < kMsAdpcmCoefficientCount; ++index) {
        // The pairs start after the two leading words; the last one, index 6, sits at offsets 28
        // and 30. The casts restore the sign, so a stored 0xFF00 compares as -256.
        const int16_t first = static_cast<int16_t>(ReadWord(extension + 4 + 4 * index));
        const int16_t second = static_cast<int16_t>(ReadWord(extension + 6 + 4 * index));
        if (first != kMsAdpcmCoefficients[index][0] || second != kMsAdpcmCoefficients[index][1]) {
            return Fault(AdpcmFault::Coefficients, index, index);
        }
    }
    return {};
}

// For plain PCM cbSize is ignored, so whatever that field holds adds nothing to the size.
size_t WaveFormatBytes(const WAVEFORMATEX& format)
{
    return format.wFormatTag == WAVE_FORMAT_PCM ? sizeof(WAVEFORMATEX) : sizeof(WAVEFORMATEX) + format.cbSize;
}

ParsedWaveFormat ParseWaveFormat(const WAVEFORMATEX& format, bool spatial)
{
    const WORD channels = format.nChannels;
    if (!IsPlayableChannelCount(channels)) {
        return Fail(DSERR_INVALIDPARAM, FormatFault::ChannelCount, channels);
    }
    if (spatial && channels != 1) {
        return Fail(DSERR_INVALIDPARAM, FormatFault::SpatialChannels, channels);
    }
    if (format.nSamplesPerSec < DSBFREQUENCY_MIN || format.nSamplesPerSec > DSBFREQUENCY_MAX) {
        return Fail(DSERR_INVALIDPARAM, FormatFault::SampleRate, format.nSamplesPerSec);
    }
    // Refused ahead of the encoding checks, so a zero align answers DSERR_INVALIDPARAM for ADPCM
    // too, where the parameter check would answer DSERR_BADFORMAT.
    if (format.nBlockAlign == 0) {
        return Fail(DSERR_INVALIDPARAM, FormatFault::NoBlockAlign);
    }
    const bool multichannel = channels > 2;
    SampleFormat parsed;
    parsed.channels = channels;
    parsed.rate = format.nSamplesPerSec;
    parsed.blockAlign = format.nBlockAlign;

    WORD tag = format.wFormatTag;
    if (tag == WAVE_FORMAT_EXTENSIBLE) {
        constexpr WORD kExtensibleBytes = sizeof(WAVEFORMATEXTENSIBLE) - sizeof(WAVEFORMATEX);
        // Without this the copy below would read past the end of a shorter record.
        if (format.cbSize < kExtensibleBytes) {
            return Fail(DSERR_INVALIDPARAM, FormatFault::ExtensibleRecord);
        }
        WAVEFORMATEXTENSIBLE extensible;
        std::memcpy(&extensible, &format, sizeof(extensible));
        // Fewer valid bits than the container has are accepted, and the container alone picks the
        // sample kind: 24 valid bits in 32 play as Int32.
        if (extensible.Samples.wValidBitsPerSample > format.wBitsPerSample) {
            return Fail(DSERR_INVALIDPARAM, FormatFault::ExtensibleRecord);
        }
        if (!ChannelMaskFits(extensible.dwChannelMask, channels)) {
            // speakers OpenAL cannot place
            return Fail(DSERR_BADFORMAT, FormatFault::ChannelMask, extensible.dwChannelMask);
        }
        // From here on `tag` stands for the encoding, so the extensible and plain forms of PCM and
        // float share the checks below.
        if (extensible.SubFormat == KSDATAFORMAT_SUBTYPE_PCM) {
            tag = WAVE_FORMAT_PCM;
        } else if (extensible.SubFormat == KSDATAFORMAT_SUBTYPE_IEEE_FLOAT) {
            tag = WAVE_FORMAT_IEEE_FLOAT;
        } else {
            return Fail(DSERR_BADFORMAT, FormatFault::ExtensibleSubFormat);
        }
    }

    const bool linear = tag == WAVE_FORMAT_PCM || tag == WAVE_FORMAT_IEEE_FLOAT;
    // Also keeps ADPCM to one or two channels before its parameters are checked.
    if ((spatial || multichannel) && !linear) {
        return Fail(DSERR_BADFORMAT, multichannel ? FormatFault::MultichannelEncoding : FormatFault::SpatialEncoding,
                    format.wFormatTag);
    }
    const unsigned bits = format.wBitsPerSample;
    // Widths that are not whole bytes skip this test, so that 12-bit PCM is refused below for its
    // bits rather than for its block align. Stereo 16-bit needs 2 * 16 / 8 = 4 bytes. A width of 0
    // does enter and fails here, because the block align is known not to be 0.
    if ((linear || tag == WAVE_FORMAT_MULAW || tag == WAVE_FORMAT_ALAW) && bits % 8 == 0) {
        const unsigned frameBytes = channels * bits / 8;
        if (format.nBlockAlign != frameBytes) {
            return Fail(DSERR_INVALIDPARAM, FormatFault::BlockAlign, format.nBlockAlign, frameBytes);
        }
    }
    switch (tag) {
    case WAVE_FORMAT_PCM:
        for (const PcmWidth& width : kPcmWidths) {
            if (bits == width.bits) {
                parsed.kind = width.kind;
                return parsed;
            }
        }
        // Reached by whole-byte widths missing from the table as well, such as 40 bits with a
        // matching block align.
        return Fail(DSERR_BADFORMAT, FormatFault::PcmBits, bits);
    case WAVE_FORMAT_IEEE_FLOAT:
        if (bits != kFloatSampleBits) {
            return Fail(DSERR_BADFORMAT, FormatFault::FloatBits, bits, kFloatSampleBits);
        }
        parsed.kind = SampleKind::Float32;
        return parsed;
    case WAVE_FORMAT_MULAW:
    case WAVE_FORMAT_ALAW:
        if (bits != kCompandedSampleBits) {
            return Fail(DSERR_BADFORMAT, FormatFault::CompandedBits, bits, kCompandedSampleBits);
        }
        parsed.kind = tag == WAVE_FORMAT_MULAW ? SampleKind::MuLaw : SampleKind::ALaw;
        return parsed;
    case WAVE_FORMAT_IMA_ADPCM:
        return ParseAdpcm(format, parsed, SampleKind::ImaAdpcm);
    case WAVE_FORMAT_ADPCM:
        return ParseAdpcm(format, parsed, SampleKind::MsAdpcm);
    default:
        return Fail(DSERR_BADFORMAT, FormatFault::UnknownTag, tag);
    }
}

} // namespace openal
