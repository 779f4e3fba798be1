// The primary buffer: the device's output as a buffer, and, when made with
// DSBCAPS_CTRL3D, the home of IDirectSound3DListener.
#pragma once

#include "platform/openal/com_object.h"
#include "platform/openal/core/device_core.h"
#include "platform/openal/outcome_codes.h"

namespace openal {

// One object stands behind both interfaces: IDirectSoundBuffer for the output's buffer calls and
// IDirectSound3DListener for the 3D listener, over one reference count from ComObject. Callers get
// it from Obtain, and its methods have the shared DeviceCore to work on. The interface methods are
// noexcept, so an exception that escapes one ends the process; a failure has to come back as an
// HRESULT.
class PrimaryBuffer final : public ComObject<PrimaryBuffer, IDirectSoundBuffer, IDirectSound3DListener> {
public:
    // The device's primary buffer; one exists at a time, handed out again.
    // `*holder` names it while it lives.
    static Result<ComPtr<PrimaryBuffer>> Obtain(const ComPtr<DeviceCore>& core, PrimaryBuffer** holder, DWORD flags);
    // The holder is going away.
    void ForgetHolder() { holder = nullptr; }

    // IUnknown (AddRef and Release: ComObject)
    HRESULT SF_STDCALL QueryInterface(REFIID riid, void** object) noexcept override;

    // IDirectSoundBuffer
    HRESULT SF_STDCALL GetCaps(DSBCAPS* caps) noexcept override;
    HRESULT SF_STDCALL GetCurrentPosition(DWORD* playCursor, DWORD* writeCursor) noexcept override;
    HRESULT SF_STDCALL GetFormat(WAVEFORMATEX* format, DWORD sizeAllocated, DWORD* sizeWritten) noexcept override;
    HRESULT SF_STDCALL GetVolume(LONG* volume) noexcept override;
    HRESULT SF_STDCALL GetPan(LONG* pan) noexcept override;
    HRESULT SF_STDCALL GetFrequency(DWORD* frequency) noexcept override;
    HRESULT SF_STDCALL GetStatus(DWORD* status) noexcept override;
    HRESULT SF_STDCALL Initialize(IDirectSound8* device, const DSBUFFERDESC* desc) noexcept override;
    HRESULT SF_STDCALL Lock(DWORD offset, DWORD bytes, void** audio1, DWORD* audioBytes1, void** audio2,
                            DWORD* audioBytes2, DWORD flags) noexcept override;
    HRESULT SF_STDCALL Play(DWORD reserved, DWORD priority, DWORD flags) noexcept override;
    HRESULT SF_STDCALL SetCurrentPosition(DWORD newPosition) noexcept override;
    HRESULT SF_STDCALL SetFormat(const WAVEFORMATEX* format) noexcept override;
    HRESULT SF_STDCALL SetVolume(LONG volume) noexcept override;
    HRESULT SF_STDCALL SetPan(LONG pan) noexcept override;
    HRESULT SF_STDCALL SetFrequency(DWORD frequency) noexcept override;
    HRESULT SF_STDCALL Stop() noexcept override;
    HRESULT SF_STDCALL Unlock(void* audio1, DWORD audioBytes1, void* audio2, DWORD audioBytes2) noexcept override;
    HRESULT SF_STDCALL Restore() noexcept override;

    // IDirectSound3DListener
    HRESULT SF_STDCALL GetAllParameters(DS3DLISTENER* params) noexcept override;
    HRESULT SF_STDCALL GetDistanceFactor(D3DVALUE* factor) noexcept override;
    HRESULT SF_STDCALL GetDopplerFactor(D3DVALUE* factor) noexcept override;
    HRESULT SF_STDCALL GetOrientation(D3DVECTOR* front, D3DVECTOR* top) noexcept override;
    HRESULT SF_STDCALL GetPosition(D3DVECTOR* position) noexcept override;
    HRESULT SF_STDCALL GetRolloffFactor(D3DVALUE* factor) noexcept override;
    HRESULT SF_STDCALL GetVelocity(D3DVECTOR* velocity) noexcept override;
    HRESULT SF_STDCALL SetAllParameters(const DS3DLISTENER* params, DWORD apply) noexcept override;
    HRESULT SF_STDCALL SetDistanceFactor(D3DVALUE factor, DWORD apply) noexcept override;
    HRESULT SF_STDCALL SetDopplerFactor(D3DVALUE factor, DWORD apply) noexcept override;
    HRESULT SF_STDCALL SetOrientation(D3DVALUE xFront, D3DVALUE yFront, D3DVALUE zFront, D3DVALUE xTop, D3DVALUE yTop,
                                      D3DVALUE zTop, DWORD apply) noexcept override;
    HRESULT SF_STDCALL SetPosition(D3DVALUE x, D3DVALUE y, D3DVALUE z, DWORD apply) noexcept override;
    HRESULT SF_STDCALL SetRolloffFactor(D3DVALUE factor, DWORD apply) noexcept override;
    HRESULT SF_STDCALL SetVelocity(D3DVALUE x, D3DVALUE y, D3DVALUE z, DWORD apply) noexcept override;
    // In DirectSound's terms, a setter called with DS3D_DEFERRED waits for this call, while
    // DS3D_IMMEDIATE takes effect at once.
    HRESULT SF_STDCALL CommitDeferredSettings() noexcept override;

private:
    // The destructor is private, so without this the base could not delete the object, and no
    // other code can delete it past its reference count.
    friend ComObject; // deletes the object on its last Release
    // Private, so that new objects come through Obtain, which can answer a failure code in its
    // Result where a constructor cannot.
    PrimaryBuffer(ComPtr<DeviceCore> core, PrimaryBuffer** holder, DWORD flags);
    ~PrimaryBuffer();
    HRESULT SetListener(uint32_t fields, DWORD apply);

    // A counted reference: the core outlives this object's destructor body, since members are
    // released after it.
    ComPtr<DeviceCore> core;
    // Not owned: the address of a pointer variable that belongs to someone else. ForgetHolder sets
    // it to null and must be called before that variable goes away, so check for null before
    // writing through it.
    PrimaryBuffer** holder;
    DWORD flags;
    // In hundredths of a decibel; DSBVOLUME_MAX is 0, which means no attenuation, and lower values
    // are quieter.
    LONG volume = DSBVOLUME_MAX;
    // In hundredths of a decibel too; DSBPAN_CENTER is 0, negative values lean left and positive
    // ones right.
    LONG pan = DSBPAN_CENTER;
};

} // namespace openal
