/*
 * Opens an offline OpenAL Soft device and hands its DirectSound to the conformance suite.
 * Rendering is what moves time on, and the rendered sound is thrown away.
 */
#include "platform/openal/openal_device.h"
#include "tests/conformance/conformance_device.h"

#include <vector>

namespace {

// Our OpenAL Soft layer, offline: time passes as fast as it renders.
class OpenAlDevice : public ConformanceDevice {
public:
    bool Open(std::string& error)
    {
        openal::OfflineDeviceOptions options;
        device = openal::OpenOfflineDevice(options, &error);
        return device != nullptr;
    }

    IDirectSound8* DirectSound() override { return device->DirectSound(); }
    void Advance(uint32_t milliseconds) override
    {
        // Multiplied in 64 bits and rounded down to whole frames: 50 ms at 22050 Hz is 1102
        // frames.
        const uint32_t frames = static_cast<uint32_t>(uint64_t(device->SampleRate()) * milliseconds / 1000);
        std::vector<uint8_t> out(size_t(frames) * device->FrameBytes());
        device->RenderFrames(out.data(), frames);
    }
    bool KeepsExactTime() const override { return true; }
    std::string Name() const override { return "our DirectSound 8 over OpenAL Soft (offline device)"; }
    bool PlaysCodedFormats() const override { return true; }
    bool LoseBuffers() override
    {
        // Loss first, then return: the suite expects the buffers to need Restore although the
        // device is back.
        device->SimulateDeviceLoss(true);
        device->SimulateDeviceLoss(false);
        return true;
    }

private:
    std::unique_ptr<openal::SoundOutputDevice> device;
};

} // namespace

std::unique_ptr<ConformanceDevice> OpenConformanceDevice(std::string& error)
{
    auto device = std::make_unique<OpenAlDevice>();
    // The reason is already in error; the half-opened device goes with its pointer.
    if (!device->Open(error)) {
        return nullptr;
    }
    return device;
}
