// IDirectSound3DBuffer: the 3D settings of a buffer made with DSBCAPS_CTRL3D.
#include "platform/openal/buffer.h"

#include "platform/openal/arguments.h"

#include <cmath>

namespace openal {
namespace {

bool IsDistance(D3DVALUE distance)
{
    return std::isfinite(distance) && distance > 0.0f;
}

// An OpenAL cone gain from DirectSound's outside volume.
float ConeGain(LONG volume)
{
    return GainFromMillibels(volume);
}

} // namespace

HRESULT SoundBuffer::Set3D(uint32_t fields, DWORD apply)
{
    if (apply == DS3D_DEFERRED) {
        pending3D |= fields;
        core->MarkDirty(this);
        return DS_OK;
    }
    pending3D &= ~fields;
    MakeCurrent(core->Context());
    TakeAlError();
    Apply3D(fields);
    return TakeAlError();
}

void SoundBuffer::ApplyPending3D()
{
    const uint32_t fields = pending3D;
    pending3D = 0;
    Apply3D(fields);
}

// Hands the given settings to OpenAL; the context is current.
void SoundBuffer::Apply3D(uint32_t fields)
{
    if (fields == 0 || voice.Count() == 0) {
        return;
    }
    const ALuint source = voice.Source(0);
    if (fields & kPendingMode) {
        applied3D.dwMode = settings3D.dwMode;
        alSourcei(source, AL_SOURCE_RELATIVE, applied3D.dwMode == DS3DMODE_NORMAL ? AL_FALSE : AL_TRUE);
        fields |= kPendingPosition | kPendingVelocity; // a disabled source sits on the listener
    }
    const bool disabled = applied3D.dwMode == DS3DMODE_DISABLE;
    ALfloat vector[3] = {0.0f, 0.0f, 0.0f};
    if (fields & kPendingPosition) {
        applied3D.vPosition = settings3D.vPosition;
        if (!disabled) {
            ToAl(applied3D.vPosition, vector);
        }
        alSourcefv(source, AL_POSITION, vector);
    }
    if (fields & kPendingVelocity) {
        applied3D.vVelocity = settings3D.vVelocity;
        vector[0] = vector[1] = vector[2] = 0.0f;
        if (!disabled) {
            ToAl(applied3D.vVelocity, vector);
        }
        alSourcefv(source, AL_VELOCITY, vector);
    }
    if (fields & kPendingMinDistance) {
        applied3D.flMinDistance = settings3D.flMinDistance;
        alSourcef(source, AL_REFERENCE_DISTANCE, applied3D.flMinDistance);
    }
    if (fields & kPendingMaxDistance) {
        applied3D.flMaxDistance = settings3D.flMaxDistance;
        alSourcef(source, AL_MAX_DISTANCE, applied3D.flMaxDistance);
    }
    if (fields & kPendingCone) {
        applied3D.dwInsideConeAngle = settings3D.dwInsideConeAngle;
        applied3D.dwOutsideConeAngle = settings3D.dwOutsideConeAngle;
        applied3D.vConeOrientation = settings3D.vConeOrientation;
        applied3D.lConeOutsideVolume = settings3D.lConeOutsideVolume;
        alSourcef(source, AL_CONE_INNER_ANGLE, static_cast<ALfloat>(applied3D.dwInsideConeAngle));
        alSourcef(source, AL_CONE_OUTER_ANGLE, static_cast<ALfloat>(applied3D.dwOutsideConeAngle));
        alSourcef(source, AL_CONE_OUTER_GAIN, ConeGain(applied3D.lConeOutsideVolume));
        ToAl(applied3D.vConeOrientation, vector);
        alSourcefv(source, AL_DIRECTION, vector);
    }
    if (fields & (kPendingPosition | kPendingMaxDistance | kPendingMode)) {
        ApplyMute();
    }
}

// DSBCAPS_MUTE3DATMAXDISTANCE: silent beyond the maximum distance.
void SoundBuffer::ApplyMute()
{
    if (!(flags & DSBCAPS_MUTE3DATMAXDISTANCE)) {
        return;
    }
    D3DVECTOR offset = applied3D.vPosition;
    if (applied3D.dwMode == DS3DMODE_DISABLE) {
        offset = {0.0f, 0.0f, 0.0f};
    } else if (applied3D.dwMode == DS3DMODE_NORMAL) {
        offset.x -= core->applied.position.x;
        offset.y -= core->applied.position.y;
        offset.z -= core->applied.position.z;
    }
    const float squared = offset.x * offset.x + offset.y * offset.y + offset.z * offset.z;
    const float maximum = applied3D.flMaxDistance;
    const bool muted = squared > maximum * maximum;
    if (muted != mutedByDistance) {
        mutedByDistance = muted;
        alSourcef(voice.Source(0), AL_GAIN, muted ? 0.0f : GainFromMillibels(volume));
    }
}

void SoundBuffer::ApplyRolloff(float rolloff)
{
    if (Is3D() && voice.Count() > 0) {
        alSourcef(voice.Source(0), AL_ROLLOFF_FACTOR, rolloff);
    }
}

void SoundBuffer::ApplyListenerMoved()
{
    if (Is3D() && applied3D.dwMode == DS3DMODE_NORMAL && voice.Count() > 0) {
        ApplyMute();
    }
}

// ---- Getters ------------------------------------------------------------------

HRESULT SoundBuffer::GetAllParameters(DS3DBUFFER* params)
{
    if (!params || params->dwSize != sizeof(DS3DBUFFER)) {
        return DSERR_INVALIDPARAM;
    }
    *params = settings3D;
    return DS_OK;
}

HRESULT SoundBuffer::GetConeAngles(DWORD* inside, DWORD* outside)
{
    if (!inside && !outside) {
        return DSERR_INVALIDPARAM;
    }
    if (inside) {
        *inside = settings3D.dwInsideConeAngle;
    }
    if (outside) {
        *outside = settings3D.dwOutsideConeAngle;
    }
    return DS_OK;
}

HRESULT SoundBuffer::GetConeOrientation(D3DVECTOR* orientation)
{
    return CopyOut(orientation, settings3D.vConeOrientation);
}

HRESULT SoundBuffer::GetConeOutsideVolume(LONG* out)
{
    return CopyOut(out, settings3D.lConeOutsideVolume);
}

HRESULT SoundBuffer::GetMaxDistance(D3DVALUE* distance)
{
    return CopyOut(distance, settings3D.flMaxDistance);
}

HRESULT SoundBuffer::GetMinDistance(D3DVALUE* distance)
{
    return CopyOut(distance, settings3D.flMinDistance);
}

HRESULT SoundBuffer::GetMode(DWORD* mode)
{
    return CopyOut(mode, settings3D.dwMode);
}

HRESULT SoundBuffer::GetPosition(D3DVECTOR* position)
{
    return CopyOut(position, settings3D.vPosition);
}

HRESULT SoundBuffer::GetVelocity(D3DVECTOR* velocity)
{
    return CopyOut(velocity, settings3D.vVelocity);
}

// ---- Setters ------------------------------------------------------------------

HRESULT SoundBuffer::SetAllParameters(const DS3DBUFFER* params, DWORD apply)
{
    if (!params || params->dwSize != sizeof(DS3DBUFFER) || !IsApply(apply) || !IsFinite(params->vPosition) ||
        !IsFinite(params->vVelocity) || !IsFinite(params->vConeOrientation) ||
        params->dwInsideConeAngle > DS3D_MAXCONEANGLE || params->dwOutsideConeAngle > DS3D_MAXCONEANGLE ||
        params->lConeOutsideVolume < DSBVOLUME_MIN || params->lConeOutsideVolume > DSBVOLUME_MAX ||
        !IsDistance(params->flMinDistance) || !IsDistance(params->flMaxDistance) || params->dwMode > DS3DMODE_DISABLE) {
        return DSERR_INVALIDPARAM;
    }
    settings3D = *params;
    return Set3D(kPendingAll, apply);
}

HRESULT SoundBuffer::SetConeAngles(DWORD inside, DWORD outside, DWORD apply)
{
    if (!IsApply(apply) || inside > DS3D_MAXCONEANGLE || outside > DS3D_MAXCONEANGLE) {
        return DSERR_INVALIDPARAM;
    }
    settings3D.dwInsideConeAngle = inside;
    settings3D.dwOutsideConeAngle = outside;
    return Set3D(kPendingCone, apply);
}

HRESULT SoundBuffer::SetConeOrientation(D3DVALUE x, D3DVALUE y, D3DVALUE z, DWORD apply)
{
    const D3DVECTOR orientation = {x, y, z};
    if (!IsApply(apply) || !IsFinite(orientation)) {
        return DSERR_INVALIDPARAM;
    }
    settings3D.vConeOrientation = orientation;
    return Set3D(kPendingCone, apply);
}

HRESULT SoundBuffer::SetConeOutsideVolume(LONG outsideVolume, DWORD apply)
{
    if (!IsApply(apply) || outsideVolume < DSBVOLUME_MIN || outsideVolume > DSBVOLUME_MAX) {
        return DSERR_INVALIDPARAM;
    }
    settings3D.lConeOutsideVolume = outsideVolume;
    return Set3D(kPendingCone, apply);
}

HRESULT SoundBuffer::SetMaxDistance(D3DVALUE distance, DWORD apply)
{
    if (!IsApply(apply) || !IsDistance(distance)) {
        return DSERR_INVALIDPARAM;
    }
    settings3D.flMaxDistance = distance;
    return Set3D(kPendingMaxDistance, apply);
}

HRESULT SoundBuffer::SetMinDistance(D3DVALUE distance, DWORD apply)
{
    if (!IsApply(apply) || !IsDistance(distance)) {
        return DSERR_INVALIDPARAM;
    }
    settings3D.flMinDistance = distance;
    return Set3D(kPendingMinDistance, apply);
}

HRESULT SoundBuffer::SetMode(DWORD mode, DWORD apply)
{
    if (!IsApply(apply) || mode > DS3DMODE_DISABLE) {
        return DSERR_INVALIDPARAM;
    }
    settings3D.dwMode = mode;
    return Set3D(kPendingMode, apply);
}

HRESULT SoundBuffer::SetPosition(D3DVALUE x, D3DVALUE y, D3DVALUE z, DWORD apply)
{
    const D3DVECTOR position = {x, y, z};
    if (!IsApply(apply) || !IsFinite(position)) {
        return DSERR_INVALIDPARAM;
    }
    settings3D.vPosition = position;
    return Set3D(kPendingPosition, apply);
}

HRESULT SoundBuffer::SetVelocity(D3DVALUE x, D3DVALUE y, D3DVALUE z, DWORD apply)
{
    const D3DVECTOR velocity = {x, y, z};
    if (!IsApply(apply) || !IsFinite(velocity)) {
        return DSERR_INVALIDPARAM;
    }
    settings3D.vVelocity = velocity;
    return Set3D(kPendingVelocity, apply);
}

} // namespace openal
