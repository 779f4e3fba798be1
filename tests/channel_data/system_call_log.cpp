/*
 * Puts its own getcwd, chdir, open and read in front of the C library's and forwards each call to
 * the next definition in link order. A file-wide pointer leads these functions to the living log,
 * and host calls arrive through the observer set in the constructor, so both kinds share one list
 * in call order. The path given to EmptyReadsOf is compared when a file is opened and its
 * descriptor is kept for read, so EmptyReadsOf has to run before the open.
 */
#include "tests/channel_data/system_call_log.h"

#include <cstdarg>
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/types.h>
#include <unistd.h>

namespace {

// Leads to one log at a time: a second log takes over the recording, and destroying either one
// ends it.
SystemCallLog* active = nullptr;
std::string emptyPath;
int emptyDescriptor = -1;

// RTLD_NEXT skips the definitions in this program; a plain lookup would find the wrapper again and
// recurse without end.
template <typename Function> Function Next(const char* name)
{
    return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

void Record(const std::string& call)
{
    if (active) {
        active->Note(call);
    }
}

int OpenAndRecord(const char* name, const char* path, int flags, mode_t mode)
{
    using Open = int (*)(const char*, int, ...);
    static const Open real = Next<Open>(name);
    const int descriptor = real(path, flags, mode);
    if (active) {
        Record(std::string("open(") + path + ")");
        // The match is on the exact text, so a relative spelling of the same file is not caught. A
        // failed open stores -1, which read does not compare.
        if (!emptyPath.empty() && emptyPath == path) {
            emptyDescriptor = descriptor;
        }
    }
    return descriptor;
}

} // namespace

SystemCallLog::SystemCallLog()
{
    active = this;
    hostCalls.observer = [this](const HostCall& call) {
        Note(call.text.empty() ? call.name : call.name + "(" + call.text + ")");
    };
}

SystemCallLog::~SystemCallLog()
{
    active = nullptr;
    emptyPath.clear();
    emptyDescriptor = -1;
}

void SystemCallLog::Note(const std::string& call)
{
    calls.push_back(call);
}

void SystemCallLog::EmptyReadsOf(const std::string& path)
{
    emptyPath = path;
}

extern "C" __attribute__((visibility("default"))) char* getcwd(char* buffer, size_t size)
{
    using Getcwd = char* (*)(char*, size_t);
    static const Getcwd real = Next<Getcwd>("getcwd");
    Record("getcwd");
    return real(buffer, size);
}

extern "C" __attribute__((visibility("default"))) int chdir(const char* path)
{
    using Chdir = int (*)(const char*);
    static const Chdir real = Next<Chdir>("chdir");
    Record(std::string("chdir(") + path + ")");
    return real(path);
}

extern "C" __attribute__((visibility("default"))) int open(const char* path, int flags, ...)
{
    mode_t mode = 0;
    if (flags & (O_CREAT | O_TMPFILE)) {
        va_list arguments;
        va_start(arguments, flags);
        // Read as int because a mode_t narrower than int is promoted when passed through the
        // ellipsis.
        mode = static_cast<mode_t>(va_arg(arguments, int));
        va_end(arguments);
    }
    return OpenAndRecord("open", path, flags, mode);
}

extern "C" __attribute__((visibility("default"))) ssize_t read(int descriptor, void* buffer, size_t count)
{
    using Read = ssize_t (*)(int, void*, size_t);
    static const Read real = Next<Read>("read");
    if (active && descriptor >= 0) {
        Record("read");
        if (descriptor == emptyDescriptor) {
            // Zero is how read reports the end of a file; the buffer stays untouched, and the call
            // has already been recorded.
            return 0;
        }
    }
    return real(descriptor, buffer, count);
}
