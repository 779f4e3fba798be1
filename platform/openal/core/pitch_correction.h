// Exact frequencies for voices OpenAL resamples itself. OpenAL Soft 1.19
// steps through a source's frames in fixed point, 1/4096 of a frame each
// output frame, so a pitch whose step falls between two such values plays a
// little fast or slow (a 3D buffer at 8 kHz on a 48 kHz device: +375 ppm).
// A corrected voice plays the two neighbouring steps by turns, choosing
// before each rendered slice the slower one unless that would leave it
// behind the exact count, so it stays at most a slice's rounding ahead
// (a quarter of a frame over 1024 frames) and never drifts.
#pragma once

#include <cstdint>

namespace openal {

class PitchCorrection {
public:
    static constexpr uint32_t kFractionBits = 12;
    // The step OpenAL Soft 1.19 reaches for `pitch` on a buffer at
    // `bufferRate` played on a device at `deviceRate`, in 1/4096 frames.
    static int64_t StepOf(float pitch, uint32_t bufferRate, uint32_t deviceRate);

    // The voice plays `frequency` frames a second of a buffer at
    // `bufferRate` on a device at `deviceRate`. Starts the count afresh.
    void SetRates(uint32_t frequency, uint32_t bufferRate, uint32_t deviceRate);
    // False when one step is already exact (or no rates were given).
    bool Needed() const { return needed; }
    // The pitch OpenAL gets when nothing is corrected.
    float PlainPitch() const { return plainPitch; }
    // Counts from here, as when the voice starts or moves.
    void Restart() { error = 0; }
    // The pitch that plays the next `frames` output frames nearest the
    // exact count without falling behind it, counted as played.
    float PitchForSlice(uint32_t frames);

private:
    // The frames played less the exact count, in 1/(4096 * deviceRate) frames.
    int64_t error = 0;
    int64_t exactStep = 0; // frequency * 4096, in 1/deviceRate of a step
    int64_t deviceRate = 0;
    int64_t lowStep = 0; // the steps around the exact one
    float lowPitch = 1.0f;
    float highPitch = 1.0f;
    float plainPitch = 1.0f;
    bool needed = false;
};

} // namespace openal
