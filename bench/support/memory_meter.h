// Heap bytes in use, from the C library's allocator: what blocks on the arena
// and in their own mappings add up to.
#pragma once

#include <cstddef>

namespace bench {

std::size_t HeapBytesInUse();
// Resident memory of the process, from /proc/self/statm; 0 when unknown.
std::size_t ResidentBytes();

} // namespace bench
