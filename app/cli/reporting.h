// How a command speaks to a person: errors and notes on standard error, the
// names files go by in them, and the status line's display.
#pragma once

#include "app/cli/run_options.h"
#include "app/display/terminal_display.h"

#include <string>

namespace soundfile {

// How the program names standard input and output on the command line.
inline constexpr const char* kStandardStreamName = "-";

const char* CommandName(Command command);
// "soundfile COMMAND: message" on standard error.
void ReportError(const Invocation& invocation, const std::string& message);
// The same for a problem with a file: "NAME: message", unless the message
// names the file already. NAME is FileName's.
void ReportFileError(const Invocation& invocation, const std::string& path, const std::string& message,
                     bool isOutput = false);
// A note for a person (what was written where); -q keeps it back.
void ReportNote(const Invocation& invocation, const std::string& message);
// How a file is named in messages: 'path', or standard input or output for "-".
std::string FileName(const std::string& path, bool isOutput = false);
inline std::string InputName(const std::string& path)
{
    return FileName(path, false);
}

// The status line's display: drawn on a terminal, or with -S; never with -q.
TerminalDisplay MakeDisplay(const Invocation& invocation);

} // namespace soundfile
