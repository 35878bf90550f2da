# mdacout_version_resource(<target> FILE_NAME <name> DESCRIPTION <text>)
# adds a Windows version resource (VERSIONINFO, compiled by windres) with
# the project's version to a DLL or program, so that the file's properties
# in Windows show which release it belongs to. Only for Windows builds.
function(mdacout_version_resource target)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "FILE_NAME;DESCRIPTION" "")
  get_target_property(type ${target} TYPE)
  if(type STREQUAL "EXECUTABLE")
    set(MDACOUT_RC_FILE_TYPE VFT_APP)
  else()
    set(MDACOUT_RC_FILE_TYPE VFT_DLL)
  endif()
  set(MDACOUT_RC_FILE_NAME ${arg_FILE_NAME})
  set(MDACOUT_RC_DESCRIPTION ${arg_DESCRIPTION})
  set(rc ${CMAKE_CURRENT_BINARY_DIR}/${target}_version.rc)
  configure_file(${PROJECT_SOURCE_DIR}/cmake/version.rc.in ${rc} @ONLY)
  target_sources(${target} PRIVATE ${rc})
endfunction()
