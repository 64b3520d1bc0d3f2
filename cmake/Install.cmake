# SPDX-License-Identifier: MIT
# Install rules: the header, the library (static, or shared with its SONAME
# links), the programs that are built (synth-demo, synth-tone, synth-play),
# the licence and the changelog, a CMake package (synth::synth, with a
# version file) and a pkg-config file.
# Both package files are relocatable: they find the prefix from their own
# location, so `cmake --install --prefix DIR` may choose any DIR.
#
# Every rule belongs to one of four components; Packaging.cmake turns the
# first three into the Debian packages (a plain install takes all four):
#   runtime      the shared library and its SONAME link, nothing else, so
#                that the runtimes of two releases install side by side
#   development  the header, the .so link or libsynth.a, the CMake package,
#                synth.pc
#   programs     synth-demo, synth-tone, synth-play and their manual pages
#   documentation  the licence and changelog under share/doc/synth, for a
#                plain install and the .tar.gz (each Debian package has its
#                own copy instead)
# Two more are defined beside what they install, where it is built: python
# (python/CMakeLists.txt, for its Debian package only) and lv2, the plugin's
# bundle in lib/lv2 (lv2/CMakeLists.txt), which Packaging.cmake also makes a
# package of.

include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(SYNTH_CMAKE_INSTALL_DIR "${CMAKE_INSTALL_LIBDIR}/cmake/synth")

install(TARGETS synth EXPORT synthTargets
  ARCHIVE DESTINATION "${CMAKE_INSTALL_LIBDIR}" COMPONENT development
  LIBRARY DESTINATION "${CMAKE_INSTALL_LIBDIR}" COMPONENT runtime
    NAMELINK_COMPONENT development
  RUNTIME DESTINATION "${CMAKE_INSTALL_BINDIR}" COMPONENT runtime
)

set(SYNTH_PROGRAMS "")
foreach(_synth_program IN ITEMS synth-demo synth-tone synth-play)
  if(TARGET ${_synth_program})
    list(APPEND SYNTH_PROGRAMS ${_synth_program})
  endif()
endforeach()
# With a shared library the installed programs find it relative to
# themselves, wherever the prefix is (a packager installing to a system
# folder may drop this with -DCMAKE_SKIP_INSTALL_RPATH=ON).
if(SYNTH_PROGRAMS AND BUILD_SHARED_LIBS AND NOT IS_ABSOLUTE "${CMAKE_INSTALL_LIBDIR}")
  file(RELATIVE_PATH _synth_bin_to_lib
    "/prefix/${CMAKE_INSTALL_BINDIR}" "/prefix/${CMAKE_INSTALL_LIBDIR}")
  set_target_properties(${SYNTH_PROGRAMS} PROPERTIES
    INSTALL_RPATH "$ORIGIN/${_synth_bin_to_lib}")
endif()
if(SYNTH_PROGRAMS)
  install(TARGETS ${SYNTH_PROGRAMS}
    RUNTIME DESTINATION "${CMAKE_INSTALL_BINDIR}" COMPONENT programs
  )
endif()
# A component of their own, which no Debian package takes: each package
# holds the licence and the changelog in its own folder, as Debian wants
# (Packaging.cmake), and a second copy under share/doc/synth would ship
# them twice.
install(FILES "${PROJECT_SOURCE_DIR}/LICENSE" "${PROJECT_SOURCE_DIR}/CHANGELOG.md"
  DESTINATION "${CMAKE_INSTALL_DOCDIR}" COMPONENT documentation
)
install(FILES "${PROJECT_SOURCE_DIR}/include/synth/synth.h"
  DESTINATION "${CMAKE_INSTALL_INCLUDEDIR}/synth" COMPONENT development
)

install(EXPORT synthTargets
  NAMESPACE synth::
  DESTINATION "${SYNTH_CMAKE_INSTALL_DIR}"
  COMPONENT development
)
configure_package_config_file(
  "${PROJECT_SOURCE_DIR}/cmake/synthConfig.cmake.in"
  "${PROJECT_BINARY_DIR}/synthConfig.cmake"
  INSTALL_DESTINATION "${SYNTH_CMAKE_INSTALL_DIR}"
)
# SYNTH_VERSION_COMPATIBILITY is chosen with the SONAME, beside the library.
write_basic_package_version_file(
  "${PROJECT_BINARY_DIR}/synthConfigVersion.cmake"
  VERSION "${PROJECT_VERSION}"
  COMPATIBILITY ${SYNTH_VERSION_COMPATIBILITY}
)
install(FILES
  "${PROJECT_BINARY_DIR}/synthConfig.cmake"
  "${PROJECT_BINARY_DIR}/synthConfigVersion.cmake"
  DESTINATION "${SYNTH_CMAKE_INSTALL_DIR}"
  COMPONENT development
)

# pkg-config: the prefix is worked out from the .pc file's own folder.
set(SYNTH_PKGCONFIG_INSTALL_DIR "${CMAKE_INSTALL_LIBDIR}/pkgconfig")
if(IS_ABSOLUTE "${CMAKE_INSTALL_LIBDIR}" OR IS_ABSOLUTE "${CMAKE_INSTALL_INCLUDEDIR}")
  set(SYNTH_PC_PREFIX "${CMAKE_INSTALL_PREFIX}")
  set(SYNTH_PC_LIBDIR "${CMAKE_INSTALL_FULL_LIBDIR}")
  set(SYNTH_PC_INCLUDEDIR "${CMAKE_INSTALL_FULL_INCLUDEDIR}")
else()
  file(RELATIVE_PATH _synth_pc_up
    "/prefix/${SYNTH_PKGCONFIG_INSTALL_DIR}" "/prefix")
  string(REGEX REPLACE "/$" "" _synth_pc_up "${_synth_pc_up}")
  set(SYNTH_PC_PREFIX "\${pcfiledir}/${_synth_pc_up}")
  set(SYNTH_PC_LIBDIR "\${prefix}/${CMAKE_INSTALL_LIBDIR}")
  set(SYNTH_PC_INCLUDEDIR "\${prefix}/${CMAKE_INSTALL_INCLUDEDIR}")
endif()
configure_file("${PROJECT_SOURCE_DIR}/cmake/synth.pc.in"
  "${PROJECT_BINARY_DIR}/synth.pc" @ONLY)
install(FILES "${PROJECT_BINARY_DIR}/synth.pc"
  DESTINATION "${SYNTH_PKGCONFIG_INSTALL_DIR}"
  COMPONENT development
)
