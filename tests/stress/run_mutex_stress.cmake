# Runs mdacout_mutex_stress for SECONDS, with the 32-bit workers of WORKER32
# mixed in when that file exists (else the workers of this build alone, said
# so).
set(args --seconds ${SECONDS})
if(WORKER32 AND EXISTS "${WORKER32}")
  list(APPEND args --worker32 ${WORKER32})
else()
  message(STATUS "no 32-bit mutex stress build at '${WORKER32}': workers of this build only")
endif()
execute_process(COMMAND ${STRESS} ${args} RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "the mutex stress run failed (${result})")
endif()
