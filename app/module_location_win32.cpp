/*
 * Asks Windows for the running program's path; failure or a path filling MAX_PATH gives an empty
 * path.
 */
#include "app/module_location.h"

#include <windows.h>

namespace soundfile {

std::filesystem::path ProgramFilePath()
{
    wchar_t path[MAX_PATH];
    const DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH);
    if (length == 0 || length == MAX_PATH)
        return {};
    return std::filesystem::path(path);
}

} // namespace soundfile
