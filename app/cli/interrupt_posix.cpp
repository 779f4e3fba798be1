/*
 * Records the first stop signal in a flag that Requested and SignalName read, and ends the process
 * on a second one after unlinking the watched temporary file. The handler uses only sig_atomic_t
 * flags, a fixed buffer, unlink and _exit, which a signal handler may use.
 */
#include "app/cli/interrupt.h"

#include <csignal>
#include <cstring>
#include <iterator>
#include <unistd.h>

namespace soundfile {
namespace {

constexpr int kWatchedSignals[] = {SIGINT, SIGTERM, SIGHUP};
constexpr size_t kMaxPathBytes = 4096;

volatile std::sig_atomic_t requestedBy = 0;
// Written only outside the handler, with `temporaryWatched` cleared meanwhile.
char temporaryPath[kMaxPathBytes];
volatile std::sig_atomic_t temporaryWatched = 0;
// One slot for each entry of kWatchedSignals, in the same order; the constructor fills them and
// the destructor puts them back.
struct sigaction previous[3];

extern "C" void OnStopSignal(int signal)
{
    if (requestedBy != 0) {
        if (temporaryWatched) {
            unlink(temporaryPath);
        }
        // _exit runs no destructors and flushes no streams. SIGINT, which is 2, gives status 130.
        _exit(128 + signal);
    }
    requestedBy = signal;
}

} // namespace

InterruptWatch::InterruptWatch()
{
    requestedBy = 0;
    struct sigaction action {};
    action.sa_handler = OnStopSignal;
    sigemptyset(&action.sa_mask);
    // No SA_RESTART: a write blocked on a pipe returns, and the run can stop.
    action.sa_flags = 0;
    for (size_t index = 0; index < std::size(kWatchedSignals); ++index) {
        sigaction(kWatchedSignals[index], &action, &previous[index]);
    }
}

InterruptWatch::~InterruptWatch()
{
    for (size_t index = 0; index < std::size(kWatchedSignals); ++index) {
        sigaction(kWatchedSignals[index], &previous[index], nullptr);
    }
}

bool InterruptWatch::Requested()
{
    return requestedBy != 0;
}

const char* InterruptWatch::SignalName()
{
    switch (requestedBy) {
    case SIGINT:
        return "SIGINT";
    case SIGTERM:
        return "SIGTERM";
    case SIGHUP:
        return "SIGHUP";
    default:
        return "a signal";
    }
}

void WatchTemporaryFile(const char* path)
{
    temporaryWatched = 0;
    // The buffer must also hold the terminator, so a path of 4096 bytes or more goes unwatched.
    if (!path || std::strlen(path) >= kMaxPathBytes) {
        return;
    }
    std::strcpy(temporaryPath, path);
    temporaryWatched = 1;
}

} // namespace soundfile
