# What `cmake --install` puts where (GNUInstallDirs), in two components:
#
#   runtime      the driver, the shell library, dacout (with its man page
#                and bash completion where the tool's build makes them), the
#                README, the CHANGELOG and the command reference, and the
#                Python extension with its typing stub, in the site
#                directory of the interpreter it was built for (its rules
#                are in python/CMakeLists.txt; the Debian package
#                python3-mdacout holds it);
#   development  the public headers, the link names of the two libraries,
#                the host library, the CMake package and the pkg-config file,
#                and the examples.
#
# The emulator (emu/) is not installed: it plays the base module, which is
# what a host is itself; dacout carries it inside.
#
# On Windows everything a base module needs lies in one folder: mdacout.dll,
# HWL.DLL and dacout.exe side by side (Windows looks for a DLL's DLLs beside
# it), the headers under include/, the documents beside the binaries.

if(WIN32)
  set(MDACOUT_INSTALL_BINDIR .)
  set(MDACOUT_INSTALL_DOCDIR .)
else()
  set(MDACOUT_INSTALL_BINDIR ${CMAKE_INSTALL_BINDIR})
  set(MDACOUT_INSTALL_DOCDIR ${CMAKE_INSTALL_DOCDIR})
endif()
set(MDACOUT_INSTALL_CMAKEDIR ${CMAKE_INSTALL_LIBDIR}/cmake/mdacout)

install(TARGETS mdacout hwl
  EXPORT mdacoutTargets
  RUNTIME DESTINATION ${MDACOUT_INSTALL_BINDIR} COMPONENT runtime
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT runtime
    NAMELINK_COMPONENT development
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT development)
install(TARGETS dacout RUNTIME DESTINATION ${MDACOUT_INSTALL_BINDIR} COMPONENT runtime)

install(FILES
    ${PROJECT_SOURCE_DIR}/include/mdacout/side.h
    ${PROJECT_BINARY_DIR}/generated/mdacout/version.h
    ${PROJECT_SOURCE_DIR}/hwl/hwl.h
    ${PROJECT_SOURCE_DIR}/hwl/hwl_host.h
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/mdacout COMPONENT development)

# The documents, one table: the path in the sources = the path in the
# documents' folder. Their relative links are made to point where the
# targets are installed; a link to anything not installed with them keeps
# only its text (cmake/installed_document.cmake). Debian's packaging renames
# the upstream changelog (MDACOUT_INSTALLED_CHANGELOG).
set(MDACOUT_INSTALLED_CHANGELOG CHANGELOG.md CACHE STRING
    "The name under which links of the installed documents find CHANGELOG.md")
set(MDACOUT_DOCUMENTS
    README.md=README.md
    CHANGELOG.md=${MDACOUT_INSTALLED_CHANGELOG}
    tools/USAGE.md=docs/USAGE.md
    docs/commands.md=docs/commands.md)
string(REPLACE ";" "|" documents_table "${MDACOUT_DOCUMENTS}")
set(documents_made "")
foreach(pair IN LISTS MDACOUT_DOCUMENTS)
  string(REPLACE "=" ";" fields "${pair}")
  list(GET fields 0 source)
  list(GET fields 1 installed)
  if(source STREQUAL "CHANGELOG.md")
    # No links; installed under its own name, whatever Debian makes of it.
    set(installed CHANGELOG.md)
  endif()
  set(made ${PROJECT_BINARY_DIR}/installed-docs/${installed})
  add_custom_command(
    OUTPUT ${made}
    COMMAND ${CMAKE_COMMAND} -DINPUT=${PROJECT_SOURCE_DIR}/${source} -DOUTPUT=${made}
            -DSOURCE=${source} -DINSTALLED=${installed} -DTABLE=${documents_table}
            -P ${PROJECT_SOURCE_DIR}/cmake/installed_document.cmake
    DEPENDS ${PROJECT_SOURCE_DIR}/${source} ${PROJECT_SOURCE_DIR}/cmake/installed_document.cmake
    COMMENT "Making the installed ${installed}" VERBATIM)
  list(APPEND documents_made ${made})
  cmake_path(GET installed PARENT_PATH subfolder)
  install(FILES ${made} DESTINATION ${MDACOUT_INSTALL_DOCDIR}/${subfolder} COMPONENT runtime)
endforeach()
add_custom_target(installed_documents ALL DEPENDS ${documents_made})

if(WIN32)
  # The Windows folder holds the binaries, the headers and the documents;
  # the CMake package and pkg-config file describe a Linux installation.
  return()
endif()

install(TARGETS mdacout_headers mdacout_version mdacout_host mdacout_text
  EXPORT mdacoutTargets
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT development)
install(FILES
    ${PROJECT_SOURCE_DIR}/host/dac_module.h
    ${PROJECT_SOURCE_DIR}/host/driver_library.h
    ${PROJECT_SOURCE_DIR}/host/init_file.h
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/mdacout-host/host COMPONENT development)

install(FILES
    ${PROJECT_SOURCE_DIR}/examples/minimal_host.c
    ${PROJECT_SOURCE_DIR}/examples/board.txt
    ${PROJECT_SOURCE_DIR}/examples/dacout.ini
    ${PROJECT_SOURCE_DIR}/examples/session.txt
    ${PROJECT_SOURCE_DIR}/examples/sine.txt
    ${PROJECT_SOURCE_DIR}/examples/submodule.idimg
    ${PROJECT_SOURCE_DIR}/examples/IDIMAGE.md
    ${PROJECT_SOURCE_DIR}/examples/make_idimg.py
  DESTINATION ${MDACOUT_INSTALL_DOCDIR}/examples COMPONENT development)
install(FILES ${PROJECT_SOURCE_DIR}/examples/host-project/CMakeLists.txt
  DESTINATION ${MDACOUT_INSTALL_DOCDIR}/examples/host-project COMPONENT development)
install(FILES ${PROJECT_SOURCE_DIR}/examples/python/sine.py
  DESTINATION ${MDACOUT_INSTALL_DOCDIR}/examples/python COMPONENT development)

# The CMake package: find_package(mdacout 1 CONFIG) gives mdacout::headers,
# mdacout::hwl, mdacout::host and mdacout::driver (the library to load; its
# path is $<TARGET_FILE:mdacout::driver>).
include(CMakePackageConfigHelpers)
install(EXPORT mdacoutTargets NAMESPACE mdacout:: DESTINATION ${MDACOUT_INSTALL_CMAKEDIR}
        COMPONENT development)
configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/mdacoutConfig.cmake.in
  ${PROJECT_BINARY_DIR}/package/mdacoutConfig.cmake
  INSTALL_DESTINATION ${MDACOUT_INSTALL_CMAKEDIR})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/package/mdacoutConfigVersion.cmake
  VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)
install(FILES
    ${PROJECT_BINARY_DIR}/package/mdacoutConfig.cmake
    ${PROJECT_BINARY_DIR}/package/mdacoutConfigVersion.cmake
  DESTINATION ${MDACOUT_INSTALL_CMAKEDIR} COMPONENT development)

# The pkg-config file: `pkg-config --cflags mdacout` for the headers,
# `pkg-config --variable=driver mdacout` for the library to load. It finds
# the installation from where it lies, so a tree may be moved whole.
file(RELATIVE_PATH MDACOUT_PC_PREFIX_FROM_PCDIR ${CMAKE_INSTALL_FULL_LIBDIR}/pkgconfig ${CMAKE_INSTALL_PREFIX})
string(REGEX REPLACE "/$" "" MDACOUT_PC_PREFIX_FROM_PCDIR "${MDACOUT_PC_PREFIX_FROM_PCDIR}")
configure_file(${PROJECT_SOURCE_DIR}/cmake/mdacout.pc.in ${PROJECT_BINARY_DIR}/package/mdacout.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/package/mdacout.pc
  DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig COMPONENT development)
