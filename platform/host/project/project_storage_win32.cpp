// The project file's storage over the Windows file functions: positioned
// reads, and saving into a new file beside the target that replaces it with
// MoveFileEx once it is flushed.
#include "platform/host/project/project_storage.h"

#include <atomic>
#include <windows.h>

namespace project_storage {

namespace {

HANDLE AsHandle(intptr_t value)
{
    return reinterpret_cast<HANDLE>(value);
}

intptr_t FromHandle(HANDLE handle)
{
    return reinterpret_cast<intptr_t>(handle);
}

// The classes store their handle as an intptr_t starting at -1; INVALID_HANDLE_VALUE has the same
// value, so a new object already counts as holding no file.
const intptr_t kNoHandle = FromHandle(INVALID_HANDLE_VALUE);

bool IsSeparator(char c)
{
    return c == '/' || c == '\\';
}

// The folder part of a path, as the host's path rules see it: "." without one.
std::string FolderOf(const std::string& path)
{
    size_t cut = std::string::npos;
    for (size_t i = 0; i < path.size(); ++i) {
        if (IsSeparator(path[i])) {
            cut = i;
        }
    }
    if (cut == std::string::npos) {
        return ".";
    }
    // A separator at index 0 is kept, so "\a.orv" gives "\" and not an empty folder, while
    // "C:\songs\a.orv" gives "C:\songs".
    return path.substr(0, cut == 0 ? 1 : cut);
}

// Splits the offset into the two 32-bit halves Windows wants: 0x180000000 becomes Offset
// 0x80000000 and OffsetHigh 1.
OVERLAPPED At(uint64_t offset)
{
    OVERLAPPED position = {};
    position.Offset = static_cast<DWORD>(offset);
    position.OffsetHigh = static_cast<DWORD>(offset >> 32);
    return position;
}

// The largest piece one ReadFile or WriteFile call takes.
DWORD Piece(size_t count)
{
    // The Windows calls take a 32-bit count, so a size_t must be cut down: 2.5 GiB goes in pieces
    // of 1, 1 and 0.5 GiB, as the callers loop until nothing is left.
    return count > 0x40000000u ? 0x40000000u : static_cast<DWORD>(count);
}

} // namespace

std::string LastSystemError()
{
    // Read before any other call can change the thread's last error; callers likewise need to ask
    // right after the call that failed.
    const DWORD code = ::GetLastError();
    char text[512] = {};
    const DWORD length = ::FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0,
                                          text, sizeof text, nullptr);
    std::string message(text, length);
    // System texts usually end in a full stop and a line break, which would split the sentence the
    // callers build around them.
    while (!message.empty() &&
           (message.back() == '\n' || message.back() == '\r' || message.back() == ' ' || message.back() == '.')) {
        message.pop_back();
    }
    return message.empty() ? "error " + std::to_string(code) : message;
}

ReadFile::~ReadFile()
{
    if (handle != kNoHandle) {
        ::CloseHandle(AsHandle(handle));
    }
}

bool ReadFile::Open(const std::string& path, std::string& error)
{
    // Sharing for reading only keeps others from opening the file for writing while it is being
    // loaded.
    const HANDLE file = ::CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                      FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        error = "cannot open: " + LastSystemError();
        return false;
    }
    BY_HANDLE_FILE_INFORMATION information = {};
    if (::GetFileType(file) != FILE_TYPE_DISK || !::GetFileInformationByHandle(file, &information) ||
        (information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
        ::CloseHandle(file);
        error = "not a regular file";
        return false;
    }
    handle = FromHandle(file);
    size = (uint64_t(information.nFileSizeHigh) << 32) | information.nFileSizeLow;
    return true;
}

bool ReadFile::ReadAt(uint64_t offset, void* destination, size_t count)
{
    auto* out = static_cast<uint8_t*>(destination);
    while (count > 0) {
        // Built anew for each piece, as the offset moves on with it. The leading :: below picks
        // the Windows function, since plain ReadFile is this class.
        OVERLAPPED position = At(offset);
        DWORD done = 0;
        if (!::ReadFile(AsHandle(handle), out, Piece(count), &done, &position) || done == 0) {
            return false; // an error, or the file shrank under us
        }
        out += done;
        count -= done;
        offset += done;
    }
    return true;
}

TemporaryFile::~TemporaryFile()
{
    Discard();
}

bool TemporaryFile::CreateBeside(const std::string& targetPath, std::string& error)
{
    // Together with the process id, the shared counter gives each attempt its own name, also when
    // several threads save at once.
    static std::atomic<unsigned> counter{0};
    Discard();
    target = targetPath;
    const std::string folder = FolderOf(target);
    size_t cut = std::string::npos;
    for (size_t i = 0; i < target.size(); ++i) {
        if (IsSeparator(target[i])) {
            cut = i;
        }
    }
    const std::string base = cut == std::string::npos ? target : target.substr(cut + 1);
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::string candidate = folder + "/." + base + ".saving-" + std::to_string(::GetCurrentProcessId()) +
                                      "-" + std::to_string(counter++);
        // CREATE_NEW fails on an existing name instead of opening it, and a share mode of 0 keeps
        // others out until Commit closes the file.
        const HANDLE file = ::CreateFileA(candidate.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                          FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file != INVALID_HANDLE_VALUE) {
            temporary = candidate;
            handle = FromHandle(file);
            return true;
        }
        // Only a name already taken leads to another try with the next counter value; any other
        // error ends the search and goes into the message.
        if (::GetLastError() != ERROR_FILE_EXISTS) {
            break;
        }
    }
    error = "cannot create a temporary file in \"" + folder + "\": " + LastSystemError();
    return false;
}

bool TemporaryFile::Write(const void* bytes, size_t count)
{
    const auto* data = static_cast<const uint8_t*>(bytes);
    while (count > 0) {
        DWORD done = 0;
        if (!::WriteFile(AsHandle(handle), data, Piece(count), &done, nullptr) || done == 0) {
            return false;
        }
        data += done;
        count -= done;
    }
    return true;
}

bool TemporaryFile::WriteAt(uint64_t offset, const void* bytes, size_t count)
{
    // A positioned write moves the file pointer on Windows; Write goes on
    // where it was, as after pwrite.
    LARGE_INTEGER zero = {};
    LARGE_INTEGER current = {};
    if (!::SetFilePointerEx(AsHandle(handle), zero, &current, FILE_CURRENT)) {
        return false;
    }
    const auto* data = static_cast<const uint8_t*>(bytes);
    bool written = true;
    while (count > 0) {
        OVERLAPPED position = At(offset);
        DWORD done = 0;
        if (!::WriteFile(AsHandle(handle), data, Piece(count), &done, &position) || done == 0) {
            written = false;
            break;
        }
        data += done;
        count -= done;
        offset += done;
    }
    // The pointer is put back even after a failed write, and both steps must succeed for true.
    return ::SetFilePointerEx(AsHandle(handle), current, nullptr, FILE_BEGIN) && written;
}

bool TemporaryFile::Commit(std::string& error)
{
    if (handle == kNoHandle || temporary.empty()) {
        error = "nothing to save";
        return false;
    }
    if (!::FlushFileBuffers(AsHandle(handle))) {
        error = "could not flush to disk: " + LastSystemError();
        return false;
    }
    const HANDLE file = AsHandle(handle);
    // Forgotten before closing, so that Discard can't close it a second time. The close must
    // precede the move, because a file opened without sharing can't be renamed meanwhile.
    handle = kNoHandle;
    if (!::CloseHandle(file)) {
        error = "could not close: " + LastSystemError();
        return false;
    }
    // On failure `temporary` keeps its name, so Discard still deletes the file. Write-through
    // holds the call back until the move is on disk.
    if (!::MoveFileExA(temporary.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        error = "could not replace the old file: " + LastSystemError();
        return false;
    }
    temporary.clear();
    return true;
}

// Can be called repeatedly: both members are reset, and after a successful Commit there is nothing
// left to close or delete.
void TemporaryFile::Discard()
{
    if (handle != kNoHandle) {
        ::CloseHandle(AsHandle(handle));
    }
    handle = kNoHandle;
    if (!temporary.empty()) {
        ::DeleteFileA(temporary.c_str());
        temporary.clear();
    }
}

} // namespace project_storage
