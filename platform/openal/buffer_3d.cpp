// IDirectSound3DBuffer: the 3D settings of a buffer made with DSBCAPS_CTRL3D.
#include "platform/openal/arguments.h"
#include "platform/openal/buffer.h"
#include "platform/openal/refusal_trace.h"
#include "platform/openal/units.h"

#include <cmath>

namespace openal {
namespace {

// Passes a distance that can be either end of the range. The finite test refuses NaN and both
// infinities, and the strict comparison refuses zero as well as negatives. The two distances are
// not compared with each other here or in the callers, so a caller may set minimum and maximum in
// either order.
bool IsDistance(D3DVALUE distance)
{
    return std::isfinite(distance) && distance > 0.0f;
}

// The mode's place for the voice.
Placement PlacementFor(DWORD mode)
{
    // Callers refuse modes above DS3DMODE_DISABLE first, so only DS3DMODE_NORMAL reaches the
    // default branch.
    switch (mode) {
    case DS3DMODE_HEADRELATIVE:
        return Placement::ListenerRelative;
    case DS3DMODE_DISABLE:
        return Placement::AtListener;
    default:
        return Placement::World;
    }
}

// Inverse of PlacementFor, needed because the buffer stores only the placement and not the mode it
// was given. The two switches must stay matched: DS3DMODE_HEADRELATIVE is held as ListenerRelative
// and has to read back as DS3DMODE_HEADRELATIVE.
DWORD ModeFor(Placement placement)
{
    switch (placement) {
    case Placement::ListenerRelative:
        return DS3DMODE_HEADRELATIVE;
    case Placement::AtListener:
        return DS3DMODE_DISABLE;
    default:
        return DS3DMODE_NORMAL;
    }
}

} // namespace

// Last step of the setters that write voice.Spatial() themselves: they check the arguments, store
// the new value, then name here the fields that changed. The value must be stored before this
// call, since only the field mask is passed on. Anything other than DS3D_DEFERRED counts as
// immediate, so callers run IsApply first.
HRESULT SoundBuffer::Set3D(uint32_t fields, DWORD apply)
{
    return ToHresult(voice.UpdateSpatial(fields, apply == DS3D_DEFERRED));
}

// Translates a whole DS3DBUFFER without checking it; SetAllParameters has done that by then. The
// outside volume survives here only as a gain, so the caller must also keep the given number in
// coneOutsideVolume.
SpatialParams SoundBuffer::SpatialFrom(const DS3DBUFFER& params)
{
    SpatialParams spatial;
    spatial.placement = PlacementFor(params.dwMode);
    spatial.position = ToAl(params.vPosition);
    spatial.velocity = ToAl(params.vVelocity);
    spatial.direction = ToAl(params.vConeOrientation);
    spatial.referenceDistance = params.flMinDistance;
    spatial.maxDistance = params.flMaxDistance;
    spatial.coneInnerAngle = static_cast<ALfloat>(params.dwInsideConeAngle);
    spatial.coneOuterAngle = static_cast<ALfloat>(params.dwOutsideConeAngle);
    spatial.coneOuterGain = GainFromMillibels(params.lConeOutsideVolume);
    return spatial;
}

// ---- Getters ------------------------------------------------------------------

HRESULT SoundBuffer::GetAllParameters(DS3DBUFFER* params) noexcept
{
    // The work sits in a lambda so that each return, refusals included, passes through the single
    // Answer call below with the method's name and arguments. The other methods here follow the
    // same pattern.
    const auto answer = [&]() -> HRESULT {
        // The caller must fill in dwSize before the call; it is checked before anything is
        // written, and it is not set here.
        if (!params || params->dwSize != sizeof(DS3DBUFFER)) {
            return DSERR_INVALIDPARAM;
        }
        const SpatialParams& spatial = voice.Spatial();
        params->vPosition = FromAl(spatial.position);
        params->vVelocity = FromAl(spatial.velocity);
        // The angles were whole degrees no larger than DS3D_MAXCONEANGLE when stored, and a float
        // holds such numbers exactly, so the cast loses nothing: 90 is kept as 90.0f and comes
        // back as 90.
        params->dwInsideConeAngle = static_cast<DWORD>(spatial.coneInnerAngle);
        params->dwOutsideConeAngle = static_cast<DWORD>(spatial.coneOuterAngle);
        params->vConeOrientation = FromAl(spatial.direction);
        params->lConeOutsideVolume = coneOutsideVolume;
        params->flMinDistance = spatial.referenceDistance;
        params->flMaxDistance = spatial.maxDistance;
        params->dwMode = ModeFor(spatial.placement);
        return DS_OK;
    };
    return Answer(answer(), "IDirectSound3DBuffer::GetAllParameters", params);
}

HRESULT SoundBuffer::GetConeAngles(DWORD* inside, DWORD* outside) noexcept
{
    const auto answer = [&]() -> HRESULT {
        // Either pointer may be null when the caller wants just one angle; only a call that asks
        // for neither is refused.
        if (!inside && !outside) {
            return DSERR_INVALIDPARAM;
        }
        if (inside) {
            *inside = static_cast<DWORD>(voice.Spatial().coneInnerAngle);
        }
        if (outside) {
            *outside = static_cast<DWORD>(voice.Spatial().coneOuterAngle);
        }
        return DS_OK;
    };
    return Answer(answer(), "IDirectSound3DBuffer::GetConeAngles", inside, outside);
}

HRESULT SoundBuffer::GetConeOrientation(D3DVECTOR* orientation) noexcept
{
    const auto answer = [&]() -> HRESULT { return CopyOut(orientation, FromAl(voice.Spatial().direction)); };
    return Answer(answer(), "IDirectSound3DBuffer::GetConeOrientation", orientation);
}

HRESULT SoundBuffer::GetConeOutsideVolume(LONG* out) noexcept
{
    const auto answer = [&]() -> HRESULT { return CopyOut(out, coneOutsideVolume); };
    return Answer(answer(), "IDirectSound3DBuffer::GetConeOutsideVolume", out);
}

HRESULT SoundBuffer::GetMaxDistance(D3DVALUE* distance) noexcept
{
    const auto answer = [&]() -> HRESULT { return CopyOut(distance, voice.Spatial().maxDistance); };
    return Answer(answer(), "IDirectSound3DBuffer::GetMaxDistance", distance);
}

HRESULT SoundBuffer::GetMinDistance(D3DVALUE* distance) noexcept
{
    const auto answer = [&]() -> HRESULT { return CopyOut(distance, voice.Spatial().referenceDistance); };
    return Answer(answer(), "IDirectSound3DBuffer::GetMinDistance", distance);
}

HRESULT SoundBuffer::GetMode(DWORD* mode) noexcept
{
    const auto answer = [&]() -> HRESULT { return CopyOut(mode, ModeFor(voice.Spatial().placement)); };
    return Answer(answer(), "IDirectSound3DBuffer::GetMode", mode);
}

HRESULT SoundBuffer::GetPosition(D3DVECTOR* position) noexcept
{
    const auto answer = [&]() -> HRESULT { return CopyOut(position, FromAl(voice.Spatial().position)); };
    return Answer(answer(), "IDirectSound3DBuffer::GetPosition", position);
}

HRESULT SoundBuffer::GetVelocity(D3DVECTOR* velocity) noexcept
{
    const auto answer = [&]() -> HRESULT { return CopyOut(velocity, FromAl(voice.Spatial().velocity)); };
    return Answer(answer(), "IDirectSound3DBuffer::GetVelocity", velocity);
}

// ---- Setters ------------------------------------------------------------------

HRESULT SoundBuffer::SetAllParameters(const DS3DBUFFER* params, DWORD apply) noexcept
{
    const auto answer = [&]() -> HRESULT {
        // The null test has to come first, as the later ones read through the pointer. Every check
        // precedes the first store, so one bad member refuses the whole structure and leaves all
        // settings as they were. Angles and mode are unsigned and need only an upper bound, while
        // the volume is signed and is tested at both ends.
        if (!params || params->dwSize != sizeof(DS3DBUFFER) || !IsApply(apply) || !IsFinite(params->vPosition) ||
            !IsFinite(params->vVelocity) || !IsFinite(params->vConeOrientation) ||
            params->dwInsideConeAngle > DS3D_MAXCONEANGLE || params->dwOutsideConeAngle > DS3D_MAXCONEANGLE ||
            params->lConeOutsideVolume < DSBVOLUME_MIN || params->lConeOutsideVolume > DSBVOLUME_MAX ||
            !IsDistance(params->flMinDistance) || !IsDistance(params->flMaxDistance) ||
            params->dwMode > DS3DMODE_DISABLE) {
            return DSERR_INVALIDPARAM;
        }
        // This replaces the complete set, so a member added to SpatialParams also needs a line in
        // SpatialFrom, or this call would overwrite its current value.
        voice.Spatial() = SpatialFrom(*params);
        coneOutsideVolume = params->lConeOutsideVolume;
        // One update covers all the fields, with a single choice between now and deferred.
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
        voice.Spatial().coneInnerAngle = static_cast<ALfloat>(inside);
        voice.Spatial().coneOuterAngle = static_cast<ALfloat>(outside);
        // Angles, orientation and outside volume share the kSpatialCone field, so changing one of
        // them announces the cone as a whole.
        return Set3D(Voice::kSpatialCone, apply);
    };
    return Answer(answer(), "IDirectSound3DBuffer::SetConeAngles", inside, outside, apply);
}

HRESULT SoundBuffer::SetConeOrientation(D3DVALUE x, D3DVALUE y, D3DVALUE z, DWORD apply) noexcept
{
    const auto answer = [&]() -> HRESULT {
        const D3DVECTOR orientation = {x, y, z};
        // Only finiteness is required: the vector may have any length, zero included, and is not
        // normalised here.
        if (!IsApply(apply) || !IsFinite(orientation)) {
            return DSERR_INVALIDPARAM;
        }
        voice.Spatial().direction = ToAl(orientation);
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
        // The given volume and its gain must change together: the getters report the first, while
        // the voice holds the second.
        coneOutsideVolume = outsideVolume;
        voice.Spatial().coneOuterGain = GainFromMillibels(outsideVolume);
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
        voice.Spatial().maxDistance = distance;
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
        // DirectSound's minimum distance is held as OpenAL's reference distance, which
        // GetMinDistance reads back.
        voice.Spatial().referenceDistance = distance;
        return Set3D(Voice::kSpatialReferenceDistance, apply);
    };
    return Answer(answer(), "IDirectSound3DBuffer::SetMinDistance", distance, apply);
}

HRESULT SoundBuffer::SetMode(DWORD mode, DWORD apply) noexcept
{
    const auto answer = [&]() -> HRESULT {
        // The bound keeps unknown modes out of PlacementFor, whose default branch would otherwise
        // accept them as World.
        if (!IsApply(apply) || mode > DS3DMODE_DISABLE) {
            return DSERR_INVALIDPARAM;
        }
        voice.Spatial().placement = PlacementFor(mode);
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
        // Position and velocity skip Set3D: the new value goes to Voice::Move together with its
        // field, instead of being written to voice.Spatial() here. GetPosition still reads
        // voice.Spatial(), so it relies on Move to keep the value there.
        return ToHresult(voice.Move(Voice::kSpatialPosition, ToAl(position), apply == DS3D_DEFERRED));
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
        return ToHresult(voice.Move(Voice::kSpatialVelocity, ToAl(velocity), apply == DS3D_DEFERRED));
    };
    return Answer(answer(), "IDirectSound3DBuffer::SetVelocity", x, y, z, apply);
}

} // namespace openal
