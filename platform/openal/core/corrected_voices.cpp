// Voices OpenAL resamples itself (3D, and 2D ones that are not streamed)
// kept at their exact frequency on an offline device that resamples exactly,
// where the frames each render covers are known exactly. With one of
// OpenAL's resamplers chosen by name, OpenAL's rounding stays, for
// comparison. A Doppler shift is OpenAL's own: while one may apply, the
// voice plays its plain pitch.
#include "platform/openal/core/device_core.h"
#include "platform/openal/core/linked_list.h"
#include "platform/openal/core/voice.h"

#include <cmath>

namespace openal {

void Voice::SetCorrectedPitch(float pitch)
{
    const uint32_t rate = bufferRate;
    const auto frequency = static_cast<uint32_t>(std::lround(double(pitch) * rate));
    pitchCorrection.SetRates(frequency, rate, core->SampleRate());
    ApplyAlPitch(pitch);
    ListForCorrection(started);
}

void Voice::ListForCorrection(bool playing)
{
    started = playing;
    const bool wanted = playing && pitchCorrection.Needed() && core->Offline() && core->ExactResampling() && !stream;
    if (wanted == corrected) {
        return;
    }
    corrected = wanted;
    if (wanted) {
        core->ListCorrected(this);
    } else {
        core->UnlistCorrected(this);
    }
}

void Voice::CorrectSlice(uint32_t frames, bool listenerMoving)
{
    const SpatialSlot* own = Slot();
    const bool doppler = (listenerMoving || (own ? own->moving : moving)) && core->AppliedListener().dopplerFactor > 0;
    float pitch = pitchCorrection.PlainPitch();
    if (doppler) {
        pitchCorrection.Restart(); // exact again from where the shift ends
    } else {
        pitch = pitchCorrection.PitchForSlice(frames);
    }
    if (pitch == alPitch) {
        return;
    }
    ApplyAlPitch(pitch);
}

void Voice::ApplyAlPitch(float pitch)
{
    alPitch = pitch;
    for (int side = 0; side < count; ++side) {
        alSourcef(sources[side], AL_PITCH, alPitch);
    }
}

void DeviceCore::ListCorrected(Voice* voice)
{
    LinkFirst<&Voice::previousCorrected, &Voice::nextCorrected>(firstCorrected, voice);
}

void DeviceCore::UnlistCorrected(Voice* voice)
{
    Unlink<&Voice::previousCorrected, &Voice::nextCorrected>(firstCorrected, voice);
}

void DeviceCore::CorrectPitches(uint32_t frames)
{
    const bool listenerMoving = !IsZero(applied.velocity);
    for (Voice* voice = firstCorrected; voice; voice = voice->nextCorrected) {
        voice->CorrectSlice(frames, listenerMoving);
    }
}

} // namespace openal
