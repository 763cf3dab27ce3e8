# Asks the installed version file what find_package(zelqmidi <wanted>) would
# be told, and prints TRUE or FALSE (on standard error, as message does).
#   cmake -D version_file=... -D wanted=1.2 -P version_check.cmake
set(PACKAGE_FIND_VERSION ${wanted})
string(REPLACE "." ";" parts "${wanted}.0.0")
list(GET parts 0 PACKAGE_FIND_VERSION_MAJOR)
list(GET parts 1 PACKAGE_FIND_VERSION_MINOR)
list(GET parts 2 PACKAGE_FIND_VERSION_PATCH)
set(CMAKE_SIZEOF_VOID_P 8)
include(${version_file})
if(PACKAGE_VERSION_COMPATIBLE)
  message(TRUE)
else()
  message(FALSE)
endif()
