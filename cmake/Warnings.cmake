# mdacout_warnings: the warning set of every target of the project.
add_library(mdacout_warnings INTERFACE)
target_compile_options(mdacout_warnings INTERFACE
  -Wall -Wextra -Wpedantic -Wshadow -Wconversion -Wsign-conversion
  $<$<COMPILE_LANGUAGE:CXX>:-Wnon-virtual-dtor>
  $<$<COMPILE_LANGUAGE:CXX>:-Woverloaded-virtual>)
# Clang checks the locking that the platform layer states in its
# annotations (sidedrv/platform/thread_annotations.h).
if(CMAKE_CXX_COMPILER_ID MATCHES "Clang")
  target_compile_options(mdacout_warnings INTERFACE $<$<COMPILE_LANGUAGE:CXX>:-Wthread-safety>)
endif()
if(MDACOUT_WERROR)
  target_compile_options(mdacout_warnings INTERFACE -Werror)
endif()
# GCC 12 at -O3 reports array-bounds, restrict and stringop-overflow
# warnings inside the standard library's own inlined code (std::string,
# std::vector), where no caller's code is at fault. They stay warnings there,
# not errors.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_GREATER_EQUAL 12
   AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
  target_compile_options(mdacout_warnings INTERFACE
    $<$<CONFIG:Release>:-Wno-error=array-bounds>
    $<$<CONFIG:Release>:-Wno-error=restrict>
    $<$<CONFIG:Release>:-Wno-error=stringop-overflow>)
endif()
