# SPDX-License-Identifier: MIT
# synth_gzip(TARGET FILE OUT_VAR): adds TARGET, built by default, which
# makes FILE.gz beside FILE the way Debian ships manual pages and changelogs
# (gzip -9n: no name or time stamp inside, so the same input gives the same
# bytes), and sets OUT_VAR to the file to install: FILE.gz, or FILE itself
# where gzip is missing.
include_guard(GLOBAL)

find_program(SYNTH_GZIP_EXECUTABLE gzip)

function(synth_gzip target file out_var)
  if(NOT SYNTH_GZIP_EXECUTABLE)
    set(${out_var} "${file}" PARENT_SCOPE)
    return()
  endif()
  get_filename_component(name "${file}" NAME)
  add_custom_command(OUTPUT "${file}.gz"
    COMMAND "${SYNTH_GZIP_EXECUTABLE}" -9nkf "${file}"
    DEPENDS "${file}"
    COMMENT "Compressing ${name}"
    VERBATIM)
  add_custom_target(${target} ALL DEPENDS "${file}.gz")
  set(${out_var} "${file}.gz" PARENT_SCOPE)
endfunction()
