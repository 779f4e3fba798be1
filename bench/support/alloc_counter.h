// Counts the heap allocations made by the calling thread between Start and
// Stop: operator new in every form and, outside sanitizer builds, malloc,
// calloc, realloc and the aligned forms too, wherever they are called from
// (the module file and the shared libraries bind to this program's exported
// replacements). Programs get it by linking soundfile_bench_alloc_counter.
#pragma once

#include <cstddef>

namespace bench::alloc_counter {

void Start();
// Answers the allocations counted since Start.
std::size_t Stop();
// Whether malloc and its relatives are counted (not in sanitizer builds,
// whose runtime owns them), or only operator new.
bool CountsMalloc();

} // namespace bench::alloc_counter
