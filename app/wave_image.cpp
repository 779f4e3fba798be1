/*
 * Converts float samples to little-endian 16-bit PCM or 32-bit float bytes and puts a WAVE header
 * in front of them. EncodeSamples does the conversion into memory the caller provides,
 * AppendEncodedSamples makes room in a vector for it, and BuildWaveImage joins header and samples.
 * WaveHeader takes its buffer size from HeaderLayout, so the two agree on the header's length for
 * each encoding.
 */
#include "app/wave_image.h"

#include "platform/system/wave_header.h"

#include <bit>
#include <cmath>
#include <cstring>

namespace soundfile {
namespace {

constexpr float kPcm16FullScale = 32767.0f;

} // namespace

size_t BytesPerSample(SampleEncoding encoding)
{
    return encoding == SampleEncoding::Float32 ? 4 : 2;
}

void EncodeSamples(const float* samples, size_t count, SampleEncoding encoding, unsigned char* out)
{
    if (encoding == SampleEncoding::Float32) {
        // Memory already has the file's byte order here. Float samples are copied bit for bit, so
        // values outside -1..1 and NaN pass unchanged, unlike in the PCM path.
        if constexpr (std::endian::native == std::endian::little) {
            std::memcpy(out, samples, count * sizeof(float));
            return;
        }
        for (size_t index = 0; index < count; ++index) {
            uint32_t bits = 0;
            std::memcpy(&bits, &samples[index], sizeof bits);
            // Shifting takes the lowest byte first whatever the host's byte order.
            for (int byte = 0; byte < 4; ++byte) {
                out[4 * index + byte] = static_cast<unsigned char>(bits >> (8 * byte));
            }
        }
        return;
    }
    // One branch-free pass the compiler vectorizes. The halfway test is made
    // in double, where adding the half is exact, so this rounds as lround.
    for (size_t index = 0; index < count; ++index) {
        const float sample = samples[index];
        // Must come before the clamps: comparisons with NaN are false, so it would pass both and
        // reach the integer cast, which is undefined for it.
        float clamped = sample == sample ? sample : 0.0f; // not a number: silence
        clamped = clamped < -1.0f ? -1.0f : clamped;
        clamped = clamped > 1.0f ? 1.0f : clamped;
        const double scaled = static_cast<double>(clamped * kPcm16FullScale);
        // The cast below cuts toward zero, so the half takes the sample's sign: 0.5 scales to
        // 16383.5 and becomes 16384, and -0.5 becomes -16384.
        const double half = scaled < 0.0 ? -0.5 : 0.5;
        // Going through int16_t to uint16_t gives the two's complement bits: -16384 is 0xC000,
        // stored as 00 C0. The clamp keeps values within -32767..32767.
        const auto value = static_cast<uint16_t>(static_cast<int16_t>(static_cast<int32_t>(scaled + half)));
        out[2 * index] = static_cast<unsigned char>(value);
        out[2 * index + 1] = static_cast<unsigned char>(value >> 8);
    }
}

void AppendEncodedSamples(const float* samples, size_t count, SampleEncoding encoding, std::vector<unsigned char>& out)
{
    const size_t start = out.size();
    // Resized before data() is taken, since growing may move the buffer.
    out.resize(start + count * BytesPerSample(encoding));
    EncodeSamples(samples, count, encoding, out.data() + start);
}

WaveHeaderLayout HeaderLayout(SampleEncoding encoding)
{
    WaveHeaderLayout layout;
    const bool isFloat = encoding == SampleEncoding::Float32;
    layout.headerBytes = isFloat ? kFloatWaveHeaderBytes : kPcmWaveHeaderBytes;
    // The "data" chunk's header ends the header; a float one's "fact" chunk comes just before.
    layout.dataSizeOffset = layout.headerBytes - 4;
    // The frame count is the 4 bytes just before the 8-byte "data" chunk header. In a 58-byte
    // header the data size is at 54 and the frame count at 46.
    layout.frameCountOffset = isFloat ? layout.dataSizeOffset - 8 : 0;
    return layout;
}

std::vector<unsigned char> WaveHeader(int channels, int sampleRate, SampleEncoding encoding, uint32_t dataBytes)
{
    std::vector<unsigned char> header(HeaderLayout(encoding).headerBytes);
    if (encoding == SampleEncoding::Float32) {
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
    // The encoded samples must fit in 32 bits, the width of the header's size fields.
    const auto dataBytes = static_cast<uint32_t>(interleaved.size() * BytesPerSample(encoding));
    std::vector<unsigned char> image = WaveHeader(channels, sampleRate, encoding, dataBytes);
    image.reserve(image.size() + dataBytes);
    AppendEncodedSamples(interleaved.data(), interleaved.size(), encoding, image);
    return image;
}

} // namespace soundfile
