# Layers point one way: outside sidedrv/, only the driver's public headers
# ("mdacout/side.h", "mdacout/version.h") and what it publishes
# ("mdacout_internal/...") are included, never its own folders; the text
# library includes none of the others, the emulator neither the host
# library nor the tool, the host library not the tool.
#
#   cmake -DSOURCE_DIR=<top folder> -P check_layering.cmake
#
# Lists every include that breaks a rule as "file: include" and fails.
cmake_minimum_required(VERSION 3.20)

# folder, then the include prefixes its files must not use
set(rules
  "text|sidedrv/,common/,platform/,host/,emu/,tools/"
  "emu|sidedrv/,common/,platform/,host/,tools/"
  "host|sidedrv/,common/,platform/,emu/,tools/"
  "tools|sidedrv/,common/,platform/"
  "docs|sidedrv/,common/,platform/")
set(public_driver_headers "mdacout/side.h;mdacout/version.h")

set(breaks "")
foreach(rule ${rules})
  string(REGEX REPLACE "[|,]" ";" parts "${rule}")
  list(GET parts 0 folder)
  list(SUBLIST parts 1 -1 forbidden)
  file(GLOB_RECURSE files "${SOURCE_DIR}/${folder}/*.h" "${SOURCE_DIR}/${folder}/*.cpp")
  foreach(file ${files})
    file(STRINGS "${file}" lines REGEX "^[ \t]*#[ \t]*include[ \t]*\"")
    foreach(line ${lines})
      string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([^\"]+)\".*" "\\1" included "${line}")
      set(bad FALSE)
      foreach(prefix ${forbidden})
        string(FIND "${included}" "${prefix}" at)
        if(at EQUAL 0)
          set(bad TRUE)
        endif()
      endforeach()
      # "mdacout/" is the public headers' prefix; the driver's own folder
      # of that name is no include root outside it.
      string(FIND "${included}" "mdacout/" at)
      if(at EQUAL 0 AND NOT included IN_LIST public_driver_headers)
        set(bad TRUE)
      endif()
      if(bad)
        file(RELATIVE_PATH shown "${SOURCE_DIR}" "${file}")
        list(APPEND breaks "${shown}: #include \"${included}\"")
      endif()
    endforeach()
  endforeach()
endforeach()

if(breaks)
  list(JOIN breaks "\n  " text)
  message(FATAL_ERROR "includes against the layers:\n  ${text}")
endif()
message(STATUS "every include points down the layers")
