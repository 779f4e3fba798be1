#include "app/wave_image.h"

#include "platform/dsound/dsound.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

namespace soundfile {
namespace {

constexpr uint32_t ChunkHeaderBytes = 8;
constexpr uint32_t PcmFormatBytes = 16;   // a plain PCM format record
constexpr uint32_t FloatFormatBytes = 18; // with its extension size
constexpr uint32_t FactBytes = 4;
constexpr float Pcm16FullScale = 32767.0f;

void PutLittleEndian(std::vector<unsigned char>& out, uint32_t value, int bytes)
{
    for (int index = 0; index < bytes; ++index)
        out.push_back(static_cast<unsigned char>(value >> (8 * index)));
}

void PutTag(std::vector<unsigned char>& out, const char* tag)
{
    for (int index = 0; index < 4; ++index)
        out.push_back(static_cast<unsigned char>(tag[index]));
}

} // namespace

size_t BytesPerSample(SampleEncoding encoding)
{
    return encoding == SampleEncoding::Float32 ? 4 : 2;
}

void EncodeSamples(const float* samples, size_t count, SampleEncoding encoding, unsigned char* out)
{
    if (encoding == SampleEncoding::Float32) {
        if constexpr (std::endian::native == std::endian::little) {
            std::memcpy(out, samples, count * sizeof(float));
            return;
        }
        for (size_t index = 0; index < count; ++index) {
            uint32_t bits = 0;
            std::memcpy(&bits, &samples[index], sizeof bits);
            for (int byte = 0; byte < 4; ++byte)
                out[4 * index + byte] = static_cast<unsigned char>(bits >> (8 * byte));
        }
        return;
    }
    // One branch-free pass the compiler vectorizes. The halfway test is made
    // in double, where adding the half is exact, so this rounds as lround.
    for (size_t index = 0; index < count; ++index) {
        const float sample = samples[index];
        float clamped = sample == sample ? sample : 0.0f; // not a number: silence
        clamped = clamped < -1.0f ? -1.0f : clamped;
        clamped = clamped > 1.0f ? 1.0f : clamped;
        const double scaled = static_cast<double>(clamped * Pcm16FullScale);
        const double half = scaled < 0.0 ? -0.5 : 0.5;
        const auto value = static_cast<uint16_t>(static_cast<int16_t>(static_cast<int32_t>(scaled + half)));
        out[2 * index] = static_cast<unsigned char>(value);
        out[2 * index + 1] = static_cast<unsigned char>(value >> 8);
    }
}

void AppendEncodedSamples(const float* samples, size_t count, SampleEncoding encoding, std::vector<unsigned char>& out)
{
    const size_t start = out.size();
    out.resize(start + count * BytesPerSample(encoding));
    EncodeSamples(samples, count, encoding, out.data() + start);
}

WaveHeaderLayout HeaderLayout(SampleEncoding encoding)
{
    WaveHeaderLayout layout;
    if (encoding == SampleEncoding::Float32) {
        const size_t factStart = 12 + ChunkHeaderBytes + FloatFormatBytes;
        layout.frameCountOffset = factStart + ChunkHeaderBytes;
        layout.dataSizeOffset = layout.frameCountOffset + FactBytes + 4;
    } else {
        layout.dataSizeOffset = 12 + ChunkHeaderBytes + PcmFormatBytes + 4;
    }
    layout.headerBytes = layout.dataSizeOffset + 4;
    return layout;
}

std::vector<unsigned char> WaveHeader(int channels, int sampleRate, SampleEncoding encoding, uint32_t dataBytes)
{
    const bool isFloat = encoding == SampleEncoding::Float32;
    const auto bytesPerSample = static_cast<uint32_t>(BytesPerSample(encoding));
    const uint32_t blockAlign = bytesPerSample * static_cast<uint32_t>(channels);
    const WaveHeaderLayout layout = HeaderLayout(encoding);
    // Sizes that do not fit (a stream's "as large as it gets") saturate.
    const uint64_t riffBytes = layout.headerBytes - ChunkHeaderBytes + uint64_t(dataBytes);
    const auto riffSize = static_cast<uint32_t>(std::min<uint64_t>(riffBytes, 0xFFFFFFFFu));

    std::vector<unsigned char> header;
    header.reserve(layout.headerBytes);
    PutTag(header, "RIFF");
    PutLittleEndian(header, riffSize, 4);
    PutTag(header, "WAVE");
    PutTag(header, "fmt ");
    PutLittleEndian(header, isFloat ? FloatFormatBytes : PcmFormatBytes, 4);
    PutLittleEndian(header, isFloat ? WAVE_FORMAT_IEEE_FLOAT : WAVE_FORMAT_PCM, 2);
    PutLittleEndian(header, static_cast<uint32_t>(channels), 2);
    PutLittleEndian(header, static_cast<uint32_t>(sampleRate), 4);
    PutLittleEndian(header, static_cast<uint32_t>(sampleRate) * blockAlign, 4);
    PutLittleEndian(header, blockAlign, 2);
    PutLittleEndian(header, bytesPerSample * 8, 2);
    if (isFloat) {
        PutLittleEndian(header, 0, 2); // no further format bytes
        PutTag(header, "fact");
        PutLittleEndian(header, FactBytes, 4);
        PutLittleEndian(header, dataBytes / blockAlign, 4);
    }
    PutTag(header, "data");
    PutLittleEndian(header, dataBytes, 4);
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
