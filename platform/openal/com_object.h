// The reference counting shared by the module's COM objects.
#pragma once

#include "platform/dsound/dsound.h"

#include <atomic>

namespace openal {

// Derives from the object's interfaces and implements their AddRef and
// Release once: the count starts at one, and the last Release deletes the
// object. Only those two existing entries are overridden, so every
// interface's vtable keeps its own order and layout. `Object` names this base
// a friend when its destructor is private.
template <typename Object, typename... Interfaces> class ComObject : public Interfaces... {
public:
    ULONG SF_STDCALL AddRef() noexcept final { return ++references; }
    ULONG SF_STDCALL Release() noexcept final
    {
        const ULONG left = --references;
        if (left == 0) {
            delete static_cast<Object*>(this);
        }
        return left;
    }

protected:
    ComObject() = default;
    ~ComObject() = default;

private:
    std::atomic<ULONG> references{1};
};

} // namespace openal
