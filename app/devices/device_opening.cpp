/*
 * Opens the offline device and matches a typed device name to an output. Opening reports its own
 * failures through ReportError, so a caller has only null to check for. Name matching reports
 * nothing itself: it hands back a message that ends with the list of devices.
 */
#include "app/devices/device_opening.h"

#include "app/cli/reporting.h"

#include <algorithm>
#include <cctype>

namespace soundfile {

std::unique_ptr<OfflineDevice> OpenOfflineOrReport(const Invocation& invocation, const DeviceOptions& options)
{
    std::string error;
    std::unique_ptr<OfflineDevice> device = OpenOfflineDevice(options, &error);
    if (!device) {
        ReportError(invocation, error);
        return nullptr;
    }
    // This report is a notice, not a failure: the device is still returned and mixes without HRTF.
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
    // Two ranks are kept apart so that a whole name beats a partial one: with "USB" and "USB
    // Headset" listed, "usb" lands in `alike` once and picks "USB", though both contain it.
    std::vector<std::string> alike, containing;
    for (const std::string& device : devices) {
        if (lower(device) == lower(given)) {
            alike.push_back(device);
        } else if (lower(device).find(lower(given)) != std::string::npos) {
            containing.push_back(device);
        }
    }
    const std::vector<std::string>& found = !alike.empty() ? alike : containing;
    // Two outputs alike in all but case are reported as several, not picked by order.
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
