# Installation: the shared library with its version links, the public header,
# the zelqmidi command with its manual page (and listen's program), a CMake package
# (find_package(zelqmidi 1 CONFIG) gives zelqmidi::zelqmidi) and a pkg-config
# file. The static core and the object library are build-only and never installed.
include(CMakePackageConfigHelpers)

set(ZELQMIDI_INSTALL_CMAKEDIR ${CMAKE_INSTALL_LIBDIR}/cmake/zelqmidi
    CACHE STRING "Where the CMake package files of zelqmidi are installed, relative to the prefix")

# The shared library is assembled from the objects' files, not linked to the
# object library, so the export set holds the one target and its install-tree
# include directory.
install(TARGETS zelqmidi EXPORT zelqmidiTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT runtime NAMELINK_COMPONENT development
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT runtime        # Windows: zelqmidi.dll
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT development)   # Windows: libzelqmidi.dll.a
install(FILES ${PROJECT_SOURCE_DIR}/include/zelqmidi/zelqmidi.h
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/zelqmidi COMPONENT development)

if(TARGET zelqmidi_tool)
  # The installed command finds the installed library beside it, in any prefix
  # (unless the loader's own folders hold it: ZELQMIDI_INSTALL_RPATH off).
  if(NOT ZELQMIDI_INSTALL_RPATH)
  elseif(NOT IS_ABSOLUTE "${CMAKE_INSTALL_BINDIR}" AND NOT IS_ABSOLUTE "${CMAKE_INSTALL_LIBDIR}")
    file(RELATIVE_PATH zelqmidi_bin_to_lib /zelqmidi_prefix/${CMAKE_INSTALL_BINDIR}
         /zelqmidi_prefix/${CMAKE_INSTALL_LIBDIR})
    set_target_properties(zelqmidi_tool PROPERTIES INSTALL_RPATH "$ORIGIN/${zelqmidi_bin_to_lib}")
  else()
    set_target_properties(zelqmidi_tool PROPERTIES INSTALL_RPATH "${CMAKE_INSTALL_FULL_LIBDIR}")
  endif()
  install(TARGETS zelqmidi_tool RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT runtime)
  # listen's own program, which the command runs from libexec/zelqmidi/.
  if(TARGET zelqmidi_listen)
    if(NOT ZELQMIDI_INSTALL_RPATH)
    elseif(NOT IS_ABSOLUTE "${CMAKE_INSTALL_LIBEXECDIR}" AND NOT IS_ABSOLUTE "${CMAKE_INSTALL_LIBDIR}")
      file(RELATIVE_PATH zelqmidi_listen_to_lib /zelqmidi_prefix/${CMAKE_INSTALL_LIBEXECDIR}/zelqmidi
           /zelqmidi_prefix/${CMAKE_INSTALL_LIBDIR})
      set_target_properties(zelqmidi_listen PROPERTIES INSTALL_RPATH "$ORIGIN/${zelqmidi_listen_to_lib}")
    else()
      set_target_properties(zelqmidi_listen PROPERTIES INSTALL_RPATH "${CMAKE_INSTALL_FULL_LIBDIR}")
    endif()
    install(TARGETS zelqmidi_listen RUNTIME DESTINATION ${CMAKE_INSTALL_LIBEXECDIR}/zelqmidi COMPONENT runtime)
  endif()
  if(NOT WIN32)
    install(FILES ${PROJECT_SOURCE_DIR}/docs/zelqmidi.1
      DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT runtime)
  endif()
endif()

install(EXPORT zelqmidiTargets NAMESPACE zelqmidi:: FILE zelqmidiTargets.cmake
  DESTINATION ${ZELQMIDI_INSTALL_CMAKEDIR} COMPONENT development)
configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/zelqmidiConfig.cmake.in
  ${PROJECT_BINARY_DIR}/zelqmidiConfig.cmake
  INSTALL_DESTINATION ${ZELQMIDI_INSTALL_CMAKEDIR})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/zelqmidiConfigVersion.cmake
  VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/zelqmidiConfig.cmake ${PROJECT_BINARY_DIR}/zelqmidiConfigVersion.cmake
  DESTINATION ${ZELQMIDI_INSTALL_CMAKEDIR} COMPONENT development)

# pkg-config is a Unix custom; the Windows archive has the CMake package only.
if(WIN32)
  return()
endif()

# The pkg-config file finds the prefix from its own place, so an install with
# `cmake --install <build> --prefix <dir>` (or DESTDIR) stays consistent.
# Absolute directories given by the builder are taken as they are.
set(zelqmidi_pc_dir ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
foreach(kind LIBDIR INCLUDEDIR)
  if(IS_ABSOLUTE "${CMAKE_INSTALL_${kind}}")
    set(zelqmidi_pc_${kind} "${CMAKE_INSTALL_${kind}}")
  else()
    set(zelqmidi_pc_${kind} "\${prefix}/${CMAKE_INSTALL_${kind}}")
  endif()
endforeach()
if(IS_ABSOLUTE "${zelqmidi_pc_dir}")
  set(zelqmidi_pc_prefix "${CMAKE_INSTALL_PREFIX}")
else()
  file(RELATIVE_PATH zelqmidi_pc_up /zelqmidi_prefix/${zelqmidi_pc_dir} /zelqmidi_prefix)
  string(REGEX REPLACE "/$" "" zelqmidi_pc_up "${zelqmidi_pc_up}")
  set(zelqmidi_pc_prefix "\${pcfiledir}/${zelqmidi_pc_up}")
endif()
configure_file(${CMAKE_CURRENT_LIST_DIR}/zelqmidi.pc.in ${PROJECT_BINARY_DIR}/zelqmidi.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/zelqmidi.pc DESTINATION ${zelqmidi_pc_dir} COMPONENT development)
