# Generates the command reference afresh (GENERATOR DRIVER SOURCE_DIR FRESH)
# and fails when it differs from the checked-in file CHECKED_IN, saying how
# to bring the file up to date.
execute_process(COMMAND ${GENERATOR} ${DRIVER} ${SOURCE_DIR} ${FRESH} RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "command_reference failed (${rc})")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${FRESH} ${CHECKED_IN} RESULT_VARIABLE differs)
if(differs)
  message(FATAL_ERROR "docs/commands.md differs from what the driver does now (compare ${FRESH}); "
                      "run `cmake --build <build> --target command-reference` and commit the file")
endif()
