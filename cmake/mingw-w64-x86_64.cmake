# Cross build for 64-bit Windows with MinGW-w64; 64-bit Wine runs the tests.
set(_mingw x86_64-w64-mingw32)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(_wine /usr/lib/wine/wine64)
include("${CMAKE_CURRENT_LIST_DIR}/mingw-w64-toolchain.cmake")
