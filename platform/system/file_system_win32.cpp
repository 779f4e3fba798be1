// The sys:: file and directory functions over the real Windows ones.
//
// <windows.h> declares its own GUID, DWORD and friends, which clash with
// win_types.h, so this file does not include file_system.h: the definitions
// below spell the same types out (DWORD = uint32_t, BOOL = int32_t,
// HANDLE = void*, FolderChar = wchar_t). A mismatch with the header's declarations would show as
// an unresolved symbol when linking, since the parameter types are part of
// the name.
#include <cstdint>
#include <windows.h>

namespace sys {

uint32_t GetCurrentDirectoryA(uint32_t bufferLength, char* buffer)
{
    return ::GetCurrentDirectoryA(bufferLength, buffer);
}

int32_t SetCurrentDirectoryA(const char* path)
{
    return ::SetCurrentDirectoryA(path);
}

uint32_t GetCurrentFolder(uint32_t bufferLength, wchar_t* buffer)
{
    return ::GetCurrentDirectoryW(bufferLength, buffer);
}

int32_t SetCurrentFolder(const wchar_t* path)
{
    if (!path) {
        return FALSE;
    }
    return ::SetCurrentDirectoryW(path);
}

void* CreateFileA(const char* name, uint32_t access, uint32_t shareMode, void* security, uint32_t creation,
                  uint32_t attributes, void* templateFile)
{
    // Only what the module asks for, as the POSIX twin: an existing file
    // opened for reading; nothing here creates or truncates a file.
    if (!name || creation != OPEN_EXISTING || access != GENERIC_READ) {
        ::SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_HANDLE_VALUE;
    }
    return ::CreateFileA(name, access, shareMode, static_cast<LPSECURITY_ATTRIBUTES>(security), creation, attributes,
                         templateFile);
}

uint32_t GetFileSize(void* file, uint32_t* sizeHigh)
{
    DWORD high = 0;
    const DWORD low = ::GetFileSize(file, sizeHigh ? &high : nullptr);
    if (sizeHigh) {
        *sizeHigh = high;
    }
    return low;
}

int32_t ReadFile(void* file, void* buffer, uint32_t bytesToRead, uint32_t* bytesRead, void* overlapped)
{
    DWORD done = 0;
    const BOOL ok =
        ::ReadFile(file, buffer, bytesToRead, bytesRead ? &done : nullptr, static_cast<LPOVERLAPPED>(overlapped));
    if (bytesRead) {
        *bytesRead = done;
    }
    return ok;
}

int32_t CloseHandle(void* handle)
{
    // INVALID_HANDLE_VALUE is also the process's own pseudo handle, which
    // CloseHandle would accept; here it is no file.
    if (!handle || handle == INVALID_HANDLE_VALUE) {
        ::SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    return ::CloseHandle(handle);
}

} // namespace sys
