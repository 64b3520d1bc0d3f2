# SPDX-License-Identifier: MIT
# FindMPFR: the MPFR library (and GMP, which it is built on), the oracle of the
# correctly rounded sine's tests. Debian: libmpfr-dev, and for a cross target
# libmpfr-dev:<arch> (i386, arm64), which installs beside the native one.
#
# Defines MPFR_FOUND and the imported target MPFR::MPFR. pkg-config's `mpfr`
# module, where there is one, only gives hints: the headers and libraries are
# then looked up as usual, so that a cross toolchain's search rules (the
# target's multiarch folders) hold.
find_package(PkgConfig QUIET)
if(PkgConfig_FOUND)
  pkg_check_modules(PC_MPFR QUIET mpfr)
endif()

find_path(MPFR_INCLUDE_DIR mpfr.h HINTS ${PC_MPFR_INCLUDE_DIRS})
find_path(MPFR_GMP_INCLUDE_DIR gmp.h HINTS ${PC_MPFR_INCLUDE_DIRS})
find_library(MPFR_LIBRARY NAMES mpfr HINTS ${PC_MPFR_LIBRARY_DIRS})
find_library(MPFR_GMP_LIBRARY NAMES gmp HINTS ${PC_MPFR_LIBRARY_DIRS})

include(FindPackageHandleStandardArgs)
find_package_handle_standard_args(MPFR
  REQUIRED_VARS MPFR_LIBRARY MPFR_GMP_LIBRARY MPFR_INCLUDE_DIR MPFR_GMP_INCLUDE_DIR)
mark_as_advanced(MPFR_INCLUDE_DIR MPFR_GMP_INCLUDE_DIR MPFR_LIBRARY MPFR_GMP_LIBRARY)

if(MPFR_FOUND AND NOT TARGET MPFR::MPFR)
  add_library(MPFR::MPFR INTERFACE IMPORTED)
  # SYSTEM: the project's strict warnings are not for MPFR's headers.
  set_target_properties(MPFR::MPFR PROPERTIES
    INTERFACE_SYSTEM_INCLUDE_DIRECTORIES "${MPFR_INCLUDE_DIR};${MPFR_GMP_INCLUDE_DIR}"
    INTERFACE_INCLUDE_DIRECTORIES "${MPFR_INCLUDE_DIR};${MPFR_GMP_INCLUDE_DIR}"
    INTERFACE_LINK_LIBRARIES "${MPFR_LIBRARY};${MPFR_GMP_LIBRARY}")
endif()
