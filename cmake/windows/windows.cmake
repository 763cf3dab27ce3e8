# The Windows build: MinGW-w64's g++, since hosts bind g++'s (Itanium)
# decorated names. Included by the top CMakeLists.txt when building for Windows.
if(NOT MINGW)
  message(FATAL_ERROR "zelqmidi builds for Windows with MinGW-w64 only: its hosts bind g++'s decorated names")
endif()

# Programs and the DLL side by side, as Windows finds a program's DLLs in
# its own folder.
set(CMAKE_RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bin)

# Wine shows its programs the Unix root as drive Z:, while the tests work in
# folders on drive C:, so an absolute path compiled into a test program is
# given with its drive. `path` is absolute (a generator expression may give it).
function(zelqmidi_target_path out path)
  if(CMAKE_CROSSCOMPILING AND CMAKE_HOST_UNIX)
    set(${out} "Z:${path}" PARENT_SCOPE)
  else()
    set(${out} "${path}" PARENT_SCOPE)
  endif()
endfunction()

# Makes `target` zelqmidi.dll with the import library libzelqmidi.dll.a,
# exporting exactly the names of the version script `map_file` (its global
# section), through a module-definition file made from it; the settings are
# exported as data.
function(zelqmidi_windows_library target map_file)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${map_file})
  file(STRINGS ${map_file} map_lines)
  set(in_global FALSE)
  set(exports "")
  foreach(line IN LISTS map_lines)
    string(STRIP "${line}" line)
    if(line STREQUAL "global:")
      set(in_global TRUE)
    elseif(line MATCHES "^local:")
      set(in_global FALSE)
    elseif(in_global AND line MATCHES "^([A-Za-z_][A-Za-z0-9_]*);$")
      set(name ${CMAKE_MATCH_1})
      if(name MATCHES "^_Z")
        string(APPEND exports "    ${name}\n")
      else()
        string(APPEND exports "    ${name} DATA\n")
      endif()
    endif()
  endforeach()
  if(exports STREQUAL "")
    message(FATAL_ERROR "No exported names in the global section of ${map_file}")
  endif()
  set(def_file ${CMAKE_CURRENT_BINARY_DIR}/${target}.def)
  file(CONFIGURE OUTPUT ${def_file} CONTENT "LIBRARY ${target}.dll\nEXPORTS\n${exports}" @ONLY)
  target_sources(${target} PRIVATE ${def_file})
  set_target_properties(${target} PROPERTIES PREFIX "" IMPORT_PREFIX "lib")
endfunction()

# CLI11 is header-only: the command of the Windows build uses Debian's
# headers, copied apart so that no other header of the build machine is seen.
if(NOT CLI11_INCLUDE_DIR)
  find_path(zelqmidi_cli11_headers CLI/CLI.hpp PATHS /usr/include NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH)
  if(zelqmidi_cli11_headers)
    file(COPY ${zelqmidi_cli11_headers}/CLI DESTINATION ${CMAKE_BINARY_DIR}/cli11)
    set(CLI11_INCLUDE_DIR ${CMAKE_BINARY_DIR}/cli11 CACHE PATH "CLI11's headers for the Windows build")
  endif()
endif()

# No sound library for the Windows build: the build machine's pkg-config
# would offer its own Linux libaubio.
set(CMAKE_DISABLE_FIND_PACKAGE_PkgConfig TRUE)
