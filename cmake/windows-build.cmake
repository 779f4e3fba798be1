# Included right after project() in the Windows cross build.

# Executables and DLLs side by side, so that a test finds tovrin.dll next to
# itself, as Windows searches the program's folder first.
set(CMAKE_RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bin)
# Test lists are read when ctest runs, so building needs no Wine.
set(CMAKE_GTEST_DISCOVER_TESTS_DISCOVERY_MODE PRE_TEST)
