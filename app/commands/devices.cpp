// devices: the output devices, the resamplers and what play would use.
#include "app/cli/exit_codes.h"
#include "app/commands/commands.h"
#include "app/devices/output_device.h"

#include <iostream>

namespace soundfile {

// Prints the output devices, the resamplers and then what play would open, which it finds out by
// really opening a device with the invocation's options. Two probes run one after the other, first
// without HRTF and then with it; their outcome changes the text but not the exit code.
int RunDevices(const Invocation& invocation)
{
    const std::vector<std::string> names = ListOutputDevices();
    const std::string defaultName = DefaultOutputDeviceName();
    std::cout << "output devices:\n";
    if (names.empty()) {
        std::cout << "  (none)\n";
    }
    for (const std::string& name : names) {
        // The default is matched by name, so two devices listed under the same name would both be
        // marked.
        std::cout << "  " << name << (name == defaultName ? "  (default)" : "") << "\n";
    }
    std::string renderDefault, playDefault;
    const std::vector<std::string> resamplers = ListResamplers(&renderDefault, &playDefault);
    std::cout << "resamplers (--resampler NAME, either name):\n";
    for (const std::string& name : resamplers) {
        std::cout << "  " << name << "\n";
    }
    std::cout << "resampler without --resampler: " << ExactResamplerName() << " for render, play and demo; 3D, "
              << "ADPCM and multichannel sounds: " << renderDefault << " for render, " << playDefault
              << " for play and demo, their pitch kept at their exact frequency while no Doppler shift applies\n";
    DeviceOptions options = invocation.device;
    // HRTF is off here so that a device that opens but cannot give HRTF still counts as opening.
    options.hrtf = HrtfChoice::Off;
    std::string why;
    std::unique_ptr<OutputDevice> device = OpenLiveDevice(options, &why);
    const bool opens = device != nullptr;
    if (opens) {
        std::cout << "play uses: " << device->Description() << "\n";
    } else {
        std::cout << "play uses: no device opens (" << why << "); play fails, and demo renders into NAME"
                  << kFallbackSuffix << " instead\n";
    }
    device.reset(); // one device at a time: an output may take only one
    DeviceOptions withHrtf = invocation.device;
    withHrtf.hrtf = HrtfChoice::On;
    // Skipped when the first probe failed; otherwise the device opened here is closed again at the
    // end of this statement. It may overwrite `why`, which is no longer needed by then.
    const bool hrtfOpens = opens && OpenLiveDevice(withHrtf, &why) != nullptr;
    std::cout << "HRTF with --hrtf auto: on for --mode3d 2 and 3"
              << (opens && !hrtfOpens ? " (this device cannot give it, so it stays off)" : "")
              << ", off for --mode3d 0 and 1; render's offline device decides the same way\n";
    return kExitSuccess;
}

} // namespace soundfile
