/*
 * Replaces the program's C++ allocation operators, and outside address-sanitizer builds the malloc
 * family as well, so that each successful or failed request on a counting thread adds one to that
 * thread's tally. Start and Stop switch the tally on and off, while Note is the one place that
 * raises it. In the malloc build operator new reaches Note through the replaced malloc or
 * aligned_alloc; in the sanitizer build the allocation macros call Note themselves. Releases pass
 * straight through and are not counted.
 */
#include "bench/support/alloc_counter.h"

#include <cstdlib>
#include <new>

#if defined(__SANITIZE_ADDRESS__)
#define BENCH_COUNT_MALLOC 0
#else
#define BENCH_COUNT_MALLOC 1
#endif

// Keeps the replacements visible to shared libraries even when the program is built with hidden
// symbols by default.
#define BENCH_EXPORT __attribute__((visibility("default")))

namespace {
// Constant-initialised thread-locals of the program itself: reading them
// needs no allocation, so malloc can use them.
__attribute__((tls_model("initial-exec"))) thread_local bool counting = false;
// One tally per thread, so no lock or atomic is needed, and allocations made by other threads do
// not show up in it.
__attribute__((tls_model("initial-exec"))) thread_local std::size_t counted = 0;

// Must not allocate: it runs inside malloc, so an allocation here would come back into it.
inline void Note()
{
    if (counting) {
        ++counted;
    }
}
} // namespace

namespace bench::alloc_counter {

void Start()
{
    // A second Start without a Stop drops what was counted so far.
    counted = 0;
    counting = true;
}

std::size_t Stop()
{
    // The tally itself stays as it is, so a second Stop gives the same number until Start clears
    // it.
    counting = false;
    return counted;
}

bool CountsMalloc()
{
    return BENCH_COUNT_MALLOC != 0;
}

} // namespace bench::alloc_counter

#if BENCH_COUNT_MALLOC
extern "C" {
// glibc's own allocator entry points, which the counting ones forward to.
// NOLINTBEGIN(bugprone-reserved-identifier)
void* __libc_malloc(std::size_t size);
void* __libc_calloc(std::size_t count, std::size_t size);
void* __libc_realloc(void* block, std::size_t size);
void* __libc_memalign(std::size_t alignment, std::size_t size);
void __libc_free(void* block);
// NOLINTEND(bugprone-reserved-identifier)

BENCH_EXPORT void* malloc(std::size_t size)
{
    Note();
    return __libc_malloc(size);
}
BENCH_EXPORT void* calloc(std::size_t count, std::size_t size)
{
    Note();
    return __libc_calloc(count, size);
}
BENCH_EXPORT void* realloc(void* block, std::size_t size)
{
    // Counts one per call, whether the block grows in place, moves or was null to begin with.
    Note();
    return __libc_realloc(block, size);
}
BENCH_EXPORT void* memalign(std::size_t alignment, std::size_t size)
{
    Note();
    return __libc_memalign(alignment, size);
}
BENCH_EXPORT void* aligned_alloc(std::size_t alignment, std::size_t size)
{
    Note();
    return __libc_memalign(alignment, size);
}
BENCH_EXPORT int posix_memalign(void** out, std::size_t alignment, std::size_t size)
{
    // Zero fails the size test; 24 fails the power-of-two test, as 24 & 23 is 16, while 16 & 15 is
    // 0 and passes. A refused request returns before Note and is not counted.
    if (alignment < sizeof(void*) || (alignment & (alignment - 1)) != 0) {
        return 22; // EINVAL
    }
    Note();
    void* block = __libc_memalign(alignment, size);
    // A null block for size 0 is passed on as success. On either error the caller's pointer is
    // left untouched.
    if (!block && size != 0) {
        return 12; // ENOMEM
    }
    *out = block;
    return 0;
}
BENCH_EXPORT void free(void* block)
{
    __libc_free(block);
}
}
// No Note here: these calls land in the replacements above, which count already, and a second Note
// would count each operator new twice.
#define BENCH_ALLOCATE(size) std::malloc(size)
#define BENCH_ALLOCATE_ALIGNED(size, alignment) std::aligned_alloc(alignment, size)
#else
// The comma operator counts first, then yields the allocator's result.
#define BENCH_ALLOCATE(size) (Note(), std::malloc(size))
#define BENCH_ALLOCATE_ALIGNED(size, alignment) (Note(), std::aligned_alloc(alignment, size))
#endif

namespace {

void* Allocate(std::size_t size) noexcept
{
    // Operator new must give a non-null pointer even for size 0, which malloc does not promise, so
    // one byte is asked for instead.
    return BENCH_ALLOCATE(size == 0 ? 1 : size);
}

void* AllocateAligned(std::size_t size, std::align_val_t alignment) noexcept
{
    const std::size_t align = static_cast<std::size_t>(alignment);
    // For size 20 and alignment 16 this gives 35 / 16 * 16 = 32. Size 0 rounds to 0, so a whole
    // alignment unit is requested instead.
    const std::size_t rounded = (size + align - 1) / align * align; // aligned_alloc wants a multiple
    return BENCH_ALLOCATE_ALIGNED(rounded == 0 ? align : rounded, align);
}

void* AllocateOrThrow(std::size_t size)
{
    void* block = Allocate(size);
    if (!block) {
        throw std::bad_alloc();
    }
    return block;
}

void* AllocateAlignedOrThrow(std::size_t size, std::align_val_t alignment)
{
    void* block = AllocateAligned(size, alignment);
    if (!block) {
        throw std::bad_alloc();
    }
    return block;
}

} // namespace

BENCH_EXPORT void* operator new(std::size_t size)
{
    return AllocateOrThrow(size);
}
BENCH_EXPORT void* operator new[](std::size_t size)
{
    return AllocateOrThrow(size);
}
// The nothrow forms hand a null straight to the caller, where the plain forms turn it into
// bad_alloc.
BENCH_EXPORT void* operator new(std::size_t size, const std::nothrow_t&) noexcept
{
    return Allocate(size);
}
BENCH_EXPORT void* operator new[](std::size_t size, const std::nothrow_t&) noexcept
{
    return Allocate(size);
}
BENCH_EXPORT void* operator new(std::size_t size, std::align_val_t alignment)
{
    return AllocateAlignedOrThrow(size, alignment);
}
BENCH_EXPORT void* operator new[](std::size_t size, std::align_val_t alignment)
{
    return AllocateAlignedOrThrow(size, alignment);
}
BENCH_EXPORT void* operator new(std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept
{
    return AllocateAligned(size, alignment);
}
BENCH_EXPORT void* operator new[](std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept
{
    return AllocateAligned(size, alignment);
}
// Every operator new here gets its block from malloc or aligned_alloc, and free accepts both, so
// all forms of delete can ignore the size and alignment they are given.
BENCH_EXPORT void operator delete(void* block) noexcept
{
    std::free(block);
}
BENCH_EXPORT void operator delete[](void* block) noexcept
{
    std::free(block);
}
BENCH_EXPORT void operator delete(void* block, std::size_t) noexcept
{
    std::free(block);
}
BENCH_EXPORT void operator delete[](void* block, std::size_t) noexcept
{
    std::free(block);
}
BENCH_EXPORT void operator delete(void* block, const std::nothrow_t&) noexcept
{
    std::free(block);
}
BENCH_EXPORT void operator delete[](void* block, const std::nothrow_t&) noexcept
{
    std::free(block);
}
BENCH_EXPORT void operator delete(void* block, std::align_val_t) noexcept
{
    std::free(block);
}
BENCH_EXPORT void operator delete[](void* block, std::align_val_t) noexcept
{
    std::free(block);
}
BENCH_EXPORT void operator delete(void* block, std::size_t, std::align_val_t) noexcept
{
    std::free(block);
}
BENCH_EXPORT void operator delete[](void* block, std::size_t, std::align_val_t) noexcept
{
    std::free(block);
}
BENCH_EXPORT void operator delete(void* block, std::align_val_t, const std::nothrow_t&) noexcept
{
    std::free(block);
}
BENCH_EXPORT void operator delete[](void* block, std::align_val_t, const std::nothrow_t&) noexcept
{
    std::free(block);
}
