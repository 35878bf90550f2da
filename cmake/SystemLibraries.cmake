# mdacout_system_threads: the system's thread and real-time libraries that
# the POSIX kernel services and the shared emulated board need (pthread
# mutexes shared between processes, POSIX shared memory). Windows needs
# none of them.
add_library(mdacout_system_threads INTERFACE)
if(NOT WIN32)
  find_package(Threads REQUIRED)
  target_link_libraries(mdacout_system_threads INTERFACE Threads::Threads)
  if(CMAKE_SYSTEM_NAME STREQUAL "Linux")
    target_link_libraries(mdacout_system_threads INTERFACE rt)
  endif()
endif()
