# Held back (tests/CMakeLists.txt picks up only CMakeLists.txt) until the
# channel operations the program drives are on main; then renamed back.
# The soundfile program, run as a person runs it: a subprocess on WAVE files
# that sox makes at test time, with the files it writes measured.
find_program(SOX_PROGRAM sox)
if(TARGET soundfile AND SOX_PROGRAM)
  add_executable(app_tests program_runner.cpp wave_reading.cpp soundfile_render_test.cpp soundfile_command_test.cpp)
  target_link_libraries(app_tests PRIVATE GTest::gtest_main)
  target_compile_definitions(app_tests PRIVATE SOUNDFILE_PROGRAM="$<TARGET_FILE:soundfile>"
                                               SOX_PROGRAM="${SOX_PROGRAM}")
  add_dependencies(app_tests soundfile)
  gtest_discover_tests(app_tests)
endif()
