/*
 * Waits with nanosleep, or hands the request to a hook when one is set.
 */
#include "platform/system/file_system.h"

#include <time.h>

namespace sys {
namespace {
SleepHook sleepHook = nullptr;
}

void SetSleepHook(SleepHook hook)
{
    sleepHook = hook;
}

void Sleep(DWORD milliseconds)
{
    if (sleepHook) {
        sleepHook(milliseconds);
        return;
    }
    timespec wait{static_cast<time_t>(milliseconds / 1000), static_cast<long>(milliseconds % 1000) * 1000000L};
    // An interrupted wait leaves the remaining time in wait.
    while (nanosleep(&wait, &wait) != 0) {
    }
}
} // namespace sys
