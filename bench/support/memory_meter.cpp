/*
 * Reads the process's memory use afresh on each call, from glibc's mallinfo2 and from
 * /proc/self/statm.
 */
#include "bench/support/memory_meter.h"

#include <cstdio>
#include <malloc.h>
#include <unistd.h>

namespace bench {

std::size_t HeapBytesInUse()
{
    const struct mallinfo2 info = mallinfo2();
    return info.uordblks + info.hblkhd;
}

std::size_t ResidentBytes()
{
    FILE* statm = std::fopen("/proc/self/statm", "r");
    if (!statm) {
        return 0;
    }
    unsigned long totalPages = 0;
    unsigned long residentPages = 0;
    const int read = std::fscanf(statm, "%lu %lu", &totalPages, &residentPages);
    std::fclose(statm);
    if (read != 2) {
        return 0;
    }
    // statm counts pages: 300 resident pages of 4096 bytes make 1228800 bytes.
    return static_cast<std::size_t>(residentPages) * static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
}

} // namespace bench
