# What the two Windows C++ ABI toolchain files share. Each sets, before
# including this file: _target (the clang target), CMAKE_SYSTEM_PROCESSOR,
# SOUNDFILE_MSVC_MACHINE (lld-link's /machine), SOUNDFILE_MSVC_C_HEADERS (the
# C headers under libc++), SOUNDFILE_MSVC_OLDEST_WINDOWS and _OS (the subsystem
# and operating system versions the files ask for) and SOUNDFILE_MSVC_WINE
# (the Wine that runs the tests).
set(CMAKE_SYSTEM_NAME Windows)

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
get_filename_component(_soundfile_root "${CMAKE_CURRENT_LIST_DIR}/.." ABSOLUTE)
set(CMAKE_CROSSCOMPILING_EMULATOR "${_soundfile_root}/scripts/windows/wine-run")
set(CMAKE_PROJECT_INCLUDE "${_soundfile_root}/cmake/windows-msvc-build.cmake")
