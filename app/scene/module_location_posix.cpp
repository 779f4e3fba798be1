/*
 * Reads the /proc/self/exe link, and answers an empty path when the link cannot be read.
 */
#include "app/scene/module_location.h"

#include <system_error>

namespace soundfile {

std::filesystem::path ProgramFilePath()
{
    std::error_code code;
    std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", code);
    return code ? std::filesystem::path() : program;
}

} // namespace soundfile
