// render: the inputs into a sound file, on the offline device.
#include "app/cli/exit_codes.h"
#include "app/cli/interrupt.h"
#include "app/cli/reporting.h"
#include "app/commands/commands.h"
#include "app/devices/device_opening.h"
#include "app/run/offline_run.h"
#include "app/scene/scene_building.h"

namespace soundfile {

// Renders inputs that are already in memory: opens the offline device, builds the scene on it and
// leaves the writing to RenderScene, whose exit code it passes on. RunRender calls it after
// reading the inputs, and the demo calls it directly or as its fallback.
int RenderInto(const Invocation& invocation, std::vector<InputImage>& inputs, const std::string& outputPath,
               TerminalDisplay& display)
{
    // HRTF has to be settled before BuildScene, which lets the inputs' bytes go, and before the
    // device opens, since it is one of the device's options.
    const std::unique_ptr<OfflineDevice> device = OpenOfflineOrReport(invocation, SettleHrtf(invocation, inputs));
    if (!device) {
        return kExitNoSound;
    }
    // Declared after the device, so it is destroyed first, while the DirectSound it was built on
    // still exists.
    Scene scene([&](const std::string& message) { display.Message(message); });
    int exitCode = kExitNoSound;
    if (!BuildScene(scene, device->DirectSound(), invocation, inputs, display, &exitCode)) {
        return exitCode;
    }
    return RenderScene(scene, *device, invocation, outputPath, display);
}

int RunRender(const Invocation& invocation)
{
    const InterruptWatch interrupt;
    auto inputs = ReadInputs(invocation);
    if (!inputs) {
        return kExitNoSound;
    }
    TerminalDisplay display = MakeDisplay(invocation);
    return RenderInto(invocation, *inputs, invocation.output, display);
}

} // namespace soundfile
