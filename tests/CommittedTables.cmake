# SPDX-License-Identifier: MIT
# Every committed, generated table, checked the same way: a test labelled
# "tables" writes it anew with its generator and compares it with the
# committed file, byte for byte (check_table.sh). `ctest -L tables` runs them
# alone, as CI does first. A table whose generator this build lacks is a
# skipped test that says why (a failure under CI=true). Included by
# tests/CMakeLists.txt after CorrectSineTests.cmake, which defines the MPFR
# programs; on the build machine only, since the generators are its tools
# and every target checks the tables' contents in its own suite.
if(CMAKE_CROSSCOMPILING)
  return()
endif()

set(synth_check_table ${SYNTH_SH} ${CMAKE_CURRENT_SOURCE_DIR}/check_table.sh)
# The generators that this build has, built by this target alone (CI's
# tables stage builds it and runs ctest -L tables).
add_custom_target(synth-table-generators)

# synth_table_test(TABLE ARGUMENT...): the test tables.<file name of TABLE>,
# running check_table.sh with TABLE's path inserted where the arguments say
# TABLE.
function(synth_table_test table)
  get_filename_component(name "${table}" NAME)
  set(arguments "${ARGN}")
  list(TRANSFORM arguments REPLACE "^TABLE$" "${PROJECT_SOURCE_DIR}/${table}")
  add_test(NAME tables.${name} COMMAND ${synth_check_table} ${arguments})
  set_tests_properties(tables.${name} PROPERTIES
    LABELS tables SKIP_RETURN_CODE 77 TIMEOUT 300)
endfunction()

# The correct sine's constants, from mpmath at 5000 bits.
synth_table_test(src/correct_sine_tables.inc
  --python mpmath TABLE ${PROJECT_SOURCE_DIR}/src/correct_sine_tables.py)

# The constants of exp2 and log2, from mpmath at 5000 bits.
synth_table_test(src/exp_log_tables.inc
  --python mpmath TABLE ${PROJECT_SOURCE_DIR}/src/exp_log_tables.py)

# The phase after k steps, from Python's floats and math.fmod.
synth_table_test(tests/phase_table.inc
  --python - TABLE ${CMAKE_CURRENT_SOURCE_DIR}/phase_table.py -)

# ExactSynth's samples, from MPFR and plain double arithmetic.
if(TARGET synth-sample-table)
  synth_table_test(tests/sample_table.inc TABLE $<TARGET_FILE:synth-sample-table>)
  add_dependencies(synth-table-generators synth-sample-table)
else()
  synth_table_test(tests/sample_table.inc
    --missing "MPFR not found (Debian: libmpfr-dev)" TABLE)
endif()

# exp2's and log2's hard cases, merged and confirmed with MPFR again.
if(TARGET synth-exp-log-hard-case-search)
  synth_table_test(tests/exp_log_hard_cases.inc
    TABLE $<TARGET_FILE:synth-exp-log-hard-case-search> --merge ${CMAKE_CURRENT_SOURCE_DIR}/exp_log_hard_cases.inc)
  add_dependencies(synth-table-generators synth-exp-log-hard-case-search)
else()
  synth_table_test(tests/exp_log_hard_cases.inc
    --missing "MPFR not found (Debian: libmpfr-dev)" TABLE)
endif()

# The hard cases: the search's runs are not repeated (they took minutes on
# many cores), but merging the committed file alone confirms every case with
# MPFR again and must write the same file.
if(TARGET synth-hard-case-search)
  synth_table_test(tests/hard_cases.inc
    TABLE $<TARGET_FILE:synth-hard-case-search> --merge ${CMAKE_CURRENT_SOURCE_DIR}/hard_cases.inc)
  add_dependencies(synth-table-generators synth-hard-case-search)
elseif(NOT CMAKE_SIZEOF_VOID_P EQUAL 8)
  synth_table_test(tests/hard_cases.inc
    --missing "the search needs a 64-bit build machine" TABLE)
else()
  synth_table_test(tests/hard_cases.inc
    --missing "MPFR not found (Debian: libmpfr-dev)" TABLE)
endif()

# The browser build's expected samples and SHA-256 sums, from MPFR, with
# OpenSSL's SHA-256.
find_package(OpenSSL COMPONENTS Crypto QUIET)
if(MPFR_FOUND AND OpenSSL_FOUND)
  add_executable(synth-mpfr-table web/mpfr_table.cpp)
  target_link_libraries(synth-mpfr-table PRIVATE
    MPFR::MPFR OpenSSL::Crypto synth_test_support synth_project_options)
  # It does not link the library, whose C++17 requirement the others inherit.
  target_compile_features(synth-mpfr-table PRIVATE cxx_std_17)
  synth_table_test(tests/web/synth_table.json TABLE $<TARGET_FILE:synth-mpfr-table>)
  add_dependencies(synth-table-generators synth-mpfr-table)
elseif(NOT MPFR_FOUND)
  synth_table_test(tests/web/synth_table.json
    --missing "MPFR not found (Debian: libmpfr-dev)" TABLE)
else()
  synth_table_test(tests/web/synth_table.json
    --missing "OpenSSL not found (Debian: libssl-dev)" TABLE)
endif()
