/*
 * Builds WAVE images from interleaved float samples. HeaderFormat chooses the record for a channel
 * count and encoding, and the header's size and its bytes both come from that choice, so they
 * agree. Integer encodings go through an undithered SampleQuantizer; floats are copied bit for
 * bit. Header and samples can be made separately, for writing in pieces, or together with
 * BuildWaveImage.
 */
#include "app/wave/wave_image.h"

#include "app/wave/sample_quantizer.h"
#include "platform/system/wave_header.h"

#include <bit>
#include <cstring>

namespace soundfile {
namespace {

// The speakers of OpenAL Soft's layouts, in its channel order: mono centre;
// stereo; quad front and back; 5.1 with side speakers; 7.1.
uint32_t SpeakerMask(int channels)
{
    switch (channels) {
    case 1:
        return kSpeakerFrontCenter;
    case 2:
        return kStereoMask;
    case 4:
        return kQuadMask;
    case 6:
        return kFiveOneSideMask;
    case 8:
        return kSevenOneMask;
    default:
        // An empty mask names no speakers; other channel counts still get a header.
        return 0;
    }
}

// Mono and stereo 16-bit PCM and float take the plain records; more
// channels or more bits the extensible one. Float has a "fact" chunk.
WaveHeaderFormat HeaderFormat(int channels, int sampleRate, SampleEncoding encoding)
{
    const auto count = static_cast<uint16_t>(channels);
    const auto rate = static_cast<uint32_t>(sampleRate);
    const auto bits = static_cast<uint16_t>(BytesPerSample(encoding) * 8);
    if (channels <= 2 && encoding == SampleEncoding::Pcm16) {
        return PcmWaveFormat(count, rate, bits);
    }
    // Two channels at 24 bits pass both tests by and take the extensible record, as do six
    // channels at 16.
    if (channels <= 2 && IsFloat(encoding)) {
        return FloatWaveFormat(count, rate);
    }
    return WaveHeaderFormat{IsFloat(encoding) ? kWaveFloatTag : kWavePcmTag,
                            count,
                            rate,
                            bits,
                            WaveRecord::Extensible,
                            SpeakerMask(channels),
                            IsFloat(encoding)};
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
    // Reached for a value outside the enum, which counts as 16-bit.
    return 2;
}

void EncodeSamples(const float* samples, size_t count, SampleEncoding encoding, unsigned char* out)
{
    if (encoding != SampleEncoding::Float32) {
        // A new quantizer for each call does no harm: without dither it carries nothing from one
        // sample to the next, so pieces encode like the whole.
        SampleQuantizer(static_cast<int>(BytesPerSample(encoding) * 8), false).Encode(samples, count, out);
        return;
    }
    if constexpr (std::endian::native == std::endian::little) {
        // Floats already lie in the file's byte order here. They are not clamped, so values beyond
        // full scale and NaN reach the image.
        std::memcpy(out, samples, count * sizeof(float));
        return;
    }
    // On other hosts the bytes are taken from the bits, lowest first.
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
    // An offset and not a pointer, since the resize may move the buffer.
    const size_t start = out.size();
    out.resize(start + count * BytesPerSample(encoding));
    EncodeSamples(samples, count, encoding, out.data() + start);
}

size_t WaveHeaderBytes(int channels, SampleEncoding encoding)
{
    // The rate has no part in choosing the record, so 0 will do. The leading :: calls the global
    // function, which measures a finished format.
    return ::WaveHeaderBytes(HeaderFormat(channels, 0, encoding));
}

std::vector<unsigned char> WaveHeader(int channels, int sampleRate, SampleEncoding encoding, uint32_t dataBytes)
{
    const WaveHeaderFormat format = HeaderFormat(channels, sampleRate, encoding);
    std::vector<unsigned char> header(::WaveHeaderBytes(format));
    PutWaveHeader(header.data(), format, dataBytes);
    return header;
}

std::vector<unsigned char> BuildWaveImage(const std::vector<float>& interleaved, int channels, int sampleRate,
                                          SampleEncoding encoding)
{
    // `interleaved` counts samples, not frames: 3 stereo frames are 6 samples, or 18 bytes at 24
    // bits. The header's size field has 32 bits, so the encoded samples must stay below 4 GiB.
    const auto dataBytes = static_cast<uint32_t>(interleaved.size() * BytesPerSample(encoding));
    std::vector<unsigned char> image = WaveHeader(channels, sampleRate, encoding, dataBytes);
    // Makes room for the samples behind the header in one step, so that appending them does not
    // move the image again.
    image.reserve(image.size() + dataBytes);
    AppendEncodedSamples(interleaved.data(), interleaved.size(), encoding, image);
    return image;
}

} // namespace soundfile
