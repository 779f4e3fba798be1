/*
 * Counts allocations, makes a chosen one fail and keeps a tally of live blocks. Allocate asks
 * ShouldFail first, then puts a marked header in front of the memory from malloc, and Free reads
 * that mark to decide whether the tally drops. The counters and the armed flag are atomics shared
 * by all threads, while the pause depth is separate for each thread.
 */
#include "tests/support/alloc_failure.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>

namespace alloc_failure {
namespace {
std::atomic<bool> armed{false};
std::atomic<std::size_t> counted{0};
std::atomic<std::size_t> failAtIndex{0};
std::atomic<bool> triggered{false};
std::atomic<std::size_t> liveBlocks{0};
// A depth instead of a flag, so nested PauseScopes stay in force until the outermost one ends.
thread_local int pauseDepth = 0;

// Each block starts with a header telling whether it was counted as live, so
// a block allocated while paused is not uncounted when it is freed.
constexpr std::size_t kHeaderBytes = alignof(std::max_align_t);
constexpr uint32_t kCounted = 0xC0C0C0C0u;
constexpr uint32_t kUncounted = 0x0B0B0B0Bu;

// Decides for one allocation whether it must fail.
bool ShouldFail()
{
    if (!armed.load(std::memory_order_relaxed) || pauseDepth > 0) {
        return false;
    }
    // fetch_add answers the old value, so the first index is 1. After FailNth(3) the calls get 1,
    // 2, 3, 4 and just the third fails.
    std::size_t index = counted.fetch_add(1) + 1;
    std::size_t target = failAtIndex.load();
    if (target == 0 || index != target) {
        return false;
    }
    triggered = true;
    return true;
}

} // namespace

namespace detail {
void* Allocate(std::size_t size) noexcept
{
    // ShouldFail comes first so that an oversized request is counted too; the size test keeps size
    // + kHeaderBytes from wrapping.
    if (ShouldFail() || size > SIZE_MAX - kHeaderBytes) {
        return nullptr;
    }
    auto* raw = static_cast<unsigned char*>(std::malloc(size + kHeaderBytes));
    if (!raw) {
        return nullptr;
    }
    bool counts = pauseDepth == 0;
    uint32_t mark = counts ? kCounted : kUncounted;
    std::memcpy(raw, &mark, sizeof mark);
    if (counts) {
        ++liveBlocks;
    }
    return raw + kHeaderBytes;
}

void Free(void* block) noexcept
{
    if (!block) {
        return;
    }
    unsigned char* raw = static_cast<unsigned char*>(block) - kHeaderBytes;
    uint32_t mark = 0;
    std::memcpy(&mark, raw, sizeof mark);
    if (mark == kCounted) {
        --liveBlocks;
    }
    std::free(raw);
}

void* AllocateOrThrow(std::size_t size)
{
    void* block = Allocate(size);
    if (!block) {
        throw std::bad_alloc();
    }
    return block;
}
} // namespace detail

void FailNth(std::size_t n)
{
    // Disarmed while the counters are reset, so allocations that see the flag down leave them
    // alone.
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
std::size_t LiveBlocks()
{
    return liveBlocks;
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
