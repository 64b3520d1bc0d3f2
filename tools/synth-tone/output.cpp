// SPDX-License-Identifier: MIT
#include "synth-tone/output.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>

#include "common/messages.h"
#include "synth-tone/temporary_file.h"

namespace synth::tools::tone {

namespace {

// The links followed before giving up with ELOOP: as many as Linux follows
// in one lookup.
constexpr int kMostLinks = 40;

Target file_at(Destination destination, const std::string& path) {
  Target target;
  target.destination = destination;
  target.path = path;
  return target;
}

Target unreachable(int error) {
  Target target;
  target.destination = Destination::kUnreachable;
  target.error = error;
  return target;
}

Target refused(const std::string& output, const char* what) {
  Target target;
  target.destination = Destination::kRefused;
  target.refusal = quoted(output) + " is " + what +
                   ": OUTPUT must be a file, a FIFO or a character device";
  return target;
}

// What the file `path` at the end of the chain is, found with lstat().
Target classify(const std::string& output, const std::string& path,
                mode_t mode) {
  if (S_ISREG(mode)) {
    return file_at(Destination::kFile, path);
  }
  if (S_ISFIFO(mode) || S_ISCHR(mode)) {
    return file_at(Destination::kStream, path);
  }
  if (S_ISDIR(mode)) {
    return refused(output, "a directory");
  }
  if (S_ISSOCK(mode)) {
    return refused(output, "a socket");
  }
  if (S_ISBLK(mode)) {
    return refused(output, "a block device");
  }
  return refused(output, "not a file");
}

// The link at `path` read, and made a name to look up from here: a relative
// link names a file from the link's own folder.
bool read_link(const std::string& path, std::string& next) {
  char buffer[PATH_MAX];
  const ssize_t length = readlink(path.c_str(), buffer, sizeof buffer);
  if (length < 0) {
    return false;
  }
  if (length == 0) {  // no such link can be made on Linux
    errno = ENOENT;
    return false;
  }
  if (static_cast<std::size_t>(length) == sizeof buffer) {
    errno = ENAMETOOLONG;
    return false;
  }
  const std::string text(buffer, static_cast<std::size_t>(length));
  if (text.front() == '/') {
    next = text;
    return true;
  }
  const std::string folder = folder_of(path);
  next = (folder == "/" ? folder : folder + "/") + text;
  return true;
}

}  // namespace

Target find_target(const std::string& output) {
  std::string path = output;
  for (int links = 0;; ++links) {
    struct stat status {};
    if (lstat(path.c_str(), &status) != 0) {
      // Nothing there yet, a dangling link's target too: the file is made.
      // A missing folder is found when the temporary file is made in it.
      return errno == ENOENT ? file_at(Destination::kFile, path)
                             : unreachable(errno);
    }
    if (!S_ISLNK(status.st_mode)) {
      return classify(output, path, status.st_mode);
    }
    if (links == kMostLinks) {
      return unreachable(ELOOP);
    }
    std::string next;
    if (!read_link(path, next)) {
      return unreachable(errno);
    }
    path = next;
  }
}

int open_stream(const std::string& path, std::string& why) {
  int fd = -1;
  do {
    // O_NOFOLLOW: `path` ends the chain, and a link put there since is not
    // followed to whatever it names.
    fd = open(path.c_str(), O_WRONLY | O_NOCTTY | O_NOFOLLOW | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    why = std::strerror(errno);
    return -1;
  }
  struct stat status {};
  if (fstat(fd, &status) != 0) {
    why = std::strerror(errno);
    close(fd);
    return -1;
  }
  if (!S_ISFIFO(status.st_mode) && !S_ISCHR(status.st_mode)) {
    why = "no longer a FIFO or a character device";
    close(fd);
    return -1;
  }
  return fd;
}

}  // namespace synth::tools::tone
