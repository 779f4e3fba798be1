// An info report as text: the whole report for a person, or one field.
#pragma once

#include "app/cli/run_options.h"
#include "app/info/info_report.h"

#include <string>
#include <vector>

namespace soundfile {

std::string InfoAsText(const InfoReport& report);
// One field, as soxi prints it: "44100", "00:10:00.00", ...; empty when the field is unknown.
std::string InfoField(const InfoReport& report, InfoFieldChoice field);
// The total of reports' samples, or of their durations, in that field's form.
std::string InfoTotal(const std::vector<InfoReport>& reports, InfoFieldChoice field);

} // namespace soundfile
