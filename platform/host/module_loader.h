// Opens a module file by path and finds its two entry points, as the host
// does: GetType (the channel type descriptor) and InitDLL (a new channel).
#pragma once

#include "platform/host/host_api.h"

#include <string>

class ChannelType;
class Orv_Channel;

class TOVRIN_API ModuleLibrary {
public:
    using GetTypeEntry = ChannelType* (*)();
    using InitDllEntry = Orv_Channel* (*)();

    ModuleLibrary() = default;
    ~ModuleLibrary(); // closes the module
    ModuleLibrary(const ModuleLibrary&) = delete;
    ModuleLibrary& operator=(const ModuleLibrary&) = delete;

    // True when the file opened and both entry points were found; otherwise
    // Error() says which of them failed and the module stays closed.
    bool Open(const char* path);
    void Close();
    bool IsOpen() const { return handle != nullptr; }
    const std::string& Error() const { return error; }
    const std::string& Path() const { return path; }

    GetTypeEntry GetType = nullptr;
    InitDllEntry InitDLL = nullptr;

private:
    void* handle = nullptr;
    std::string path;
    std::string error;
};

// The platform's suffix of module files: ".so" or ".dll".
TOVRIN_API const char* ModuleFileSuffix();
