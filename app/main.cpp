// soundfile: the reference host of the Sound File channel.
#include "app/command_line.h"
#include "app/commands.h"

// The command's return value becomes the exit code of the program.
int main(int argc, char** argv)
{
    using namespace soundfile;
    const ParsedCommandLine parsed = ParseCommandLine(argc, argv);
    // Without an invocation there is no command to run, and the parser's own exit code ends the
    // program.
    if (!parsed.invocation) {
        return parsed.exitCode;
    }
    const Invocation& invocation = *parsed.invocation;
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
    // Each case returns, so only a command without a case gets here.
    return parsed.exitCode;
}
