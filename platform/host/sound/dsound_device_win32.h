// The system's DirectSound 8 device on Windows: dsound.dll is loaded when the
// device is opened and DirectSoundCreate8 is looked up in it, so the build
// needs neither an import library nor the system's DirectSound header.
#pragma once

#include "platform/dsound/dsound.h"
#include "platform/host/host_api.h"

#include <string>

// DirectSoundCreate8 as dsound.dll exports it. A null device GUID asks for
// the default playback device.
using DirectSoundCreate8Function = HRESULT(SF_STDCALL*)(const GUID* device, IDirectSound8** directSound,
                                                        IUnknown* outer);

class TOVRIN_API SystemDirectSound {
public:
    SystemDirectSound() = default;
    ~SystemDirectSound(); // Close()
    SystemDirectSound(const SystemDirectSound&) = delete;
    SystemDirectSound& operator=(const SystemDirectSound&) = delete;

    // Opens the default device at the priority cooperative level. False when
    // dsound.dll, its DirectSoundCreate8 or a device is missing; Error() then
    // says which, with DirectSound's answer if it gave one.
    bool Open();
    // Releases the device, then lets go of dsound.dll.
    void Close();

    IDirectSound8* Device() const { return device; }
    const std::string& Error() const { return error; }

private:
    void* library = nullptr;
    IDirectSound8* device = nullptr;
    std::string error;
};
