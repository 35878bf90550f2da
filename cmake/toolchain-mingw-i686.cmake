# Cross build for 32-bit Windows with MinGW-w64 (Debian's g++-mingw-w64-i686).
#
# The "posix" flavour of the compiler is used: its C++ runtime has std::mutex
# and std::thread (through winpthreads), which the "win32" flavour of GCC 12
# lacks. The driver DLL alone links the "win32" flavour's runtime. Every binary links the runtime statically, so the DLLs and programs
# need nothing beyond the system's own libraries.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR i686)

set(MDACOUT_MINGW_TRIPLET i686-w64-mingw32)
find_program(CMAKE_C_COMPILER NAMES ${MDACOUT_MINGW_TRIPLET}-gcc-posix REQUIRED)
find_program(CMAKE_CXX_COMPILER NAMES ${MDACOUT_MINGW_TRIPLET}-g++-posix REQUIRED)
find_program(CMAKE_RC_COMPILER NAMES ${MDACOUT_MINGW_TRIPLET}-windres)
find_program(MDACOUT_OBJDUMP NAMES ${MDACOUT_MINGW_TRIPLET}-objdump)
# mdacout.dll links the C++ runtime of the "win32" flavour instead (see
# sidedrv/CMakeLists.txt): the folder that holds its libstdc++ and libgcc.
find_program(MDACOUT_MINGW_WIN32_CXX NAMES ${MDACOUT_MINGW_TRIPLET}-g++-win32)
if(MDACOUT_MINGW_WIN32_CXX AND NOT MDACOUT_MINGW_WIN32_RUNTIME_DIR)
  execute_process(COMMAND ${MDACOUT_MINGW_WIN32_CXX} -print-file-name=libstdc++.a
                  OUTPUT_VARIABLE win32_libstdcxx OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE win32_rc)
  if(win32_rc EQUAL 0 AND EXISTS "${win32_libstdcxx}")
    get_filename_component(win32_dir "${win32_libstdcxx}" DIRECTORY)
    set(MDACOUT_MINGW_WIN32_RUNTIME_DIR "${win32_dir}" CACHE PATH "C++ runtime of the Win32 thread model")
  endif()
endif()

set(CMAKE_FIND_ROOT_PATH /usr/${MDACOUT_MINGW_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")

# Programs built here run under Wine (ctest and gtest_discover_tests use the
# emulator), in a prefix inside the build tree so that no test touches the
# user's own. Create it once with `wineboot -i` before the tests run in
# parallel (scripts/suite-windows.sh does).
find_program(MDACOUT_WINE NAMES wine)
find_program(MDACOUT_ENV NAMES env)
if(MDACOUT_WINE AND MDACOUT_ENV)
  set(CMAKE_CROSSCOMPILING_EMULATOR
      ${MDACOUT_ENV} WINEPREFIX=${CMAKE_BINARY_DIR}/wineprefix WINEDEBUG=-all ${MDACOUT_WINE})
endif()
