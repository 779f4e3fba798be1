// Gathering an info report: reading an input's headers and building its
// sound on the offline device.
#pragma once

#include "app/cli/run_options.h"
#include "app/info/info_report.h"

#include <string>

namespace soundfile {

// False with a message when the input cannot be read. Only the headers of a
// sound file are read: its sound is built from its own format with a short
// stand-in for its samples, and judged by its declared size.
bool GatherInfo(const Invocation& invocation, const std::string& path, InfoReport* report, std::string* error);

} // namespace soundfile
