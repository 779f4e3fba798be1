// Argument checks and answers shared by the buffers, the 3D buffer and the
// listener.
#pragma once

#include "platform/dsound/dsound.h"

#include <cmath>
#include <cstring>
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

// A getter's answer: `value` through `out`; DSERR_INVALIDPARAM for a null
// `out`, and DSERR_CONTROLUNAVAIL when the control is not `available`.
template <typename T> HRESULT CopyOut(T* out, const std::type_identity_t<T>& value, bool available = true)
{
    if (!out) {
        return DSERR_INVALIDPARAM;
    }
    if (!available) {
        return DSERR_CONTROLUNAVAIL;
    }
    *out = value;
    return DS_OK;
}

// GetCaps's answer for a buffer of `bytes` bytes made with `flags`; every
// buffer is mixed in software.
inline HRESULT CopyCaps(DSBCAPS* caps, DWORD flags, DWORD bytes)
{
    if (!caps || caps->dwSize != sizeof(DSBCAPS)) {
        return DSERR_INVALIDPARAM;
    }
    caps->dwFlags = flags | DSBCAPS_LOCSOFTWARE;
    caps->dwBufferBytes = bytes;
    caps->dwUnlockTransferRate = 0;
    caps->dwPlayCpuOverhead = 0;
    return DS_OK;
}

// GetFormat's answer for a format record of `bytes` bytes: only its size when
// `format` is null, else the record itself, given room for all of it.
inline HRESULT CopyFormat(const void* record, DWORD bytes, WAVEFORMATEX* format, DWORD sizeAllocated,
                          DWORD* sizeWritten)
{
    if (!format) {
        if (!sizeWritten) {
            return DSERR_INVALIDPARAM;
        }
        *sizeWritten = bytes;
        return DS_OK;
    }
    if (sizeAllocated < bytes) {
        return DSERR_INVALIDPARAM;
    }
    std::memcpy(format, record, bytes);
    if (sizeWritten) {
        *sizeWritten = bytes;
    }
    return DS_OK;
}

} // namespace openal
