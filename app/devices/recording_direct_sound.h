// A DirectSound 8 device that passes every call to the real one and keeps
// what the last sound buffer creation asked for and got, so the program can
// tell what a channel built, or why the device refused it.
#pragma once

#include "platform/dsound/dsound.h"

#include <optional>
#include <string>
#include <vector>

namespace soundfile {

struct BufferRequest {
    DWORD flags = 0;
    DWORD bufferBytes = 0;
    GUID algorithm{};
    // The whole format record as asked for, its extension bytes included.
    std::vector<unsigned char> formatRecord;
    HRESULT result = DS_OK;

    // The record as a WAVEFORMATEX, readable for 18 + cbSize bytes; all
    // zeros when none was given.
    const WAVEFORMATEX& Format() const;
};

class RecordingDirectSound final : public IDirectSound8 {
public:
    explicit RecordingDirectSound(IDirectSound8* device) : device(device) {}

    // A buffer of `standIn` bytes stands in for one of `real` bytes: the
    // request is recorded with the real size, and refused where that size
    // is beyond the device's limit. For sounds built from a short stand-in
    // of their samples.
    void StandIn(DWORD standIn, DWORD real)
    {
        standInBytes = standIn;
        realBytes = real;
    }
    // Forgets what was asked so far.
    void Forget() { lastRequest.reset(); }
    // The last secondary buffer asked for, and the answer; none when no
    // buffer was asked for (a channel with no samples never asks).
    const std::optional<BufferRequest>& LastRequest() const { return lastRequest; }

    HRESULT SF_STDCALL QueryInterface(const IID& iid, void** object) override;
    ULONG SF_STDCALL AddRef() override { return device->AddRef(); }
    ULONG SF_STDCALL Release() override { return device->Release(); }
    HRESULT SF_STDCALL CreateSoundBuffer(const DSBUFFERDESC* desc, IDirectSoundBuffer** buffer,
                                         IUnknown* outer) override;
    HRESULT SF_STDCALL GetCaps(DSCAPS* caps) override { return device->GetCaps(caps); }
    HRESULT SF_STDCALL DuplicateSoundBuffer(IDirectSoundBuffer* original, IDirectSoundBuffer** duplicate) override
    {
        return device->DuplicateSoundBuffer(original, duplicate);
    }
    HRESULT SF_STDCALL SetCooperativeLevel(HWND window, DWORD level) override
    {
        return device->SetCooperativeLevel(window, level);
    }
    HRESULT SF_STDCALL Compact() override { return device->Compact(); }
    HRESULT SF_STDCALL GetSpeakerConfig(DWORD* config) override { return device->GetSpeakerConfig(config); }
    HRESULT SF_STDCALL SetSpeakerConfig(DWORD config) override { return device->SetSpeakerConfig(config); }
    HRESULT SF_STDCALL Initialize(const GUID* guid) override { return device->Initialize(guid); }
    HRESULT SF_STDCALL VerifyCertification(DWORD* certified) override { return device->VerifyCertification(certified); }

private:
    IDirectSound8* device;
    std::optional<BufferRequest> lastRequest;
    DWORD standInBytes = 0;
    DWORD realBytes = 0;
};

// "no virtualization", "light HRTF", "full HRTF" or "the default algorithm".
std::string AlgorithmName(const GUID& algorithm);

} // namespace soundfile
