// The Windows file and directory functions the module calls, over POSIX,
// with the Windows meanings: lengths without the terminator, TRUE/FALSE
// results, INVALID_HANDLE_VALUE for a file that cannot be opened.
#include "platform/system/file_system.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace sys {
namespace {
// A handle is the descriptor plus one, so no valid handle is null and none
// equals INVALID_HANDLE_VALUE.
HANDLE HandleOf(int descriptor)
{
    return reinterpret_cast<HANDLE>(static_cast<intptr_t>(descriptor) + 1);
}

int DescriptorOf(HANDLE handle)
{
    if (handle == nullptr || handle == INVALID_HANDLE_VALUE) {
        return -1;
    }
    return static_cast<int>(reinterpret_cast<intptr_t>(handle) - 1);
}

// Largest request handed to one read(2); larger ones loop.
constexpr size_t kMaxReadChunk = size_t{1} << 30;
} // namespace

DWORD GetCurrentDirectoryA(DWORD bufferLength, char* buffer)
{
    char* current = getcwd(nullptr, 0);
    if (!current) {
        return 0;
    }
    const size_t length = std::strlen(current);
    // Too small a buffer: the size it needs, terminator included, and nothing copied.
    if (!buffer || length >= bufferLength) {
        std::free(current);
        return static_cast<DWORD>(length + 1);
    }
    std::memcpy(buffer, current, length + 1);
    std::free(current);
    return static_cast<DWORD>(length);
}

BOOL SetCurrentDirectoryA(const char* path)
{
    if (!path) {
        return FALSE;
    }
    return chdir(path) == 0 ? TRUE : FALSE;
}

DWORD GetCurrentFolder(DWORD bufferLength, FolderChar* buffer)
{
    return GetCurrentDirectoryA(bufferLength, buffer);
}

BOOL SetCurrentFolder(const FolderChar* path)
{
    return SetCurrentDirectoryA(path);
}

HANDLE CreateFileA(const char* name, DWORD access, DWORD, void*, DWORD creation, DWORD, HANDLE)
{
    // Only what the module asks for: an existing file opened for reading.
    if (!name || creation != OPEN_EXISTING || access != GENERIC_READ) {
        return INVALID_HANDLE_VALUE;
    }
    int descriptor;
    do {
        descriptor = open(name, O_RDONLY | O_CLOEXEC);
    } while (descriptor < 0 && errno == EINTR);
    if (descriptor < 0) {
        return INVALID_HANDLE_VALUE;
    }
    // A folder is not a file here, as on Windows.
    struct stat info;
    if (fstat(descriptor, &info) != 0 || S_ISDIR(info.st_mode)) {
        close(descriptor);
        return INVALID_HANDLE_VALUE;
    }
    return HandleOf(descriptor);
}

DWORD GetFileSize(HANDLE file, DWORD* sizeHigh)
{
    struct stat info;
    const int descriptor = DescriptorOf(file);
    if (descriptor < 0 || fstat(descriptor, &info) != 0 || info.st_size < 0) {
        return INVALID_FILE_SIZE;
    }
    const uint64_t size = static_cast<uint64_t>(info.st_size);
    if (sizeHigh) {
        *sizeHigh = static_cast<DWORD>(size >> 32);
    }
    return static_cast<DWORD>(size);
}

BOOL ReadFile(HANDLE file, void* buffer, DWORD bytesToRead, DWORD* bytesRead, void*)
{
    if (bytesRead) {
        *bytesRead = 0;
    }
    const int descriptor = DescriptorOf(file);
    if (descriptor < 0 || (!buffer && bytesToRead > 0)) {
        return FALSE;
    }
    auto* out = static_cast<unsigned char*>(buffer);
    DWORD total = 0;
    // read(2) may answer fewer bytes than asked; keep going until the end of the file.
    while (total < bytesToRead) {
        const size_t want = std::min<size_t>(bytesToRead - total, kMaxReadChunk);
        const ssize_t got = read(descriptor, out + total, want);
        if (got < 0) {
            if (errno == EINTR) {
                continue;
            }
            if (bytesRead) {
                *bytesRead = total;
            }
            return FALSE;
        }
        if (got == 0) {
            break;
        }
        total += static_cast<DWORD>(got);
    }
    if (bytesRead) {
        *bytesRead = total;
    }
    return TRUE;
}

BOOL CloseHandle(HANDLE handle)
{
    const int descriptor = DescriptorOf(handle);
    if (descriptor < 0) {
        return FALSE;
    }
    // The descriptor is gone even when close(2) reports an error.
    return close(descriptor) == 0 || errno == EINTR ? TRUE : FALSE;
}

} // namespace sys
