#include "tests/support/alloc_failure.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace alloc_failure {
namespace {
std::atomic<bool> armed{false};
std::atomic<std::size_t> counted{0};
std::atomic<std::size_t> failAtIndex{0};
std::atomic<bool> triggered{false};
thread_local int pauseDepth = 0;

// Decides for one allocation whether it must fail.
bool ShouldFail()
{
    if (!armed.load(std::memory_order_relaxed) || pauseDepth > 0)
        return false;
    std::size_t index = counted.fetch_add(1) + 1;
    std::size_t target = failAtIndex.load();
    if (target == 0 || index != target)
        return false;
    triggered = true;
    return true;
}

} // namespace

namespace detail {
void* Allocate(std::size_t size) noexcept
{
    if (ShouldFail())
        return nullptr;
    return std::malloc(size == 0 ? 1 : size);
}

void* AllocateOrThrow(std::size_t size)
{
    void* block = Allocate(size);
    if (!block)
        throw std::bad_alloc();
    return block;
}
} // namespace detail

void FailNth(std::size_t n)
{
    armed = false;
    counted = 0;
    triggered = false;
    failAtIndex = n;
    armed = true;
}

void Disarm()
{
    armed = false;
}
std::size_t Count()
{
    return counted;
}
bool Triggered()
{
    return triggered;
}

bool Available()
{
    FailNth(1);
    int* probe = new (std::nothrow) int(0);
    Disarm();
    bool hooked = probe == nullptr;
    delete probe;
    return hooked;
}

PauseScope::PauseScope()
{
    ++pauseDepth;
}
PauseScope::~PauseScope()
{
    --pauseDepth;
}

} // namespace alloc_failure
