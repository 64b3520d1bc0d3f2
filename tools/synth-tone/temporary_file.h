// SPDX-License-Identifier: MIT
// The temporary file that synth-tone writes beside the file it replaces
// (OUTPUT, or the file at the end of OUTPUT's links) and renames over it
// once the file is complete: removed again on failure, and when a signal
// ends the process.
#ifndef SYNTH_TOOLS_SYNTH_TONE_TEMPORARY_FILE_H
#define SYNTH_TOOLS_SYNTH_TONE_TEMPORARY_FILE_H

#include <sys/types.h>

#include <string>

namespace synth::tools::tone {

// The folder that holds `path`: "." for a bare name, "/" at the root.
std::string folder_of(const std::string& path);

// The mode for the new file: that of the file it replaces, or what a plain
// open() would give under the current umask.
mode_t mode_for(const std::string& path);

// A temporary file beside `output`, the file it is to replace; removed again
// unless it was renamed, also when a signal ends the process.
class TemporaryFile {
 public:
  explicit TemporaryFile(const std::string& output);
  TemporaryFile(const TemporaryFile&) = delete;
  TemporaryFile& operator=(const TemporaryFile&) = delete;
  ~TemporaryFile();

  [[nodiscard]] int fd() const { return fd_; }

  // Makes the data durable, closes the file and renames it to `target`;
  // errno is left set on failure.
  bool commit(const std::string& target, mode_t mode);

 private:
  std::string path_;
  int fd_ = -1;
};

}  // namespace synth::tools::tone

#endif  // SYNTH_TOOLS_SYNTH_TONE_TEMPORARY_FILE_H
