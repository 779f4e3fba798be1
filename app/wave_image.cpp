#include "app/wave_image.h"

#include "platform/dsound/dsound.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace soundfile {
namespace {

constexpr uint32_t RiffHeaderBytes = 12;
constexpr uint32_t ChunkHeaderBytes = 8;
constexpr uint32_t FormatChunkBytes = 16; // no extension: a plain PCM or float format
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

void AppendEncodedSamples(const float* samples, size_t count, SampleEncoding encoding, std::vector<unsigned char>& out)
{
    for (size_t index = 0; index < count; ++index) {
        const float sample = samples[index];
        if (encoding == SampleEncoding::Float32) {
            uint32_t bits = 0;
            std::memcpy(&bits, &sample, sizeof bits);
            PutLittleEndian(out, bits, 4);
            continue;
        }
        const float clamped = std::clamp(std::isnan(sample) ? 0.0f : sample, -1.0f, 1.0f);
        const auto value = static_cast<int16_t>(std::lround(clamped * Pcm16FullScale));
        PutLittleEndian(out, static_cast<uint16_t>(value), 2);
    }
}

std::vector<unsigned char> BuildWaveImage(const std::vector<float>& interleaved, int channels, int sampleRate,
                                          SampleEncoding encoding)
{
    const bool isFloat = encoding == SampleEncoding::Float32;
    const uint32_t bytesPerSample = isFloat ? 4 : 2;
    const uint32_t dataBytes = static_cast<uint32_t>(interleaved.size()) * bytesPerSample;
    const uint32_t blockAlign = bytesPerSample * static_cast<uint32_t>(channels);

    std::vector<unsigned char> image;
    image.reserve(RiffHeaderBytes + 2 * ChunkHeaderBytes + FormatChunkBytes + dataBytes);
    PutTag(image, "RIFF");
    PutLittleEndian(image, 4 + 2 * ChunkHeaderBytes + FormatChunkBytes + dataBytes, 4);
    PutTag(image, "WAVE");
    PutTag(image, "fmt ");
    PutLittleEndian(image, FormatChunkBytes, 4);
    PutLittleEndian(image, isFloat ? WAVE_FORMAT_IEEE_FLOAT : WAVE_FORMAT_PCM, 2);
    PutLittleEndian(image, static_cast<uint32_t>(channels), 2);
    PutLittleEndian(image, static_cast<uint32_t>(sampleRate), 4);
    PutLittleEndian(image, static_cast<uint32_t>(sampleRate) * blockAlign, 4);
    PutLittleEndian(image, blockAlign, 2);
    PutLittleEndian(image, bytesPerSample * 8, 2);
    PutTag(image, "data");
    PutLittleEndian(image, dataBytes, 4);
    AppendEncodedSamples(interleaved.data(), interleaved.size(), encoding, image);
    return image;
}

} // namespace soundfile
