#include "app/cli/interrupt.h"
#include "app/output/output_file.h"
#include "platform/host/project/project_file.h"

#include <cerrno>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <optional>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

namespace soundfile {
namespace {

const char* const kStandardOutputName = "-";
constexpr int kMaxSymlinkHops = 40; // as the system's own limit
constexpr mode_t kNewFileMode = 0666;

std::string Quoted(const std::string& path)
{
    return "'" + path + "'";
}

// The path a chain of symlinks ends at; the path itself when it is no
// symlink. A dangling link ends at the file it names, which is then made.
bool FollowSymlinks(const std::string& path, std::string* resolved, int* code)
{
    std::string current = path;
    for (int hop = 0; hop < kMaxSymlinkHops; ++hop) {
        struct stat status {};
        if (lstat(current.c_str(), &status) != 0 || !S_ISLNK(status.st_mode)) {
            *resolved = current;
            return true;
        }
        char link[PATH_MAX];
        const ssize_t length = readlink(current.c_str(), link, sizeof link - 1);
        if (length < 0) {
            *code = errno;
            return false;
        }
        link[length] = '\0';
        const std::filesystem::path next(link);
        current = next.is_absolute() ? next.string() : (std::filesystem::path(current).parent_path() / next).string();
    }
    *code = ELOOP;
    return false;
}

// The descriptor that /dev/stdout, /dev/stderr, /dev/fd/N or /proc/self/fd/N
// names. It is open already, so it is written as it stands: resolving it to
// a file and renaming over that would lose what a shell's >> keeps.
std::optional<int> NamedDescriptor(const std::string& path)
{
    if (path == "/dev/stdout") {
        return STDOUT_FILENO;
    }
    if (path == "/dev/stderr") {
        return STDERR_FILENO;
    }
    constexpr size_t kMaxDigits = 9; // keeps the number within an int
    for (const std::string_view prefix : {"/dev/fd/", "/proc/self/fd/"}) {
        if (path.size() <= prefix.size() || path.size() > prefix.size() + kMaxDigits ||
            path.compare(0, prefix.size(), prefix) != 0) {
            continue;
        }
        int number = 0;
        for (size_t index = prefix.size(); index < path.size(); ++index) {
            if (path[index] < '0' || path[index] > '9') {
                return std::nullopt;
            }
            number = number * 10 + (path[index] - '0');
        }
        return number;
    }
    return std::nullopt;
}

mode_t CurrentUmask()
{
    const mode_t mask = umask(0);
    umask(mask);
    return mask;
}

} // namespace

OutputFile::~OutputFile()
{
    Abandon();
}

bool OutputFile::Fail(std::string* error, const std::string& what, int code)
{
    // Said only where a file was there to keep.
    const std::string unchanged = !temporary.empty() && existed ? "; the previous file is unchanged" : "";
    const std::string name = given == kStandardOutputName ? std::string("standard output") : Quoted(given);
    *error = "cannot write " + name + ": " + what + (code != 0 ? std::string(" (") + std::strerror(code) + ")" : "") +
             unchanged;
    Abandon();
    return false;
}

// The file that the output replaces or writes into. An existing target is
// found by the system (which also knows /dev/stdout's links into /proc); a
// dangling symlink is followed by hand to the file it names.
bool OutputFile::ResolveTarget(const std::string& path, std::string* resolved, std::string* error)
{
    struct stat status {};
    if (stat(path.c_str(), &status) == 0) {
        if (!S_ISREG(status.st_mode)) {
            *resolved = path;
            return true;
        }
        char real[PATH_MAX];
        if (!realpath(path.c_str(), real)) {
            return Fail(error, "cannot follow the link", errno);
        }
        *resolved = real;
        return true;
    }
    int code = 0;
    if (!FollowSymlinks(path, resolved, &code)) {
        return Fail(error, "cannot follow the link", code);
    }
    return true;
}

bool OutputFile::Open(const std::string& path, std::string* error)
{
    given = path;
    const std::optional<int> named = path == kStandardOutputName ? STDOUT_FILENO : NamedDescriptor(path);
    if (named) {
        target = path;
        const int flags = fcntl(*named, F_GETFL);
        if (flags < 0) {
            return Fail(error, "descriptor " + std::to_string(*named) + " is not open", 0);
        }
        if ((flags & O_ACCMODE) == O_RDONLY) {
            return Fail(error, "descriptor " + std::to_string(*named) + " is open only for reading", 0);
        }
        descriptor = *named;
        ownsDescriptor = false;
    } else {
        if (!ResolveTarget(path, &target, error)) {
            return false;
        }
        struct stat status {};
        existed = stat(target.c_str(), &status) == 0;
        if (existed && S_ISDIR(status.st_mode)) {
            return Fail(error, "it is a folder", 0);
        }
        if (existed && !S_ISREG(status.st_mode)) {
            // A device, FIFO or socket takes the bytes as they come.
            descriptor = open(target.c_str(), O_WRONLY | O_CLOEXEC);
            if (descriptor < 0) {
                return Fail(error, "cannot open it", errno);
            }
            ownsDescriptor = true;
        } else {
            const std::filesystem::path targetPath(target);
            const std::filesystem::path folder = targetPath.has_parent_path() ? targetPath.parent_path() : ".";
            std::string pattern = (folder / (targetPath.filename().string() + ".partial-XXXXXX")).string();
            descriptor = mkstemp(pattern.data());
            if (descriptor < 0) {
                return Fail(error, "cannot make a temporary file in " + Quoted(folder.string()), errno);
            }
            temporary = pattern;
            ownsDescriptor = true;
            WatchTemporaryFile(temporary.c_str());
            // An existing file keeps its mode; a new one gets the usual one.
            const mode_t mode = existed ? (status.st_mode & 07777) : (kNewFileMode & ~CurrentUmask());
            if (fchmod(descriptor, mode) != 0) {
                return Fail(error, "cannot set the mode of the temporary file", errno);
            }
        }
    }
    startOffset = lseek(descriptor, 0, SEEK_CUR);
    // Writes to a file opened for appending (a shell's >>) all land at its
    // end, so its header cannot be gone back into.
    const int flags = fcntl(descriptor, F_GETFL);
    seekable = startOffset >= 0 && flags >= 0 && (flags & O_APPEND) == 0;
    return true;
}

bool OutputFile::Write(const void* bytes, size_t count, std::string* error)
{
    const auto* next = static_cast<const unsigned char*>(bytes);
    while (count > 0) {
        const ssize_t written = write(descriptor, next, count);
        if (written < 0) {
            if (errno == EINTR && !InterruptWatch::Requested()) {
                continue;
            }
            return Fail(error, "a write failed", errno == EINTR ? 0 : errno);
        }
        next += written;
        count -= static_cast<size_t>(written);
    }
    return true;
}

bool OutputFile::WriteAt(uint64_t offset, const void* bytes, size_t count, std::string* error)
{
    const auto* next = static_cast<const unsigned char*>(bytes);
    auto position = static_cast<off_t>(startOffset + static_cast<int64_t>(offset));
    while (count > 0) {
        const ssize_t written = pwrite(descriptor, next, count, position);
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            return Fail(error, "a write failed", errno);
        }
        next += written;
        position += written;
        count -= static_cast<size_t>(written);
    }
    return true;
}

bool OutputFile::Commit(std::string* error)
{
    if (temporary.empty()) {
        if (ownsDescriptor && close(descriptor) != 0) {
            descriptor = -1;
            return Fail(error, "closing it failed", errno);
        }
        descriptor = -1;
        return true;
    }
    if (fsync(descriptor) != 0) {
        return Fail(error, "flushing it to disk failed", errno);
    }
    const int closed = close(descriptor);
    descriptor = -1;
    if (closed != 0) {
        return Fail(error, "closing it failed", errno);
    }
    if (rename(temporary.c_str(), target.c_str()) != 0) {
        return Fail(error, "cannot give it its name", errno);
    }
    WatchTemporaryFile(nullptr);
    temporary.clear();
    return true;
}

void OutputFile::Abandon()
{
    if (descriptor >= 0 && ownsDescriptor) {
        close(descriptor);
    }
    descriptor = -1;
    if (!temporary.empty()) {
        WatchTemporaryFile(nullptr);
        unlink(temporary.c_str());
        temporary.clear();
    }
}

bool IsExistingNonProjectFile(const std::string& path)
{
    struct stat status {};
    if (path == kStandardOutputName || NamedDescriptor(path) || stat(path.c_str(), &status) != 0 ||
        !S_ISREG(status.st_mode)) {
        return false;
    }
    const int file = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (file < 0) {
        return true;
    }
    char magic[sizeof kProjectMagic] = {};
    const ssize_t got = read(file, magic, sizeof magic);
    close(file);
    return got != static_cast<ssize_t>(sizeof magic) || std::memcmp(magic, kProjectMagic, sizeof magic) != 0;
}

} // namespace soundfile
