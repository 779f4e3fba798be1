// The command line: commands, options, their help and their checks.
#pragma once

#include "app/cli/run_options.h"

#include <optional>

namespace soundfile {

struct ParsedCommandLine {
    std::optional<Invocation> invocation; // set when there is work to do
    int exitCode = 0;                     // the answer when there is none (help, or a usage error)
};

// Parses and checks the whole command line. Help goes to standard output,
// usage errors to standard error; neither leaves an invocation.
ParsedCommandLine ParseCommandLine(int argc, const char* const* argv);

} // namespace soundfile
