// Objects of one size handed out from blocks of many, in the order they are
// made, so that objects a frame walks one after another lie next to each
// other rather than between large sample blocks. The first block holds
// ObjectsPerBlock; each further one twice as many as the one before, up to
// about 256 KiB, so that many objects lie in a few long runs. Blocks are kept
// for the process. Under the address sanitizer each object gets a heap block of its
// own, so that it still watches every one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <new>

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

// `Align` is each pooled object's alignment; 64 puts an object of at most 64
// bytes, or the first 64 bytes of a larger one, in one cache line. Blocks
// are aligned by hand from the plain allocation, which every allocation hook
// sees.
template <size_t ObjectBytes, size_t ObjectsPerBlock = 256, size_t Align = alignof(std::max_align_t)> class BlockPool {
public:
    // Null when there is no memory.
    static void* Take() noexcept
    {
        if constexpr (!kPooledObjects) {
            return ::operator new(kSlotBytes, std::nothrow);
        }
        BlockPool& pool = Instance();
        std::lock_guard<std::mutex> hold(pool.lock);
        if (!pool.free) {
            const size_t objects = pool.nextBlockObjects;
            void* raw = ::operator new(objects* kSlotBytes + kAlign - 1, std::nothrow);
            if (!raw) {
                return nullptr;
            }
            auto* block = reinterpret_cast<unsigned char*>((reinterpret_cast<uintptr_t>(raw) + kAlign - 1) / kAlign *
                                                           kAlign); // blocks are kept for the process
            for (size_t index = objects; index-- > 0;) {
                pool.Give(block + index * kSlotBytes);
            }
            pool.nextBlockObjects = objects < kLargestBlockObjects / 2 ? 2 * objects : kLargestBlockObjects;
        }
        Node* taken = pool.free;
        pool.free = taken->next;
        return taken;
    }
    static void Return(void* memory) noexcept
    {
        if (!memory) {
            return;
        }
        if constexpr (!kPooledObjects) {
            ::operator delete(memory);
            return;
        }
        BlockPool& pool = Instance();
        std::lock_guard<std::mutex> hold(pool.lock);
        pool.Give(memory);
    }

private:
    struct Node {
        Node* next;
    };
    static constexpr size_t kAlign = Align < alignof(std::max_align_t) ? alignof(std::max_align_t) : Align;
    static constexpr size_t kSlotBytes = (ObjectBytes + kAlign - 1) / kAlign * kAlign;
    static constexpr size_t kLargestBlockBytes = 256 * 1024;
    static constexpr size_t kLargestBlockObjects =
        ObjectsPerBlock > kLargestBlockBytes / kSlotBytes ? ObjectsPerBlock : kLargestBlockBytes / kSlotBytes;

    static BlockPool& Instance()
    {
        static BlockPool* const pool = new BlockPool; // outlives every object, static ones included
        return *pool;
    }
    void Give(void* memory) noexcept
    {
        Node* node = static_cast<Node*>(memory);
        node->next = free;
        free = node;
    }

    std::mutex lock;
    Node* free = nullptr;
    size_t nextBlockObjects = ObjectsPerBlock;
};
