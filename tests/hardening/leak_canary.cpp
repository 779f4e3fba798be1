// Loses a block on purpose. The sanitizer build runs it and expects
// LeakSanitizer's report: the proof that leak checking is on where the suite
// relies on it.
#include <cstdio>
#include <cstdlib>

int main()
{
    void* volatile lost = std::malloc(64);
    std::printf("lost a block at %p\n", lost);
    lost = nullptr;
    return 0;
}
