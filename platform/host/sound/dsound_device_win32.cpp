/*
 * Opens the system's DirectSound device through a library loaded at run time and a creation
 * function found by name. Open makes the device and sets its cooperative level; a failing step
 * leaves its reason in `error` and, through Close, nothing half open.
 */
#include "platform/host/sound/dsound_device_win32.h"

#include "platform/host/system_library_win32.h"

#include <cstdio>

namespace {
constexpr char kDirectSoundLibrary[] = "dsound.dll";
constexpr char kCreateFunctionName[] = "DirectSoundCreate8";

std::string HexCode(HRESULT code)
{
    char text[16];
    std::snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(code));
    return text;
}
} // namespace

SystemDirectSound::~SystemDirectSound()
{
    Close();
}

bool SystemDirectSound::Open()
{
    Close();
    error.clear();
    library = win32::LoadSystemLibrary(kDirectSoundLibrary);
    if (!library) {
        error = std::string("cannot load ") + kDirectSoundLibrary + ": " + win32::LastErrorText();
        return false;
    }
    const auto create =
        reinterpret_cast<DirectSoundCreate8Function>(win32::FindProcedure(library, kCreateFunctionName));
    if (!create) {
        error = std::string(kDirectSoundLibrary) + " has no " + kCreateFunctionName;
        Close();
        return false;
    }
    IDirectSound8* created = nullptr;
    // A null first argument picks the default playback device.
    HRESULT result = create(nullptr, &created, nullptr);
    if (FAILED(result) || !created) {
        error = std::string(kCreateFunctionName) + " answered " + HexCode(result);
        Close();
        return false;
    }
    // Stored before the next step, so Close releases it if that fails.
    device = created;
    // Priority level lets the host set the primary buffer's format; the
    // desktop window stands for a host that has no window of its own.
    result = device->SetCooperativeLevel(win32::DesktopWindow(), DSSCL_PRIORITY);
    if (FAILED(result)) {
        error = "SetCooperativeLevel answered " + HexCode(result);
        Close();
        return false;
    }
    return true;
}

void SystemDirectSound::Close()
{
    // The device's code lives in the library, so it must be released before the library is freed.
    if (device) {
        device->Release();
        device = nullptr;
    }
    win32::FreeSystemLibrary(library);
    library = nullptr;
}
