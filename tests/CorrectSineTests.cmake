# SPDX-License-Identifier: MIT
# The tests of the correctly rounded sine and of ExactSynth that need MPFR,
# and those that need only the committed tables of MPFR-made bits; included
# by tests/CMakeLists.txt.
find_package(MPFR)
if(NOT MPFR_FOUND)
  message(WARNING
    "synth: MPFR was not found (Debian: libmpfr-dev, or libmpfr-dev:<arch> for "
    "a cross build). Skipped: the comparisons of the sine with MPFR "
    "(synth-sine-tests), of exp2, log2, the sweeps and phase_from_degrees "
    "with MPFR (synth-exp-log-tests), the check that the committed sample table is MPFR's, "
    "and the MPFR reference of synth-exact-tests, whose streams are then "
    "checked against the library's own sine. The committed tables of "
    "MPFR-made sample bits and hard cases still run.")
  if(WIN32)
    synth_part("the sine's tests against MPFR" SUITE LEFT_OUT
      "MPFR not found, and Debian has none built for Windows")
  else()
    synth_part("the sine's tests against MPFR" SUITE LEFT_OUT "MPFR not found"
      DEBIAN libmpfr-dev)
  endif()
else()
  set(synth_mpfr_programs synth-sine-tests synth-both-sines-tests synth-sample-table
    synth-simd-tests synth-exp-log-tests synth-exp-log-hard-case-search)
  if(CMAKE_SIZEOF_VOID_P EQUAL 8)
    list(APPEND synth_mpfr_programs synth-hard-case-search)
  endif()
  synth_part("the sine's tests against MPFR" BUILT TARGETS ${synth_mpfr_programs})
endif()

# Under qemu-user and the sanitizers MPFR and the library run many times
# slower: the sweeps take a smaller sample (the tests say how much).
set(synth_reduced_sample 0)
if(CMAKE_CROSSCOMPILING OR SYNTH_SANITIZE)
  set(synth_reduced_sample 1)
endif()

# Committed bits, computed with MPFR beforehand: no MPFR at run time, so this
# also runs where the target has none (and, later, on Windows). The sample
# table's streams (double and float blocks, frequency arrays, sweeps, start
# phases) run again with SYNTH_SIMD naming each variant.
add_executable(synth-sample-table-tests sample_table_test.cpp hard_cases_test.cpp
  flush_to_zero_test.cpp sine_variant_environment.cpp)
target_link_libraries(synth-sample-table-tests PRIVATE
  synth::synth synth_test_support GTest::gtest_main synth_project_options)
gtest_discover_tests(synth-sample-table-tests DISCOVERY_MODE PRE_TEST PROPERTIES TIMEOUT 120)
foreach(variant IN ITEMS none avx2 avx512 neon)
  add_test(NAME synth-sample-table-tests.SYNTH_SIMD=${variant}
    COMMAND ${CMAKE_CROSSCOMPILING_EMULATOR}
            $<TARGET_FILE:synth-sample-table-tests> --gtest_filter=*SampleTableTest.*)
  set_tests_properties(synth-sample-table-tests.SYNTH_SIMD=${variant}
    PROPERTIES ENVIRONMENT SYNTH_SIMD=${variant} TIMEOUT 300)
endforeach()

if(MPFR_FOUND)
  target_link_libraries(synth-exact-tests PRIVATE MPFR::MPFR)
  target_compile_definitions(synth-exact-tests PRIVATE
    SYNTH_TEST_HAVE_MPFR=1 SYNTH_TEST_REDUCED_SAMPLE=${synth_reduced_sample})

  add_executable(synth-sine-tests correct_sine_test.cpp)
  target_link_libraries(synth-sine-tests PRIVATE
    synth::synth MPFR::MPFR synth_test_support GTest::gtest_main synth_project_options)
  target_compile_definitions(synth-sine-tests PRIVATE
    SYNTH_TEST_HAVE_MPFR=1 SYNTH_TEST_REDUCED_SAMPLE=${synth_reduced_sample})
  gtest_discover_tests(synth-sine-tests DISCOVERY_MODE PRE_TEST PROPERTIES TIMEOUT 300)

  # Both oscillators in one program, against std::sin and MPFR.
  add_executable(synth-both-sines-tests both_sines_test.cpp)
  target_link_libraries(synth-both-sines-tests PRIVATE
    synth::synth MPFR::MPFR synth_test_support GTest::gtest_main synth_project_options)
  gtest_discover_tests(synth-both-sines-tests DISCOVERY_MODE PRE_TEST PROPERTIES TIMEOUT 300)

  # exp2 and log2 (correctly rounded, for the exponential sweep), the sweeps
  # and phase_from_degrees, against MPFR.
  add_executable(synth-exp-log-tests exp_log_test.cpp sweep_test.cpp)
  target_link_libraries(synth-exp-log-tests PRIVATE
    synth::synth MPFR::MPFR synth_test_support GTest::gtest_main synth_project_options)
  target_compile_definitions(synth-exp-log-tests PRIVATE
    SYNTH_TEST_REDUCED_SAMPLE=${synth_reduced_sample})
  gtest_discover_tests(synth-exp-log-tests DISCOVERY_MODE PRE_TEST PROPERTIES TIMEOUT 300)

  # The search that found exp_log_hard_cases.inc (see
  # exp_log_hard_case_search.cpp); tables.exp_log_hard_cases.inc merges the
  # committed file again, confirming every case with MPFR.
  add_executable(synth-exp-log-hard-case-search exp_log_hard_case_search.cpp)
  target_link_libraries(synth-exp-log-hard-case-search PRIVATE MPFR::MPFR
    synth_test_support synth_project_options)
  target_compile_features(synth-exp-log-hard-case-search PRIVATE cxx_std_17)
  find_package(Threads REQUIRED)
  target_link_libraries(synth-exp-log-hard-case-search PRIVATE Threads::Threads)

  # The program that wrote sample_table.inc; tables.sample_table.inc
  # (CommittedTables.cmake) writes the table anew and compares it with the
  # committed one.
  add_executable(synth-sample-table sample_table.cpp)
  target_link_libraries(synth-sample-table PRIVATE MPFR::MPFR synth_test_support synth_project_options)
  # It does not link the library, whose C++17 requirement the others inherit.
  target_compile_features(synth-sample-table PRIVATE cxx_std_17)

  # The search that found hard_cases.inc (see hard_case_search.cpp for how to
  # run it); it uses 128-bit integers, so 64-bit targets only. The test runs a
  # short search and checks what it reports with MPFR again.
  if(CMAKE_SIZEOF_VOID_P EQUAL 8)
    add_executable(synth-hard-case-search hard_case_search.cpp)
    target_link_libraries(synth-hard-case-search PRIVATE MPFR::MPFR synth_test_support synth_project_options)
    target_compile_features(synth-hard-case-search PRIVATE cxx_std_17)
    find_package(Threads REQUIRED)
    target_link_libraries(synth-hard-case-search PRIVATE Threads::Threads)
    if(NOT CMAKE_CROSSCOMPILING AND NOT SYNTH_SANITIZE)
      add_test(NAME synth-hard-case-search.smoke
        COMMAND synth-hard-case-search --smoke)
    endif()
  endif()
endif()
