// The program's commands. Each answers the exit code.
#pragma once

#include "app/cli/run_options.h"

namespace soundfile {

int RunPlay(const Invocation& invocation);
int RunRender(const Invocation& invocation);
int RunSave(const Invocation& invocation);
int RunInfo(const Invocation& invocation);
int RunDevices(const Invocation& invocation);
int RunDemo(const Invocation& invocation);

} // namespace soundfile
