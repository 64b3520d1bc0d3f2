// SPDX-License-Identifier: MIT
// Where OUTPUT leads: a file to replace (at the end of any chain of symbolic
// links), a FIFO or character device to write in order, or something that
// synth-tone refuses to write, found before anything is rendered.
#ifndef SYNTH_TOOLS_SYNTH_TONE_OUTPUT_H
#define SYNTH_TOOLS_SYNTH_TONE_OUTPUT_H

#include <string>

namespace synth::tools::tone {

enum class Destination {
  kStandardOutput,  // OUTPUT "-"
  kFile,     // a regular file, or none yet: replaced through a temporary file
  kStream,   // a FIFO or character device: opened and written in order
  kRefused,  // a directory, socket or block device: bad usage
  kUnreachable  // a link loop, or a name that cannot be looked up
};

struct Target {
  Destination destination = Destination::kStandardOutput;
  // kFile and kStream: the name to write, where the chain of links ends.
  std::string path;
  std::string refusal;  // kRefused: the usage error, without the prefix
  int error = 0;        // kUnreachable: the system's reason, an errno value
};

// Follows OUTPUT's chain of symbolic links, if any, to the name at its end
// (a relative link is read from the link's own folder; the folders above
// are left for the system to look up as usual) and says what is there.
Target find_target(const std::string& output);

// Opens the FIFO or character device at `path` for writing, waiting for a
// reader as a FIFO does. The descriptor, or -1 and why not: the system's
// reason, or that `path` is no longer a FIFO or character device (it was
// replaced since find_target looked), which is then not written.
int open_stream(const std::string& path, std::string& why);

}  // namespace synth::tools::tone

#endif  // SYNTH_TOOLS_SYNTH_TONE_OUTPUT_H
