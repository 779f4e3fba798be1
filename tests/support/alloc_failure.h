// Allocation-failure hook for test binaries. A test program that links the
// CMake target soundfile_alloc_failure gets global operator new/new[]
// (throwing and nothrow forms) replaced and exported, so allocations made
// inside a dlopen'ed module file go through the hook as well. Programs that do
// not link it keep the standard operators (Available() is then false).
//
// While armed, every allocation is counted; the n-th one fails (nothrow forms
// answer null, throwing forms throw std::bad_alloc). Allocations made while a
// PauseScope is alive on the calling thread are neither counted nor failed:
// test doubles use that so only the code under test is exercised.
//
// malloc/calloc are not hooked: code that should be reachable by this hook
// must allocate with operator new. On Windows the hook does not reach a DLL,
// which binds to its own runtime's operator new. Works in the ASan build (ASan's own
// operator new is replaced by ours; its malloc tracking still applies).
#pragma once

#include <cstddef>

namespace alloc_failure {

// Starts counting from zero and makes the n-th allocation from now fail
// (n = 1 fails the very next one). n = 0 counts without failing.
void FailNth(std::size_t n);
// Stops counting and failing.
void Disarm();
// Allocations counted since the last FailNth.
std::size_t Count();
// Blocks allocated (outside a PauseScope) and not yet freed, armed or not:
// compare before and after an operation to show it leaves nothing behind.
std::size_t LiveBlocks();
// Whether the armed failure has been handed out.
bool Triggered();
// Whether this binary's operator new is the hook's (a probe allocation fails
// when asked to). False means the hook was not linked in; tests skip then.
bool Available();

namespace detail {
void* Allocate(std::size_t size) noexcept;
void* AllocateOrThrow(std::size_t size);
void Free(void* block) noexcept;
} // namespace detail

class PauseScope {
public:
    PauseScope();
    ~PauseScope();
    PauseScope(const PauseScope&) = delete;
    PauseScope& operator=(const PauseScope&) = delete;
};

// Arms on construction, disarms on destruction.
class ArmedScope {
public:
    explicit ArmedScope(std::size_t failAt) { FailNth(failAt); }
    ~ArmedScope() { Disarm(); }
    ArmedScope(const ArmedScope&) = delete;
    ArmedScope& operator=(const ArmedScope&) = delete;
};

// Runs operation with the 1st, 2nd, ... allocation failing until a run makes
// no more allocations than the failing index (the operation then ran to its
// end without a failure). check(n) runs after each failed run, disarmed.
// Answers the number of allocations of the clean run.
template <typename Operation, typename Check> std::size_t ForEachFailure(Operation operation, Check check)
{
    for (std::size_t failAt = 1;; ++failAt) {
        bool triggered = false;
        std::size_t made = 0;
        {
            ArmedScope armed(failAt);
            operation();
            triggered = Triggered();
            made = Count();
        }
        if (!triggered) {
            return made;
        }
        check(failAt);
    }
}

} // namespace alloc_failure
