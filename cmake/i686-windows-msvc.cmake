# Cross build of the module file a 32-bit Windows host loads: x86, the Windows
# (MSVC) C++ ABI (thiscall members, one deleting-destructor slot, decorated
# export names), built by clang-14 and linked by lld-link-14. No vendor SDK or
# C runtime is used: libc++'s headers over MinGW-w64's C headers, import
# libraries made from our own .def files, and the module's own entry point
# and operator new/delete (windows-msvc/).
set(_target i686-pc-windows-msvc)
set(CMAKE_SYSTEM_PROCESSOR x86)
set(SOUNDFILE_MSVC_MACHINE x86)
set(SOUNDFILE_MSVC_C_HEADERS /usr/i686-w64-mingw32/include)
# Windows XP: subsystem version 5.01, operating system version 5.1.
set(SOUNDFILE_MSVC_OLDEST_WINDOWS 5.01)
set(SOUNDFILE_MSVC_OLDEST_WINDOWS_OS 5.1)
# 32-bit Wine runs the tests.
set(SOUNDFILE_MSVC_WINE /usr/lib/wine/wine)
include("${CMAKE_CURRENT_LIST_DIR}/windows-msvc-toolchain.cmake")
