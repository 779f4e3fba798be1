// sys::Sleep over the Windows one, with the test hook of the POSIX twin.
// Like file_system_win32.cpp, it spells DWORD as uint32_t instead of
// including file_system.h next to <windows.h>.
#include <cstdint>
#include <windows.h>

namespace sys {

using SleepHook = void (*)(uint32_t milliseconds);

namespace {
SleepHook sleepHook = nullptr;
}

void SetSleepHook(SleepHook hook)
{
    sleepHook = hook;
}

void Sleep(uint32_t milliseconds)
{
    if (sleepHook) {
        sleepHook(milliseconds);
        return;
    }
    ::Sleep(milliseconds);
}

} // namespace sys
