// Which Windows the conformance suite runs on. Kept apart from the files
// that use our own Windows declarations, which <windows.h> would clash with.
#include <windows.h>

bool RunningUnderWine()
{
    HMODULE ntdll = ::GetModuleHandleA("ntdll.dll");
    return ntdll && ::GetProcAddress(ntdll, "wine_get_version") != nullptr;
}
