/*
 * Turns a refused buffer description into one sentence for a person. ExplainBufferRefusal tests
 * the size first, then runs ParseWaveFormat again to learn which format rule broke, and uses the
 * device's code when neither gives a reason. FormatRefusalText words the broken rule and leaves
 * the ADPCM ones to AdpcmRefusal; an empty string from either means there is nothing specific to
 * say. Nothing is kept between calls, so the answer rests on the arguments and the layer's
 * constants.
 */
#include "platform/openal/refusal_reason.h"

#include "platform/openal/wave_format.h"

#include <algorithm>
#include <cstdio>
#include <iterator>

namespace openal {
namespace {

constexpr double kBytesPerMiB = 1024.0 * 1024.0;
// The reference sound for "how long is that": 44.1 kHz 16-bit stereo.
constexpr double kCdBytesPerSecond = 44100.0 * 4.0;

// The values travel as C varargs: each must match its conversion exactly, which is why callers
// cast to unsigned for %u and pass strings through c_str(). Text beyond 255 characters is cut.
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

// "1, 2 or 4" of the values that pass `keep`.
template <class Values, class Keep> std::string ListOf(const Values& values, const char* last, Keep keep)
{
    // Two passes: the first counts the values that pass, so that the second knows which one is
    // last.
    std::string list;
    size_t count = 0;
    for (const auto& value : values) {
        count += keep(value) ? 1 : 0;
    }
    size_t index = 0;
    for (const auto& value : values) {
        if (!keep(value)) {
            continue;
        }
        // Channel counts 1, 2, 4, 6 and 8 with " or " give "1, 2, 4, 6 or 8". The test for the
        // first value comes first, so a single value gets no separator.
        const char* separator = index == 0 ? "" : index + 1 == count ? last : ", ";
        list += separator + std::to_string(value);
        ++index;
    }
    return list;
}

std::string SizeText(double bytes)
{
    // Rounded to whole MiB from one MiB up, so different sizes can read the same; below that the
    // byte count is exact.
    if (bytes >= kBytesPerMiB) {
        return Printf("%.0f MiB", bytes / kBytesPerMiB);
    }
    return Printf("%.0f byte%s", bytes, bytes == 1 ? "" : "s");
}

std::string AdpcmRefusal(const WAVEFORMATEX& format, const AdpcmCheck& check)
{
    // Only called for an ADPCM fault, so a tag other than IMA means MS ADPCM.
    const char* name = format.wFormatTag == WAVE_FORMAT_IMA_ADPCM ? "IMA ADPCM" : "MS ADPCM";
    // What `found` and `expected` count depends on the fault, so each case has to read them in its
    // own terms.
    switch (check.fault) {
    case AdpcmFault::BitsPerSample:
        return Printf("%s with %u bits per sample: ADPCM samples are %u bits", name, check.found, check.expected);
    case AdpcmFault::ExtraSize:
        // The inner Printf's string is a temporary that lives until the outer call has returned,
        // so its c_str() stays valid while it is formatted.
        return Printf("%s with %u bytes of extra format information: it needs %u (the frames per block%s)", name,
                      check.found, check.expected,
                      format.wFormatTag == WAVE_FORMAT_IMA_ADPCM
                          ? ""
                          : Printf(" and the %u coefficient pairs", unsigned{kMsAdpcmCoefficientCount}).c_str());
    case AdpcmFault::BlockAlign:
        // Here `expected` is the size of the block header, not a block align, since many block
        // aligns are valid.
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
    // `found` is the pair's index from 0, shown counting from 1: index 0 reads "coefficient pair
    // 1".
    case AdpcmFault::Coefficients:
        return Printf("%s with coefficient pair %u not the standard one: it takes the %u standard pairs", name,
                      check.found + 1, unsigned{kMsAdpcmCoefficientCount});
    case AdpcmFault::None:
        break;
    }
    return {};
}

// The rule ParseWaveFormat found broken; empty for a record that merely does
// not hold together, which the device's code describes.
std::string FormatRefusalText(const WAVEFORMATEX& format, const FormatRefusal& refusal)
{
    const unsigned found = refusal.found, expected = refusal.expected;
    const auto any = [](auto) { return true; };
    // Leaves mono and stereo out of the list, for the rule that concerns only larger channel
    // counts.
    const auto multichannel = [](WORD count) { return count > 2; };
    switch (refusal.fault) {
    case FormatFault::ChannelCount:
        return Channels(format.nChannels) + ": a sound plays " + ListOf(kPlayableChannelCounts, " or ", any) +
               " channels";
    case FormatFault::SpatialChannels:
        return Channels(format.nChannels) + ": a 3D sound must be mono";
    case FormatFault::SampleRate:
        return Printf("a sample rate of %u Hz: a sound buffer plays %u to %u Hz", found,
                      static_cast<unsigned>(DSBFREQUENCY_MIN), static_cast<unsigned>(DSBFREQUENCY_MAX));
    case FormatFault::NoBlockAlign:
        return "a block align of 0: a frame must take at least one byte";
    // For 16-bit stereo with a block align of 2 this reads "a block align of 2: a frame of 2
    // channels of 16 bits is 4 bytes".
    case FormatFault::BlockAlign:
        return Printf("a block align of %u: a frame of %s of %u bits is %u bytes", found,
                      Channels(format.nChannels).c_str(), static_cast<unsigned>(format.wBitsPerSample), expected);
    case FormatFault::ChannelMask:
        return Printf("a channel mask of 0x%X: %u channels play as quad (0x%X), 5.1 (0x%X or 0x%X) or 7.1 (0x%X)",
                      found, static_cast<unsigned>(format.nChannels), static_cast<unsigned>(kQuadMask),
                      static_cast<unsigned>(kFiveOneBackMask), static_cast<unsigned>(kFiveOneSideMask),
                      static_cast<unsigned>(kSevenOneMask));
    case FormatFault::ExtensibleSubFormat:
        return "an extensible format whose sample type is neither PCM nor float";
    case FormatFault::MultichannelEncoding:
        return Printf("format tag %u with %u channels: ", found, static_cast<unsigned>(format.nChannels)) +
               ListOf(kPlayableChannelCounts, " and ", multichannel) +
               Printf(" channels take only PCM or %u-bit float samples", unsigned{kFloatSampleBits});
    case FormatFault::SpatialEncoding:
        return Printf("format tag %u: a 3D sound takes only PCM or %u-bit float samples", found,
                      unsigned{kFloatSampleBits});
    case FormatFault::PcmBits: {
        // ListOf needs plain numbers, while kPcmWidths holds records; the array takes its size
        // from that table, so a new width appears in the text by itself.
        WORD widths[std::size(kPcmWidths)] = {};
        std::transform(std::begin(kPcmWidths), std::end(kPcmWidths), widths, [](PcmWidth width) { return width.bits; });
        return Printf("%u-bit PCM: PCM samples must be ", found) + ListOf(widths, " or ", any) + " bits";
    }
    case FormatFault::FloatBits:
        return Printf("%u-bit float: float samples must be %u bits", found, expected);
    // Shared by both companded encodings, so the tag picks the name.
    case FormatFault::CompandedBits:
        return Printf("%u-bit %s: these samples must be %u bits", found,
                      format.wFormatTag == WAVE_FORMAT_MULAW ? "mu-law" : "A-law", expected);
    case FormatFault::Adpcm:
        return AdpcmRefusal(format, refusal.adpcm);
    case FormatFault::UnknownTag:
        return Printf("format tag %u cannot be played: a sound buffer takes PCM, %u-bit float, mu-law, A-law, "
                      "IMA ADPCM and MS ADPCM",
                      found, unsigned{kFloatSampleBits});
    // These give an empty text, and ExplainBufferRefusal then goes on to the device's code.
    case FormatFault::ExtensibleRecord:
    case FormatFault::None:
        break;
    }
    return {};
}

} // namespace

std::string ExplainBufferRefusal(DWORD flags, DWORD bufferBytes, const WAVEFORMATEX& format, HRESULT code)
{
    const bool spatial = (flags & DSBCAPS_CTRL3D) != 0;
    // Size is judged before the format and whatever the code was, so an oversized buffer is
    // reported as such even when its format is broken too.
    if (bufferBytes > DSBSIZE_MAX) {
        const double maxBytes = DSBSIZE_MAX;
        std::string size = SizeText(bufferBytes), limit = SizeText(maxBytes);
        // DSBSIZE_MAX is 268,435,455, one byte short of 256 MiB, so a buffer of 268,435,456 bytes
        // would read "256 MiB" on both sides.
        if (size == limit) { // just over: the bytes tell them apart
            size = Printf("%u bytes", static_cast<unsigned>(bufferBytes));
            limit = Printf("%u bytes", static_cast<unsigned>(DSBSIZE_MAX));
        }
        // 268,435,455 / 176,400 / 60 is about 25.4, shown as 25 minutes.
        return "the sample data is " + size + "; a sound buffer holds at most " + limit +
               Printf(" (about %.0f minutes of 44.1 kHz stereo)", maxBytes / kCdBytesPerSecond / 60);
    }
    // DSBSIZE_MIN is 4, so an empty buffer reads "0 bytes" against "4 bytes".
    if (bufferBytes < DSBSIZE_MIN) {
        return "the sample data is " + SizeText(bufferBytes) + "; a sound buffer holds at least " +
               SizeText(DSBSIZE_MIN);
    }
    // A record that does not hold together is named whatever the device
    // answered; an encoding it cannot play only when that was the answer.
    const ParsedWaveFormat parsed = ParseWaveFormat(format, spatial);
    // If the parse gives DSERR_BADFORMAT but the device answered DSERR_OUTOFMEMORY, the format is
    // passed over and the memory text below is used.
    if (!parsed.ok() && (parsed.code() == DSERR_INVALIDPARAM || parsed.code() == code)) {
        // An empty reason must not be returned, or the user would see a blank line; it falls
        // through to the code instead.
        if (std::string reason = FormatRefusalText(format, parsed.refusal()); !reason.empty()) {
            return reason;
        }
    }
    if (code == DSERR_OUTOFMEMORY) {
        return "there was not enough memory for the sound buffer";
    }
    if (code == DSERR_INVALIDPARAM) {
        return "the format record does not hold together (DirectSound answered DSERR_INVALIDPARAM)";
    }
    // HRESULT is signed, so it is cast for %X, and failure codes show in their usual eight digits.
    return Printf("DirectSound answered 0x%08X", static_cast<unsigned>(code));
}

} // namespace openal
