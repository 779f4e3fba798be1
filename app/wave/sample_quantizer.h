// The float mix as integer samples: clamped to -1..1, scaled to the
// format's full scale, dithered where asked, and rounded to the nearest
// step, halves away from zero. Not-a-number is silence.
#pragma once

#include <cstddef>
#include <cstdint>

namespace soundfile {

class SampleQuantizer {
public:
    // `bits` 16, 24 or 32. With `dither`, TPDF dither of one step either way
    // goes onto every sample but exact silence, from a fixed seed: the same
    // mix always gives the same samples.
    SampleQuantizer(int bits, bool dither);

    // `count` samples into `out`, as integers of `bits` bits.
    void Quantize(const float* samples, size_t count, int32_t* out);
    // The same, written little-endian in bits / 8 bytes each.
    void Encode(const float* samples, size_t count, unsigned char* out);

    int Bits() const { return bits; }

private:
    // Triangular noise in [-1, 1) steps: the sum of two uniform values.
    double NextDither();

    int bits;
    bool dither;
    uint64_t state;
};

} // namespace soundfile
