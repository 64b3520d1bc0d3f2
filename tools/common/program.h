// SPDX-License-Identifier: MIT
// The frame that synth-tone's and synth-play's main share: exit statuses,
// what --help, --version and bad usage print, writing output that may fail,
// and the handler for the signals that ask a program to stop.
#ifndef SYNTH_TOOLS_COMMON_PROGRAM_H
#define SYNTH_TOOLS_COMMON_PROGRAM_H

#include <cstdio>
#include <string>

#include "common/command_line.h"

namespace synth::tools {

// The exit statuses besides 0, success: the run failed, or the command line
// was bad.
inline constexpr int kFailure = 1;
inline constexpr int kUsage = 2;

// What --version prints for `program`, ending in a newline.
std::string version_text(const char* program);

// "PROGRAM: ERROR" and the hint line, as bad usage reports it.
std::string usage_error_message(const char* program, const std::string& error);

// Writes `text` to `out` (help, version, lists are output too, and a failure
// to write them is not a success): 0 on success, else 1 after a one-line
// "PROGRAM: write error: REASON" on `err`.
int write_output(std::FILE* out, std::FILE* err, const char* program,
                 const std::string& text);

// Reports bad usage on standard error (usage_error_message); returns kUsage.
int bad_usage(const char* program, const std::string& error);

// The answer to an action other than kRun: the text that `help` returns for
// kHelp, or the version, on standard output; for kUsageError the message on
// standard error. Returns the exit status.
int answer(const char* program, Action action, std::string (*help)(),
           const std::string& error);

// How a handler installed by on_stop_signals stays: for every signal, or
// reset to the default action as it runs (SA_RESETHAND), so that the
// handler can end the process by raising the signal again.
enum class SignalHandling { kKeepHandler, kResetHandler };

// Installs `handler` for the signals that ask a program to stop: SIGINT
// (Ctrl-C), SIGTERM and SIGHUP. A signal that the process was started with
// ignored (a shell's background job ignores SIGINT) stays ignored.
void on_stop_signals(void (*handler)(int), SignalHandling handling);

}  // namespace synth::tools

#endif  // SYNTH_TOOLS_COMMON_PROGRAM_H
