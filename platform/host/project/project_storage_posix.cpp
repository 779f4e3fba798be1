#include "platform/host/channels/file_paths.h"
#include "platform/host/project/project_storage.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace project_storage {

namespace {
// Pieces at least this large are handed to the disk as soon as they are written.
constexpr off_t kEarlyWritebackBytes = 256 * 1024;

// Calls `step(moved, left)`, one read or write of up to `left` bytes after the
// `moved` ones already done, until all `count` bytes are moved; interrupted
// calls are repeated. False on an error or when nothing more moves.
template <typename Step> bool MoveAll(size_t count, Step step)
{
    size_t moved = 0;
    while (moved < count) {
        const ssize_t done = step(moved, count - moved);
        if (done < 0 && errno == EINTR) {
            continue;
        }
        if (done <= 0) {
            return false;
        }
        moved += static_cast<size_t>(done);
    }
    return true;
}
} // namespace

std::string LastSystemError()
{
    return std::strerror(errno);
}

ReadFile::~ReadFile()
{
    if (handle >= 0) {
        ::close(static_cast<int>(handle));
    }
}

bool ReadFile::Open(const std::string& path, std::string& error)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        error = "cannot open: " + LastSystemError();
        return false;
    }
    struct stat info;
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        error = "not a regular file";
        return false;
    }
    handle = fd;
    size = static_cast<uint64_t>(info.st_size);
    return true;
}

bool ReadFile::ReadAt(uint64_t offset, void* destination, size_t count)
{
    auto* out = static_cast<uint8_t*>(destination);
    // False on an error, or when the file shrank under us.
    return MoveAll(count, [&](size_t moved, size_t left) {
        return ::pread(static_cast<int>(handle), out + moved, left, static_cast<off_t>(offset + moved));
    });
}

TemporaryFile::~TemporaryFile()
{
    Discard();
}

bool TemporaryFile::CreateBeside(const std::string& targetPath, std::string& error)
{
    Discard();
    target = targetPath;
    const std::string folder = Orv_FolderGroup::FolderOfFile(target.c_str());
    const size_t slash = target.find_last_of('/');
    const std::string base = slash == std::string::npos ? target : target.substr(slash + 1);
    temporary = folder + "/." + base + ".saving-XXXXXX";
    const int fd = ::mkstemp(temporary.data());
    if (fd < 0) {
        error = "cannot create a temporary file in \"" + folder + "\": " + LastSystemError();
        temporary.clear();
        return false;
    }
    // mkstemp makes the file private; a project is an ordinary document.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    ::fchmod(fd, 0666 & ~mask);
    handle = fd;
    return true;
}

bool TemporaryFile::Write(const void* bytes, size_t count)
{
    const auto* data = static_cast<const uint8_t*>(bytes);
    const off_t startedAt = ::lseek(static_cast<int>(handle), 0, SEEK_CUR);
    if (!MoveAll(count,
                 [&](size_t moved, size_t left) { return ::write(static_cast<int>(handle), data + moved, left); })) {
        return false;
    }
#if defined(__linux__)
    // Start writing large pieces to disk now, so the final flush has little left to wait for.
    const off_t endedAt = ::lseek(static_cast<int>(handle), 0, SEEK_CUR);
    if (startedAt >= 0 && endedAt - startedAt >= kEarlyWritebackBytes) {
        ::sync_file_range(static_cast<int>(handle), startedAt, endedAt - startedAt, SYNC_FILE_RANGE_WRITE);
    }
#endif
    return true;
}

bool TemporaryFile::WriteAt(uint64_t offset, const void* bytes, size_t count)
{
    const auto* data = static_cast<const uint8_t*>(bytes);
    return MoveAll(count, [&](size_t moved, size_t left) {
        return ::pwrite(static_cast<int>(handle), data + moved, left, static_cast<off_t>(offset + moved));
    });
}

bool TemporaryFile::Commit(std::string& error)
{
    if (handle < 0) {
        error = "nothing to save";
        return false;
    }
    if (::fsync(static_cast<int>(handle)) != 0) {
        error = "could not flush to disk: " + LastSystemError();
        return false;
    }
    const int fd = static_cast<int>(handle);
    handle = -1;
    if (::close(fd) != 0) {
        error = "could not close: " + LastSystemError();
        return false;
    }
    if (::rename(temporary.c_str(), target.c_str()) != 0) {
        error = "could not replace the old file: " + LastSystemError();
        return false;
    }
    temporary.clear();
    // The rename reaches the disk with the folder.
    const std::string folder = Orv_FolderGroup::FolderOfFile(target.c_str());
    const int folderFd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folderFd >= 0) {
        ::fsync(folderFd);
        ::close(folderFd);
    }
    return true;
}

void TemporaryFile::Discard()
{
    if (handle >= 0) {
        ::close(static_cast<int>(handle));
        handle = -1;
    }
    if (!temporary.empty()) {
        ::unlink(temporary.c_str());
        temporary.clear();
    }
}

} // namespace project_storage
