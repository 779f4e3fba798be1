// Objects of one size handed out in the order they are made from blocks of
// many, taken from the ordinary heap. The objects a frame visits for every
// channel (the channel itself, its sound and the sound's buffer array) then
// lie one after another at a fixed stride, instead of each beside its large
// WAVE image, and the processor's prefetch finds the next one. Blocks start
// small and double, up to a largest size, while more are in use: a few
// objects take little memory, and many lie in a few long runs. A slot is not
// handed out twice; a block goes back to the heap with its last object. The
// module is called on the host's thread only, so there is no lock (the
// module's Windows build has no threads). Under the address sanitizer every
// object gets a heap block of its own (pool_memory.h).
#pragma once

#include "platform/system/pool_memory.h"

#include <cstddef>
#include <cstdint>
#include <new>

class ObjectBlocks {
public:
    // Slots of bytesPerObject rounded up to a power of two below a cache line
    // and to whole lines above it, aligned to the slot or the line. The first
    // block holds firstBlockObjects; each further one twice the newest in use,
    // up to largestBlockObjects.
    constexpr ObjectBlocks(std::size_t bytesPerObject, std::size_t firstBlockObjects,
                           std::size_t largestBlockObjects = 0)
        : objectBytes(bytesPerObject), slotBytes(SlotBytesFor(bytesPerObject)), firstBlock(firstBlockObjects),
          largestBlock(largestBlockObjects > firstBlockObjects ? largestBlockObjects : firstBlockObjects)
    {
    }
    ObjectBlocks(const ObjectBlocks&) = delete;
    ObjectBlocks& operator=(const ObjectBlocks&) = delete;

    // Null when there is no memory.
    void* Take() noexcept
    {
        if constexpr (!kPooledObjects) {
            return ::operator new(slotBytes, std::nothrow);
        }
        if (!newest || newest->used == newest->capacity) {
            if (!AddBlock()) {
                return nullptr;
            }
        }
        void* slot = newest->Slots() + newest->used * slotBytes;
        ++newest->used;
        ++newest->live;
        return slot;
    }

    // Memory from Take, or null.
    void Return(void* memory) noexcept
    {
        if (!memory) {
            return;
        }
        if constexpr (!kPooledObjects) {
            ::operator delete(memory);
            return;
        }
        Block* block = newest;
        while (block && !block->Holds(memory, slotBytes)) {
            block = block->older;
        }
        if (!block || --block->live > 0) {
            return;
        }
        if (block->newer) {
            block->newer->older = block->older;
        } else {
            newest = block->older;
        }
        if (block->older) {
            block->older->newer = block->newer;
        }
        ::operator delete(block->raw);
    }

    // A class's operator new and delete: objects of the size these blocks
    // hold come from them; any other size (a derived class) from the heap.
    void* New(std::size_t bytes) noexcept
    {
        return bytes == objectBytes ? Take() : ::operator new(bytes, std::nothrow);
    }
    void Delete(void* memory, std::size_t bytes) noexcept
    {
        if (bytes == objectBytes) {
            Return(memory);
        } else {
            ::operator delete(memory);
        }
    }

private:
    static constexpr std::size_t kLine = kCacheLineBytes;
    struct Block {
        void* raw; // as the heap gave it
        Block* older;
        Block* newer;
        std::size_t capacity; // slots
        std::size_t used;     // slots handed out
        std::size_t live;     // of them, not yet returned
        unsigned char* Slots() { return reinterpret_cast<unsigned char*>(this) + kLine; }
        bool Holds(const void* memory, std::size_t slotBytes)
        {
            const auto at = reinterpret_cast<std::uintptr_t>(memory);
            const auto first = reinterpret_cast<std::uintptr_t>(Slots());
            return at >= first && at < first + capacity * slotBytes;
        }
    };
    static_assert(sizeof(Block) <= kLine);

    static constexpr std::size_t SlotBytesFor(std::size_t bytes)
    {
        if (bytes >= kLine) {
            return AlignUp(bytes, kLine);
        }
        std::size_t slot = sizeof(void*);
        while (slot < bytes) {
            slot *= 2;
        }
        return slot;
    }

    bool AddBlock() noexcept
    {
        const std::size_t capacity =
            newest ? (newest->capacity < largestBlock / 2 ? 2 * newest->capacity : largestBlock) : firstBlock;
        // The header takes the first line; slots follow, line-aligned.
        void* raw = ::operator new(kLine + capacity * slotBytes + kLine - 1, std::nothrow);
        if (!raw) {
            return false;
        }
        const auto aligned = AlignUp(reinterpret_cast<std::uintptr_t>(raw), kLine);
        Block* block = new (reinterpret_cast<void*>(aligned)) Block{raw, newest, nullptr, capacity, 0, 0};
        if (newest) {
            newest->newer = block;
        }
        newest = block;
        return true;
    }

    std::size_t objectBytes;
    std::size_t slotBytes;
    std::size_t firstBlock;
    std::size_t largestBlock;
    Block* newest = nullptr;
};
