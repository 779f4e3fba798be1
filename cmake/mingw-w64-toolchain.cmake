# What the two MinGW-w64 toolchain files share. Each sets, before including
# this file: _mingw (the compiler's target), CMAKE_SYSTEM_PROCESSOR and
# _wine (the Wine loader that runs the test programs). Debian's MinGW-w64
# with posix threads; tests run under Wine through scripts/windows/wine-run.
set(CMAKE_SYSTEM_NAME Windows)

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
set(CMAKE_CROSSCOMPILING_EMULATOR /usr/bin/env "WINE=${_wine}" "${_soundfile_root}/scripts/windows/wine-run")
# GoogleTest built from Debian's sources, and the rest of the Windows set-up.
set(GTest_DIR "${_soundfile_root}/cmake/gtest-mingw")
set(CMAKE_PROJECT_INCLUDE "${_soundfile_root}/cmake/windows-build.cmake")
# CLI11 is header-only; Debian's copy serves the cross build as it is.
set(CLI11_DIR /usr/share/cmake/CLI11)
