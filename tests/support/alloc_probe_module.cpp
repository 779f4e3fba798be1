// A module file for the allocation hook's test: allocates as the sound module
// does, from inside a dlopen'ed library.
#include <new>

extern "C" __attribute__((visibility("default"))) bool ProbeAllocates()
{
    int* block = new (std::nothrow) int[4];
    bool allocated = block != nullptr;
    delete[] block;
    return allocated;
}
