# The 64-bit twin of cmake/i686-windows-msvc.cmake: the module file for a host
# built for 64-bit Windows in the Windows (MSVC) C++ ABI. Its table and names
# differ only where that ABI's 64-bit form does, and it sends dwSize 40.
set(_target x86_64-pc-windows-msvc)
set(CMAKE_SYSTEM_PROCESSOR AMD64)
set(SOUNDFILE_MSVC_MACHINE x64)
set(SOUNDFILE_MSVC_C_HEADERS /usr/x86_64-w64-mingw32/include)
# The first 64-bit Windows: XP x64 and Server 2003 x64, version 5.2.
set(SOUNDFILE_MSVC_OLDEST_WINDOWS 5.02)
set(SOUNDFILE_MSVC_OLDEST_WINDOWS_OS 5.2)
set(SOUNDFILE_MSVC_WINE /usr/lib/wine/wine64)
include("${CMAKE_CURRENT_LIST_DIR}/windows-msvc-toolchain.cmake")
