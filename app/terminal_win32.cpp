#include <io.h>

#include "app/terminal_display.h"

namespace soundfile {

bool IsTerminal(std::FILE* stream)
{
    return _isatty(_fileno(stream)) != 0;
}

}  // namespace soundfile
