// ObjectBlocks: the dense blocks the module's channels and sounds come from.
#include "platform/system/object_blocks.h"
#include "tests/support/alloc_failure.h"

#include <cstdint>
#include <cstring>
#include <gtest/gtest.h>
#include <iterator>
#include <vector>

namespace {

constexpr std::size_t kPerBlock = 4;

std::uintptr_t Address(const void* memory)
{
    return reinterpret_cast<std::uintptr_t>(memory);
}

// Objects made one after another lie one slot apart, aligned to the slot
// (or to a cache line for larger ones), and each can be written whole
// without touching its neighbours.
TEST(ObjectBlocks, ObjectsFollowEachOtherAtTheSlotStride)
{
    if (!kPooledObjects) {
        GTEST_SKIP() << "each object has a heap block of its own under the address sanitizer";
    }
    struct Case {
        std::size_t bytes;
        std::size_t slot;
    };
    for (const Case c : {Case{8, 8}, Case{40, 64}, Case{64, 64}, Case{384, 384}, Case{390, 448}}) {
        SCOPED_TRACE(c.bytes);
        ObjectBlocks blocks{c.bytes, kPerBlock};
        std::vector<void*> taken;
        for (std::size_t index = 0; index < kPerBlock; ++index) {
            taken.push_back(blocks.Take());
            ASSERT_NE(taken.back(), nullptr);
            EXPECT_EQ(Address(taken.back()) % (c.slot < 64 ? c.slot : 64), 0u);
            std::memset(taken.back(), static_cast<int>(index + 1), c.bytes);
        }
        for (std::size_t index = 1; index < kPerBlock; ++index) {
            EXPECT_EQ(Address(taken[index]) - Address(taken[index - 1]), c.slot);
        }
        for (std::size_t index = 0; index < kPerBlock; ++index) {
            const auto* bytes = static_cast<const unsigned char*>(taken[index]);
            EXPECT_EQ(bytes[0], index + 1);
            EXPECT_EQ(bytes[c.bytes - 1], index + 1);
        }
        for (void* memory : taken) {
            blocks.Return(memory);
        }
    }
}

// A block goes back to the heap with its last object, whichever order they
// come back in, and a full block makes room for a new one.
TEST(ObjectBlocks, ABlockGoesBackWithItsLastObject)
{
    if (!alloc_failure::Available()) {
        GTEST_SKIP() << "the allocation hook is not linked in";
    }
    ObjectBlocks blocks{48, kPerBlock};
    std::vector<void*> taken;
    taken.reserve(3 * kPerBlock);
    const std::size_t before = alloc_failure::LiveBlocks();
    for (std::size_t index = 0; index < 3 * kPerBlock; ++index) {
        taken.push_back(blocks.Take());
        ASSERT_NE(taken.back(), nullptr);
    }
    const std::size_t held = alloc_failure::LiveBlocks() - before;
    EXPECT_EQ(held, kPooledObjects ? 3u : 3 * kPerBlock);

    // The middle block first, from its end; then every other object.
    for (std::size_t index = 2 * kPerBlock; index-- > kPerBlock;) {
        blocks.Return(taken[index]);
    }
    if (kPooledObjects) {
        EXPECT_EQ(alloc_failure::LiveBlocks() - before, 2u);
    }
    for (std::size_t index = 0; index < 3 * kPerBlock; index += 2) {
        if (index < kPerBlock || index >= 2 * kPerBlock) {
            blocks.Return(taken[index]);
        }
    }
    for (std::size_t index = 1; index < 3 * kPerBlock; index += 2) {
        if (index < kPerBlock || index >= 2 * kPerBlock) {
            blocks.Return(taken[index]);
        }
    }
    EXPECT_EQ(alloc_failure::LiveBlocks(), before);

    // Empty again, it starts a new block.
    void* again = blocks.Take();
    EXPECT_NE(again, nullptr);
    blocks.Return(again);
    blocks.Return(nullptr);
    EXPECT_EQ(alloc_failure::LiveBlocks(), before);
}

// Blocks double from the first size up to the largest while the older ones
// are in use; objects in each block follow at the slot stride. Once every
// block has gone back, the next starts at the first size again.
TEST(ObjectBlocks, BlocksDoubleUpToTheLargest)
{
    if (!kPooledObjects || !alloc_failure::Available()) {
        GTEST_SKIP() << "needs the object blocks and the allocation hook";
    }
    constexpr std::size_t kSlot = 64;
    ObjectBlocks blocks{kSlot, 2, 8};
    constexpr std::size_t kExpectedBlocks[] = {2, 4, 8, 8};
    std::vector<void*> taken;
    taken.reserve(2 + 4 + 8 + 8);
    const std::size_t before = alloc_failure::LiveBlocks();
    for (std::size_t objects : kExpectedBlocks) {
        const std::size_t first = taken.size();
        for (std::size_t index = 0; index < objects; ++index) {
            taken.push_back(blocks.Take());
            ASSERT_NE(taken.back(), nullptr);
        }
        for (std::size_t index = first + 1; index < taken.size(); ++index) {
            EXPECT_EQ(Address(taken[index]) - Address(taken[index - 1]), kSlot) << "object " << index;
        }
    }
    EXPECT_EQ(alloc_failure::LiveBlocks() - before, std::size(kExpectedBlocks));
    for (void* memory : taken) {
        blocks.Return(memory);
    }
    EXPECT_EQ(alloc_failure::LiveBlocks(), before);

    // Three objects again: a block of two, then one of four.
    taken.clear();
    for (int index = 0; index < 3; ++index) {
        taken.push_back(blocks.Take());
    }
    EXPECT_EQ(alloc_failure::LiveBlocks() - before, 2u);
    EXPECT_EQ(Address(taken[1]) - Address(taken[0]), kSlot);
    for (void* memory : taken) {
        blocks.Return(memory);
    }
    EXPECT_EQ(alloc_failure::LiveBlocks(), before);
}

// No memory for a new block: no object, and nothing held.
TEST(ObjectBlocks, NoMemoryGivesNoObject)
{
    if (!alloc_failure::Available()) {
        GTEST_SKIP() << "the allocation hook is not linked in";
    }
    ObjectBlocks blocks{40, kPerBlock};
    const std::size_t before = alloc_failure::LiveBlocks();
    {
        alloc_failure::ArmedScope failing(1);
        EXPECT_EQ(blocks.Take(), nullptr);
    }
    EXPECT_EQ(alloc_failure::LiveBlocks(), before);
    void* made = blocks.Take();
    EXPECT_NE(made, nullptr);
    blocks.Return(made);
    EXPECT_EQ(alloc_failure::LiveBlocks(), before);
}

} // namespace
