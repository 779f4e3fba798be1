# Cross build for 32-bit Windows with MinGW-w64, so that the whole suite runs
# with 32-bit pointers and layouts; 32-bit Wine and its DirectSound run the tests.
set(_mingw i686-w64-mingw32)
set(CMAKE_SYSTEM_PROCESSOR x86)
set(_wine /usr/lib/wine/wine)
include("${CMAKE_CURRENT_LIST_DIR}/mingw-w64-toolchain.cmake")
