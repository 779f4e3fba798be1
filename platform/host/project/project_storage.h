// The file operations the project file needs, one implementation per
// platform (project_storage_posix.cpp, project_storage_win32.cpp).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace project_storage {

// A file opened for reading at any offset.
class ReadFile {
public:
    ReadFile() = default;
    ~ReadFile();
    ReadFile(const ReadFile&) = delete;
    ReadFile& operator=(const ReadFile&) = delete;

    bool Open(const std::string& path, std::string& error); // a regular file only
    uint64_t Size() const { return size; }
    // Exactly count bytes at offset, or false.
    bool ReadAt(uint64_t offset, void* destination, size_t count);

private:
    intptr_t handle = -1;
    uint64_t size = 0;
};

// A new file beside the target that replaces it only once it is complete
// and on disk; until then, or when discarded, the target is untouched.
class TemporaryFile {
public:
    TemporaryFile() = default;
    ~TemporaryFile(); // discards the file unless it replaced the target
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;

    bool CreateBeside(const std::string& target, std::string& error);
    bool Write(const void* bytes, size_t count);
    bool WriteAt(uint64_t offset, const void* bytes, size_t count);
    // Flushes to disk, closes and renames over the target.
    bool Commit(std::string& error);
    void Discard();

private:
    intptr_t handle = -1;
    std::string target;
    std::string temporary;
};

std::string LastSystemError();

} // namespace project_storage
