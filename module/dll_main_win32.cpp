// The module file's entry point on Windows.
#include <windows.h>

// Thread attach and detach notifications are of no use to the module, which
// starts no threads; every notification is answered with success.
extern "C" BOOL WINAPI DllMain(HINSTANCE module, DWORD reason, LPVOID)
{
    if (reason == DLL_PROCESS_ATTACH) {
        ::DisableThreadLibraryCalls(module);
    }
    return TRUE;
}
