#include "platform/host/module_loader.h"

#include <windows.h>

namespace {
// The system's text for the calling thread's last error, without the line end.
std::string LastErrorText()
{
    const DWORD code = ::GetLastError();
    char text[512] = {};
    const DWORD length = ::FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0,
                                          text, sizeof text, nullptr);
    std::string message(text, length);
    while (!message.empty() && (message.back() == '\n' || message.back() == '\r' || message.back() == ' ')) {
        message.pop_back();
    }
    if (message.empty()) {
        message = "error " + std::to_string(code);
    }
    return message;
}
} // namespace

ModuleLibrary::~ModuleLibrary()
{
    Close();
}

bool ModuleLibrary::Open(const char* modulePath)
{
    Close();
    error.clear();
    path = modulePath ? modulePath : "";
    // No message box when the file or one of its DLLs is missing.
    const UINT previousMode = ::SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
    HMODULE library = ::LoadLibraryA(path.c_str());
    const std::string reason = library ? std::string() : LastErrorText();
    ::SetErrorMode(previousMode);
    if (!library) {
        error = "cannot open module file \"" + path + "\": " + reason;
        return false;
    }
    handle = library;
    GetType = reinterpret_cast<GetTypeEntry>(reinterpret_cast<void*>(::GetProcAddress(library, "GetType")));
    InitDLL = reinterpret_cast<InitDllEntry>(reinterpret_cast<void*>(::GetProcAddress(library, "InitDLL")));
    const char* missing = !GetType ? "GetType" : (!InitDLL ? "InitDLL" : nullptr);
    if (missing) {
        error = "module file \"" + path + "\" has no entry point " + missing;
        Close();
        return false;
    }
    return true;
}

void ModuleLibrary::Close()
{
    GetType = nullptr;
    InitDLL = nullptr;
    if (handle) {
        ::FreeLibrary(static_cast<HMODULE>(handle));
        handle = nullptr;
    }
}

const char* ModuleFileSuffix()
{
    return ".dll";
}
