/*
 * Opens the system's DirectSound for the conformance suite, where time is real, so Advance simply
 * sleeps, and where both the name and the expected cursor behaviour depend on whether the process
 * runs under Wine.
 */
#include "platform/host/sound/dsound_device_win32.h"
#include "platform/system/file_system.h"
#include "tests/conformance/conformance_device.h"

// True when ntdll.dll is Wine's (wine_system_checks_win32.cpp).
bool RunningUnderWine();

namespace {

class SystemDevice : public ConformanceDevice {
public:
    bool Open(std::string& error)
    {
        if (system.Open()) {
            return true;
        }
        // The reason is copied out here because the caller drops this object when opening fails,
        // and the stored text goes with it.
        error = system.Error();
        return false;
    }

    IDirectSound8* DirectSound() override { return system.Device(); }
    void Advance(uint32_t milliseconds) override { sys::Sleep(milliseconds); }
    std::string Name() const override
    {
        return RunningUnderWine() ? "Wine's DirectSound 8 (dsound.dll)" : "system DirectSound 8 (dsound.dll)";
    }
    bool WrapsCursorBeyondTheEnd() const override { return RunningUnderWine(); }

private:
    SystemDirectSound system;
};

} // namespace

std::unique_ptr<ConformanceDevice> OpenConformanceDevice(std::string& error)
{
    auto device = std::make_unique<SystemDevice>();
    if (!device->Open(error)) {
        return nullptr;
    }
    return device;
}
