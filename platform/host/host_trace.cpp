/*
 * Keeps one pointer to the innermost live HostCallTrace and appends traced calls to that one
 * alone; an outer trace records again once the inner one is gone.
 */
#include "platform/host/host_trace.h"

namespace {
HostCallTrace* installedTrace = nullptr;
}

HostCallTrace::HostCallTrace() : previous(installedTrace)
{
    installedTrace = this;
}

HostCallTrace::~HostCallTrace()
{
    if (installedTrace == this) {
        installedTrace = previous;
    }
}

std::vector<std::string> HostCallTrace::Names() const
{
    std::vector<std::string> names;
    for (const HostCall& call : calls) {
        names.push_back(call.name);
    }
    return names;
}

void TraceHostCall(const char* name, const void* channel, const GUID& guid, int64_t number, const char* text)
{
    if (!installedTrace) {
        return;
    }
    try {
        installedTrace->calls.push_back({name, channel, guid, number, text ? text : ""});
        // The observer runs after the append, so it gets the stored record; if it throws, the
        // exception ends below and the call stays recorded.
        if (installedTrace->observer) {
            installedTrace->observer(installedTrace->calls.back());
        }
    } catch (...) {
        // A trace that cannot grow misses the call; the host carries on.
    }
}
