// Argument checks and answers shared by the 3D buffer and the listener.
#pragma once

#include "platform/dsound/dsound.h"

#include <cmath>
#include <type_traits>

namespace openal {

inline bool IsFinite(const D3DVECTOR& vector)
{
    return std::isfinite(vector.x) && std::isfinite(vector.y) && std::isfinite(vector.z);
}

inline bool IsApply(DWORD apply)
{
    return apply == DS3D_IMMEDIATE || apply == DS3D_DEFERRED;
}

// A getter's answer: `value` through `out`, or DSERR_INVALIDPARAM for a null `out`.
template <typename T> HRESULT CopyOut(T* out, const std::type_identity_t<T>& value)
{
    if (!out) {
        return DSERR_INVALIDPARAM;
    }
    *out = value;
    return DS_OK;
}

} // namespace openal
