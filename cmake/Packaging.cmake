# SPDX-License-Identifier: MIT
# Packages made by CPack from the install rules' components (Install.cmake):
#
#   cpack -G DEB   one Debian package per component, split as Debian splits a
#                  library (names for a shared build of 0.4):
#                    libsynth0.4    runtime: the shared library, named after
#                                   its SONAME so that two releases install
#                                   side by side
#                    libsynth-dev   development: header, .so link, CMake
#                                   package, synth.pc
#                    synth-tools    programs: synth-demo, synth-tone,
#                                   synth-play, their pages
#                    python3-synth  the Python module, where it is built
#                    synth-lv2      the LV2 plugin synth.lv2, where it is
#                                   built (it links the library statically,
#                                   so it depends on no other package here)
#   cpack -G TGZ   the whole install tree as one .tar.gz
#
# Meant for a build configured with -DBUILD_SHARED_LIBS=ON. A static build
# has no runtime package: libsynth.a goes with the development files.
# The version, the SONAME and so the runtime package's name all come from the
# project (SYNTH_SOVERSION is decided beside the library target).
# Dependencies: between the packages from the component graph below (exact
# version, since they are built together); on system libraries from
# dpkg-shlibdeps, which reads what the binaries link.

set(SYNTH_PACKAGE_MAINTAINER "the synth authors" CACHE STRING
  "Maintainer field of the Debian packages, \"Name <email>\"")

set(CPACK_PACKAGE_NAME "synth")
set(CPACK_PACKAGE_VENDOR "the synth authors")
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
# CPackDeb puts the project's summary line above every component's own
# description unless it is CPack's default; left at that default, the first
# line of each description below is its package's summary.
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${CMAKE_PROJECT_NAME} built using CMake")
set(CPACK_PACKAGE_CONTACT "${SYNTH_PACKAGE_MAINTAINER}")
set(CPACK_RESOURCE_FILE_LICENSE "${PROJECT_SOURCE_DIR}/LICENSE")
set(CPACK_PACKAGE_FILE_NAME
  "${CPACK_PACKAGE_NAME}-${PROJECT_VERSION}-${CMAKE_SYSTEM_NAME}-${CMAKE_SYSTEM_PROCESSOR}")
# Folders in the packages are 0755 whatever the umask of the build.
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
  OWNER_READ OWNER_WRITE OWNER_EXECUTE
  GROUP_READ GROUP_EXECUTE
  WORLD_READ WORLD_EXECUTE)
set(CPACK_GENERATOR "DEB;TGZ")
# Packaged programs and libraries carry no symbol tables, as Debian's do.
set(CPACK_STRIP_FILES ON)

# The .tar.gz is the install tree as `cmake --install` lays it out.
set(CPACK_ARCHIVE_COMPONENT_INSTALL OFF)

# Components and the packages they become -------------------------------------

if(BUILD_SHARED_LIBS)
  set(CPACK_COMPONENTS_ALL runtime development programs)
else()
  set(CPACK_COMPONENTS_ALL development programs)
endif()

if(TARGET synth_python)
  list(APPEND CPACK_COMPONENTS_ALL python)
endif()
if(TARGET synth_lv2)
  list(APPEND CPACK_COMPONENTS_ALL lv2)
endif()

set(CPACK_COMPONENT_RUNTIME_DISPLAY_NAME "synth shared library")
set(CPACK_COMPONENT_DEVELOPMENT_DISPLAY_NAME "synth development files")
set(CPACK_COMPONENT_PROGRAMS_DISPLAY_NAME "synth programs")
if(BUILD_SHARED_LIBS)
  set(CPACK_COMPONENT_DEVELOPMENT_DEPENDS runtime)
  set(CPACK_COMPONENT_PROGRAMS_DEPENDS runtime)
endif()

# Debian names a shared library's package after its SONAME: libsynth.so.0.4
# becomes libsynth0.4 (a hyphen would go between the two only if the
# library's name ended in a digit).
set(SYNTH_DEB_RUNTIME_PACKAGE "libsynth${SYNTH_SOVERSION}")
set(SYNTH_DEB_DEVELOPMENT_PACKAGE "libsynth-dev")
set(SYNTH_DEB_PROGRAMS_PACKAGE "synth-tools")

set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_DEBIAN_ENABLE_COMPONENT_DEPENDS ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${SYNTH_PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The programs link libsynth, which no installed package provides yet:
# dpkg-shlibdeps finds it in the build tree, and the dependency on its
# package comes from the component graph.
get_target_property(_synth_library_dir synth LIBRARY_OUTPUT_DIRECTORY)
if(NOT _synth_library_dir)
  set(_synth_library_dir "${PROJECT_BINARY_DIR}")
endif()
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS "${_synth_library_dir}")

set(CPACK_DEBIAN_RUNTIME_PACKAGE_NAME "${SYNTH_DEB_RUNTIME_PACKAGE}")
set(CPACK_DEBIAN_RUNTIME_PACKAGE_SECTION libs)
# ldconfig runs through dpkg's trigger alone, as Debian wants of a package
# with a shared library: no maintainer script of its own. CPack writes a
# postinst and a postrm that run ldconfig for a library in /usr/lib whenever
# it looks for shared objects in the package, which it does to run
# dpkg-shlibdeps or to write a shlibs file. So for this package it does
# neither: the shlibs file is written here, and the runtime's dependencies
# come from dpkg-shlibdeps run at cpack time by packaging/cpack-project.cmake
# (below). The other packages keep CPack's dpkg-shlibdeps; none of them is a
# library with a SONAME (the Python module is an extension that Python
# loads by path), so none gets a shlibs file.
# The shlibs file tells packages built against this one what to depend on.
# Under 0.x the SONAME changes with every minor release, so any later
# release with this SONAME will do.
set(CPACK_DEBIAN_RUNTIME_PACKAGE_SHLIBDEPS OFF)
file(WRITE "${PROJECT_BINARY_DIR}/packaging/triggers" "activate-noawait ldconfig\n")
file(WRITE "${PROJECT_BINARY_DIR}/packaging/shlibs"
  "libsynth ${SYNTH_SOVERSION} ${SYNTH_DEB_RUNTIME_PACKAGE} (>= ${PROJECT_VERSION})\n")
set(CPACK_DEBIAN_RUNTIME_PACKAGE_CONTROL_EXTRA
  "${PROJECT_BINARY_DIR}/packaging/triggers"
  "${PROJECT_BINARY_DIR}/packaging/shlibs")
if(BUILD_SHARED_LIBS)
  file(GENERATE OUTPUT "${PROJECT_BINARY_DIR}/packaging/cpack-project.cmake" CONTENT
"# The runtime package's dependencies on system libraries, as CPack's own
# dpkg-shlibdeps would find them in the library (written by Packaging.cmake).
if(CPACK_GENERATOR STREQUAL \"DEB\")
  set(_synth_shlibdeps_dir \"${PROJECT_BINARY_DIR}/packaging/shlibdeps\")
  file(WRITE \"\${_synth_shlibdeps_dir}/debian/control\" \"\")
  execute_process(
    COMMAND dpkg-shlibdeps --ignore-missing-info -O \"$<TARGET_FILE:synth>\"
    WORKING_DIRECTORY \"\${_synth_shlibdeps_dir}\"
    RESULT_VARIABLE _synth_shlibdeps_result
    OUTPUT_VARIABLE _synth_shlibdeps_output
    ERROR_VARIABLE _synth_shlibdeps_error)
  # (It warns, as it does under CPack, that the library is not in a
  # package's folder: only its result and its line count.)
  if(NOT _synth_shlibdeps_result EQUAL 0 OR NOT _synth_shlibdeps_output MATCHES \"shlibs:Depends=([^\\n]+)\")
    message(FATAL_ERROR \"dpkg-shlibdeps on $<TARGET_FILE_NAME:synth> failed: \${_synth_shlibdeps_error}\${_synth_shlibdeps_output}\")
  endif()
  set(CPACK_DEBIAN_RUNTIME_PACKAGE_DEPENDS \"\${CMAKE_MATCH_1}\")
endif()
")
  set(CPACK_PROJECT_CONFIG_FILE "${PROJECT_BINARY_DIR}/packaging/cpack-project.cmake")
endif()
set(CPACK_COMPONENT_RUNTIME_DESCRIPTION
  "double-precision sine-wave oscillator library
A sine oscillator for C++17 that turns a frequency, an amplitude and a
sample rate into samples, one at a time or a block at a time, reproducible
to the last bit. It allocates nothing, throws nothing and logs nothing.
.
This package holds the shared library.")

set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_NAME "${SYNTH_DEB_DEVELOPMENT_PACKAGE}")
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_SECTION libdevel)
set(CPACK_COMPONENT_DEVELOPMENT_DESCRIPTION
  "double-precision sine-wave oscillator library (development files)
A sine oscillator for C++17 that turns a frequency, an amplitude and a
sample rate into samples, one at a time or a block at a time, reproducible
to the last bit.
.
This package holds the header, the library to link (synth::synth for
CMake's find_package, synth for pkg-config), the licence and the changelog.")

set(CPACK_DEBIAN_PROGRAMS_PACKAGE_NAME "${SYNTH_DEB_PROGRAMS_PACKAGE}")
set(CPACK_DEBIAN_PROGRAMS_PACKAGE_SECTION sound)
set(CPACK_COMPONENT_PROGRAMS_DESCRIPTION
  "programs of the synth sine-wave oscillator
synth-demo prints a short report of two blocks of a 440 Hz tone;
synth-tone writes the oscillator's tone to a WAV or FLAC file, every sample
exactly as the library computes it; synth-play plays it live on an audio
output through PortAudio (where it was built).")

# The Python module, for the Python it was built with (the extension's name
# carries that version's ABI tag), and for NumPy.
if(TARGET synth_python)
  set(SYNTH_DEB_PYTHON_PACKAGE "python3-synth")
  set(CPACK_COMPONENT_PYTHON_DISPLAY_NAME "synth Python module")
  if(BUILD_SHARED_LIBS)
    set(CPACK_COMPONENT_PYTHON_DEPENDS runtime)
  endif()
  math(EXPR _synth_python_next "${SYNTH_PYTHON_VERSION_MINOR} + 1")
  set(CPACK_DEBIAN_PYTHON_PACKAGE_NAME "${SYNTH_DEB_PYTHON_PACKAGE}")
  set(CPACK_DEBIAN_PYTHON_PACKAGE_SECTION python)
  set(CPACK_DEBIAN_PYTHON_PACKAGE_DEPENDS
    "python3 (>= ${SYNTH_PYTHON_VERSION_MAJOR}.${SYNTH_PYTHON_VERSION_MINOR}), python3 (<< ${SYNTH_PYTHON_VERSION_MAJOR}.${_synth_python_next}), python3-numpy")
  set(CPACK_COMPONENT_PYTHON_DESCRIPTION
    "double-precision sine-wave oscillator for Python and NumPy
The synth oscillators, Synth and ExactSynth, as a Python module over NumPy:
blocks of samples as float64 arrays or into any writable float64 buffer,
bit for bit the C++ library's. ExactSynth's correctly rounded sine gives the
same samples on every machine.")
endif()

# The LV2 plugin: the bundle in the folder that lilv searches with no
# LV2_PATH (lib/lv2 under the prefix, /usr/lib/lv2 here), for any LV2 host.
# The module holds the library itself, so the package depends only on the
# system libraries that dpkg-shlibdeps finds in it.
if(TARGET synth_lv2)
  set(SYNTH_DEB_LV2_PACKAGE "synth-lv2")
  set(CPACK_COMPONENT_LV2_DISPLAY_NAME "synth LV2 plugin")
  set(CPACK_DEBIAN_LV2_PACKAGE_NAME "${SYNTH_DEB_LV2_PACKAGE}")
  set(CPACK_DEBIAN_LV2_PACKAGE_SECTION sound)
  set(CPACK_COMPONENT_LV2_DESCRIPTION
    "sine-wave oscillator as an LV2 plugin
synth tone (urn:synth:tone), an LV2 oscillator plugin for hosts such as
Ardour, Carla, Qtractor and jalv: a sine tone of a frequency, a level in
dB and an on/off switch, with a glide for the level, added to its audio
input. Its samples are bit for bit those of the synth library's ExactSynth,
whose correctly rounded sine gives the same samples on every machine.")
endif()

# Debian wants the licence and the changelog in every package, as
# /usr/share/doc/PACKAGE/copyright and changelog.gz. These go only into the
# Debian packages: a plain install, which installs no component in
# particular, leaves them out.
include(Compress)
configure_file("${PROJECT_SOURCE_DIR}/CHANGELOG.md"
  "${PROJECT_BINARY_DIR}/packaging/changelog" COPYONLY)
synth_gzip(synth-package-changelog "${PROJECT_BINARY_DIR}/packaging/changelog" _synth_changelog)
foreach(_synth_component IN LISTS CPACK_COMPONENTS_ALL)
  string(TOUPPER "${_synth_component}" _synth_upper)
  set(_synth_docdir
    "${CMAKE_INSTALL_DATAROOTDIR}/doc/${SYNTH_DEB_${_synth_upper}_PACKAGE}")
  install(FILES "${PROJECT_SOURCE_DIR}/LICENSE" DESTINATION "${_synth_docdir}"
    RENAME copyright COMPONENT ${_synth_component} EXCLUDE_FROM_ALL)
  install(FILES "${_synth_changelog}" DESTINATION "${_synth_docdir}"
    COMPONENT ${_synth_component} EXCLUDE_FROM_ALL)
endforeach()

include(CPack)
