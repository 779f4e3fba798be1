// What the block pools share (block_pool.h for the layers, object_blocks.h for
// the module): the cache line they align to, the size their blocks stop
// growing at, whether they pool at all, and aligning by hand, which the line
// allocator (line_allocator.h) shares too.
#pragma once

#include <cstddef>
#include <cstdint>

// The processor's cache line, the unit objects a frame walks are aligned to.
inline constexpr std::size_t kCacheLineBytes = 64;

// The size a pool's doubling blocks stop at.
inline constexpr std::size_t kLargestPoolBlockBytes = 256 * 1024;

// Under the address sanitizer every object gets a heap block of its own, so
// that it still watches each one.
#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool kPooledObjects = false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
inline constexpr bool kPooledObjects = false;
#else
inline constexpr bool kPooledObjects = true;
#endif
#else
inline constexpr bool kPooledObjects = true;
#endif

// `address` rounded up to a multiple of `align`. The pools align their blocks
// by hand from the plain allocation, which every allocation hook sees.
constexpr std::uintptr_t AlignUp(std::uintptr_t address, std::size_t align)
{
    return (address + align - 1) / align * align;
}
