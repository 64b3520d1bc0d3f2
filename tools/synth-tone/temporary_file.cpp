// SPDX-License-Identifier: MIT
#include "synth-tone/temporary_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <utility>

#include "common/program.h"

namespace synth::tools::tone {

namespace {

// The temporary file's name, for the signal handler below: a user who stops
// a long render with Ctrl-C (or SIGTERM, SIGHUP) must not find a half-written
// file left beside the file it writes.
char g_temporary_path[PATH_MAX];
volatile std::sig_atomic_t g_have_temporary = 0;

extern "C" void remove_temporary(int signal_number) {
  if (g_have_temporary != 0) {
    unlink(g_temporary_path);
  }
  // The handler was installed with SA_RESETHAND: this ends the process with
  // the signal, as if there had been no handler, once the handler returns.
  raise(signal_number);
}

}  // namespace

std::string folder_of(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) {
    return ".";
  }
  return slash == 0 ? "/" : path.substr(0, slash);
}

mode_t mode_for(const std::string& path) {
  struct stat status {};
  if (stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode)) {
    return status.st_mode & 07777;
  }
  const mode_t mask = umask(0);
  umask(mask);
  return 0666 & ~mask;
}

// Made in the folder that holds the file it is to replace, so that rename()
// replaces that file in one step.
TemporaryFile::TemporaryFile(const std::string& output)
    : path_{folder_of(output) + "/.synth-tone-XXXXXX"} {
  fd_ = mkostemp(path_.data(), O_CLOEXEC);
  if (fd_ < 0) {
    path_.clear();
  } else if (path_.size() < sizeof g_temporary_path) {
    std::memcpy(g_temporary_path, path_.c_str(), path_.size() + 1);
    g_have_temporary = 1;
    on_stop_signals(remove_temporary, SignalHandling::kResetHandler);
  }
}

TemporaryFile::~TemporaryFile() {
  if (fd_ >= 0) {
    close(fd_);
  }
  if (!path_.empty()) {
    unlink(path_.c_str());
  }
  g_have_temporary = 0;
}

bool TemporaryFile::commit(const std::string& target, mode_t mode) {
  if (fchmod(fd_, mode) != 0 || fsync(fd_) != 0) {
    return false;
  }
  const int descriptor = std::exchange(fd_, -1);
  if (close(descriptor) != 0) {
    return false;
  }
  if (rename(path_.c_str(), target.c_str()) != 0) {
    return false;
  }
  // Only now: a signal in between finds the name gone, which is harmless.
  g_have_temporary = 0;
  path_.clear();
  return true;
}

}  // namespace synth::tools::tone
