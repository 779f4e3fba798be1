// Where a command writes its file, and how it gets there without harm:
//   "-"                    standard output, written as it comes;
//   /dev/stdout, /dev/stderr, /dev/fd/N, /proc/self/fd/N
//                          that open descriptor, written as "-" is;
//   a device, FIFO, socket written directly, as it comes;
//   a symlink              followed: the file it names is the target;
//   a regular file or none a temporary file of this run's own in the
//                          target's folder, renamed over the target once it
//                          is complete; an existing file keeps its mode.
// An unfinished temporary file is removed, also when a signal stops the run.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace soundfile {

class OutputFile {
public:
    OutputFile() = default;
    ~OutputFile(); // an uncommitted temporary file is removed
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    bool Open(const std::string& path, std::string* error);
    bool Write(const void* bytes, size_t count, std::string* error);
    // Whether WriteAt can go back into what was written.
    bool Seekable() const { return seekable; }
    // Rewrites bytes at an offset from the start of what this file wrote.
    bool WriteAt(uint64_t offset, const void* bytes, size_t count, std::string* error);
    // Makes the output final: the temporary file takes the target's name.
    bool Commit(std::string* error);
    // Drops an unfinished temporary file; a stream keeps what it got.
    void Abandon();

    // Written directly, with no temporary file.
    bool Streams() const { return descriptor >= 0 && temporary.empty(); }
    // The path as given, for messages.
    const std::string& Path() const { return given; }
    // The file that is replaced: the target after following symlinks.
    const std::string& Target() const { return target; }

private:
    bool Fail(std::string* error, const std::string& what, int code);
    bool ResolveTarget(const std::string& path, std::string* resolved, std::string* error);

    std::string given;
    std::string target;
    std::string temporary; // empty when written directly
    bool existed = false;
    int descriptor = -1;
    bool ownsDescriptor = false;
    bool seekable = false;
    int64_t startOffset = 0;
};

// Whether a regular file exists at `path` (after following symlinks) and
// does not start with the project file's magic.
bool IsExistingNonProjectFile(const std::string& path);

} // namespace soundfile
