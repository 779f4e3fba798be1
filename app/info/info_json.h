// An info report as JSON.
#pragma once

#include "app/info/info_report.h"

#include <string>

namespace soundfile {

// One JSON object; its schema is in the README.
std::string InfoAsJson(const InfoReport& report);

} // namespace soundfile
