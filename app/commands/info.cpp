// info: what each input holds and what its channel builds.
#include "app/cli/exit_codes.h"
#include "app/cli/reporting.h"
#include "app/commands/commands.h"
#include "app/info/info_gathering.h"
#include "app/info/info_json.h"
#include "app/info/info_text.h"

#include <iostream>

namespace soundfile {

// Gathers a report for each input in turn and prints it as one field, JSON or text, or holds the
// reports back for a single total after the loop. An input that cannot be gathered is reported and
// skipped, so later ones still get their output, while the exit code stays at kExitNoSound.
int RunInfo(const Invocation& invocation)
{
    int exitCode = kExitSuccess;
    std::vector<InfoReport> reports; // for -T
    for (const std::string& path : invocation.inputs) {
        InfoReport report;
        std::string error;
        if (!GatherInfo(invocation, path, &report, &error)) {
            ReportFileError(invocation, path, error);
            exitCode = kExitNoSound;
            continue;
        }
        if (invocation.infoTotal) {
            reports.push_back(std::move(report));
            continue;
        }
        if (invocation.infoField != InfoFieldChoice::All) {
            const std::string field = InfoField(report, invocation.infoField);
            // An empty field still prints as a blank line, and one that ends its own last line
            // gets no second line end.
            std::cout << field << (field.empty() || field.back() != '\n' ? "\n" : "");
        } else {
            std::cout << (invocation.json ? InfoAsJson(report) : InfoAsText(report));
        }
        // Puts this input's text out before an error about a later one reaches standard error.
        std::cout.flush();
        if (!report.AllBuilt()) {
            exitCode = kExitNoSound;
        }
    }
    if (invocation.infoTotal) {
        std::cout << InfoTotal(reports, invocation.infoField) << "\n";
    }
    return exitCode;
}

} // namespace soundfile
