// Ctrl-C, SIGTERM and SIGHUP: ask the running command to stop, so the sound
// is stopped, the device closed and an unfinished output removed on the
// ordinary path. A second signal while the first is still being handled
// removes the output's temporary file at once and ends the program.
#pragma once

namespace soundfile {

// Installs the handlers for the life of the object; restores the old ones after.
class InterruptWatch {
public:
    InterruptWatch();
    ~InterruptWatch();
    InterruptWatch(const InterruptWatch&) = delete;
    InterruptWatch& operator=(const InterruptWatch&) = delete;

    static bool Requested();
    // "SIGINT", "SIGTERM" or "SIGHUP": the signal that asked, once one did.
    static const char* SignalName();
};

// The temporary file that a second signal removes (null: none).
void WatchTemporaryFile(const char* path);

} // namespace soundfile
