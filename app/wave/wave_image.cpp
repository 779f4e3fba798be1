#include "app/wave/wave_image.h"

#include "app/wave/sample_quantizer.h"
#include "platform/system/wave_header.h"

#include <bit>
#include <cstring>

namespace soundfile {
namespace {

constexpr uint16_t kExtensibleFormatTag = 0xFFFE;
constexpr uint32_t kExtensibleFormatBytes = 40;
constexpr uint16_t kExtensionBytes = 22;
constexpr size_t kRiffAndFormatStartBytes = 36; // up to the extension size
constexpr size_t kExtensibleFormatEnd = 20 + kExtensibleFormatBytes;
constexpr size_t kChunkHeaderBytes = 8;
constexpr size_t kFactChunkBytes = 12;

// The subformat GUID {0000000N-0000-0010-8000-00AA00389B71} of PCM (1) or float (3).
constexpr unsigned char kSubformatTail[14] = {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80,
                                              0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
constexpr uint16_t kPcmSubformat = 1;
constexpr uint16_t kFloatSubformat = 3;

// The speakers of OpenAL Soft's layouts, in its channel order: mono centre;
// stereo; quad front and back; 5.1 with side speakers; 7.1.
uint32_t SpeakerMask(int channels)
{
    switch (channels) {
    case 1:
        return 0x4;
    case 2:
        return 0x3;
    case 4:
        return 0x33;
    case 6:
        return 0x60F;
    case 8:
        return 0x63F;
    default:
        return 0;
    }
}

bool IsExtensible(int channels, SampleEncoding encoding)
{
    return channels > 2 || (!IsFloat(encoding) && encoding != SampleEncoding::Pcm16);
}

void PutExtensibleHeader(uint8_t* out, const WaveHeaderLayout& layout, int channels, int sampleRate,
                         SampleEncoding encoding, uint32_t dataBytes)
{
    const auto bits = static_cast<uint16_t>(BytesPerSample(encoding) * 8);
    const uint16_t blockAlign = wave_header_detail::PutRiffAndFormat(
        out, layout.headerBytes, kExtensibleFormatBytes, kExtensibleFormatTag, static_cast<uint16_t>(channels),
        static_cast<uint32_t>(sampleRate), bits, dataBytes);
    uint8_t* extension = out + kRiffAndFormatStartBytes;
    PutLE16(extension, kExtensionBytes);
    PutLE16(extension + 2, bits); // every bit of the container is valid
    PutLE32(extension + 4, SpeakerMask(channels));
    PutLE16(extension + 8, IsFloat(encoding) ? kFloatSubformat : kPcmSubformat);
    std::memcpy(extension + 10, kSubformatTail, sizeof kSubformatTail);
    if (layout.frameCountOffset != 0) {
        std::memcpy(out + kExtensibleFormatEnd, "fact", 4);
        PutLE32(out + kExtensibleFormatEnd + 4, 4);
        PutLE32(out + layout.frameCountOffset, blockAlign ? dataBytes / blockAlign : 0);
    }
    std::memcpy(out + layout.dataSizeOffset - 4, "data", 4);
    PutLE32(out + layout.dataSizeOffset, dataBytes);
}

} // namespace

size_t BytesPerSample(SampleEncoding encoding)
{
    switch (encoding) {
    case SampleEncoding::Pcm16:
        return 2;
    case SampleEncoding::Pcm24:
        return 3;
    case SampleEncoding::Pcm32:
    case SampleEncoding::Float32:
        return 4;
    }
    return 2;
}

void EncodeSamples(const float* samples, size_t count, SampleEncoding encoding, unsigned char* out)
{
    if (encoding != SampleEncoding::Float32) {
        SampleQuantizer(static_cast<int>(BytesPerSample(encoding) * 8), false).Encode(samples, count, out);
        return;
    }
    if constexpr (std::endian::native == std::endian::little) {
        std::memcpy(out, samples, count * sizeof(float));
        return;
    }
    for (size_t index = 0; index < count; ++index) {
        uint32_t bits = 0;
        std::memcpy(&bits, &samples[index], sizeof bits);
        for (int byte = 0; byte < 4; ++byte) {
            out[4 * index + byte] = static_cast<unsigned char>(bits >> (8 * byte));
        }
    }
}

void AppendEncodedSamples(const float* samples, size_t count, SampleEncoding encoding, std::vector<unsigned char>& out)
{
    const size_t start = out.size();
    out.resize(start + count * BytesPerSample(encoding));
    EncodeSamples(samples, count, encoding, out.data() + start);
}

WaveHeaderLayout HeaderLayout(int channels, SampleEncoding encoding)
{
    WaveHeaderLayout layout;
    const bool isFloat = IsFloat(encoding);
    if (IsExtensible(channels, encoding)) {
        layout.headerBytes = kExtensibleFormatEnd + (isFloat ? kFactChunkBytes : 0) + kChunkHeaderBytes;
    } else {
        layout.headerBytes = isFloat ? kFloatWaveHeaderBytes : kPcmWaveHeaderBytes;
    }
    // The "data" chunk's header ends the header; a float one's "fact" chunk comes just before.
    layout.dataSizeOffset = layout.headerBytes - 4;
    layout.frameCountOffset = isFloat ? layout.dataSizeOffset - 8 : 0;
    return layout;
}

std::vector<unsigned char> WaveHeader(int channels, int sampleRate, SampleEncoding encoding, uint32_t dataBytes)
{
    const WaveHeaderLayout layout = HeaderLayout(channels, encoding);
    std::vector<unsigned char> header(layout.headerBytes);
    if (IsExtensible(channels, encoding)) {
        PutExtensibleHeader(header.data(), layout, channels, sampleRate, encoding, dataBytes);
    } else if (IsFloat(encoding)) {
        PutFloatWaveHeader(header.data(), static_cast<uint16_t>(channels), static_cast<uint32_t>(sampleRate),
                           dataBytes);
    } else {
        PutPcmWaveHeader(header.data(), static_cast<uint16_t>(channels), static_cast<uint32_t>(sampleRate),
                         static_cast<uint16_t>(BytesPerSample(encoding) * 8), dataBytes);
    }
    return header;
}

std::vector<unsigned char> BuildWaveImage(const std::vector<float>& interleaved, int channels, int sampleRate,
                                          SampleEncoding encoding)
{
    const auto dataBytes = static_cast<uint32_t>(interleaved.size() * BytesPerSample(encoding));
    std::vector<unsigned char> image = WaveHeader(channels, sampleRate, encoding, dataBytes);
    image.reserve(image.size() + dataBytes);
    AppendEncodedSamples(interleaved.data(), interleaved.size(), encoding, image);
    return image;
}

} // namespace soundfile
