# Release artefacts (CPack; scripts/package.sh builds them all):
#
#   Linux   two Debian packages from the install components:
#             mdacout_<version>_<arch>.deb      the driver, the shell library,
#                                               dacout and the documents
#             mdacout-dev_<version>_<arch>.deb  headers, link names, the host
#                                               library, CMake and pkg-config
#                                               files, examples
#           amd64 from an x86-64 build, i386 from the linux32 preset.
#   Windows mdacout-<version>-win32.zip from the mingw preset: one folder
#           with mdacout.dll, HWL.DLL, dacout.exe, the headers and documents.
#
# The runtime package's library dependencies come from dpkg-shlibdeps on an
# x86-64 build. A 32-bit build on an x86-64 machine links the multilib
# libraries, which dpkg does not know as i386 packages; it takes the
# dependencies of the x86-64 package built from the same sources with the
# same toolchain (MDACOUT_DEB_RUNTIME_DEPENDS, which scripts/package.sh
# sets), and without them makes no package.

set(CPACK_PACKAGE_NAME mdacout)
set(CPACK_PACKAGE_VENDOR "mdacout project")
set(CPACK_PACKAGE_CONTACT "mdacout maintainers <mdacout@localhost>")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Side driver for a DAC output submodule on a carrier board")
set(CPACK_PACKAGE_DESCRIPTION
  "mdacout is a side driver that a carrier board's driver (the base module) loads to control one DAC output submodule. The package also holds the driver shell library HWL and dacout, a host tool that runs the driver on an emulated carrier board.")
set(CPACK_RESOURCE_FILE_README ${PROJECT_SOURCE_DIR}/README.md)
set(CPACK_PACKAGE_DIRECTORY ${PROJECT_BINARY_DIR}/packages)
set(CPACK_STRIP_FILES OFF)

if(WIN32)
  set(CPACK_GENERATOR ZIP)
  set(CPACK_PACKAGE_FILE_NAME mdacout-${PROJECT_VERSION}-win32)
  set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
  set(CPACK_ARCHIVE_COMPONENT_INSTALL OFF)
else()
  set(CPACK_GENERATOR DEB)
  set(CPACK_DEB_COMPONENT_INSTALL ON)
  set(CPACK_COMPONENTS_ALL runtime development)
  if(CMAKE_SIZEOF_VOID_P EQUAL 4)
    set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE i386)
  else()
    set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE amd64)
  endif()
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_SECTION devel)
  set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
  set(CPACK_DEBIAN_RUNTIME_PACKAGE_NAME mdacout)
  set(CPACK_DEBIAN_RUNTIME_PACKAGE_SECTION libs)
  set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_NAME mdacout-dev)
  set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_DEPENDS "mdacout (= ${PROJECT_VERSION})")
  set(CPACK_COMPONENT_RUNTIME_DESCRIPTION
    "mdacout side driver, its shell library and the dacout host tool\n${CPACK_PACKAGE_DESCRIPTION}")
  set(CPACK_COMPONENT_DEVELOPMENT_DESCRIPTION
    "mdacout side driver: headers, CMake package and pkg-config file for base modules\nThe public header mdacout/side.h with every command and argument block, the shell library's host interface, the C++ host library, and examples.")
  set(MDACOUT_DEB_RUNTIME_DEPENDS "" CACHE STRING
      "Depends of the i386 runtime package (those of the amd64 package of the same sources)")
  if(CPACK_DEBIAN_PACKAGE_ARCHITECTURE STREQUAL "amd64")
    set(CPACK_DEBIAN_RUNTIME_PACKAGE_SHLIBDEPS ON)
  elseif(MDACOUT_DEB_RUNTIME_DEPENDS)
    set(CPACK_DEBIAN_RUNTIME_PACKAGE_DEPENDS "${MDACOUT_DEB_RUNTIME_DEPENDS}")
  else()
    # No package whose dependencies nobody determined.
    set(CPACK_GENERATOR "")
  endif()
endif()

include(CPack)
