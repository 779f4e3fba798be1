/*
 * Loads a module with dlopen and resolves both entry points at once, so that Open ends with the
 * module usable or closed with a message.
 */
#include "platform/host/module_loader.h"

#include <dlfcn.h>

ModuleLibrary::~ModuleLibrary()
{
    Close();
}

bool ModuleLibrary::Open(const char* modulePath)
{
    Close();
    error.clear();
    path = modulePath ? modulePath : "";
    // Local binding keeps two modules from resolving into each other.
    handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        // dlerror may return null, which must not be appended to a string.
        const char* reason = dlerror();
        error = "cannot open module file \"" + path + "\": " + (reason ? reason : "unknown error");
        return false;
    }
    GetType = reinterpret_cast<GetTypeEntry>(dlsym(handle, "GetType"));
    InitDLL = reinterpret_cast<InitDllEntry>(dlsym(handle, "InitDLL"));
    // GetType is tested first, so a module lacking both reports only GetType.
    const char* missing = !GetType ? "GetType" : (!InitDLL ? "InitDLL" : nullptr);
    if (missing) {
        error = "module file \"" + path + "\" has no entry point " + missing;
        // Close leaves path and error alone, so the message outlives the handle.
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
        dlclose(handle);
        handle = nullptr;
    }
}

const char* ModuleFileSuffix()
{
    return ".so";
}
