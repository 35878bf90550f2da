# cmake -DINPUT=<source file> -DOUTPUT=<file> -DSOURCE=<its path in the
#       sources> -DINSTALLED=<its installed path> -DTABLE=from=to|...
#       -P installed_document.cmake
#
# Writes a Markdown document as it is installed. TABLE names every document
# installed with it: its path in the sources, "=", its installed path (both
# relative, to the source tree and to the documents' folder). A relative
# link to one of them points to where it is installed; any other relative
# link keeps its text and loses its target (a picture becomes
# "(picture: its text)"), so that no link of an installed document is
# dead. Links to web addresses and to anchors stay.
cmake_minimum_required(VERSION 3.20)
string(REPLACE "|" ";" TABLE "${TABLE}")
file(READ ${INPUT} text)
cmake_path(GET SOURCE PARENT_PATH source_dir)
cmake_path(GET INSTALLED PARENT_PATH installed_dir)
set(result "")
while(TRUE)
  string(REGEX MATCH "(!?)\\[([^]\n]*)\\]\\(([^)\n]*)\\)" link "${text}")
  if(link STREQUAL "")
    break()
  endif()
  set(bang "${CMAKE_MATCH_1}")
  set(label "${CMAKE_MATCH_2}")
  set(target "${CMAKE_MATCH_3}")
  string(FIND "${text}" "${link}" at)
  string(SUBSTRING "${text}" 0 ${at} before)
  string(LENGTH "${link}" length)
  math(EXPR after "${at} + ${length}")
  string(SUBSTRING "${text}" ${after} -1 text)
  string(APPEND result "${before}")
  if(target MATCHES "^([a-z]+:|#)")
    string(APPEND result "${link}")
    continue()
  endif()
  # The target as a path in the sources.
  set(wanted "${source_dir}/${target}")
  cmake_path(NORMAL_PATH wanted)
  string(REGEX REPLACE "^/+" "" wanted "${wanted}")
  set(installed "")
  foreach(pair IN LISTS TABLE)
    string(REPLACE "=" ";" fields "${pair}")
    list(GET fields 0 from)
    list(GET fields 1 to)
    if(wanted STREQUAL from)
      set(installed "${to}")
    endif()
  endforeach()
  if(installed STREQUAL "" AND bang STREQUAL "!")
    string(APPEND result "(picture: ${label})")
  elseif(installed STREQUAL "")
    string(APPEND result "${label}")
  else()
    set(relative "${installed}")
    if(NOT installed_dir STREQUAL "")
      cmake_path(RELATIVE_PATH installed BASE_DIRECTORY "${installed_dir}" OUTPUT_VARIABLE relative)
    endif()
    string(APPEND result "${bang}[${label}](${relative})")
  endif()
endwhile()
string(APPEND result "${text}")
file(WRITE ${OUTPUT} "${result}")
