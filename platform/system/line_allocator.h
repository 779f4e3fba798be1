// A standard allocator whose storage starts a cache line, for arrays walked
// element by element (the mixer's spatial slots). Taken with the plain
// operator new, as the block pools take theirs, so that allocation hooks see
// it (and can fail it).
#pragma once

#include "platform/system/pool_memory.h"

#include <cstddef>
#include <cstdint>
#include <new>

template <typename T> struct LineAllocator {
    using value_type = T;
    LineAllocator() = default;
    template <typename U> LineAllocator(const LineAllocator<U>&) noexcept {}
    T* allocate(std::size_t count)
    {
        // The heap's own start is kept in the word before the aligned one.
        void* raw = ::operator new(count * sizeof(T) + kCacheLineBytes + sizeof(void*));
        const std::uintptr_t aligned = AlignUp(reinterpret_cast<std::uintptr_t>(raw) + sizeof(void*), kCacheLineBytes);
        reinterpret_cast<void**>(aligned)[-1] = raw;
        return reinterpret_cast<T*>(aligned);
    }
    void deallocate(T* memory, std::size_t) noexcept { ::operator delete(reinterpret_cast<void**>(memory)[-1]); }
    template <typename U> bool operator==(const LineAllocator<U>&) const noexcept { return true; }
};
