// The order of the calls a channel makes to the system and to the host, for
// tests on POSIX. The test program defines getcwd, chdir, open and read
// itself, so the module's calls come here first and go on to the C library;
// while a SystemCallLog lives they are recorded, in order, together with the
// host calls the host layer traces:
//   "getcwd"  "chdir(/tmp/x)"  "open(/tmp/x/a.wav)"  "read"
//   "GetChannelGroup"  "SetSourcePath(/tmp/x)"  "GetCorrectFilePath(a.wav)"
// Test code adds its own entries with Note (a group's GetGroupPath, say).
#pragma once

#include "platform/host/host_trace.h"

#include <string>
#include <vector>

class SystemCallLog {
public:
    SystemCallLog();
    ~SystemCallLog();
    SystemCallLog(const SystemCallLog&) = delete;
    SystemCallLog& operator=(const SystemCallLog&) = delete;

    void Note(const std::string& call);
    // From now on, reads of a file opened under this path yield nothing, as
    // if the file had ended.
    void EmptyReadsOf(const std::string& path);

    std::vector<std::string> calls;

private:
    HostCallTrace hostCalls;
};
