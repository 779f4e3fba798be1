// The few Win32 library calls of the host layer, behind plain types, so that
// files using our own DirectSound and Windows declarations never meet
// <windows.h> (which has its own GUID, DWORD and so on).
#pragma once

#include <string>

namespace win32 {

// LoadLibraryA without the system's error box; null on failure.
void* LoadSystemLibrary(const char* name);
void FreeSystemLibrary(void* library);
// GetProcAddress; null when the library has no such export.
void* FindProcedure(void* library, const char* name);
// The desktop window, a window every process may name as its own.
void* DesktopWindow();
// The system's text for the calling thread's last error.
std::string LastErrorText();

} // namespace win32
