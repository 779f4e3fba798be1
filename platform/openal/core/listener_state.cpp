/*
 * Carries the chosen listener fields from `listener` to `applied`, and from there to OpenAL or the
 * voices. An update either leaves its field bits in `pendingListener` or clears them and applies
 * the fields at once under `alMutex`. The gain goes straight to OpenAL and touches neither copy.
 */
#include "platform/openal/core/device_core.h"

#include <mutex>

namespace openal {
namespace {

constexpr float kSpeedOfSoundMetres = 343.3f;

} // namespace

void DeviceCore::ApplyListenerFields(uint32_t fields)
{
    MakeCurrent(context.get());
    if (fields & kListenerPosition) {
        applied.position = listener.position;
        alListenerfv(AL_POSITION, applied.position.xyz);
    }
    if (fields & kListenerVelocity) {
        applied.velocity = listener.velocity;
        alListenerfv(AL_VELOCITY, applied.velocity.xyz);
    }
    if (fields & kListenerOrientation) {
        applied.at = listener.at;
        applied.up = listener.up;
        const ALfloat orientation[6] = {applied.at.xyz[0], applied.at.xyz[1], applied.at.xyz[2],
                                        applied.up.xyz[0], applied.up.xyz[1], applied.up.xyz[2]};
        alListenerfv(AL_ORIENTATION, orientation);
    }
    if (fields & kListenerScale) {
        applied.metresPerUnit = listener.metresPerUnit;
        // OpenAL wants the speed in world units: at 0.5 metres per unit it is 343.3 / 0.5 = 686.6.
        alSpeedOfSound(kSpeedOfSoundMetres / applied.metresPerUnit);
    }
    if (fields & kListenerDopplerFactor) {
        applied.dopplerFactor = listener.dopplerFactor;
        alDopplerFactor(applied.dopplerFactor);
    }
    if (fields & kListenerRolloffFactor) {
        applied.rolloffFactor = listener.rolloffFactor;
        for (Voice* voice = firstVoice; voice; voice = voice->nextVoice) {
            voice->ApplyRolloff(applied.rolloffFactor);
        }
    }
    // Comes last, so that when both bits are set the voices have already been given the new
    // rolloff.
    if (fields & kListenerPosition) {
        for (Voice* voice = firstVoice; voice; voice = voice->nextVoice) {
            voice->ApplyListenerMoved();
        }
    }
}

Outcome DeviceCore::UpdateListener(uint32_t fields, bool deferred)
{
    if (deferred) {
        pendingListener |= fields;
        return Outcome::Done;
    }
    // The fields go out now, so a bit left by an earlier deferred update would only send them
    // again.
    pendingListener &= ~fields;
    std::lock_guard<std::mutex> guard(alMutex);
    MakeCurrent(context.get());
    TakeAlError();
    ApplyListenerFields(fields);
    return TakeAlError();
}

Outcome DeviceCore::SetListenerGain(float gain)
{
    std::lock_guard<std::mutex> guard(alMutex);
    MakeCurrent(context.get());
    TakeAlError();
    alListenerf(AL_GAIN, gain);
    return TakeAlError();
}

} // namespace openal
