#include "platform/openal/refusal_reason.h"

#include "platform/openal/wave_format.h"

#include <cstdio>
#include <cstring>

namespace openal {
namespace {

constexpr double kBytesPerMiB = 1024.0 * 1024.0;
// The reference sound for "how long is that": 44.1 kHz 16-bit stereo.
constexpr double kCdBytesPerSecond = 44100.0 * 4.0;

std::string Printf(const char* format, auto... values)
{
    char text[256];
    std::snprintf(text, sizeof text, format, values...);
    return text;
}

std::string Channels(WORD count)
{
    return Printf("%u channel%s", static_cast<unsigned>(count), count == 1 ? "" : "s");
}

bool PlayableChannelCount(WORD count)
{
    return count == 1 || count == 2 || count == 4 || count == 6 || count == 8;
}

std::string SizeText(double bytes)
{
    if (bytes >= kBytesPerMiB) {
        return Printf("%.0f MiB", bytes / kBytesPerMiB);
    }
    return Printf("%.0f byte%s", bytes, bytes == 1 ? "" : "s");
}

bool IsFixedWidth(WORD tag)
{
    return tag == WAVE_FORMAT_PCM || tag == WAVE_FORMAT_IEEE_FLOAT || tag == WAVE_FORMAT_MULAW ||
           tag == WAVE_FORMAT_ALAW;
}

std::string AdpcmRefusal(const WAVEFORMATEX& format)
{
    const char* name = format.wFormatTag == WAVE_FORMAT_IMA_ADPCM ? "IMA ADPCM" : "MS ADPCM";
    const AdpcmCheck check = CheckAdpcmParameters(format);
    switch (check.fault) {
    case AdpcmFault::BitsPerSample:
        return Printf("%s with %u bits per sample: ADPCM samples are %u bits", name, check.found, check.expected);
    case AdpcmFault::ExtraSize:
        return Printf("%s with %u bytes of extra format information: it needs %u (the frames per block%s)", name,
                      check.found, check.expected,
                      format.wFormatTag == WAVE_FORMAT_IMA_ADPCM ? "" : " and the 7 coefficient pairs");
    case AdpcmFault::BlockAlign:
        return Printf(format.wFormatTag == WAVE_FORMAT_IMA_ADPCM
                          ? "%s with a block align of %u: a block of %s is a %u-byte header and whole 4-byte "
                            "words of each channel"
                          : "%s with a block align of %u: a block of %s is a %u-byte header and whole bytes of "
                            "each channel",
                      name, check.found, Channels(format.nChannels).c_str(), check.expected);
    case AdpcmFault::FramesPerBlock:
        return Printf("%s with %u frames per block: a block of %u bytes of %s holds %u", name, check.found,
                      static_cast<unsigned>(format.nBlockAlign), Channels(format.nChannels).c_str(), check.expected);
    case AdpcmFault::CoefficientCount:
        return Printf("%s with %u coefficient pairs: it takes the %u standard ones", name, check.found, check.expected);
    case AdpcmFault::Coefficients:
        return Printf("%s with coefficient pair %u not the standard one: it takes the 7 standard pairs", name,
                      check.found + 1);
    case AdpcmFault::None:
        break;
    }
    return {};
}

std::string EncodingRefusal(const WAVEFORMATEX& format, bool spatial)
{
    const WORD tag = format.wFormatTag;
    const unsigned bits = format.wBitsPerSample;
    const bool linear = tag == WAVE_FORMAT_PCM || tag == WAVE_FORMAT_IEEE_FLOAT || tag == WAVE_FORMAT_EXTENSIBLE;
    if (format.nChannels > 2 && !linear) {
        return Printf("format tag %u with %u channels: 4, 6 and 8 channels take only PCM or 32-bit float samples",
                      static_cast<unsigned>(tag), static_cast<unsigned>(format.nChannels));
    }
    if (format.nChannels > 2 && tag == WAVE_FORMAT_EXTENSIBLE && format.cbSize >= 22) {
        WAVEFORMATEXTENSIBLE extensible;
        std::memcpy(&extensible, &format, sizeof(extensible));
        if (!ChannelMaskFits(extensible.dwChannelMask, format.nChannels)) {
            return Printf("a channel mask of 0x%X: %u channels play as quad (0x33), 5.1 (0x3F or 0x60F) or 7.1 "
                          "(0x63F)",
                          static_cast<unsigned>(extensible.dwChannelMask), static_cast<unsigned>(format.nChannels));
        }
    }
    if (spatial && tag != WAVE_FORMAT_PCM && tag != WAVE_FORMAT_IEEE_FLOAT && tag != WAVE_FORMAT_EXTENSIBLE) {
        return Printf("format tag %u: a 3D sound takes only PCM or 32-bit float samples", static_cast<unsigned>(tag));
    }
    switch (tag) {
    case WAVE_FORMAT_PCM:
        return Printf("%u-bit PCM: PCM samples must be 8, 16, 24 or 32 bits", bits);
    case WAVE_FORMAT_IEEE_FLOAT:
        return Printf("%u-bit float: float samples must be 32 bits", bits);
    case WAVE_FORMAT_MULAW:
    case WAVE_FORMAT_ALAW:
        return Printf("%u-bit %s: these samples must be 8 bits", bits, tag == WAVE_FORMAT_MULAW ? "mu-law" : "A-law");
    case WAVE_FORMAT_EXTENSIBLE:
        return "an extensible format whose sample type is neither PCM nor float";
    case WAVE_FORMAT_IMA_ADPCM:
    case WAVE_FORMAT_ADPCM:
        if (std::string reason = AdpcmRefusal(format); !reason.empty()) {
            return reason;
        }
        break;
    default:
        break;
    }
    return Printf("format tag %u cannot be played: a sound buffer takes PCM, 32-bit float, mu-law, A-law, "
                  "IMA ADPCM and MS ADPCM",
                  static_cast<unsigned>(tag));
}

} // namespace

std::string ExplainBufferRefusal(DWORD flags, DWORD bufferBytes, const WAVEFORMATEX& format, HRESULT code)
{
    const bool spatial = (flags & DSBCAPS_CTRL3D) != 0;
    if (bufferBytes > DSBSIZE_MAX) {
        const double maxBytes = DSBSIZE_MAX;
        std::string size = SizeText(bufferBytes), limit = SizeText(maxBytes);
        if (size == limit) { // just over: the bytes tell them apart
            size = Printf("%u bytes", static_cast<unsigned>(bufferBytes));
            limit = Printf("%u bytes", static_cast<unsigned>(DSBSIZE_MAX));
        }
        return "the sample data is " + size + "; a sound buffer holds at most " + limit +
               Printf(" (about %.0f minutes of 44.1 kHz stereo)", maxBytes / kCdBytesPerSecond / 60);
    }
    if (bufferBytes < DSBSIZE_MIN) {
        return "the sample data is " + SizeText(bufferBytes) + "; a sound buffer holds at least " +
               SizeText(DSBSIZE_MIN);
    }
    if (!PlayableChannelCount(format.nChannels)) {
        return Channels(format.nChannels) + ": a sound plays 1, 2, 4, 6 or 8 channels";
    }
    if (spatial && format.nChannels != 1) {
        return Channels(format.nChannels) + ": a 3D sound must be mono";
    }
    if (format.nSamplesPerSec < DSBFREQUENCY_MIN || format.nSamplesPerSec > DSBFREQUENCY_MAX) {
        return Printf("a sample rate of %u Hz: a sound buffer plays %u to %u Hz",
                      static_cast<unsigned>(format.nSamplesPerSec), static_cast<unsigned>(DSBFREQUENCY_MIN),
                      static_cast<unsigned>(DSBFREQUENCY_MAX));
    }
    if (format.nBlockAlign == 0) {
        return "a block align of 0: a frame must take at least one byte";
    }
    if (IsFixedWidth(format.wFormatTag) && format.wBitsPerSample % 8 == 0 &&
        format.nBlockAlign != format.nChannels * format.wBitsPerSample / 8) {
        return Printf("a block align of %u: a frame of %s of %u bits is %u bytes",
                      static_cast<unsigned>(format.nBlockAlign), Channels(format.nChannels).c_str(),
                      static_cast<unsigned>(format.wBitsPerSample),
                      static_cast<unsigned>(format.nChannels * format.wBitsPerSample / 8));
    }
    if (code == DSERR_BADFORMAT) {
        return EncodingRefusal(format, spatial);
    }
    if (code == DSERR_OUTOFMEMORY) {
        return "there was not enough memory for the sound buffer";
    }
    if (code == DSERR_INVALIDPARAM) {
        return "the format record does not hold together (DirectSound answered DSERR_INVALIDPARAM)";
    }
    return Printf("DirectSound answered 0x%08X", static_cast<unsigned>(code));
}

} // namespace openal
