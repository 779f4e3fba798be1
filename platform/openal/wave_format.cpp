// DirectSound's format records checked and read into our sample formats.
#include "platform/openal/wave_format.h"

#include <cstring>

namespace openal {
namespace {

constexpr size_t kFormatExtensionOffset = sizeof(WAVEFORMATEX);
constexpr WORD kAdpcmBits = 4;
constexpr WORD kMsAdpcmCoefficientCount = 7;
// The predictor pairs every Microsoft ADPCM file carries (OpenAL Soft decodes
// with these only).
constexpr int16_t kMsAdpcmCoefficients[kMsAdpcmCoefficientCount][2] = {{256, 0}, {512, -256}, {0, 0},     {192, 64},
                                                                       {240, 0}, {460, -208}, {392, -232}};

// Speaker positions of a channel mask, and the layouts OpenAL Soft's
// multichannel formats carry in the standard order.
constexpr DWORD kSpeakerFrontLeft = 0x1;
constexpr DWORD kSpeakerFrontRight = 0x2;
constexpr DWORD kSpeakerFrontCenter = 0x4;
constexpr DWORD kSpeakerLowFrequency = 0x8;
constexpr DWORD kSpeakerBackLeft = 0x10;
constexpr DWORD kSpeakerBackRight = 0x20;
constexpr DWORD kSpeakerSideLeft = 0x200;
constexpr DWORD kSpeakerSideRight = 0x400;
constexpr DWORD kFront = kSpeakerFrontLeft | kSpeakerFrontRight;
constexpr DWORD kFrontCenterLfe = kFront | kSpeakerFrontCenter | kSpeakerLowFrequency;
constexpr DWORD kBack = kSpeakerBackLeft | kSpeakerBackRight;
constexpr DWORD kSide = kSpeakerSideLeft | kSpeakerSideRight;

bool IsMultichannelCount(WORD channels)
{
    return channels == 4 || channels == 6 || channels == 8;
}

} // namespace

// A mask of 0 means the standard order. 5.1 comes with back or side
// surrounds; OpenAL plays both at its surround places.
bool ChannelMaskFits(DWORD mask, WORD channels)
{
    if (mask == 0) {
        return true;
    }
    switch (channels) {
    case 4:
        return mask == (kFront | kBack);
    case 6:
        return mask == (kFrontCenterLfe | kBack) || mask == (kFrontCenterLfe | kSide);
    case 8:
        return mask == (kFrontCenterLfe | kBack | kSide);
    default:
        return true; // mono and stereo play whatever their mask says
    }
}

namespace {

Result<SampleFormat> Fail(HRESULT code)
{
    return Result<SampleFormat>::Fail(code);
}

Result<SampleFormat> ParseAdpcm(const WAVEFORMATEX& format, SampleFormat parsed, SampleKind kind)
{
    if (CheckAdpcmParameters(format).fault != AdpcmFault::None) {
        return Fail(DSERR_BADFORMAT);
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

AdpcmCheck CheckAdpcmParameters(const WAVEFORMATEX& format)
{
    const bool ima = format.wFormatTag == WAVE_FORMAT_IMA_ADPCM;
    const uint32_t channels = format.nChannels;
    const uint32_t header = (ima ? kImaHeaderBytesPerChannel : kMsAdpcmHeaderBytesPerChannel) * channels;
    constexpr WORD kMsExtensionBytes = 4 + 4 * kMsAdpcmCoefficientCount;
    const WORD extensionBytes = ima ? 2 : kMsExtensionBytes;
    if (format.wBitsPerSample != kAdpcmBits) {
        return Fault(AdpcmFault::BitsPerSample, format.wBitsPerSample, kAdpcmBits);
    }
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
        const int16_t first = static_cast<int16_t>(ReadWord(extension + 4 + 4 * index));
        const int16_t second = static_cast<int16_t>(ReadWord(extension + 6 + 4 * index));
        if (first != kMsAdpcmCoefficients[index][0] || second != kMsAdpcmCoefficients[index][1]) {
            return Fault(AdpcmFault::Coefficients, index, index);
        }
    }
    return {};
}

size_t WaveFormatBytes(const WAVEFORMATEX& format)
{
    return format.wFormatTag == WAVE_FORMAT_PCM ? sizeof(WAVEFORMATEX) : sizeof(WAVEFORMATEX) + format.cbSize;
}

Result<SampleFormat> ParseWaveFormat(const WAVEFORMATEX& format, bool spatial)
{
    const bool multichannel = IsMultichannelCount(format.nChannels);
    if (format.nChannels == 0 || (format.nChannels > 2 && !multichannel) || (spatial && format.nChannels != 1)) {
        return Fail(DSERR_INVALIDPARAM);
    }
    if (format.nSamplesPerSec < DSBFREQUENCY_MIN || format.nSamplesPerSec > DSBFREQUENCY_MAX ||
        format.nBlockAlign == 0) {
        return Fail(DSERR_INVALIDPARAM);
    }
    SampleFormat parsed;
    parsed.channels = format.nChannels;
    parsed.rate = format.nSamplesPerSec;
    parsed.blockAlign = format.nBlockAlign;

    WORD tag = format.wFormatTag;
    if (tag == WAVE_FORMAT_EXTENSIBLE) {
        constexpr WORD kExtensibleBytes = sizeof(WAVEFORMATEXTENSIBLE) - sizeof(WAVEFORMATEX);
        if (format.cbSize < kExtensibleBytes) {
            return Fail(DSERR_INVALIDPARAM);
        }
        WAVEFORMATEXTENSIBLE extensible;
        std::memcpy(&extensible, &format, sizeof(extensible));
        if (extensible.Samples.wValidBitsPerSample > format.wBitsPerSample) {
            return Fail(DSERR_INVALIDPARAM);
        }
        if (!ChannelMaskFits(extensible.dwChannelMask, format.nChannels)) {
            return Fail(DSERR_BADFORMAT); // speakers OpenAL cannot place
        }
        if (extensible.SubFormat == KSDATAFORMAT_SUBTYPE_PCM) {
            tag = WAVE_FORMAT_PCM;
        } else if (extensible.SubFormat == KSDATAFORMAT_SUBTYPE_IEEE_FLOAT) {
            tag = WAVE_FORMAT_IEEE_FLOAT;
        } else {
            return Fail(DSERR_BADFORMAT);
        }
    }

    const bool linear = tag == WAVE_FORMAT_PCM || tag == WAVE_FORMAT_IEEE_FLOAT;
    if ((spatial || multichannel) && !linear) {
        return Fail(DSERR_BADFORMAT);
    }
    if ((linear || tag == WAVE_FORMAT_MULAW || tag == WAVE_FORMAT_ALAW) && format.wBitsPerSample % 8 == 0) {
        if (format.nBlockAlign != format.nChannels * format.wBitsPerSample / 8) {
            return Fail(DSERR_INVALIDPARAM);
        }
    }
    switch (tag) {
    case WAVE_FORMAT_PCM:
        switch (format.wBitsPerSample) {
        case 8:
            parsed.kind = SampleKind::UInt8;
            return parsed;
        case 16:
            parsed.kind = SampleKind::Int16;
            return parsed;
        case 24:
            parsed.kind = SampleKind::Int24;
            return parsed;
        case 32:
            parsed.kind = SampleKind::Int32;
            return parsed;
        default:
            return Fail(DSERR_BADFORMAT);
        }
    case WAVE_FORMAT_IEEE_FLOAT:
        if (format.wBitsPerSample != 32) {
            return Fail(DSERR_BADFORMAT);
        }
        parsed.kind = SampleKind::Float32;
        return parsed;
    case WAVE_FORMAT_MULAW:
    case WAVE_FORMAT_ALAW:
        if (format.wBitsPerSample != 8) {
            return Fail(DSERR_BADFORMAT);
        }
        parsed.kind = tag == WAVE_FORMAT_MULAW ? SampleKind::MuLaw : SampleKind::ALaw;
        return parsed;
    case WAVE_FORMAT_IMA_ADPCM:
        return ParseAdpcm(format, parsed, SampleKind::ImaAdpcm);
    case WAVE_FORMAT_ADPCM:
        return ParseAdpcm(format, parsed, SampleKind::MsAdpcm);
    default:
        return Fail(DSERR_BADFORMAT);
    }
}

} // namespace openal
