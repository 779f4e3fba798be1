/*
 * Finds the running program's own path through Linux's /proc link; a failed read gives an empty
 * path, not an exception.
 */
#include <system_error>

#include "app/module_location.h"

namespace soundfile {

std::filesystem::path ProgramFilePath()
{
    std::error_code code;
    std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", code);
    return code ? std::filesystem::path() : program;
}

}  // namespace soundfile
