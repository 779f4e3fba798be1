// IDirectSound3DBuffer: the 3D settings of a buffer made with DSBCAPS_CTRL3D.
#include "platform/openal/arguments.h"
#include "platform/openal/buffer.h"
#include "platform/openal/refusal_trace.h"
#include "platform/openal/units.h"

#include <cmath>

namespace openal {
namespace {

bool IsDistance(D3DVALUE distance)
{
    return std::isfinite(distance) && distance > 0.0f;
}

// The mode's place for the voice.
Placement PlacementFor(DWORD mode)
{
    switch (mode) {
    case DS3DMODE_HEADRELATIVE:
        return Placement::ListenerRelative;
    case DS3DMODE_DISABLE:
        return Placement::AtListener;
    default:
        return Placement::World;
    }
}

} // namespace

HRESULT SoundBuffer::Set3D(uint32_t fields, DWORD apply)
{
    // Only the fields set are translated: the rest already match.
    SpatialParams& spatial = voice.Spatial();
    if (fields & Voice::kSpatialPlacement) {
        spatial.placement = PlacementFor(settings3D.dwMode);
    }
    if (fields & Voice::kSpatialPosition) {
        spatial.position = ToAl(settings3D.vPosition);
    }
    if (fields & Voice::kSpatialVelocity) {
        spatial.velocity = ToAl(settings3D.vVelocity);
    }
    if (fields & Voice::kSpatialReferenceDistance) {
        spatial.referenceDistance = settings3D.flMinDistance;
    }
    if (fields & Voice::kSpatialMaxDistance) {
        spatial.maxDistance = settings3D.flMaxDistance;
    }
    if (fields & Voice::kSpatialCone) {
        spatial.direction = ToAl(settings3D.vConeOrientation);
        spatial.coneInnerAngle = static_cast<ALfloat>(settings3D.dwInsideConeAngle);
        spatial.coneOuterAngle = static_cast<ALfloat>(settings3D.dwOutsideConeAngle);
        spatial.coneOuterGain = GainFromMillibels(settings3D.lConeOutsideVolume);
    }
    return voice.UpdateSpatial(fields, apply == DS3D_DEFERRED);
}

// ---- Getters ------------------------------------------------------------------

HRESULT SoundBuffer::GetAllParameters(DS3DBUFFER* params) noexcept
{
    const auto answer = [&]() -> HRESULT {
        if (!params || params->dwSize != sizeof(DS3DBUFFER)) {
            return DSERR_INVALIDPARAM;
        }
        *params = settings3D;
        return DS_OK;
    };
    return Answer(answer(), "IDirectSound3DBuffer::GetAllParameters", params);
}

HRESULT SoundBuffer::GetConeAngles(DWORD* inside, DWORD* outside) noexcept
{
    const auto answer = [&]() -> HRESULT {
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
    };
    return Answer(answer(), "IDirectSound3DBuffer::GetConeAngles", inside, outside);
}

HRESULT SoundBuffer::GetConeOrientation(D3DVECTOR* orientation) noexcept
{
    const auto answer = [&]() -> HRESULT { return CopyOut(orientation, settings3D.vConeOrientation); };
    return Answer(answer(), "IDirectSound3DBuffer::GetConeOrientation", orientation);
}

HRESULT SoundBuffer::GetConeOutsideVolume(LONG* out) noexcept
{
    const auto answer = [&]() -> HRESULT { return CopyOut(out, settings3D.lConeOutsideVolume); };
    return Answer(answer(), "IDirectSound3DBuffer::GetConeOutsideVolume", out);
}

HRESULT SoundBuffer::GetMaxDistance(D3DVALUE* distance) noexcept
{
    const auto answer = [&]() -> HRESULT { return CopyOut(distance, settings3D.flMaxDistance); };
    return Answer(answer(), "IDirectSound3DBuffer::GetMaxDistance", distance);
}

HRESULT SoundBuffer::GetMinDistance(D3DVALUE* distance) noexcept
{
    const auto answer = [&]() -> HRESULT { return CopyOut(distance, settings3D.flMinDistance); };
    return Answer(answer(), "IDirectSound3DBuffer::GetMinDistance", distance);
}

HRESULT SoundBuffer::GetMode(DWORD* mode) noexcept
{
    const auto answer = [&]() -> HRESULT { return CopyOut(mode, settings3D.dwMode); };
    return Answer(answer(), "IDirectSound3DBuffer::GetMode", mode);
}

HRESULT SoundBuffer::GetPosition(D3DVECTOR* position) noexcept
{
    const auto answer = [&]() -> HRESULT { return CopyOut(position, settings3D.vPosition); };
    return Answer(answer(), "IDirectSound3DBuffer::GetPosition", position);
}

HRESULT SoundBuffer::GetVelocity(D3DVECTOR* velocity) noexcept
{
    const auto answer = [&]() -> HRESULT { return CopyOut(velocity, settings3D.vVelocity); };
    return Answer(answer(), "IDirectSound3DBuffer::GetVelocity", velocity);
}

// ---- Setters ------------------------------------------------------------------

HRESULT SoundBuffer::SetAllParameters(const DS3DBUFFER* params, DWORD apply) noexcept
{
    const auto answer = [&]() -> HRESULT {
        if (!params || params->dwSize != sizeof(DS3DBUFFER) || !IsApply(apply) || !IsFinite(params->vPosition) ||
            !IsFinite(params->vVelocity) || !IsFinite(params->vConeOrientation) ||
            params->dwInsideConeAngle > DS3D_MAXCONEANGLE || params->dwOutsideConeAngle > DS3D_MAXCONEANGLE ||
            params->lConeOutsideVolume < DSBVOLUME_MIN || params->lConeOutsideVolume > DSBVOLUME_MAX ||
            !IsDistance(params->flMinDistance) || !IsDistance(params->flMaxDistance) ||
            params->dwMode > DS3DMODE_DISABLE) {
            return DSERR_INVALIDPARAM;
        }
        settings3D = *params;
        return Set3D(Voice::kSpatialAll, apply);
    };
    return Answer(answer(), "IDirectSound3DBuffer::SetAllParameters", params, apply);
}

HRESULT SoundBuffer::SetConeAngles(DWORD inside, DWORD outside, DWORD apply) noexcept
{
    const auto answer = [&]() -> HRESULT {
        if (!IsApply(apply) || inside > DS3D_MAXCONEANGLE || outside > DS3D_MAXCONEANGLE) {
            return DSERR_INVALIDPARAM;
        }
        settings3D.dwInsideConeAngle = inside;
        settings3D.dwOutsideConeAngle = outside;
        return Set3D(Voice::kSpatialCone, apply);
    };
    return Answer(answer(), "IDirectSound3DBuffer::SetConeAngles", inside, outside, apply);
}

HRESULT SoundBuffer::SetConeOrientation(D3DVALUE x, D3DVALUE y, D3DVALUE z, DWORD apply) noexcept
{
    const auto answer = [&]() -> HRESULT {
        const D3DVECTOR orientation = {x, y, z};
        if (!IsApply(apply) || !IsFinite(orientation)) {
            return DSERR_INVALIDPARAM;
        }
        settings3D.vConeOrientation = orientation;
        return Set3D(Voice::kSpatialCone, apply);
    };
    return Answer(answer(), "IDirectSound3DBuffer::SetConeOrientation", x, y, z, apply);
}

HRESULT SoundBuffer::SetConeOutsideVolume(LONG outsideVolume, DWORD apply) noexcept
{
    const auto answer = [&]() -> HRESULT {
        if (!IsApply(apply) || outsideVolume < DSBVOLUME_MIN || outsideVolume > DSBVOLUME_MAX) {
            return DSERR_INVALIDPARAM;
        }
        settings3D.lConeOutsideVolume = outsideVolume;
        return Set3D(Voice::kSpatialCone, apply);
    };
    return Answer(answer(), "IDirectSound3DBuffer::SetConeOutsideVolume", outsideVolume, apply);
}

HRESULT SoundBuffer::SetMaxDistance(D3DVALUE distance, DWORD apply) noexcept
{
    const auto answer = [&]() -> HRESULT {
        if (!IsApply(apply) || !IsDistance(distance)) {
            return DSERR_INVALIDPARAM;
        }
        settings3D.flMaxDistance = distance;
        return Set3D(Voice::kSpatialMaxDistance, apply);
    };
    return Answer(answer(), "IDirectSound3DBuffer::SetMaxDistance", distance, apply);
}

HRESULT SoundBuffer::SetMinDistance(D3DVALUE distance, DWORD apply) noexcept
{
    const auto answer = [&]() -> HRESULT {
        if (!IsApply(apply) || !IsDistance(distance)) {
            return DSERR_INVALIDPARAM;
        }
        settings3D.flMinDistance = distance;
        return Set3D(Voice::kSpatialReferenceDistance, apply);
    };
    return Answer(answer(), "IDirectSound3DBuffer::SetMinDistance", distance, apply);
}

HRESULT SoundBuffer::SetMode(DWORD mode, DWORD apply) noexcept
{
    const auto answer = [&]() -> HRESULT {
        if (!IsApply(apply) || mode > DS3DMODE_DISABLE) {
            return DSERR_INVALIDPARAM;
        }
        settings3D.dwMode = mode;
        return Set3D(Voice::kSpatialPlacement, apply);
    };
    return Answer(answer(), "IDirectSound3DBuffer::SetMode", mode, apply);
}

HRESULT SoundBuffer::SetPosition(D3DVALUE x, D3DVALUE y, D3DVALUE z, DWORD apply) noexcept
{
    const auto answer = [&]() -> HRESULT {
        const D3DVECTOR position = {x, y, z};
        if (!IsApply(apply) || !IsFinite(position)) {
            return DSERR_INVALIDPARAM;
        }
        settings3D.vPosition = position;
        return Set3D(Voice::kSpatialPosition, apply);
    };
    return Answer(answer(), "IDirectSound3DBuffer::SetPosition", x, y, z, apply);
}

HRESULT SoundBuffer::SetVelocity(D3DVALUE x, D3DVALUE y, D3DVALUE z, DWORD apply) noexcept
{
    const auto answer = [&]() -> HRESULT {
        const D3DVECTOR velocity = {x, y, z};
        if (!IsApply(apply) || !IsFinite(velocity)) {
            return DSERR_INVALIDPARAM;
        }
        settings3D.vVelocity = velocity;
        return Set3D(Voice::kSpatialVelocity, apply);
    };
    return Answer(answer(), "IDirectSound3DBuffer::SetVelocity", x, y, z, apply);
}

} // namespace openal
