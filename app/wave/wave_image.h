// Building RIFF WAVE images from samples.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace soundfile {

enum class SampleEncoding { Pcm16, Pcm24, Pcm32, Float32 };

size_t BytesPerSample(SampleEncoding encoding);
inline bool IsFloat(SampleEncoding encoding)
{
    return encoding == SampleEncoding::Float32;
}

// Writes samples in -1..1 as the data chunk holds them into `out`
// (count * BytesPerSample bytes); PCM samples are clamped and rounded to the
// nearest step, halves away from zero, and not-a-number is silence.
void EncodeSamples(const float* samples, size_t count, SampleEncoding encoding, unsigned char* out);
// The same, appended to `out`.
void AppendEncodedSamples(const float* samples, size_t count, SampleEncoding encoding, std::vector<unsigned char>& out);

// Bytes of WaveHeader's header, up to the samples.
size_t WaveHeaderBytes(int channels, SampleEncoding encoding);

// "RIFF", "fmt " and the "data" chunk's header for `dataBytes` of samples.
// Mono and stereo 16-bit PCM and float take the plain format records; more
// channels or more bits take WAVE_FORMAT_EXTENSIBLE with the speakers of
// the device's layout. A float format carries a "fact" chunk with the frame
// count, as a non-PCM format should.
std::vector<unsigned char> WaveHeader(int channels, int sampleRate, SampleEncoding encoding, uint32_t dataBytes);

// A complete WAVE image of interleaved samples in -1..1.
std::vector<unsigned char> BuildWaveImage(const std::vector<float>& interleaved, int channels, int sampleRate,
                                          SampleEncoding encoding);

} // namespace soundfile
