// Storage that starts a cache line, for arrays walked element by element.
#pragma once

#include "platform/system/pool_memory.h"

#include <cstddef>
#include <cstdint>
#include <new>

namespace openal {

// Taken with the plain operator new so that allocation hooks see it (and can
// fail it).
template <typename T> struct LineAllocator {
    using value_type = T;
    static constexpr size_t kLine = kCacheLineBytes;
    LineAllocator() = default;
    template <typename U> LineAllocator(const LineAllocator<U>&) noexcept {}
    T* allocate(size_t count)
    {
        // The heap's own start is kept in the word before the aligned one.
        void* raw = ::operator new(count * sizeof(T) + kLine + sizeof(void*));
        const uintptr_t aligned = (reinterpret_cast<uintptr_t>(raw) + sizeof(void*) + kLine - 1) / kLine * kLine;
        reinterpret_cast<void**>(aligned)[-1] = raw;
        return reinterpret_cast<T*>(aligned);
    }
    void deallocate(T* memory, size_t) noexcept { ::operator delete(reinterpret_cast<void**>(memory)[-1]); }
    template <typename U> bool operator==(const LineAllocator<U>&) const noexcept { return true; }
};

} // namespace openal
