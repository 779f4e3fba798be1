// Building RIFF WAVE images from samples.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace soundfile {

enum class SampleEncoding { Pcm16, Float32 };

// Appends samples in -1..1 as the data chunk holds them; PCM samples are
// clamped and rounded to the nearest step.
void AppendEncodedSamples(const float* samples, size_t count, SampleEncoding encoding, std::vector<unsigned char>& out);

// A complete WAVE image ("RIFF", "fmt ", "data") of interleaved samples in
// -1..1.
std::vector<unsigned char> BuildWaveImage(const std::vector<float>& interleaved, int channels, int sampleRate,
                                          SampleEncoding encoding);

} // namespace soundfile
