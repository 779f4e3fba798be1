// The DirectSound 8 device the conformance suite asks: the system's own on
// Windows, our OpenAL Soft implementation on Linux. One implementation per
// platform (conformance_device_win32.cpp, conformance_device_posix.cpp).
#pragma once

#include "platform/dsound/dsound.h"

#include <cstdint>
#include <memory>
#include <string>

class ConformanceDevice {
public:
    virtual ~ConformanceDevice() = default;

    virtual IDirectSound8* DirectSound() = 0;
    // Lets the device play for at least the given time: a live device is
    // waited for, an offline one renders that much.
    virtual void Advance(uint32_t milliseconds) = 0;
    // True when Advance lets exactly the given time pass (an offline device,
    // the scripted double); a real-time device's time is measured instead.
    virtual bool KeepsExactTime() const { return false; }
    // Which DirectSound this is, for the table of answers.
    virtual std::string Name() const = 0;
    // DirectSound refuses a play cursor at or beyond the buffer's end; Wine's
    // takes the position modulo the length instead (README, Windows build).
    virtual bool WrapsCursorBeyondTheEnd() const { return false; }
    // DirectSound refuses 2D buffers of mu-law, A-law, IMA ADPCM and MS ADPCM
    // (DSERR_BADFORMAT; Wine's answers DSERR_UNSUPPORTED, which is
    // E_NOTIMPL); ours decodes and plays
    // them (README, differences).
    virtual bool PlaysCodedFormats() const { return false; }
    // Takes the device away from every buffer (they report lost) and gives
    // it back; false where that cannot be done from a test (a real
    // DirectSound loses buffers only to another program, Wine's never).
    virtual bool LoseBuffers() { return false; }
};

// The platform's device, or null with the reason in `error`.
std::unique_ptr<ConformanceDevice> OpenConformanceDevice(std::string& error);
