// The few file, directory and timing functions the module calls, with the
// Windows names and meanings. POSIX underneath on Linux, the real Windows
// functions on Windows.
#pragma once

#include "platform/system/win_types.h"

namespace sys {

inline constexpr DWORD MAX_PATH_CHARS = 260;
inline constexpr DWORD GENERIC_READ = 0x80000000u;
inline constexpr DWORD FILE_SHARE_READ = 0x00000001u;
inline constexpr DWORD OPEN_EXISTING = 3;
inline constexpr DWORD FILE_ATTRIBUTE_NORMAL = 0x80;
inline constexpr DWORD INVALID_FILE_SIZE = 0xFFFFFFFFu;
inline const HANDLE INVALID_HANDLE_VALUE = reinterpret_cast<HANDLE>(static_cast<intptr_t>(-1));

// Copies the current directory into buffer; answers its length, 0 on failure.
DWORD GetCurrentDirectoryA(DWORD bufferLength, char* buffer);
BOOL SetCurrentDirectoryA(const char* path);

// The current directory in the system's own characters, to be put back as it
// was: UTF-16 on Windows (GetCurrentDirectoryW and SetCurrentDirectoryW), so
// that a name the ANSI code page cannot spell comes back whole; bytes, as the
// A functions, elsewhere. Lengths are in characters.
#if defined(_WIN32)
using FolderChar = wchar_t;
#else
using FolderChar = char;
#endif
DWORD GetCurrentFolder(DWORD bufferLength, FolderChar* buffer);
BOOL SetCurrentFolder(const FolderChar* path);
HANDLE CreateFileA(const char* name, DWORD access, DWORD shareMode, void* security, DWORD creation, DWORD attributes,
                   HANDLE templateFile);
// The low 32 bits of the size; the high 32 bits go to *sizeHigh when given.
DWORD GetFileSize(HANDLE file, DWORD* sizeHigh);
BOOL ReadFile(HANDLE file, void* buffer, DWORD bytesToRead, DWORD* bytesRead, void* overlapped);
BOOL CloseHandle(HANDLE handle);

// Suspends the calling thread for the given milliseconds.
void Sleep(DWORD milliseconds);

// Test hook: when set, Sleep calls it instead of sleeping.
using SleepHook = void (*)(DWORD milliseconds);
void SetSleepHook(SleepHook hook);

} // namespace sys
