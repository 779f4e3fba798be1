/*
 * Replaces malloc, calloc, realloc and free for the whole program and sorts allocations by the
 * caller's return address. Those from the module chosen with RouteModuleAt go to alloc_failure's
 * allocator and are entered in a table; the rest go to the C library. free consults the table
 * instead of the caller, so a block returns to the allocator it came from whoever releases it,
 * even after Stop.
 */
#include "tests/hardening/module_malloc_hook.h"

#include "tests/support/alloc_failure.h"

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <link.h>

namespace module_malloc {
namespace {

// With both bounds at 0 the range is empty and no caller counts as the module.
std::atomic<uintptr_t> codeBegin{0};
std::atomic<uintptr_t> codeEnd{0};
std::atomic<std::size_t> routed{0};

// The blocks the hook handed to the module, so that its free finds them. The
// pointers are kept scrambled: a leak checker scanning this table must not
// take a block the module lost for one still referenced.
constexpr std::size_t kTableSize = 1 << 12;
// XOR with the same value gives a block the same key in Remember and Forget. In the table, 0 marks
// a slot never used and 1 a forgotten one, so no key may take those values.
constexpr uintptr_t kScramble = 0x5A5A5A5A5A5A5A5Aull;
uintptr_t table[kTableSize];

// Drops the four low bits, which 16-byte alignment leaves equal, and takes the top 12 bits of the
// 64-bit product. The shift of 52 is 64 - 12 and must change along with kTableSize.
std::size_t Slot(uintptr_t key)
{
    return (key >> 4) * 0x9E3779B97F4A7C15ull >> 52 & (kTableSize - 1);
}

void Remember(void* block)
{
    const uintptr_t key = reinterpret_cast<uintptr_t>(block) ^ kScramble;
    for (std::size_t i = Slot(key), probes = 0; probes < kTableSize; i = (i + 1) & (kTableSize - 1), ++probes) {
        if (table[i] == 0 || table[i] == 1) {
            table[i] = key;
            return;
        }
    }
    // Going on without an entry would later send this block to the C library's free instead of
    // alloc_failure's.
    std::fprintf(stderr, "module_malloc: more than %zu live module blocks\n", kTableSize);
    std::abort();
}

// Forgets the block; false when the hook did not hand it out.
bool Forget(void* block)
{
    const uintptr_t key = reinterpret_cast<uintptr_t>(block) ^ kScramble;
    for (std::size_t i = Slot(key), probes = 0; probes < kTableSize && table[i] != 0;
         i = (i + 1) & (kTableSize - 1), ++probes) {
        if (table[i] == key) {
            table[i] = 1; // a tombstone keeps later probes going
            return true;
        }
    }
    return false;
}

bool FromModule(const void* returnAddress)
{
    const auto address = reinterpret_cast<uintptr_t>(returnAddress);
    return address >= codeBegin.load(std::memory_order_relaxed) && address < codeEnd.load(std::memory_order_relaxed);
}

struct Search {
    uintptr_t address;
    uintptr_t begin;
    uintptr_t end;
};

// Called for each loaded object. The span runs from the lowest segment start to the highest end:
// segments at 0x1000 (size 0x500) and 0x3000 (size 0x200) give 0x1000 to 0x3200 past the load
// address. Returning 1 ends the walk and becomes dl_iterate_phdr's result, which RouteModuleAt
// tests.
int FindObject(dl_phdr_info* info, size_t, void* data)
{
    auto* search = static_cast<Search*>(data);
    uintptr_t begin = UINTPTR_MAX;
    uintptr_t end = 0;
    for (int i = 0; i < info->dlpi_phnum; ++i) {
        const ElfW(Phdr)& segment = info->dlpi_phdr[i];
        if (segment.p_type != PT_LOAD) {
            continue;
        }
        const uintptr_t start = info->dlpi_addr + segment.p_vaddr;
        begin = start < begin ? start : begin;
        end = start + segment.p_memsz > end ? start + segment.p_memsz : end;
    }
    if (search->address < begin || search->address >= end) {
        return 0;
    }
    search->begin = begin;
    search->end = end;
    return 1;
}

// The C library's allocator, found on first use. dlsym may itself allocate:
// those few early blocks come from a static arena.
using MallocFunction = void* (*)(size_t);
using CallocFunction = void* (*)(size_t, size_t);
using ReallocFunction = void* (*)(void*, size_t);
using FreeFunction = void (*)(void*);
MallocFunction nextMalloc = nullptr;
CallocFunction nextCalloc = nullptr;
ReallocFunction nextRealloc = nullptr;
FreeFunction nextFree = nullptr;
bool resolving = false;
alignas(16) unsigned char arena[8192];
std::size_t arenaUsed = 0;

void* FromArena(std::size_t size)
{
    // Rounds up to a multiple of 16, so 20 bytes take 32 and each block stays as aligned as the
    // arena itself.
    const std::size_t rounded = (size + 15) & ~std::size_t{15};
    if (arenaUsed + rounded > sizeof arena) {
        return nullptr;
    }
    void* block = arena + arenaUsed;
    arenaUsed += rounded;
    return block;
}

bool InArena(const void* block)
{
    return block >= arena && block < arena + sizeof arena;
}

bool Resolve()
{
    if (nextFree) {
        return true;
    }
    // True when dlsym below has called back into malloc or calloc; answering false sends that
    // request to the arena instead of recursing.
    if (resolving) {
        return false;
    }
    resolving = true;
    nextMalloc = reinterpret_cast<MallocFunction>(dlsym(RTLD_NEXT, "malloc"));
    nextCalloc = reinterpret_cast<CallocFunction>(dlsym(RTLD_NEXT, "calloc"));
    nextRealloc = reinterpret_cast<ReallocFunction>(dlsym(RTLD_NEXT, "realloc"));
    // Looked up last, because a non-null nextFree is what tells later calls that all four lookups
    // are done.
    nextFree = reinterpret_cast<FreeFunction>(dlsym(RTLD_NEXT, "free"));
    resolving = false;
    return nextFree != nullptr;
}

void* ModuleAllocate(std::size_t size)
{
    // Counts attempts, including those made to fail.
    ++routed;
    void* block = alloc_failure::detail::Allocate(size);
    if (block) {
        Remember(block);
    }
    return block;
}

} // namespace

bool RouteModuleAt(const void* addressInModule)
{
    Search search{reinterpret_cast<uintptr_t>(addressInModule), 0, 0};
    if (!dl_iterate_phdr(&FindObject, &search)) {
        return false;
    }
    codeBegin = search.begin;
    codeEnd = search.end;
    routed = 0;
    return true;
}

void Stop()
{
    // The table is left alone, so blocks handed out earlier are still recognised by free.
    codeBegin = 0;
    codeEnd = 0;
}

std::size_t Routed()
{
    return routed;
}

} // namespace module_malloc

using namespace module_malloc;

#define MODULE_MALLOC_EXPORT extern "C" __attribute__((visibility("default")))

MODULE_MALLOC_EXPORT void* malloc(size_t size)
{
    // The return address has to be taken in the exported function itself; in a helper it would
    // point back into this file.
    if (FromModule(__builtin_return_address(0))) {
        return ModuleAllocate(size);
    }
    if (!Resolve()) {
        return FromArena(size);
    }
    return nextMalloc(size);
}

MODULE_MALLOC_EXPORT void* calloc(size_t count, size_t size)
{
    if (FromModule(__builtin_return_address(0))) {
        // The product would wrap around and yield too small a block, so the request is refused
        // before it is counted.
        if (size != 0 && count > SIZE_MAX / size) {
            return nullptr;
        }
        void* block = ModuleAllocate(count * size);
        if (block) {
            std::memset(block, 0, count * size);
        }
        return block;
    }
    if (!Resolve()) {
        return FromArena(count * size); // the arena is zeroed static memory
    }
    return nextCalloc(count, size);
}

MODULE_MALLOC_EXPORT void* realloc(void* block, size_t size)
{
    if (FromModule(__builtin_return_address(0))) {
        std::fprintf(stderr, "module_malloc: the module calls realloc, which the hook does not route\n");
        std::abort();
    }
    if (!Resolve()) {
        return nullptr;
    }
    return nextRealloc(block, size);
}

MODULE_MALLOC_EXPORT void free(void* block)
{
    // Arena blocks are never reused, and the C library must not see them because it did not
    // allocate them.
    if (!block || InArena(block)) {
        return;
    }
    if (Forget(block)) {
        alloc_failure::detail::Free(block);
        return;
    }
    if (Resolve()) {
        nextFree(block);
    }
}
