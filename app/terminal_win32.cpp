/*
 * Asks the C runtime whether the stream's descriptor is a character device.
 */
#include "app/terminal_display.h"

#include <io.h>

namespace soundfile {

bool IsTerminal(std::FILE* stream)
{
    return _isatty(_fileno(stream)) != 0;
}

} // namespace soundfile
