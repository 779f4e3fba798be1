#include "platform/openal/core/pitch_correction.h"

#include <cmath>

namespace openal {
namespace {

// OpenAL Soft 1.19 plays at most 255 frames an output frame.
constexpr int64_t kMaxStep = int64_t(255) << PitchCorrection::kFractionBits;

// A pitch that OpenAL turns into exactly `step`, or 0 when none near the
// quotient does.
float PitchOfStep(int64_t step, uint32_t bufferRate, uint32_t deviceRate)
{
    float pitch = static_cast<float>(double(step) * deviceRate /
                                     (double(bufferRate) * double(int64_t(1) << PitchCorrection::kFractionBits)));
    // Float rounding may land the product a hair beside the step.
    for (int tries = 0; tries < 8; ++tries) {
        const int64_t reached = PitchCorrection::StepOf(pitch, bufferRate, deviceRate);
        if (reached == step) {
            return pitch;
        }
        pitch = std::nextafter(pitch, reached < step ? HUGE_VALF : 0.0f);
    }
    return 0.0f;
}

} // namespace

int64_t PitchCorrection::StepOf(float pitch, uint32_t bufferRate, uint32_t deviceRate)
{
    // OpenAL's own order of float operations, rounded to nearest.
    const float scaled = pitch * (static_cast<float>(bufferRate) / static_cast<float>(deviceRate));
    if (scaled > 255.0f) {
        return kMaxStep;
    }
    const long step = std::lrint(scaled * static_cast<float>(int64_t(1) << kFractionBits));
    return step < 1 ? 1 : step;
}

void PitchCorrection::SetRates(uint32_t frequency, uint32_t bufferRate, uint32_t deviceRate)
{
    needed = false;
    error = 0;
    if (bufferRate == 0 || deviceRate == 0) {
        plainPitch = 1.0f;
        return;
    }
    plainPitch = static_cast<float>(frequency) / static_cast<float>(bufferRate);
    this->deviceRate = deviceRate;
    exactStep = int64_t(frequency) << kFractionBits;
    lowStep = exactStep / deviceRate;
    if (exactStep % deviceRate == 0 || lowStep < 1 || lowStep + 1 > kMaxStep) {
        return; // exact already, or beyond what OpenAL steps
    }
    lowPitch = PitchOfStep(lowStep, bufferRate, deviceRate);
    highPitch = PitchOfStep(lowStep + 1, bufferRate, deviceRate);
    needed = lowPitch > 0.0f && highPitch > 0.0f;
}

float PitchCorrection::PitchForSlice(uint32_t frames)
{
    // Each step's error over the slice; the exact step lies between them.
    const int64_t lowError = error + (lowStep * deviceRate - exactStep) * frames;
    const int64_t highError = error + ((lowStep + 1) * deviceRate - exactStep) * frames;
    // Never behind: a cursor read between slices, which counts whole frames,
    // then reads the exact count whenever that is whole.
    const bool high = lowError < 0;
    error = high ? highError : lowError;
    return high ? highPitch : lowPitch;
}

} // namespace openal
