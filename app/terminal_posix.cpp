/*
 * Asks isatty about the descriptor under a C stream.
 */
#include <unistd.h>

#include "app/terminal_display.h"

namespace soundfile {

bool IsTerminal(std::FILE* stream)
{
    return isatty(fileno(stream)) != 0;
}

}  // namespace soundfile
