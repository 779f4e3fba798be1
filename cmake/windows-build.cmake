# Included right after project() in the Windows cross build.

# Executables and DLLs side by side, so that a test finds libtovrin.dll next
# to itself: Windows searches the program's folder first.
set(CMAKE_RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bin)
# Tests run by hand with ctest share the build folder's Wine prefix (the
# Windows stage sets WINEPREFIX to a throw-away one).
set(CMAKE_CROSSCOMPILING_EMULATOR "${CMAKE_CROSSCOMPILING_EMULATOR};--default-prefix=${CMAKE_BINARY_DIR}/wine-prefix")
# Test lists are read when ctest runs, so building needs no Wine.
set(CMAKE_GTEST_DISCOVER_TESTS_DISCOVERY_MODE PRE_TEST)

# Test areas that run on Windows. Left out:
#   hardening  replays of the fuzz targets (POSIX temporary folders), device
#              loss of the OpenAL Soft layer; they belong to the Linux builds.
#   openal     the OpenAL Soft layer, which Windows does not build.
#   app        the soundfile program, built over the OpenAL Soft layer.
set(SOUNDFILE_TEST_AREAS support module conformance playback host channel_sound channel_data)
