// A record of the host calls channels make, in order, for tests and tools.
#pragma once

#include "platform/host/host_api.h"
#include "platform/system/win_types.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

struct HostCall {
    std::string name;              // "SetChannelName", "LookupChannel", "~Orv_Channel", ...
    const void* channel = nullptr; // the channel making the call (or being withdrawn, registered, ...)
    GUID guid = GUID_NULL;         // LookupChannel, AddChannelGuidDepend
    int64_t number = 0;            // count, slot index or sound handle
    std::string text;              // SetChannelName's name
};

// While installed, every traced host call is appended to `calls`.
class TOVRIN_API HostCallTrace {
public:
    HostCallTrace();  // installs itself
    ~HostCallTrace(); // uninstalls itself
    HostCallTrace(const HostCallTrace&) = delete;
    HostCallTrace& operator=(const HostCallTrace&) = delete;

    std::vector<std::string> Names() const;
    void Clear() { calls.clear(); }

    std::vector<HostCall> calls;
    // Called with each call as it is recorded, e.g. to interleave it with
    // another log.
    std::function<void(const HostCall&)> observer;

private:
    HostCallTrace* previous;
};

// Appends a call to the installed trace, if there is one. Never throws and
// allocates nothing when no trace is installed.
TOVRIN_API void TraceHostCall(const char* name, const void* channel, const GUID& guid = GUID_NULL, int64_t number = 0,
                              const char* text = nullptr);
