# Layers point one way: outside sidedrv/, only the driver's public headers
# ("mdacout/side.h", "mdacout/version.h") and what it publishes
# ("mdacout_internal/...") are included, never its own folders; the text
# library includes none of the others, the emulator neither the host
# library nor the tool, the host library not the tool. And every header of
# the project is included under one spelling: the path from its include
# root, the same from every file (a file's own header and its neighbours
# too).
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
  string(REGEX REPLACE "[|,]" ";" fields "${rule}")
  list(GET fields 0 folder)
  list(SUBLIST fields 1 -1 forbidden)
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

# One spelling: each quoted include is found as the compiler finds it (the
# including file's folder first, then the include roots) and the spellings
# of each header collected; a header reached by two is a break.
set(include_roots "${SOURCE_DIR}" "${SOURCE_DIR}/sidedrv" "${SOURCE_DIR}/sidedrv/include"
    "${SOURCE_DIR}/include" "${SOURCE_DIR}/hwl" "${SOURCE_DIR}/tests")
set(headers "")
file(GLOB_RECURSE files
     "${SOURCE_DIR}/sidedrv/*.h" "${SOURCE_DIR}/sidedrv/*.cpp" "${SOURCE_DIR}/emu/*.h" "${SOURCE_DIR}/emu/*.cpp"
     "${SOURCE_DIR}/host/*.h" "${SOURCE_DIR}/host/*.cpp" "${SOURCE_DIR}/text/*.h" "${SOURCE_DIR}/text/*.cpp"
     "${SOURCE_DIR}/tools/*.h" "${SOURCE_DIR}/tools/*.cpp" "${SOURCE_DIR}/hwl/*.h" "${SOURCE_DIR}/hwl/*.cpp"
     "${SOURCE_DIR}/include/*.h" "${SOURCE_DIR}/tests/*.h" "${SOURCE_DIR}/tests/*.cpp"
     "${SOURCE_DIR}/bench/*.h" "${SOURCE_DIR}/bench/*.cpp" "${SOURCE_DIR}/fuzz/*.h" "${SOURCE_DIR}/fuzz/*.cpp"
     "${SOURCE_DIR}/docs/*.h" "${SOURCE_DIR}/docs/*.cpp" "${SOURCE_DIR}/examples/*.h" "${SOURCE_DIR}/examples/*.c"
     "${SOURCE_DIR}/examples/*.cpp")
foreach(file ${files})
  get_filename_component(folder "${file}" DIRECTORY)
  file(STRINGS "${file}" lines REGEX "^[ \t]*#[ \t]*include[ \t]*\"")
  foreach(line ${lines})
    string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([^\"]+)\".*" "\\1" included "${line}")
    set(found "")
    foreach(root "${folder}" ${include_roots})
      if(NOT found AND EXISTS "${root}/${included}" AND NOT IS_DIRECTORY "${root}/${included}")
        get_filename_component(found "${root}/${included}" REALPATH)
      endif()
    endforeach()
    if(found)
      string(MD5 key "${found}")
      if(NOT DEFINED spellings_${key})
        list(APPEND headers "${key}")
        set(header_${key} "${found}")
        set(spellings_${key} "")
      endif()
      if(NOT "${included}" IN_LIST spellings_${key})
        list(APPEND spellings_${key} "${included}")
      endif()
    endif()
  endforeach()
endforeach()
foreach(key ${headers})
  list(LENGTH spellings_${key} count)
  if(count GREATER 1)
    file(RELATIVE_PATH shown "${SOURCE_DIR}" "${header_${key}}")
    list(JOIN spellings_${key} ", " spelled)
    list(APPEND breaks "${shown}: included as ${spelled}")
  endif()
endforeach()

if(breaks)
  list(JOIN breaks "\n  " text)
  message(FATAL_ERROR "includes against the layers:\n  ${text}")
endif()
message(STATUS "every include points down the layers, every header under one spelling")
