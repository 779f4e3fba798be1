# Cross build for 64-bit Windows with Debian's MinGW-w64 (posix threads).
# Test executables run under Wine through scripts/windows/wine-run.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(_mingw x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${_mingw}-gcc-posix)
set(CMAKE_CXX_COMPILER ${_mingw}-g++-posix)
set(CMAKE_RC_COMPILER ${_mingw}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${_mingw})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Wine then needs no runtime DLLs of the compiler: libgcc, libstdc++ and
# winpthread go into every binary.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-static")

get_filename_component(_soundfile_root "${CMAKE_CURRENT_LIST_DIR}/.." ABSOLUTE)
set(CMAKE_CROSSCOMPILING_EMULATOR "${_soundfile_root}/scripts/windows/wine-run")
# GoogleTest built from Debian's sources, and the rest of the Windows set-up.
set(GTest_DIR "${_soundfile_root}/cmake/gtest-mingw")
set(CMAKE_PROJECT_INCLUDE "${_soundfile_root}/cmake/windows-build.cmake")
# CLI11 is header-only; Debian's copy serves the cross build as it is.
set(CLI11_DIR /usr/share/cmake/CLI11)
