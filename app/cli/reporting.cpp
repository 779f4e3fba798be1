/*
 * Words what a command says on standard error and decides whether its status line is live. Notes
 * and file errors both end in ReportError, so the command prefix and the destination are set in
 * one place.
 */
#include "app/cli/reporting.h"

#include <cstdio>
#include <iostream>

namespace soundfile {

const char* CommandName(Command command)
{
    switch (command) {
    case Command::Play:
        return "play";
    case Command::Render:
        return "render";
    case Command::Save:
        return "save";
    case Command::Info:
        return "info";
    case Command::Devices:
        return "devices";
    case Command::Demo:
        return "demo";
    }
    // Reached only by a value outside the enum; without a default label, compilers can warn when a
    // new command has no case.
    return "";
}

void ReportError(const Invocation& invocation, const std::string& message)
{
    std::cerr << "soundfile " << CommandName(invocation.command) << ": " << message << std::endl;
}

void ReportFileError(const Invocation& invocation, const std::string& path, const std::string& message, bool isOutput)
{
    const std::string name = FileName(path, isOutput);
    // For the path a.wav, "cannot open" becomes "'a.wav': cannot open". The search includes the
    // quotes, so a bare a.wav in the message still gets the prefix.
    ReportError(invocation, message.find(name) == std::string::npos ? name + ": " + message : message);
}

void ReportNote(const Invocation& invocation, const std::string& message)
{
    if (invocation.chatter != Chatter::Quiet) {
        ReportError(invocation, message);
    }
}

std::string FileName(const std::string& path, bool isOutput)
{
    if (path == kStandardStreamName) {
        return isOutput ? "standard output" : "standard input";
    }
    return "'" + path + "'";
}

TerminalDisplay MakeDisplay(const Invocation& invocation)
{
    const bool live = invocation.chatter != Chatter::Quiet && (invocation.showProgress || IsTerminal(stderr));
    return TerminalDisplay(stderr, live);
}

} // namespace soundfile
