# Cross build of the module file a 32-bit Windows host loads: x86, the Windows
# (MSVC) C++ ABI (thiscall members, one deleting-destructor slot, decorated
# export names), built by clang-14 and linked by lld-link-14. No vendor SDK or
# C runtime is used: libc++'s headers over MinGW-w64's C headers, import
# libraries made from our own .def files, and the module's own entry point
# and operator new/delete (windows-msvc/).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86)

set(_target i686-pc-windows-msvc)
set(CMAKE_C_COMPILER clang-14)
set(CMAKE_CXX_COMPILER clang++-14)
set(CMAKE_C_COMPILER_TARGET ${_target})
set(CMAKE_CXX_COMPILER_TARGET ${_target})
set(CMAKE_LINKER lld-link-14)
set(CMAKE_AR llvm-ar-14)
set(CMAKE_RANLIB llvm-ranlib-14)
# There is no C runtime to link a test program against while configuring.
set(CMAKE_TRY_COMPILE_TARGET_TYPE STATIC_LIBRARY)

# Read by the top-level CMakeLists.txt: build windows-msvc/ and nothing else.
set(SOUNDFILE_WINDOWS_MSVC_ABI ON)
set(SOUNDFILE_MSVC_MACHINE x86)
set(SOUNDFILE_MSVC_C_HEADERS /usr/i686-w64-mingw32/include)
# 32-bit Wine runs the tests.
get_filename_component(_soundfile_root "${CMAKE_CURRENT_LIST_DIR}/.." ABSOLUTE)
set(CMAKE_CROSSCOMPILING_EMULATOR "${_soundfile_root}/scripts/windows/wine-run")
set(CMAKE_PROJECT_INCLUDE "${_soundfile_root}/cmake/windows-msvc-build.cmake")
set(SOUNDFILE_MSVC_WINE /usr/lib/wine/wine)
