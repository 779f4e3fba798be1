// The scripted DirectSound double (tests/support/scripted_dsound.h) as a
// conformance device, so that the double the channel tests run on answers
// the suite's calls as a real DirectSound does. Time passes only when the
// suite lets it: a playing buffer's cursor moves on by what it would play.
#include "tests/conformance/conformance_device.h"
#include "tests/support/scripted_dsound.h"

namespace {

class ScriptedDevice : public ConformanceDevice {
public:
    IDirectSound8* DirectSound() override { return &device; }
    void Advance(uint32_t milliseconds) override
    {
        for (std::size_t index = 0; index < device.BufferCount(); ++index) {
            scripted::ScriptedBuffer& buffer = device.Buffer(index);
            const WAVEFORMATEX* format = buffer.Format();
            const uint64_t size = buffer.memory ? buffer.memory->size() : 0;
            if (!buffer.playing || !format || format->nBlockAlign == 0 || size == 0) {
                continue;
            }
            const uint64_t frames = uint64_t(buffer.frequency) * milliseconds / 1000;
            const uint64_t end = buffer.position + frames * format->nBlockAlign;
            if (end < size) {
                buffer.position = static_cast<DWORD>(end);
            } else if (buffer.looping) {
                buffer.position = static_cast<DWORD>(end % size);
            } else {
                device.ReachEnd(index);
            }
        }
    }
    bool KeepsExactTime() const override { return true; }
    std::string Name() const override { return "the scripted DirectSound double of the tests"; }

private:
    scripted::ScriptedDirectSound device;
};

} // namespace

std::unique_ptr<ConformanceDevice> OpenConformanceDevice(std::string&)
{
    return std::make_unique<ScriptedDevice>();
}
