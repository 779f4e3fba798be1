// IDirectSound8 over a DeviceCore.
#pragma once

#include "platform/openal/com_object.h"
#include "platform/openal/core/device_core.h"
#include "platform/openal/outcome_codes.h"

namespace openal {

class PrimaryBuffer;

class DirectSoundDevice final : public ComObject<DirectSoundDevice, IDirectSound8> {
public:
    static Result<ComPtr<DirectSoundDevice>> Create(ComPtr<DeviceCore> core);

    // IUnknown (AddRef and Release: ComObject)
    HRESULT SF_STDCALL QueryInterface(REFIID riid, void** object) noexcept override;

    // IDirectSound8
    HRESULT SF_STDCALL CreateSoundBuffer(const DSBUFFERDESC* desc, IDirectSoundBuffer** buffer,
                                         IUnknown* outer) noexcept override;
    HRESULT SF_STDCALL GetCaps(DSCAPS* caps) noexcept override;
    HRESULT SF_STDCALL DuplicateSoundBuffer(IDirectSoundBuffer* original,
                                            IDirectSoundBuffer** duplicate) noexcept override;
    HRESULT SF_STDCALL SetCooperativeLevel(HWND window, DWORD level) noexcept override;
    HRESULT SF_STDCALL Compact() noexcept override;
    HRESULT SF_STDCALL GetSpeakerConfig(DWORD* config) noexcept override;
    HRESULT SF_STDCALL SetSpeakerConfig(DWORD config) noexcept override;
    HRESULT SF_STDCALL Initialize(const GUID* device) noexcept override;
    HRESULT SF_STDCALL VerifyCertification(DWORD* certified) noexcept override;

private:
    friend ComObject; // deletes the object on its last Release
    explicit DirectSoundDevice(ComPtr<DeviceCore> core);
    ~DirectSoundDevice();

    ComPtr<DeviceCore> core;
    // The primary buffer while one exists (not counted: it tells us when it goes).
    PrimaryBuffer* primary = nullptr;
};

} // namespace openal
