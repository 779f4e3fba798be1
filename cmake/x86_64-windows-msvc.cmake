# The 64-bit twin of cmake/i686-windows-msvc.cmake: the module file for a host
# built for 64-bit Windows in the Windows (MSVC) C++ ABI. Its table and names
# differ only where that ABI's 64-bit form does, and it sends dwSize 40.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR AMD64)

set(_target x86_64-pc-windows-msvc)
set(CMAKE_C_COMPILER clang-14)
set(CMAKE_CXX_COMPILER clang++-14)
set(CMAKE_C_COMPILER_TARGET ${_target})
set(CMAKE_CXX_COMPILER_TARGET ${_target})
set(CMAKE_LINKER lld-link-14)
set(CMAKE_AR llvm-ar-14)
set(CMAKE_RANLIB llvm-ranlib-14)
set(CMAKE_TRY_COMPILE_TARGET_TYPE STATIC_LIBRARY)

set(SOUNDFILE_WINDOWS_MSVC_ABI ON)
set(SOUNDFILE_MSVC_MACHINE x64)
set(SOUNDFILE_MSVC_C_HEADERS /usr/x86_64-w64-mingw32/include)
get_filename_component(_soundfile_root "${CMAKE_CURRENT_LIST_DIR}/.." ABSOLUTE)
set(CMAKE_CROSSCOMPILING_EMULATOR "${_soundfile_root}/scripts/windows/wine-run")
set(CMAKE_PROJECT_INCLUDE "${_soundfile_root}/cmake/windows-msvc-build.cmake")
set(SOUNDFILE_MSVC_WINE /usr/lib/wine/wine64)
