# The Windows release archive (cpack, or the package step of the windows-x64
# and windows-x86 workflows): zelqmidi-<version>-windows-<x64|x86>.zip with
# bin/zelqmidi.dll and bin/zelqmidi.exe, lib/libzelqmidi.dll.a, the header,
# the CMake package files under lib/cmake/zelqmidi and README.txt.
if(CMAKE_SIZEOF_VOID_P EQUAL 8)
  set(zelqmidi_windows_architecture x64)
else()
  set(zelqmidi_windows_architecture x86)
endif()
install(FILES ${CMAKE_CURRENT_LIST_DIR}/README-windows.txt DESTINATION . RENAME README.txt COMPONENT runtime)

set(CPACK_GENERATOR ZIP)
set(CPACK_PACKAGE_NAME zelqmidi)
set(CPACK_PACKAGE_VENDOR zelqmidi)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}")
set(CPACK_PACKAGE_FILE_NAME zelqmidi-${PROJECT_VERSION}-windows-${zelqmidi_windows_architecture})
set(CPACK_PACKAGE_CHECKSUM SHA256)
set(CPACK_ARCHIVE_COMPONENT_INSTALL OFF)
set(CPACK_STRIP_FILES ON)
include(CPack)
