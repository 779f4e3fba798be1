# Included right after project() in the Windows (MSVC C++ ABI) cross build.
# The compile and link lines are spelled out here rather than left to CMake's
# Windows platform files, which assume a vendor C runtime to link against.

execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-resource-dir OUTPUT_VARIABLE _clang_resources
                OUTPUT_STRIP_TRAILING_WHITESPACE)
set(_libcxx_headers /usr/lib/llvm-14/include/c++/v1)
foreach(_dir ${_libcxx_headers} ${SOUNDFILE_MSVC_C_HEADERS})
  if(NOT EXISTS ${_dir})
    message(FATAL_ERROR "${_dir} is missing (packages libc++-14-dev and mingw-w64-i686-dev or mingw-w64-x86-64-dev)")
  endif()
endforeach()

# libc++ first, then clang's own headers, then the C library's. The prelude
# supplies the few macros MinGW-w64's headers expect of their own compiler.
# RTTI is on: a host built with it reads a complete object locator before a
# channel's table (typeid, dynamic_cast). Each function has a section of its own, so that the linker drops the ones
# nothing calls, and with them their imports.
set(_prelude ${CMAKE_SOURCE_DIR}/windows-msvc/c_library_prelude.h)
set(_common "-nostdinc -isystem ${_clang_resources}/include -isystem ${SOUNDFILE_MSVC_C_HEADERS} -include ${_prelude} -fgnuc-version=4.2.1 -fno-exceptions -frtti -fno-threadsafe-statics -msse2 -ffunction-sections")
string(REPLACE "-isystem ${_clang_resources}" "-isystem ${_libcxx_headers} -isystem ${_clang_resources}" _cxx ${_common})
set(CMAKE_C_FLAGS "${CMAKE_C_FLAGS} ${_common}")
set(CMAKE_CXX_FLAGS "${CMAKE_CXX_FLAGS} ${_cxx} -D_LIBCPP_NO_VCRUNTIME -D_LIBCPP_HAS_NO_THREADS -D_LIBCPP_DISABLE_VISIBILITY_ANNOTATIONS -fno-aligned-allocation")
# No vendor C runtime is linked, so CMake's choice of one (-D_DLL, -D_MT and a
# library directive) does not apply.
foreach(_lang C CXX)
  foreach(_runtime MultiThreaded MultiThreadedDLL MultiThreadedDebug MultiThreadedDebugDLL)
    set(CMAKE_${_lang}_COMPILE_OPTIONS_MSVC_RUNTIME_LIBRARY_${_runtime} "")
  endforeach()
endforeach()
# Debug information for the Windows debuggers (CodeView, a .pdb beside each
# file) in Debug and RelWithDebInfo; Release files carry none.
foreach(_lang C CXX)
  set(CMAKE_${_lang}_FLAGS_DEBUG "-O0 -g")
  set(CMAKE_${_lang}_FLAGS_RELEASE "-O2 -DNDEBUG")
  set(CMAKE_${_lang}_FLAGS_RELWITHDEBINFO "-O2 -g -DNDEBUG")
  set(CMAKE_${_lang}_FLAGS_MINSIZEREL "-Os -DNDEBUG")
endforeach()
foreach(_kind SHARED EXE)
  set(CMAKE_${_kind}_LINKER_FLAGS_DEBUG "/debug")
  set(CMAKE_${_kind}_LINKER_FLAGS_RELWITHDEBINFO "/debug")
  set(CMAKE_${_kind}_LINKER_FLAGS_RELEASE "")
  set(CMAKE_${_kind}_LINKER_FLAGS_MINSIZEREL "")
endforeach()

# The libraries a program links come from our own .def files (windows-msvc/imports).
set(CMAKE_C_STANDARD_LIBRARIES "")
set(CMAKE_CXX_STANDARD_LIBRARIES "")

# lld-link directly: no default libraries, entry points of our own, and no
# functions nothing calls (the C headers define inline helpers over math
# functions msvcrt.dll lacks).
# Every file asks for no newer Windows than the oldest a host runs on: the
# loaders of Windows XP and Server 2003 refuse a file whose subsystem version
# is above their own (lld-link's default is 6.0).
set(_link "${CMAKE_LINKER} /nologo /nodefaultlib /machine:${SOUNDFILE_MSVC_MACHINE} /opt:ref")
set(_oldest_windows "${SOUNDFILE_MSVC_OLDEST_WINDOWS} /osversion:${SOUNDFILE_MSVC_OLDEST_WINDOWS_OS}")
foreach(_lang C CXX)
  set(CMAKE_${_lang}_CREATE_SHARED_LIBRARY
      "${_link} /dll /subsystem:windows,${_oldest_windows} <LINK_FLAGS> /out:<TARGET> /implib:<TARGET_IMPLIB> <OBJECTS> <LINK_LIBRARIES>"
  )
  set(CMAKE_${_lang}_LINK_EXECUTABLE
      "${_link} /subsystem:console,${_oldest_windows} <LINK_FLAGS> /out:<TARGET> <OBJECTS> <LINK_LIBRARIES>")
endforeach()

foreach(_lang C CXX)
  set(CMAKE_${_lang}_CREATE_CONSOLE_EXE "")
  set(CMAKE_${_lang}_CREATE_WIN32_EXE "")
endforeach()

set(CMAKE_RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bin)
set(CMAKE_CROSSCOMPILING_EMULATOR "${CMAKE_CROSSCOMPILING_EMULATOR};--default-prefix=${CMAKE_BINARY_DIR}/wine-prefix")
