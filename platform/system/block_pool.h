// Objects of one size handed out from blocks of many, in the order they are
// made, so that objects a frame walks one after another lie next to each
// other rather than between large sample blocks. The first block holds
// ObjectsPerBlock; each further one twice as many as the one before, up to
// kLargestPoolBlockBytes, so that many objects lie in a few long runs. Blocks
// are kept for the process; any thread may take and return. Under the address
// sanitizer each object gets a heap block of its own (pool_memory.h).
#pragma once

#include "platform/system/pool_memory.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <new>

// `Align` is each pooled object's alignment; kCacheLineBytes puts an object of
// at most a line, or the first line of a larger one, in one cache line.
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
            // Blocks are kept for the process.
            auto* block = reinterpret_cast<unsigned char*>(AlignUp(reinterpret_cast<uintptr_t>(raw), kAlign));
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
    static constexpr size_t kSlotBytes = AlignUp(ObjectBytes, kAlign);
    static constexpr size_t kLargestBlockObjects =
        ObjectsPerBlock > kLargestPoolBlockBytes / kSlotBytes ? ObjectsPerBlock : kLargestPoolBlockBytes / kSlotBytes;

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
