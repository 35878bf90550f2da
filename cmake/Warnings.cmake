# mdacout_warnings: the warning set of every target of the project.
add_library(mdacout_warnings INTERFACE)
target_compile_options(mdacout_warnings INTERFACE
  -Wall -Wextra -Wpedantic -Wshadow -Wconversion -Wsign-conversion
  $<$<COMPILE_LANGUAGE:CXX>:-Wnon-virtual-dtor>
  $<$<COMPILE_LANGUAGE:CXX>:-Woverloaded-virtual>)
if(MDACOUT_WERROR)
  target_compile_options(mdacout_warnings INTERFACE -Werror)
endif()
