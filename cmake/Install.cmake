# Install rules: the header, the static library, synth-demo (and synth-tone
# where it is built), a CMake package
# (synth::synth, with a SameMajorVersion version file) and a pkg-config file.
# Both package files are relocatable: they find the prefix from their own
# location, so `cmake --install --prefix DIR` may choose any DIR.

include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(SYNTH_CMAKE_INSTALL_DIR "${CMAKE_INSTALL_LIBDIR}/cmake/synth")

install(TARGETS synth EXPORT synthTargets
  ARCHIVE DESTINATION "${CMAKE_INSTALL_LIBDIR}"
)
install(TARGETS synth-demo
  RUNTIME DESTINATION "${CMAKE_INSTALL_BINDIR}"
)
if(TARGET synth-tone)
  install(TARGETS synth-tone
    RUNTIME DESTINATION "${CMAKE_INSTALL_BINDIR}"
  )
endif()
install(FILES "${PROJECT_SOURCE_DIR}/src/synth.h"
  DESTINATION "${CMAKE_INSTALL_INCLUDEDIR}"
)

install(EXPORT synthTargets
  NAMESPACE synth::
  DESTINATION "${SYNTH_CMAKE_INSTALL_DIR}"
)
configure_package_config_file(
  "${PROJECT_SOURCE_DIR}/cmake/synthConfig.cmake.in"
  "${PROJECT_BINARY_DIR}/synthConfig.cmake"
  INSTALL_DESTINATION "${SYNTH_CMAKE_INSTALL_DIR}"
)
write_basic_package_version_file(
  "${PROJECT_BINARY_DIR}/synthConfigVersion.cmake"
  VERSION "${PROJECT_VERSION}"
  COMPATIBILITY SameMajorVersion
)
install(FILES
  "${PROJECT_BINARY_DIR}/synthConfig.cmake"
  "${PROJECT_BINARY_DIR}/synthConfigVersion.cmake"
  DESTINATION "${SYNTH_CMAKE_INSTALL_DIR}"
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
)
