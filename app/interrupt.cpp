/*
 * Turns Ctrl-C into a flag while an InterruptWatch lives, for ordinary code to poll through
 * Requested.
 */
#include "app/interrupt.h"

#include <csignal>

namespace soundfile {
namespace {

volatile std::sig_atomic_t interruptRequested = 0;
void (*previousHandler)(int) = SIG_DFL;

extern "C" void OnInterrupt(int)
{
    interruptRequested = 1;
}

} // namespace

InterruptWatch::InterruptWatch()
{
    interruptRequested = 0;
    previousHandler = std::signal(SIGINT, OnInterrupt);
}

InterruptWatch::~InterruptWatch()
{
    // SIG_ERR marks a failed installation and is no handler to put back.
    std::signal(SIGINT, previousHandler == SIG_ERR ? SIG_DFL : previousHandler);
}

bool InterruptWatch::Requested()
{
    return interruptRequested != 0;
}

} // namespace soundfile
