# Release artefacts (scripts/package.sh builds them all):
#
#   Linux   the Debian packages, made from debian/ by dpkg-buildpackage
#           with debhelper (not here): libmdacout1, libhwl1,
#           libmdacout-dev and mdacout-tools, for amd64 and i386.
#   Windows mdacout-<version>-win32.zip, made here by CPack from the mingw
#           preset: one folder with mdacout.dll, HWL.DLL, dacout.exe, the
#           headers and the documents.

if(NOT WIN32)
  return()
endif()

set(CPACK_PACKAGE_NAME mdacout)
set(CPACK_PACKAGE_VENDOR "mdacout project")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Side driver for a DAC output submodule on a carrier board")
set(CPACK_RESOURCE_FILE_README ${PROJECT_SOURCE_DIR}/README.md)
set(CPACK_PACKAGE_DIRECTORY ${PROJECT_BINARY_DIR}/packages)
set(CPACK_STRIP_FILES OFF)
set(CPACK_GENERATOR ZIP)
set(CPACK_PACKAGE_FILE_NAME mdacout-${PROJECT_VERSION}-win32)
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
set(CPACK_ARCHIVE_COMPONENT_INSTALL OFF)

include(CPack)
