/*
 * Wraps module loading, procedure lookup and error text in plain types. LoadSystemLibrary
 * preserves the thread's last error from a failed load, so that LastErrorText can describe it when
 * called next on the same thread.
 */
#include "platform/host/system_library_win32.h"

#include <windows.h>

namespace win32 {

void* LoadSystemLibrary(const char* name)
{
    // No message box when the file or one of the DLLs it needs is missing.
    const UINT previousMode = ::SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
    HMODULE library = ::LoadLibraryA(name);
    // Saved because restoring the error mode may overwrite it.
    const DWORD loadError = ::GetLastError();
    ::SetErrorMode(previousMode);
    ::SetLastError(loadError);
    return library;
}

void FreeSystemLibrary(void* library)
{
    if (library) {
        ::FreeLibrary(static_cast<HMODULE>(library));
    }
}

void* FindProcedure(void* library, const char* name)
{
    return reinterpret_cast<void*>(::GetProcAddress(static_cast<HMODULE>(library), name));
}

void* DesktopWindow()
{
    return ::GetDesktopWindow();
}

std::string LastErrorText()
{
    const DWORD code = ::GetLastError();
    char text[512] = {};
    const DWORD length = ::FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0,
                                          text, sizeof text, nullptr);
    std::string message(text, length);
    // System messages usually end in a line break, which would split a one-line report.
    while (!message.empty() && (message.back() == '\n' || message.back() == '\r' || message.back() == ' ')) {
        message.pop_back();
    }
    // A code without system text still gives a usable message, such as "error 1234".
    if (message.empty()) {
        message = "error " + std::to_string(code);
    }
    return message;
}

} // namespace win32
