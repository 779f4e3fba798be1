// The mixer's outcomes as DirectSound codes: the one table between the core's
// terms and the interface's.
#pragma once

#include "platform/dsound/com_ptr.h"
#include "platform/dsound/dsound.h"
#include "platform/dsound/result.h"
#include "platform/openal/core/outcome.h"

#include <utility>

namespace openal {

using dsound::ComPtr;
using dsound::Result;

constexpr HRESULT ToHresult(Outcome outcome)
{
    switch (outcome) {
    case Outcome::Done:
        return DS_OK;
    case Outcome::OutOfMemory:
        return DSERR_OUTOFMEMORY;
    case Outcome::InvalidValue:
        return DSERR_INVALIDPARAM;
    case Outcome::InvalidState:
        return DSERR_INVALIDCALL;
    case Outcome::NoDevice:
        return DSERR_NODRIVER;
    case Outcome::Failed:
        break;
    }
    return DSERR_GENERIC;
}

// A made object, or its outcome as a DirectSound code.
template <class T> Result<T> ToResult(Made<T>&& made)
{
    if (!made.ok()) {
        return Result<T>::Fail(ToHresult(made.outcome()));
    }
    return std::move(made.value());
}

} // namespace openal
