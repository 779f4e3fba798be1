// The global operator new/new[] and delete replacements of the allocation
// hook. Built apart from the support library so that only the test programs
// that link soundfile_alloc_failure get them (a program may have its own).
#include "tests/support/alloc_failure.h"

#include <cstdlib>
#include <new>

// The replacements are exported so a dlopen'ed module binds to them.
#if defined(_WIN32)
#define ALLOC_HOOK_EXPORT
#else
#define ALLOC_HOOK_EXPORT __attribute__((visibility("default")))
#endif

ALLOC_HOOK_EXPORT void* operator new(std::size_t size)
{
    return alloc_failure::detail::AllocateOrThrow(size);
}
ALLOC_HOOK_EXPORT void* operator new[](std::size_t size)
{
    return alloc_failure::detail::AllocateOrThrow(size);
}
ALLOC_HOOK_EXPORT void* operator new(std::size_t size, const std::nothrow_t&) noexcept
{
    return alloc_failure::detail::Allocate(size);
}
ALLOC_HOOK_EXPORT void* operator new[](std::size_t size, const std::nothrow_t&) noexcept
{
    return alloc_failure::detail::Allocate(size);
}
ALLOC_HOOK_EXPORT void operator delete(void* block) noexcept
{
    alloc_failure::detail::Free(block);
}
ALLOC_HOOK_EXPORT void operator delete[](void* block) noexcept
{
    alloc_failure::detail::Free(block);
}
ALLOC_HOOK_EXPORT void operator delete(void* block, std::size_t) noexcept
{
    alloc_failure::detail::Free(block);
}
ALLOC_HOOK_EXPORT void operator delete[](void* block, std::size_t) noexcept
{
    alloc_failure::detail::Free(block);
}
ALLOC_HOOK_EXPORT void operator delete(void* block, const std::nothrow_t&) noexcept
{
    alloc_failure::detail::Free(block);
}
ALLOC_HOOK_EXPORT void operator delete[](void* block, const std::nothrow_t&) noexcept
{
    alloc_failure::detail::Free(block);
}
