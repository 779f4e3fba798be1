// soundfile: the reference host of the Sound File channel.
#include "app/cli/command_line.h"
#include "app/cli/exit_codes.h"
#include "app/cli/reporting.h"
#include "app/commands/commands.h"

#include <cstdio>
#include <exception>
#include <new>
#include <optional>
#include <string>

namespace {

int RunCommand(const soundfile::Invocation& invocation)
{
    using namespace soundfile;
    switch (invocation.command) {
    case Command::Play:
        return RunPlay(invocation);
    case Command::Render:
        return RunRender(invocation);
    case Command::Save:
        return RunSave(invocation);
    case Command::Info:
        return RunInfo(invocation);
    case Command::Devices:
        return RunDevices(invocation);
    case Command::Demo:
        return RunDemo(invocation);
    }
    // Reached only by a value that matches no case above; the switch has no default label.
    return kExitUsageError;
}

} // namespace

int main(int argc, char** argv)
{
    using namespace soundfile;
    // The commands report their own failures; whatever still escapes (memory
    // running out, say) ends the run with a message, never an abort.
    std::optional<Invocation> invocation;
    // Captures invocation by reference, so it sees whether parsing had finished when the exception
    // came. Before that there is no Invocation to hand to ReportError, and the message goes
    // straight to stderr.
    const auto report = [&](const std::string& message) {
        if (invocation) {
            ReportError(*invocation, message);
        } else {
            std::fprintf(stderr, "soundfile: %s\n", message.c_str());
        }
    };
    try {
        const ParsedCommandLine parsed = ParseCommandLine(argc, argv);
        if (!parsed.invocation) {
            // No invocation means there is no command to run; the parser has already chosen the
            // exit code.
            return parsed.exitCode;
        }
        invocation = *parsed.invocation;
        return RunCommand(*invocation);
    } catch (const std::bad_alloc&) {
        // std::bad_alloc derives from std::exception, so this handler has to come before the
        // general one to be reached.
        report("there is not enough memory");
    } catch (const std::exception& failure) {
        report(failure.what());
    } catch (...) {
        report("an unexpected failure");
    }
    // Only the handlers lead here: both normal paths return inside the try block.
    return kExitNoSound;
}
