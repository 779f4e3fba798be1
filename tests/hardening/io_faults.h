// File-system faults for tests of saving. The test program defines write,
// pwrite, fsync and rename itself, so the host library's calls come here
// first; while armed, the n-th call on a file inside the watched folder fails
// with the given errno, or the process is killed just before that call.
#pragma once

#include <cstddef>
#include <string>

namespace io_faults {

enum class Call { Write, Flush, Rename }; // Write covers write and pwrite

// Watches the folder (an absolute path) and counts calls on files in it.
void Watch(const std::string& folder);
// The nth watched call of that kind from now answers -1 with errno = error.
void FailNth(Call call, std::size_t nth, int error);
// The nth watched call of that kind from now kills the process with SIGKILL
// before it does anything.
void KillAtNth(Call call, std::size_t nth);
// Counts stay; nothing fails.
void Disarm();
// Watched calls of that kind since the last Watch, FailNth or KillAtNth.
std::size_t Count(Call call);

} // namespace io_faults
