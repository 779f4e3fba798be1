// Ctrl-C: asks the running frames to stop, so the sound is stopped and the
// device closed on the ordinary path.
#pragma once

namespace soundfile {

// Installs the handler for the life of the object; restores the old one after.
class InterruptWatch {
public:
    InterruptWatch();
    ~InterruptWatch();
    InterruptWatch(const InterruptWatch&) = delete;
    InterruptWatch& operator=(const InterruptWatch&) = delete;

    static bool Requested();
};

} // namespace soundfile
