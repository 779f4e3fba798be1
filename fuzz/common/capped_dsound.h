// A DirectSound device in front of the scripted one that refuses buffers
// above a size cap, as a device short of memory does. Images may declare data
// chunks of up to 256 MiB; filling buffers that large would slow the fuzz
// targets down a hundredfold without reaching any other code.
#pragma once

#include "platform/dsound/dsound.h"

namespace fuzz {

inline constexpr DWORD kBufferBytesCap = 1u << 20;

class CappedDirectSound : public IDirectSound8 {
public:
    explicit CappedDirectSound(IDirectSound8& inner) : inner(inner) {}

    HRESULT SF_STDCALL QueryInterface(REFIID riid, void** object) override
    {
        const HRESULT hr = inner.QueryInterface(riid, object);
        // Callers keep talking to this device, not to the one behind it.
        if (SUCCEEDED(hr) && object && *object == &inner) {
            *object = this;
        }
        return hr;
    }
    ULONG SF_STDCALL AddRef() override { return inner.AddRef(); }
    ULONG SF_STDCALL Release() override { return inner.Release(); }
    HRESULT SF_STDCALL CreateSoundBuffer(const DSBUFFERDESC* desc, IDirectSoundBuffer** buffer,
                                         IUnknown* outer) override
    {
        if (desc && desc->dwBufferBytes > kBufferBytesCap) {
            return DSERR_OUTOFMEMORY;
        }
        return inner.CreateSoundBuffer(desc, buffer, outer);
    }
    HRESULT SF_STDCALL GetCaps(DSCAPS* caps) override { return inner.GetCaps(caps); }
    HRESULT SF_STDCALL DuplicateSoundBuffer(IDirectSoundBuffer* original, IDirectSoundBuffer** duplicate) override
    {
        return inner.DuplicateSoundBuffer(original, duplicate);
    }
    HRESULT SF_STDCALL SetCooperativeLevel(HWND window, DWORD level) override
    {
        return inner.SetCooperativeLevel(window, level);
    }
    HRESULT SF_STDCALL Compact() override { return inner.Compact(); }
    HRESULT SF_STDCALL GetSpeakerConfig(DWORD* config) override { return inner.GetSpeakerConfig(config); }
    HRESULT SF_STDCALL SetSpeakerConfig(DWORD config) override { return inner.SetSpeakerConfig(config); }
    HRESULT SF_STDCALL Initialize(const GUID* device) override { return inner.Initialize(device); }
    HRESULT SF_STDCALL VerifyCertification(DWORD* certified) override { return inner.VerifyCertification(certified); }

private:
    IDirectSound8& inner;
};

} // namespace fuzz
