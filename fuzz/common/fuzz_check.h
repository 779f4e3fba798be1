// Checks shared by the fuzz targets: a broken invariant aborts, so that
// libFuzzer keeps the input, and the skip code the fuzz stage understands.
#pragma once

#include <cstdio>
#include <cstdlib>

namespace fuzz {

// Exit code of a target whose code under test is not there yet.
inline constexpr int skipExitCode = 75; // libFuzzer itself answers 77 on a crash

inline void Require(bool condition, const char* what)
{
    if (condition)
        return;
    std::fprintf(stderr, "invariant broken: %s\n", what);
    std::abort();
}

[[noreturn]] inline void Skip(const char* why)
{
    std::fprintf(stderr, "SKIP: %s\n", why);
    std::exit(skipExitCode);
}

} // namespace fuzz
