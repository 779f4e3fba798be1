// Choosing and opening a command's device: a --device name matched to an
// output, the offline device opened.
#pragma once

#include "app/cli/run_options.h"
#include "app/devices/output_device.h"

#include <memory>
#include <string>

namespace soundfile {

// The offline device of these options; null after reporting why it did not open.
std::unique_ptr<OfflineDevice> OpenOfflineOrReport(const Invocation& invocation, const DeviceOptions& options);

// The device a --device name means: OpenAL's name, matched exactly, then in
// any case, then as a part of one name only ("out" for "Null Output").
// Empty with a message in *problem when it means none, or several.
std::string ChooseDevice(const std::string& given, std::string* problem);

// "the devices are 'A', 'B'", or "there are none", for messages.
std::string ListOfDevices();

} // namespace soundfile
