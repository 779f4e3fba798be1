#include "app/devices/device_opening.h"

#include "app/cli/reporting.h"
#include "app/scene/scene.h"

#include <algorithm>
#include <cctype>

namespace soundfile {
namespace {

constexpr int kFirstHrtfMode = 2; // modes 2 and 3 ask for an HRTF algorithm

// The 3D mode each input's channels will build in: the option's, or what
// each project holds (read in a scene of its own, without a device).
bool AnyAsksForHrtf(const Invocation& invocation, const std::vector<InputImage>& inputs)
{
    if (invocation.channel.mode3D) {
        return *invocation.channel.mode3D >= kFirstHrtfMode;
    }
    for (const InputImage& input : inputs) {
        if (input.kind != InputKind::Project) {
            continue;
        }
        Scene peek(nullptr);
        std::string error;
        if (!peek.OpenModule(&error) || !peek.AddFromProject(input.path, {}, &error)) {
            continue; // the real build reports it
        }
        for (const Kel_DX8_SoundFile2* channel : peek.Channels()) {
            if (channel->mode3D >= kFirstHrtfMode) {
                return true;
            }
        }
    }
    return false;
}

} // namespace

DeviceOptions SettleHrtf(const Invocation& invocation, const std::vector<InputImage>& inputs)
{
    DeviceOptions options = invocation.device;
    if (options.hrtf == HrtfChoice::Auto) {
        options.hrtf = AnyAsksForHrtf(invocation, inputs) ? HrtfChoice::IfAvailable : HrtfChoice::Off;
    }
    // WAVE inputs are one channel each, a few sources at most; a project may
    // hold any number of channels and keeps the device's default.
    constexpr int kSourcesPerWaveInput = 8;
    constexpr int kSpareSources = 16;
    const bool allWave = std::all_of(inputs.begin(), inputs.end(),
                                     [](const InputImage& input) { return input.kind == InputKind::Wave; });
    if (allWave && !inputs.empty()) {
        options.sources = kSourcesPerWaveInput * static_cast<int>(inputs.size()) + kSpareSources;
    }
    return options;
}

std::unique_ptr<OfflineDevice> OpenOfflineOrReport(const Invocation& invocation, const DeviceOptions& options)
{
    std::string error;
    std::unique_ptr<OfflineDevice> device = OpenOfflineDevice(options, &error);
    if (!device) {
        ReportError(invocation, error);
        return nullptr;
    }
    if (options.hrtf == HrtfChoice::IfAvailable && !device->HrtfEnabled()) {
        ReportError(invocation, HrtfUnavailableReason(options) +
                                    ": the 3D sounds that ask for it (--mode3d 2 and 3) are mixed without it");
    }
    return device;
}

std::string ChooseDevice(const std::string& given, std::string* problem)
{
    const std::vector<std::string> devices = ListOutputDevices();
    const auto lower = [](std::string text) {
        std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
        return text;
    };
    for (const std::string& device : devices) {
        if (device == given) {
            return device;
        }
    }
    std::vector<std::string> alike, containing;
    for (const std::string& device : devices) {
        if (lower(device) == lower(given)) {
            alike.push_back(device);
        } else if (lower(device).find(lower(given)) != std::string::npos) {
            containing.push_back(device);
        }
    }
    const std::vector<std::string>& found = !alike.empty() ? alike : containing;
    if (found.size() == 1) {
        return found.front();
    }
    *problem = found.empty() ? "no output device has that name; " + ListOfDevices()
                             : "several output devices have that name in theirs; " + ListOfDevices();
    return {};
}

std::string ListOfDevices()
{
    std::string list;
    for (const std::string& name : ListOutputDevices()) {
        list += (list.empty() ? "'" : ", '") + name + "'";
    }
    return list.empty() ? "there are none" : "the devices are " + list;
}

} // namespace soundfile
