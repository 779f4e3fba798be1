// The primary buffer and IDirectSound3DListener over OpenAL's listener.
#include "platform/openal/listener.h"

#include "platform/openal/arguments.h"
#include "platform/openal/refusal_trace.h"
#include "platform/openal/units.h"

#include <cmath>
#include <cstring>
#include <new>
#include <utility>

namespace openal {
namespace {

// The primary buffer reports stereo whatever the caller asked for in SetFormat.
constexpr WORD kOutputChannels = 2;

// A listener axis of zero length has no direction. NaN compares unequal to zero and would pass
// here, so callers test IsFinite first.
bool IsNonZero(const D3DVECTOR& vector)
{
    return vector.x != 0.0f || vector.y != 0.0f || vector.z != 0.0f;
}
// Both ends are included: with limits 0 and 10, 10 passes and 10.5 does not. NaN and the
// infinities are refused.
bool InRange(D3DVALUE value, D3DVALUE low, D3DVALUE high)
{
    return std::isfinite(value) && value >= low && value <= high;
}
// There is only a lower limit, so the finite test is what keeps positive infinity out.
bool IsDistanceFactor(D3DVALUE factor)
{
    return std::isfinite(factor) && factor >= DS3D_MINDISTANCEFACTOR;
}

} // namespace

// The object enters itself in the device's slot as it is built, so the next Obtain finds it. The
// slot holds a plain pointer and adds no reference; otherwise the device would keep the primary
// buffer alive after its last user had gone.
PrimaryBuffer::PrimaryBuffer(ComPtr<DeviceCore> deviceCore, PrimaryBuffer** primaryHolder, DWORD creationFlags)
    : core(std::move(deviceCore)), holder(primaryHolder), flags(creationFlags)
{
    *holder = this;
}

PrimaryBuffer::~PrimaryBuffer()
{
    // The holder is null when the device went first and called ForgetHolder; its slot no longer
    // exists then. Otherwise the slot is emptied, so that Obtain makes a new buffer rather than
    // sharing a destroyed one.
    if (holder) {
        *holder = nullptr;
    }
}

// Gives the device's single primary buffer, making it on first use. Each successful call yields a
// reference of the caller's own.
Result<ComPtr<PrimaryBuffer>> PrimaryBuffer::Obtain(const ComPtr<DeviceCore>& core, PrimaryBuffer** holder, DWORD flags)
{
    // A repeated request adds its flags to the shared object and takes none away. If the first
    // caller asked for volume control and the second for DSBCAPS_CTRL3D, both now hold a buffer
    // with both flags, and the first can query the listener too.
    if (*holder) {
        (*holder)->flags |= flags;
        return ComPtr<PrimaryBuffer>::Share(*holder);
    }
    // The constructor fills the holder, so nothing needs to be stored here. If the allocation
    // fails the constructor never runs and the holder stays null, leaving a later call free to try
    // again.
    auto primary = ComPtr<PrimaryBuffer>::Adopt(new (std::nothrow) PrimaryBuffer(core, holder, flags));
    if (!primary) {
        return Result<ComPtr<PrimaryBuffer>>::Fail(DSERR_OUTOFMEMORY);
    }
    return primary;
}

// ---- IUnknown ---------------------------------------------------------------

HRESULT PrimaryBuffer::QueryInterface(REFIID riid, void** object) noexcept
{
    // One object serves as both the buffer and the listener, under one reference count, so holding
    // either interface keeps both alive. The listener is offered only while the flags include
    // DSBCAPS_CTRL3D. That is read at the time of the call, so a query that failed can succeed
    // after a later Obtain adds the flag.
    const auto answer = [&]() -> HRESULT {
        if (!object) {
            return DSERR_INVALIDPARAM;
        }
        *object = nullptr;
        if (riid == IID_IUnknown || riid == IID_IDirectSoundBuffer) {
            *object = static_cast<IDirectSoundBuffer*>(this);
        } else if (riid == IID_IDirectSound3DListener && (flags & DSBCAPS_CTRL3D)) {
            *object = static_cast<IDirectSound3DListener*>(this);
        } else {
            return E_NOINTERFACE;
        }
        AddRef();
        return DS_OK;
    };
    return Answer(answer(), "IUnknown::QueryInterface", riid, object);
}

// ---- The primary buffer --------------------------------------------------------

HRESULT PrimaryBuffer::GetCaps(DSBCAPS* caps) noexcept
{
    // The flags reported are those gathered from every request so far, not just this caller's. The
    // size is 0 because there is no memory here to lock.
    const auto answer = [&]() -> HRESULT { return CopyCaps(caps, flags, 0); };
    return Answer(answer(), "IDirectSoundBuffer::GetCaps", caps);
}

HRESULT PrimaryBuffer::GetCurrentPosition(DWORD* playCursor, DWORD* writeCursor) noexcept
{
    const auto answer = [&]() -> HRESULT {
        // Either pointer may be null, but not both, as the call would then have nothing to answer.
        // The cursors stay at 0 since no position is tracked.
        if (!playCursor && !writeCursor) {
            return DSERR_INVALIDPARAM;
        }
        if (playCursor) {
            *playCursor = 0;
        }
        if (writeCursor) {
            *writeCursor = 0;
        }
        return DS_OK;
    };
    return Answer(answer(), "IDirectSoundBuffer::GetCurrentPosition", playCursor, writeCursor);
}

HRESULT PrimaryBuffer::GetFormat(WAVEFORMATEX* format, DWORD sizeAllocated, DWORD* sizeWritten) noexcept
{
    const auto answer = [&]() -> HRESULT {
        // Float is reported only when the core renders offline and its sample type is Float32. In
        // every other case the answer is 16-bit PCM, even for a Float32 core that is not offline.
        const bool isFloat = core->SampleType() == RenderSampleType::Float32 && core->Offline();
        WAVEFORMATEX output = {};
        output.wFormatTag = isFloat ? WAVE_FORMAT_IEEE_FLOAT : WAVE_FORMAT_PCM;
        output.nChannels = kOutputChannels;
        output.nSamplesPerSec = core->SampleRate();
        output.wBitsPerSample = isFloat ? 32 : 16;
        // Bytes in one frame across both channels: 2 * 16 / 8 = 4 for PCM, 2 * 32 / 8 = 8 for
        // float. The next line builds on it, so at 48000 Hz the byte rate is 192000 or 384000.
        output.nBlockAlign = static_cast<WORD>(output.nChannels * output.wBitsPerSample / 8);
        output.nAvgBytesPerSec = output.nSamplesPerSec * output.nBlockAlign;
        return CopyFormat(&output, sizeof(output), format, sizeAllocated, sizeWritten);
    };
    return Answer(answer(), "IDirectSoundBuffer::GetFormat", format, sizeAllocated, sizeWritten);
}

HRESULT PrimaryBuffer::GetVolume(LONG* out) noexcept
{
    const auto answer = [&]() -> HRESULT { return CopyOut(out, volume); };
    return Answer(answer(), "IDirectSoundBuffer::GetVolume", out);
}

HRESULT PrimaryBuffer::GetPan(LONG* out) noexcept
{
    const auto answer = [&]() -> HRESULT { return CopyOut(out, pan); };
    return Answer(answer(), "IDirectSoundBuffer::GetPan", out);
}

HRESULT PrimaryBuffer::GetFrequency(DWORD* out) noexcept
{
    // The primary buffer's frequency is the device's output rate, the same one GetFormat reports.
    // SetFrequency cannot change it.
    const auto answer = [&]() -> HRESULT { return CopyOut(out, core->SampleRate()); };
    return Answer(answer(), "IDirectSoundBuffer::GetFrequency", out);
}

HRESULT PrimaryBuffer::GetStatus(DWORD* status) noexcept
{
    // The status depends on the device alone. Play and Stop leave no trace in it, so a stopped
    // primary buffer still reads as playing and looping. On a lost device, DSBSTATUS_BUFFERLOST
    // replaces both of those bits.
    const auto answer = [&]() -> HRESULT {
        if (!status) {
            return DSERR_INVALIDPARAM;
        }
        // The mixer always runs.
        *status = core->IsLost() ? DSBSTATUS_BUFFERLOST : DSBSTATUS_PLAYING | DSBSTATUS_LOOPING;
        return DS_OK;
    };
    return Answer(answer(), "IDirectSoundBuffer::GetStatus", status);
}

HRESULT PrimaryBuffer::Initialize(IDirectSound8* device, const DSBUFFERDESC* desc) noexcept
{
    const auto answer = [&]() -> HRESULT { return DSERR_ALREADYINITIALIZED; };
    return Answer(answer(), "IDirectSoundBuffer::Initialize", device, desc);
}

HRESULT PrimaryBuffer::Lock(DWORD offset, DWORD bytes, void** audio1, DWORD* audioBytes1, void** audio2,
                            DWORD* audioBytes2, DWORD lockFlags) noexcept
{
    // The outputs that were passed are cleared before the refusal, so a caller that overlooks the
    // error finds null pointers and zero sizes rather than stale values it might write through.
    const auto answer = [&]() -> HRESULT {
        if (audio1) {
            *audio1 = nullptr;
        }
        if (audioBytes1) {
            *audioBytes1 = 0;
        }
        if (audio2) {
            *audio2 = nullptr;
        }
        if (audioBytes2) {
            *audioBytes2 = 0;
        }
        return DSERR_PRIOLEVELNEEDED; // the output is mixed, never written directly
    };
    return Answer(answer(), "IDirectSoundBuffer::Lock", offset, bytes, audio1, audioBytes1, audio2, audioBytes2,
                  lockFlags);
}

HRESULT PrimaryBuffer::Play(DWORD reserved, DWORD priority, DWORD playFlags) noexcept
{
    const auto answer = [&]() -> HRESULT {
        // The primary buffer can only loop, so a call without DSBPLAY_LOOPING is an error. A valid
        // call starts nothing, as the mixer is already running.
        if (reserved != 0 || priority != 0 || !(playFlags & DSBPLAY_LOOPING)) {
            return DSERR_INVALIDPARAM;
        }
        return DS_OK;
    };
    return Answer(answer(), "IDirectSoundBuffer::Play", reserved, priority, playFlags);
}

HRESULT PrimaryBuffer::SetCurrentPosition(DWORD newPosition) noexcept
{
    // There is no cursor to move; GetCurrentPosition answers 0 at all times.
    const auto answer = [&]() -> HRESULT { return DSERR_INVALIDCALL; };
    return Answer(answer(), "IDirectSoundBuffer::SetCurrentPosition", newPosition);
}

HRESULT PrimaryBuffer::SetFormat(const WAVEFORMATEX* format) noexcept
{
    const auto answer = [&]() -> HRESULT {
        // Success means only that a format was given. Its contents are not looked at, and a caller
        // who needs the real output format has to ask GetFormat.
        return format ? DS_OK : DSERR_INVALIDPARAM; // the mixer keeps the device's format
    };
    return Answer(answer(), "IDirectSoundBuffer::SetFormat", format);
}

HRESULT PrimaryBuffer::SetVolume(LONG newVolume) noexcept
{
    const auto answer = [&]() -> HRESULT {
        // Volume is in hundredths of a decibel and never amplifies: it runs from -10000, treated
        // as silence, to 0, which is full level. So -600 asks for 6 dB less, and 1 is refused.
        if (newVolume < DSBVOLUME_MIN || newVolume > DSBVOLUME_MAX) {
            return DSERR_INVALIDPARAM;
        }
        volume = newVolume;
        // The listener's gain scales the whole mix, which is what a primary buffer's volume stands
        // for, so no voice needs to be touched.
        return ToHresult(core->SetListenerGain(GainFromMillibels(volume)));
    };
    return Answer(answer(), "IDirectSoundBuffer::SetVolume", newVolume);
}

HRESULT PrimaryBuffer::SetPan(LONG newPan) noexcept
{
    const auto answer = [&]() -> HRESULT {
        // The range is tested before support, so that a bad value and an unsupported one get
        // different codes: 10001 gives DSERR_INVALIDPARAM, 500 gives DSERR_UNSUPPORTED, and 0 is
        // accepted.
        if (newPan < DSBPAN_LEFT || newPan > DSBPAN_RIGHT) {
            return DSERR_INVALIDPARAM;
        }
        if (newPan != DSBPAN_CENTER) {
            return DSERR_UNSUPPORTED; // the whole mix is not panned
        }
        pan = newPan;
        return DS_OK;
    };
    return Answer(answer(), "IDirectSoundBuffer::SetPan", newPan);
}

HRESULT PrimaryBuffer::SetFrequency(DWORD frequency) noexcept
{
    // Matches the flags a primary buffer may ask for, which leave out DSBCAPS_CTRLFREQUENCY.
    const auto answer = [&]() -> HRESULT { return DSERR_CONTROLUNAVAIL; };
    return Answer(answer(), "IDirectSoundBuffer::SetFrequency", frequency);
}
HRESULT PrimaryBuffer::Stop() noexcept
{
    // Accepted without effect: the mixer keeps running and the voices keep sounding.
    const auto answer = [&]() -> HRESULT { return DS_OK; };
    return Answer(answer(), "IDirectSoundBuffer::Stop");
}
HRESULT PrimaryBuffer::Unlock(void* audio1, DWORD audioBytes1, void* audio2, DWORD audioBytes2) noexcept
{
    // Lock never hands out memory, so there can be no region to give back.
    const auto answer = [&]() -> HRESULT { return DSERR_INVALIDCALL; };
    return Answer(answer(), "IDirectSoundBuffer::Unlock", audio1, audioBytes1, audio2, audioBytes2);
}
HRESULT PrimaryBuffer::Restore() noexcept
{
    // The reconnection is tried only if the device is lost; otherwise the call succeeds at once.
    // DSERR_BUFFERLOST means this attempt failed, and the caller may call Restore again later.
    const auto answer = [&]() -> HRESULT { return core->IsLost() && !core->TryReconnect() ? DSERR_BUFFERLOST : DS_OK; };
    return Answer(answer(), "IDirectSoundBuffer::Restore");
}

// ---- IDirectSound3DListener --------------------------------------------------

HRESULT PrimaryBuffer::SetListener(uint32_t fields, DWORD apply)
{
    // The setters have already written the new values into the core's listener; `fields` tells the
    // core which of them changed. Only DS3D_DEFERRED is compared because the setters have let
    // through nothing but valid apply values by this point.
    return ToHresult(core->UpdateListener(fields, apply == DS3D_DEFERRED));
}

HRESULT PrimaryBuffer::GetAllParameters(DS3DLISTENER* params) noexcept
{
    const auto answer = [&]() -> HRESULT {
        // The caller has to fill in dwSize before the call, even though the rest of the structure
        // is output.
        if (!params || params->dwSize != sizeof(DS3DLISTENER)) {
            return DSERR_INVALIDPARAM;
        }
        // This is the same record the setters write, so a deferred change already shows up here
        // before CommitDeferredSettings. Vectors are kept in OpenAL's form, and FromAl turns them
        // back into the caller's.
        const ListenerParams& listener = core->Listener();
        params->vPosition = FromAl(listener.position);
        params->vVelocity = FromAl(listener.velocity);
        params->vOrientFront = FromAl(listener.at);
        params->vOrientTop = FromAl(listener.up);
        params->flDistanceFactor = listener.metresPerUnit;
        params->flRolloffFactor = listener.rolloffFactor;
        params->flDopplerFactor = listener.dopplerFactor;
        return DS_OK;
    };
    return Answer(answer(), "IDirectSound3DListener::GetAllParameters", params);
}

HRESULT PrimaryBuffer::GetDistanceFactor(D3DVALUE* factor) noexcept
{
    const auto answer = [&]() -> HRESULT { return CopyOut(factor, core->Listener().metresPerUnit); };
    return Answer(answer(), "IDirectSound3DListener::GetDistanceFactor", factor);
}

HRESULT PrimaryBuffer::GetDopplerFactor(D3DVALUE* factor) noexcept
{
    const auto answer = [&]() -> HRESULT { return CopyOut(factor, core->Listener().dopplerFactor); };
    return Answer(answer(), "IDirectSound3DListener::GetDopplerFactor", factor);
}

HRESULT PrimaryBuffer::GetOrientation(D3DVECTOR* front, D3DVECTOR* top) noexcept
{
    const auto answer = [&]() -> HRESULT {
        // Both vectors are required, unlike in GetCurrentPosition, where one pointer is enough.
        // Neither is written when the other is missing.
        if (!front || !top) {
            return DSERR_INVALIDPARAM;
        }
        *front = FromAl(core->Listener().at);
        *top = FromAl(core->Listener().up);
        return DS_OK;
    };
    return Answer(answer(), "IDirectSound3DListener::GetOrientation", front, top);
}

HRESULT PrimaryBuffer::GetPosition(D3DVECTOR* position) noexcept
{
    const auto answer = [&]() -> HRESULT { return CopyOut(position, FromAl(core->Listener().position)); };
    return Answer(answer(), "IDirectSound3DListener::GetPosition", position);
}

HRESULT PrimaryBuffer::GetRolloffFactor(D3DVALUE* factor) noexcept
{
    const auto answer = [&]() -> HRESULT { return CopyOut(factor, core->Listener().rolloffFactor); };
    return Answer(answer(), "IDirectSound3DListener::GetRolloffFactor", factor);
}

HRESULT PrimaryBuffer::GetVelocity(D3DVECTOR* velocity) noexcept
{
    const auto answer = [&]() -> HRESULT { return CopyOut(velocity, FromAl(core->Listener().velocity)); };
    return Answer(answer(), "IDirectSound3DListener::GetVelocity", velocity);
}

HRESULT PrimaryBuffer::SetAllParameters(const DS3DLISTENER* params, DWORD apply) noexcept
{
    const auto answer = [&]() -> HRESULT {
        // Everything is checked before anything is stored, so a refused call leaves the listener
        // as it was, with no half of the new settings in place. The finite tests come ahead of
        // IsNonZero, which NaN would pass.
        if (!params || params->dwSize != sizeof(DS3DLISTENER) || !IsApply(apply) || !IsFinite(params->vPosition) ||
            !IsFinite(params->vVelocity) || !IsFinite(params->vOrientFront) || !IsFinite(params->vOrientTop) ||
            !IsNonZero(params->vOrientFront) || !IsNonZero(params->vOrientTop) ||
            !IsDistanceFactor(params->flDistanceFactor) ||
            !InRange(params->flRolloffFactor, DS3D_MINROLLOFFFACTOR, DS3D_MAXROLLOFFFACTOR) ||
            !InRange(params->flDopplerFactor, DS3D_MINDOPPLERFACTOR, DS3D_MAXDOPPLERFACTOR)) {
            return DSERR_INVALIDPARAM;
        }
        ListenerParams& listener = core->Listener();
        listener.position = ToAl(params->vPosition);
        listener.velocity = ToAl(params->vVelocity);
        listener.at = ToAl(params->vOrientFront);
        listener.up = ToAl(params->vOrientTop);
        // The distance factor is the number of metres in one of the caller's units: 1 for a world
        // in metres, 0.3048 for one in feet.
        listener.metresPerUnit = params->flDistanceFactor;
        listener.rolloffFactor = params->flRolloffFactor;
        listener.dopplerFactor = params->flDopplerFactor;
        // One update covers all the fields, so they are applied or deferred together.
        return SetListener(DeviceCore::kListenerAll, apply);
    };
    return Answer(answer(), "IDirectSound3DListener::SetAllParameters", params, apply);
}

HRESULT PrimaryBuffer::SetDistanceFactor(D3DVALUE factor, DWORD apply) noexcept
{
    const auto answer = [&]() -> HRESULT {
        // The apply value is checked along with the factor and before the store, since SetListener
        // would take any value other than DS3D_DEFERRED as immediate.
        if (!IsApply(apply) || !IsDistanceFactor(factor)) {
            return DSERR_INVALIDPARAM;
        }
        // Stored even when the call is deferred. The record always holds the latest values, and
        // the flag passed on the next line decides when OpenAL gets them.
        core->Listener().metresPerUnit = factor;
        return SetListener(DeviceCore::kListenerScale, apply);
    };
    return Answer(answer(), "IDirectSound3DListener::SetDistanceFactor", factor, apply);
}

HRESULT PrimaryBuffer::SetDopplerFactor(D3DVALUE factor, DWORD apply) noexcept
{
    const auto answer = [&]() -> HRESULT {
        // The lower limit is 0, a valid setting that turns the Doppler shift off.
        if (!IsApply(apply) || !InRange(factor, DS3D_MINDOPPLERFACTOR, DS3D_MAXDOPPLERFACTOR)) {
            return DSERR_INVALIDPARAM;
        }
        core->Listener().dopplerFactor = factor;
        return SetListener(DeviceCore::kListenerDopplerFactor, apply);
    };
    return Answer(answer(), "IDirectSound3DListener::SetDopplerFactor", factor, apply);
}

HRESULT PrimaryBuffer::SetOrientation(D3DVALUE xFront, D3DVALUE yFront, D3DVALUE zFront, D3DVALUE xTop, D3DVALUE yTop,
                                      D3DVALUE zTop, DWORD apply) noexcept
{
    const auto answer = [&]() -> HRESULT {
        const D3DVECTOR front = {xFront, yFront, zFront};
        const D3DVECTOR top = {xTop, yTop, zTop};
        // The vectors need not have unit length; only a zero or non-finite one is refused. Front
        // {0, 0, 2} with top {0, 1, 0} is accepted.
        if (!IsApply(apply) || !IsFinite(front) || !IsFinite(top) || !IsNonZero(front) || !IsNonZero(top)) {
            return DSERR_INVALIDPARAM;
        }
        // Front and top are stored together and share one field flag, because OpenAL takes a
        // listener's orientation as a single set of six numbers.
        core->Listener().at = ToAl(front);
        core->Listener().up = ToAl(top);
        return SetListener(DeviceCore::kListenerOrientation, apply);
    };
    return Answer(answer(), "IDirectSound3DListener::SetOrientation", xFront, yFront, zFront, xTop, yTop, zTop, apply);
}

HRESULT PrimaryBuffer::SetPosition(D3DVALUE x, D3DVALUE y, D3DVALUE z, DWORD apply) noexcept
{
    const auto answer = [&]() -> HRESULT {
        const D3DVECTOR position = {x, y, z};
        // Any finite position will do, the origin included, so IsNonZero is not asked here.
        if (!IsApply(apply) || !IsFinite(position)) {
            return DSERR_INVALIDPARAM;
        }
        core->Listener().position = ToAl(position);
        return SetListener(DeviceCore::kListenerPosition, apply);
    };
    return Answer(answer(), "IDirectSound3DListener::SetPosition", x, y, z, apply);
}

HRESULT PrimaryBuffer::SetRolloffFactor(D3DVALUE factor, DWORD apply) noexcept
{
    const auto answer = [&]() -> HRESULT {
        // The lower limit of 0 is allowed and means that distance no longer makes sounds quieter.
        if (!IsApply(apply) || !InRange(factor, DS3D_MINROLLOFFFACTOR, DS3D_MAXROLLOFFFACTOR)) {
            return DSERR_INVALIDPARAM;
        }
        core->Listener().rolloffFactor = factor;
        return SetListener(DeviceCore::kListenerRolloffFactor, apply);
    };
    return Answer(answer(), "IDirectSound3DListener::SetRolloffFactor", factor, apply);
}

HRESULT PrimaryBuffer::SetVelocity(D3DVALUE x, D3DVALUE y, D3DVALUE z, DWORD apply) noexcept
{
    const auto answer = [&]() -> HRESULT {
        const D3DVECTOR velocity = {x, y, z};
        if (!IsApply(apply) || !IsFinite(velocity)) {
            return DSERR_INVALIDPARAM;
        }
        // The velocity only feeds the Doppler calculation. It does not move the listener, so a
        // caller has to keep sending positions as well.
        core->Listener().velocity = ToAl(velocity);
        return SetListener(DeviceCore::kListenerVelocity, apply);
    };
    return Answer(answer(), "IDirectSound3DListener::SetVelocity", x, y, z, apply);
}

HRESULT PrimaryBuffer::CommitDeferredSettings() noexcept
{
    // Deferred changes are held by the core, not by this object, so the commit goes there. An
    // OpenAL failure that a deferred setter could not yet report can come back from this call.
    const auto answer = [&]() -> HRESULT { return ToHresult(core->CommitDeferred()); };
    return Answer(answer(), "IDirectSound3DListener::CommitDeferredSettings");
}

} // namespace openal
