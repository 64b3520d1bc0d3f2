// SPDX-License-Identifier: MIT
#include "common/program.h"

#include <synth/synth.h>

#include <cerrno>
#include <csignal>
#include <cstring>

namespace synth::tools {

std::string version_text(const char* program) {
  // Which sine the samples take unless --sine says otherwise, since the two
  // differ where the C library's sine is not correctly rounded; and which
  // variant computes the exact one here, for bug reports.
  std::string text = std::string{program} +
                     " (synth) " SYNTH_VERSION
                     "\n"
                     "sine: exact by default (correctly rounded, the same "
                     "samples everywhere); --sine libm for the C library's\n";
  const char* const variant = synth::sine_variant();
  text += "sine variant: ";
  text += variant;
  text += " (SYNTH_SIMD chooses another)\n";
  return text;
}

std::string usage_error_message(const char* program, const std::string& error) {
  return std::string{program} + ": " + error + "\nTry '" + program +
         " --help' for more information.\n";
}

int write_output(std::FILE* out, std::FILE* err, const char* program,
                 const std::string& text) {
  // errno is cleared so that an older failure is not given as the reason, and EIO stands in when
  // the failure sets none. fputs may only fill the buffer, so it takes the flush to show a full
  // disk.
  errno = 0;
  if (std::fputs(text.c_str(), out) < 0 || std::fflush(out) != 0) {
    const int error = errno != 0 ? errno : EIO;
    std::fprintf(err, "%s: write error: %s\n", program, std::strerror(error));
    return kFailure;
  }
  return 0;
}

int bad_usage(const char* program, const std::string& error) {
  std::fputs(usage_error_message(program, error).c_str(), stderr);
  return kUsage;
}

int answer(const char* program, Action action, std::string (*help)(),
           const std::string& error) {
  if (action == Action::kHelp) {
    return write_output(stdout, stderr, program, help());
  }
  if (action == Action::kVersion) {
    return write_output(stdout, stderr, program, version_text(program));
  }
  return bad_usage(program, error);
}

void on_stop_signals(void (*handler)(int), SignalHandling handling) {
  for (const int signal_number : {SIGINT, SIGTERM, SIGHUP}) {
    struct sigaction action {};
    action.sa_handler = handler;
    if (handling == SignalHandling::kResetHandler) {
      // glibc defines SA_RESETHAND as an unsigned constant; sa_flags is an
      // int.
      action.sa_flags = static_cast<int>(SA_RESETHAND);
    }
    sigemptyset(&action.sa_mask);
    struct sigaction previous {};
    // A null new action makes this call a pure query. Installing first and restoring afterwards
    // would leave a moment in which an ignored signal is caught.
    if (sigaction(signal_number, nullptr, &previous) == 0 &&
        previous.sa_handler != SIG_IGN) {
      sigaction(signal_number, &action, nullptr);
    }
  }
}

}  // namespace synth::tools
