// A voice's OpenAL calls under its device's lock, for both halves of the voice.
#pragma once

#include "platform/openal/core/device_core.h"
#include "platform/openal/core/voice.h"

#include <mutex>

namespace openal {

// Runs `call` with the device's OpenAL lock held and the context current;
// the outcome of its OpenAL calls.
template <typename Call> Outcome Voice::WithAl(Call call) const
{
    std::lock_guard<std::mutex> guard(core->AlMutex());
    MakeCurrent(context);
    call();
    return TakeAlError();
}

} // namespace openal
