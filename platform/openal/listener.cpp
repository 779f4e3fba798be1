// The primary buffer and IDirectSound3DListener over OpenAL's listener.
#include "platform/openal/listener.h"

#include "platform/openal/arguments.h"
#include "platform/openal/units.h"

#include <cmath>
#include <cstring>
#include <new>
#include <utility>

namespace openal {
namespace {

constexpr WORD kOutputChannels = 2;

bool IsNonZero(const D3DVECTOR& vector)
{
    return vector.x != 0.0f || vector.y != 0.0f || vector.z != 0.0f;
}
bool InRange(D3DVALUE value, D3DVALUE low, D3DVALUE high)
{
    return std::isfinite(value) && value >= low && value <= high;
}
bool IsDistanceFactor(D3DVALUE factor)
{
    return std::isfinite(factor) && factor >= DS3D_MINDISTANCEFACTOR;
}

} // namespace

PrimaryBuffer::PrimaryBuffer(ComPtr<DeviceCore> deviceCore, PrimaryBuffer** primaryHolder, DWORD creationFlags)
    : core(std::move(deviceCore)), holder(primaryHolder), flags(creationFlags)
{
    *holder = this;
}

PrimaryBuffer::~PrimaryBuffer()
{
    if (holder) {
        *holder = nullptr;
    }
}

Result<ComPtr<PrimaryBuffer>> PrimaryBuffer::Obtain(const ComPtr<DeviceCore>& core, PrimaryBuffer** holder, DWORD flags)
{
    if (*holder) {
        (*holder)->flags |= flags;
        return ComPtr<PrimaryBuffer>::Share(*holder);
    }
    auto primary = ComPtr<PrimaryBuffer>::Adopt(new (std::nothrow) PrimaryBuffer(core, holder, flags));
    if (!primary) {
        return Result<ComPtr<PrimaryBuffer>>::Fail(DSERR_OUTOFMEMORY);
    }
    return primary;
}

// ---- IUnknown ---------------------------------------------------------------

HRESULT PrimaryBuffer::QueryInterface(REFIID riid, void** object)
{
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
}

// ---- The primary buffer --------------------------------------------------------

HRESULT PrimaryBuffer::GetCaps(DSBCAPS* caps)
{
    return CopyCaps(caps, flags, 0);
}

HRESULT PrimaryBuffer::GetCurrentPosition(DWORD* playCursor, DWORD* writeCursor)
{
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
}

HRESULT PrimaryBuffer::GetFormat(WAVEFORMATEX* format, DWORD sizeAllocated, DWORD* sizeWritten)
{
    const bool isFloat = core->SampleType() == RenderSampleType::Float32 && core->Offline();
    WAVEFORMATEX output = {};
    output.wFormatTag = isFloat ? WAVE_FORMAT_IEEE_FLOAT : WAVE_FORMAT_PCM;
    output.nChannels = kOutputChannels;
    output.nSamplesPerSec = core->SampleRate();
    output.wBitsPerSample = isFloat ? 32 : 16;
    output.nBlockAlign = static_cast<WORD>(output.nChannels * output.wBitsPerSample / 8);
    output.nAvgBytesPerSec = output.nSamplesPerSec * output.nBlockAlign;
    return CopyFormat(&output, sizeof(output), format, sizeAllocated, sizeWritten);
}

HRESULT PrimaryBuffer::GetVolume(LONG* out)
{
    return CopyOut(out, volume);
}

HRESULT PrimaryBuffer::GetPan(LONG* out)
{
    return CopyOut(out, pan);
}

HRESULT PrimaryBuffer::GetFrequency(DWORD* out)
{
    return CopyOut(out, core->SampleRate());
}

HRESULT PrimaryBuffer::GetStatus(DWORD* status)
{
    if (!status) {
        return DSERR_INVALIDPARAM;
    }
    // The mixer always runs.
    *status = core->IsLost() ? DSBSTATUS_BUFFERLOST : DSBSTATUS_PLAYING | DSBSTATUS_LOOPING;
    return DS_OK;
}

HRESULT PrimaryBuffer::Initialize(IDirectSound8*, const DSBUFFERDESC*)
{
    return DSERR_ALREADYINITIALIZED;
}

HRESULT PrimaryBuffer::Lock(DWORD, DWORD, void** audio1, DWORD* audioBytes1, void** audio2, DWORD* audioBytes2, DWORD)
{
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
}

HRESULT PrimaryBuffer::Play(DWORD reserved, DWORD priority, DWORD playFlags)
{
    if (reserved != 0 || priority != 0 || !(playFlags & DSBPLAY_LOOPING)) {
        return DSERR_INVALIDPARAM;
    }
    return DS_OK;
}

HRESULT PrimaryBuffer::SetCurrentPosition(DWORD)
{
    return DSERR_INVALIDCALL;
}

HRESULT PrimaryBuffer::SetFormat(const WAVEFORMATEX* format)
{
    return format ? DS_OK : DSERR_INVALIDPARAM; // the mixer keeps the device's format
}

HRESULT PrimaryBuffer::SetVolume(LONG newVolume)
{
    if (newVolume < DSBVOLUME_MIN || newVolume > DSBVOLUME_MAX) {
        return DSERR_INVALIDPARAM;
    }
    volume = newVolume;
    return core->SetListenerGain(GainFromMillibels(volume));
}

HRESULT PrimaryBuffer::SetPan(LONG newPan)
{
    if (newPan < DSBPAN_LEFT || newPan > DSBPAN_RIGHT) {
        return DSERR_INVALIDPARAM;
    }
    if (newPan != DSBPAN_CENTER) {
        return DSERR_UNSUPPORTED; // the whole mix is not panned
    }
    pan = newPan;
    return DS_OK;
}

HRESULT PrimaryBuffer::SetFrequency(DWORD)
{
    return DSERR_CONTROLUNAVAIL;
}
HRESULT PrimaryBuffer::Stop()
{
    return DS_OK;
}
HRESULT PrimaryBuffer::Unlock(void*, DWORD, void*, DWORD)
{
    return DSERR_INVALIDCALL;
}
HRESULT PrimaryBuffer::Restore()
{
    return core->IsLost() && !core->TryReconnect() ? DSERR_BUFFERLOST : DS_OK;
}

// ---- IDirectSound3DListener --------------------------------------------------

HRESULT PrimaryBuffer::SetListener(uint32_t fields, DWORD apply)
{
    return core->UpdateListener(fields, apply == DS3D_DEFERRED);
}

HRESULT PrimaryBuffer::GetAllParameters(DS3DLISTENER* params)
{
    if (!params || params->dwSize != sizeof(DS3DLISTENER)) {
        return DSERR_INVALIDPARAM;
    }
    const ListenerParams& listener = core->Listener();
    params->vPosition = FromAl(listener.position);
    params->vVelocity = FromAl(listener.velocity);
    params->vOrientFront = FromAl(listener.at);
    params->vOrientTop = FromAl(listener.up);
    params->flDistanceFactor = listener.metresPerUnit;
    params->flRolloffFactor = listener.rolloffFactor;
    params->flDopplerFactor = listener.dopplerFactor;
    return DS_OK;
}

HRESULT PrimaryBuffer::GetDistanceFactor(D3DVALUE* factor)
{
    return CopyOut(factor, core->Listener().metresPerUnit);
}

HRESULT PrimaryBuffer::GetDopplerFactor(D3DVALUE* factor)
{
    return CopyOut(factor, core->Listener().dopplerFactor);
}

HRESULT PrimaryBuffer::GetOrientation(D3DVECTOR* front, D3DVECTOR* top)
{
    if (!front || !top) {
        return DSERR_INVALIDPARAM;
    }
    *front = FromAl(core->Listener().at);
    *top = FromAl(core->Listener().up);
    return DS_OK;
}

HRESULT PrimaryBuffer::GetPosition(D3DVECTOR* position)
{
    return CopyOut(position, FromAl(core->Listener().position));
}

HRESULT PrimaryBuffer::GetRolloffFactor(D3DVALUE* factor)
{
    return CopyOut(factor, core->Listener().rolloffFactor);
}

HRESULT PrimaryBuffer::GetVelocity(D3DVECTOR* velocity)
{
    return CopyOut(velocity, FromAl(core->Listener().velocity));
}

HRESULT PrimaryBuffer::SetAllParameters(const DS3DLISTENER* params, DWORD apply)
{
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
    listener.metresPerUnit = params->flDistanceFactor;
    listener.rolloffFactor = params->flRolloffFactor;
    listener.dopplerFactor = params->flDopplerFactor;
    return SetListener(DeviceCore::kListenerAll, apply);
}

HRESULT PrimaryBuffer::SetDistanceFactor(D3DVALUE factor, DWORD apply)
{
    if (!IsApply(apply) || !IsDistanceFactor(factor)) {
        return DSERR_INVALIDPARAM;
    }
    core->Listener().metresPerUnit = factor;
    return SetListener(DeviceCore::kListenerScale, apply);
}

HRESULT PrimaryBuffer::SetDopplerFactor(D3DVALUE factor, DWORD apply)
{
    if (!IsApply(apply) || !InRange(factor, DS3D_MINDOPPLERFACTOR, DS3D_MAXDOPPLERFACTOR)) {
        return DSERR_INVALIDPARAM;
    }
    core->Listener().dopplerFactor = factor;
    return SetListener(DeviceCore::kListenerDopplerFactor, apply);
}

HRESULT PrimaryBuffer::SetOrientation(D3DVALUE xFront, D3DVALUE yFront, D3DVALUE zFront, D3DVALUE xTop, D3DVALUE yTop,
                                      D3DVALUE zTop, DWORD apply)
{
    const D3DVECTOR front = {xFront, yFront, zFront};
    const D3DVECTOR top = {xTop, yTop, zTop};
    if (!IsApply(apply) || !IsFinite(front) || !IsFinite(top) || !IsNonZero(front) || !IsNonZero(top)) {
        return DSERR_INVALIDPARAM;
    }
    core->Listener().at = ToAl(front);
    core->Listener().up = ToAl(top);
    return SetListener(DeviceCore::kListenerOrientation, apply);
}

HRESULT PrimaryBuffer::SetPosition(D3DVALUE x, D3DVALUE y, D3DVALUE z, DWORD apply)
{
    const D3DVECTOR position = {x, y, z};
    if (!IsApply(apply) || !IsFinite(position)) {
        return DSERR_INVALIDPARAM;
    }
    core->Listener().position = ToAl(position);
    return SetListener(DeviceCore::kListenerPosition, apply);
}

HRESULT PrimaryBuffer::SetRolloffFactor(D3DVALUE factor, DWORD apply)
{
    if (!IsApply(apply) || !InRange(factor, DS3D_MINROLLOFFFACTOR, DS3D_MAXROLLOFFFACTOR)) {
        return DSERR_INVALIDPARAM;
    }
    core->Listener().rolloffFactor = factor;
    return SetListener(DeviceCore::kListenerRolloffFactor, apply);
}

HRESULT PrimaryBuffer::SetVelocity(D3DVALUE x, D3DVALUE y, D3DVALUE z, DWORD apply)
{
    const D3DVECTOR velocity = {x, y, z};
    if (!IsApply(apply) || !IsFinite(velocity)) {
        return DSERR_INVALIDPARAM;
    }
    core->Listener().velocity = ToAl(velocity);
    return SetListener(DeviceCore::kListenerVelocity, apply);
}

HRESULT PrimaryBuffer::CommitDeferredSettings()
{
    return core->CommitDeferred();
}

} // namespace openal
