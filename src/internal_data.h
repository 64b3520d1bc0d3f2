// SPDX-License-Identifier: MIT
// How the library declares its own data: hidden from other modules, and
// each generated table (the arrays of correct_sine_tables.inc and
// exp_log_tables.inc) declared in its header and defined once, in
// generated_tables.cpp. Internal to the library.
#ifndef SYNTH_INTERNAL_DATA_H
#define SYNTH_INTERNAL_DATA_H

// Data that the library's hot paths read: hidden, so that a shared library
// reads it from its own data without going through the global offset
// table, and does not export it.
#if defined(__GNUC__) && !defined(_WIN32)
#define SYNTH_INTERNAL_DATA __attribute__((visibility("hidden")))
#else
#define SYNTH_INTERNAL_DATA
#endif

// SYNTH_TABLE(type, declarator, {values}), the form in which the generators
// write an array: here a declaration, the values dropped, so that every
// source that includes a table's header reads the one definition, which
// generated_tables.cpp makes from the same line. (A constexpr array in a
// header has internal linkage: each source that reads it would hold a copy
// of its own. An inline constexpr one would be a single copy, but one that
// a shared library exports as a unique global, which keeps it from being
// unloaded.) The scalars beside the arrays stay constexpr in the headers.
#ifndef SYNTH_TABLE
#define SYNTH_TABLE(type, declarator, ...) \
  SYNTH_INTERNAL_DATA extern const type declarator
#endif

#endif  // SYNTH_INTERNAL_DATA_H
