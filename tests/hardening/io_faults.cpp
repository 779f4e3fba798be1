/*
 * Puts its own write, pwrite, fsync and rename in front of the C library's. Each one checks
 * whether the call touches the watched folder, lets Intercept count it and decide its fate, and
 * otherwise passes it on to the next definition of that name. The functions in io_faults set the
 * one shared State that these wrappers consult. Watch names the folder and has to come before
 * arming, since nothing is counted while the folder is empty.
 */
#include "tests/hardening/io_faults.h"

#include <array>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <dlfcn.h>
#include <sys/types.h>
#include <unistd.h>

namespace io_faults {
namespace {

enum class Action { None, Fail, Kill };

struct State {
    std::string folder;
    std::array<std::size_t, 3> counts{};
    Call armedCall = Call::Write;
    std::size_t armedAt = 0;
    Action action = Action::None;
    int error = 0;
};

// Built on first use, so a write made while other globals are still being constructed finds a
// valid State.
State& Faults()
{
    static State state;
    return state;
}

// The slash after the prefix keeps siblings out: with "/tmp/a" watched, "/tmp/a/x" matches and
// "/tmp/ab/x" does not. The folder must therefore be given without a trailing slash.
bool InFolder(const char* path)
{
    const std::string& folder = Faults().folder;
    return !folder.empty() && path && std::strncmp(path, folder.c_str(), folder.size()) == 0 &&
           path[folder.size()] == '/';
}

bool DescriptorInFolder(int fd)
{
    if (Faults().folder.empty()) {
        return false;
    }
    char link[64];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    char target[4096];
    const ssize_t length = readlink(link, target, sizeof target - 1);
    if (length <= 0) {
        return false;
    }
    // readlink adds no terminator; the byte held back in the size above leaves room for it.
    target[length] = '\0';
    return InFolder(target);
}

// Counts a watched call; answers true when it must fail (errno set).
bool Intercept(Call call)
{
    State& state = Faults();
    // Counted before the armed check, so Count also works with nothing armed. Counting starts at 1
    // and the match is exact: armed at 3, calls 1 and 2 pass, 3 fails and 4 passes again.
    const std::size_t count = ++state.counts[static_cast<int>(call)];
    if (state.action == Action::None || call != state.armedCall || count != state.armedAt) {
        return false;
    }
    if (state.action == Action::Kill) {
        raise(SIGKILL);
    }
    errno = state.error;
    return true;
}

// RTLD_NEXT skips this object's own definition; finding that one would make the wrapper call
// itself forever.
template <typename Function> Function Next(const char* name)
{
    return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

void Arm(Call call, std::size_t nth, Action action, int error)
{
    State& state = Faults();
    state.counts = {};
    state.armedCall = call;
    state.armedAt = nth;
    state.action = action;
    state.error = error;
}

} // namespace

void Watch(const std::string& folder)
{
    Faults().folder = folder;
    Arm(Call::Write, 0, Action::None, 0);
}

void FailNth(Call call, std::size_t nth, int error)
{
    Arm(call, nth, Action::Fail, error);
}
void KillAtNth(Call call, std::size_t nth)
{
    Arm(call, nth, Action::Kill, 0);
}
void Disarm()
{
    Faults().action = Action::None;
}
std::size_t Count(Call call)
{
    return Faults().counts[static_cast<int>(call)];
}

} // namespace io_faults

using io_faults::Call;

extern "C" __attribute__((visibility("default"))) ssize_t write(int fd, const void* bytes, size_t count)
{
    static const auto next = io_faults::Next<ssize_t (*)(int, const void*, size_t)>("write");
    if (io_faults::DescriptorInFolder(fd) && io_faults::Intercept(Call::Write)) {
        return -1;
    }
    return next(fd, bytes, count);
}

extern "C" __attribute__((visibility("default"))) ssize_t pwrite(int fd, const void* bytes, size_t count, off_t offset)
{
    static const auto next = io_faults::Next<ssize_t (*)(int, const void*, size_t, off_t)>("pwrite");
    if (io_faults::DescriptorInFolder(fd) && io_faults::Intercept(Call::Write)) {
        return -1;
    }
    return next(fd, bytes, count, offset);
}

extern "C" __attribute__((visibility("default"))) int fsync(int fd)
{
    static const auto next = io_faults::Next<int (*)(int)>("fsync");
    if (io_faults::DescriptorInFolder(fd) && io_faults::Intercept(Call::Flush)) {
        return -1;
    }
    return next(fd);
}

// Either name inside the folder is enough, and a rename within it still counts once. Names are
// compared as passed, so a relative one does not match.
extern "C" __attribute__((visibility("default"))) int rename(const char* from, const char* to)
{
    static const auto next = io_faults::Next<int (*)(const char*, const char*)>("rename");
    if ((io_faults::InFolder(from) || io_faults::InFolder(to)) && io_faults::Intercept(Call::Rename)) {
        return -1;
    }
    return next(from, to);
}
