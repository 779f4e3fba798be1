/*
 * Loads a module through the win32 helpers and resolves both entry points at once, so that Open
 * ends with the module usable or closed with a message.
 */
#include "platform/host/module_loader.h"
#include "platform/host/system_library_win32.h"

ModuleLibrary::~ModuleLibrary()
{
    Close();
}

bool ModuleLibrary::Open(const char* modulePath)
{
    Close();
    error.clear();
    path = modulePath ? modulePath : "";
    handle = win32::LoadSystemLibrary(path.c_str());
    if (!handle) {
        error = "cannot open module file \"" + path + "\": " + win32::LastErrorText();
        return false;
    }
    GetType = reinterpret_cast<GetTypeEntry>(win32::FindProcedure(handle, "GetType"));
    InitDLL = reinterpret_cast<InitDllEntry>(win32::FindProcedure(handle, "InitDLL"));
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
    // Reached with a null handle too, when nothing is open. Resetting the handle afterwards keeps
    // a second Close from freeing the same module again.
    win32::FreeSystemLibrary(handle);
    handle = nullptr;
}

const char* ModuleFileSuffix()
{
    return ".dll";
}
