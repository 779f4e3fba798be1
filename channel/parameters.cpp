#include "channel/conversions.h"
#include "channel/sound_file_channel.h"
#include "playback/sound.h"

#include <cmath>
#include <cstdint>

// User-level settings and their DirectSound values. Every setter stores its
// value first, so a value set while there is no sound is applied by Load.

using channel_conversions::RequestedFrequency;
using channel_conversions::SentFrequency;
using channel_conversions::Single;
using channel_conversions::TruncateSaturated;

namespace {

// Settings run from 0 to this; 100 / value is the attenuation ratio.
constexpr double kFullScale = 100.0;
constexpr double kPanCentre = 50.0;
// Hundredths of a decibel per decade of attenuation ratio.
constexpr double kMillibelsPerDecade = 1000.0;

IDirectSoundBuffer* FirstBuffer(CSound* sound)
{
    return sound ? sound->BufferAt(0) : nullptr;
}

// Hundredths of a decibel for an attenuation ratio of 100 / level, level not 0.
double AttenuationMillibels(double level)
{
    const float ratio = Single(kFullScale / level);
    const float decades = Single(std::log10(static_cast<double>(ratio)));
    return static_cast<double>(decades) * kMillibelsPerDecade;
}

// Millibels cut toward zero and held within [lowest, highest]; the
// attenuation of a level above 0 is never NaN.
LONG HeldWithin(double millibels, LONG lowest, LONG highest)
{
    if (millibels <= static_cast<double>(lowest)) {
        return lowest;
    }
    if (millibels >= static_cast<double>(highest)) {
        return highest;
    }
    return static_cast<LONG>(millibels);
}

// The 3D interface of buffer 0 while the mode asks for 3D; null otherwise.
// A negative mode builds a 3D sound but does not pass this test.
IDirectSound3DBuffer* DistanceInterface(int32_t mode3D, CSound* sound)
{
    if (mode3D <= 0 || !sound) {
        return nullptr;
    }
    IDirectSound3DBuffer* buffer3D = nullptr;
    sound->Query3DInterface(0, &buffer3D);
    return buffer3D;
}

} // namespace

void Kel_DX8_SoundFile2::SetSpeed(float value)
{
    speed = value;
    IDirectSoundBuffer* buffer = FirstBuffer(sound);
    if (!buffer || baseFrequency == 0) {
        return;
    }
    if (const auto sent = SentFrequency(RequestedFrequency(baseFrequency, value))) {
        buffer->SetFrequency(*sent);
    }
}

void Kel_DX8_SoundFile2::SetPan(float value)
{
    pan = value;
    IDirectSoundBuffer* buffer = FirstBuffer(sound);
    if (!buffer || std::isnan(value)) {
        return;
    }
    // Beyond the scale: the nearest side, in full.
    if (value < 0.0f) {
        buffer->SetPan(DSBPAN_LEFT);
        return;
    }
    if (value > 100.0f) {
        buffer->SetPan(DSBPAN_RIGHT);
        return;
    }
    // -100 (left) through 0 (centre) to 100 (right).
    float offset = Single(static_cast<double>(value) - kPanCentre);
    offset = Single(static_cast<double>(offset) + static_cast<double>(offset));
    if (offset < 0.0f) {
        const double level = static_cast<double>(offset) + kFullScale;
        if (level == 0.0) {
            buffer->SetPan(DSBPAN_LEFT);
            return;
        }
        buffer->SetPan(HeldWithin(-AttenuationMillibels(level), DSBPAN_LEFT, DSBPAN_CENTER));
        return;
    }
    const double level = kFullScale - static_cast<double>(offset);
    if (level == 0.0) {
        buffer->SetPan(DSBPAN_RIGHT);
        return;
    }
    buffer->SetPan(HeldWithin(AttenuationMillibels(level), DSBPAN_CENTER, DSBPAN_RIGHT));
}

void Kel_DX8_SoundFile2::SetVolume(float value)
{
    volume = value;
    IDirectSoundBuffer* buffer = FirstBuffer(sound);
    if (!buffer || std::isnan(value)) {
        return;
    }
    // At or below silence, of either sign: the quietest DirectSound plays.
    if (value <= 0.0f) {
        buffer->SetVolume(DSBVOLUME_MIN);
        return;
    }
    // Above 100 gives full level, below -10000 silence.
    buffer->SetVolume(HeldWithin(-AttenuationMillibels(static_cast<double>(value)), DSBVOLUME_MIN, DSBVOLUME_MAX));
}

float Kel_DX8_SoundFile2::GetSpeed()
{
    return speed;
}
float Kel_DX8_SoundFile2::GetPan()
{
    return pan;
}
float Kel_DX8_SoundFile2::GetVolume()
{
    return volume;
}

void Kel_DX8_SoundFile2::Set3D(int mode)
{
    mode3D = mode;
    // Rebuilds also when the mode is unchanged; the new sound is not playing.
    Load();
}

int Kel_DX8_SoundFile2::Get3D()
{
    return mode3D;
}

void Kel_DX8_SoundFile2::SetMinDist(float distance)
{
    minDist = distance;
    IDirectSound3DBuffer* buffer3D = DistanceInterface(mode3D, sound);
    if (!buffer3D) {
        return;
    }
    // The maximum stays as last sent until SetMaxDist or Load sends it again.
    buffer3D->SetMinDistance(distance, DS3D_DEFERRED);
    buffer3D->Release();
}

float Kel_DX8_SoundFile2::GetMinDist()
{
    return minDist;
}

void Kel_DX8_SoundFile2::SetMaxDist(float multiple)
{
    maxDist = multiple;
    IDirectSound3DBuffer* buffer3D = DistanceInterface(mode3D, sound);
    if (!buffer3D) {
        return;
    }
    buffer3D->SetMaxDistance(Single(static_cast<double>(minDist) * static_cast<double>(multiple)), DS3D_DEFERRED);
    buffer3D->Release();
}

float Kel_DX8_SoundFile2::GetMaxDist()
{
    return maxDist;
}

void Kel_DX8_SoundFile2::SetCurrentPosition(float fraction)
{
    IDirectSoundBuffer* buffer = FirstBuffer(sound);
    if (!buffer) {
        return;
    }
    // Scaled by the whole image's byte count, header included. The offset is
    // truncated to a 64-bit integer and passed as its low 32 bits, so a
    // negative fraction asks for a cursor far beyond the buffer, which
    // DirectSound refuses.
    const double offset = static_cast<double>(fraction) * static_cast<double>(soundDataSize);
    if (const auto sent = TruncateSaturated<int64_t>(offset)) {
        buffer->SetCurrentPosition(static_cast<DWORD>(*sent));
    }
}
