/*
 * Asks POSIX isatty whether the stream's descriptor is a terminal.
 */
#include "app/display/terminal_display.h"

#include <unistd.h>

namespace soundfile {

bool IsTerminal(std::FILE* stream)
{
    return isatty(fileno(stream)) != 0;
}

} // namespace soundfile
