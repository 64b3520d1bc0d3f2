// SPDX-License-Identifier: MIT
#include "synth-tone/writer.h"

#include <fcntl.h>
#include <sndfile.h>
#include <synth/synth.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <climits>
#include <csignal>
#include <cstring>
#include <string>
#include <utility>

#include "common/program.h"
#include "common/tone.h"

namespace synth::tools::tone {

namespace {

// Samples rendered and handed to libsndfile at a time: memory stays the same
// whatever the duration.
constexpr std::int32_t kBlockFrames = 4096;

int sndfile_format(const ToneOptions& options) {
  const int container =
      options.container == Container::kWav ? SF_FORMAT_WAV : SF_FORMAT_FLAC;
  switch (options.encoding) {
    case Encoding::kS16:
      return container | SF_FORMAT_PCM_16;
    case Encoding::kS24:
      return container | SF_FORMAT_PCM_24;
    case Encoding::kF32:
      return container | SF_FORMAT_FLOAT;
    case Encoding::kF64:
      return container | SF_FORMAT_DOUBLE;
  }
  return container;
}

// libsndfile writes through these callbacks, so that every error of the
// system is caught with its errno, a format can be tried out on a sink that
// keeps nothing, and a WAV file can go down a pipe (see Stream).
struct Sink {
  int fd = -1;  // -1: discard everything, keeping only the length
  int error = 0;
  sf_count_t position = 0;
  sf_count_t length = 0;
  off_t flushed = 0;  // bytes up to which write-back has been started
  struct Stream* stream = nullptr;  // set: fd is a stream, written in order
};

// Writing to standard output, which may be a pipe that cannot seek back.
// libsndfile writes a WAV file's header first with the sizes unknown, and
// rewrites it with them at the end; FLAC's encoder rewrites its STREAMINFO
// block at the end too. The length is known before the first sample,
// though: the stream holds everything written until the first block of
// samples has been given to libsndfile, fills in the sizes (WAV: the RIFF
// and data chunk sizes and the fact chunk's frame count; FLAC: the total
// samples), sends the header and goes on in order from there. What is
// written over the header at the end is compared: for WAV it must be what
// was sent (else the stream is an error), for FLAC it adds only what a
// stream may leave unknown (the MD5 sum and the frame sizes).
struct Stream {
  bool released = false;
  std::string held;      // what was written before the release
  std::string header;    // what was sent of it, up to the first sample
  sf_count_t sent = 0;   // bytes sent so far
  bool strict = true;    // a rewritten header must be what was sent
  bool changed = false;  // it was not
};

// Starts writing the data out to the disk every few MiB while the render
// goes on, the way dpkg does, so that the fsync() before the rename has
// little left to wait for. It only starts the write-back: errors still come
// from write() and fsync().
constexpr off_t kWriteBackBytes = off_t{8} << 20;

void start_write_back(Sink& sink) {
#ifdef SYNC_FILE_RANGE_WRITE
  const off_t end = lseek(sink.fd, 0, SEEK_CUR);
  if (end - sink.flushed >= kWriteBackBytes) {
    sync_file_range(sink.fd, sink.flushed, end - sink.flushed,
                    SYNC_FILE_RANGE_WRITE);
    sink.flushed = end;
  }
#else
  static_cast<void>(sink);
#endif
}

Sink& sink_of(void* user) { return *static_cast<Sink*>(user); }

sf_count_t sink_length(void* user) {
  Sink& sink = sink_of(user);
  if (sink.fd < 0 || sink.stream != nullptr) {
    return sink.length;
  }
  struct stat status {};
  if (fstat(sink.fd, &status) != 0) {
    sink.error = errno;
    return -1;
  }
  return status.st_size;
}

sf_count_t sink_seek(sf_count_t offset, int whence, void* user) {
  Sink& sink = sink_of(user);
  if (sink.fd < 0 || sink.stream != nullptr) {
    const sf_count_t base = whence == SEEK_SET   ? 0
                            : whence == SEEK_CUR ? sink.position
                                                 : sink.length;
    sink.position = base + offset;
    return sink.position;
  }
  const off_t position = lseek(sink.fd, offset, whence);
  if (position < 0) {
    sink.error = errno;
  }
  return position;
}

sf_count_t sink_read(void* data, sf_count_t count, void* user) {
  Sink& sink = sink_of(user);
  if (sink.fd < 0 || sink.stream != nullptr) {
    return 0;
  }
  const ssize_t got = read(sink.fd, data, static_cast<std::size_t>(count));
  if (got < 0) {
    sink.error = errno;
    return 0;
  }
  return got;
}

// Writes all `count` bytes to `fd`; the bytes written, with `error` set
// when that is fewer.
sf_count_t write_all(int fd, const char* bytes, sf_count_t count, int& error) {
  sf_count_t written = 0;
  while (written < count) {
    const ssize_t n =
        write(fd, bytes + written, static_cast<std::size_t>(count - written));
    if (n < 0 && errno == EINTR) {
      continue;
    }
    if (n <= 0) {
      // A full disk, a file-size limit (SIGXFSZ is ignored) or a closed pipe
      // (SIGPIPE is ignored); write() of 0 bytes would never end the loop.
      error = n < 0 ? errno : EIO;
      break;
    }
    written += n;
  }
  return written;
}

void advance(Sink& sink, sf_count_t count) {
  sink.position += count;
  sink.length = sink.position > sink.length ? sink.position : sink.length;
}

// A write to the stream (see Stream): held, compared or sent.
sf_count_t stream_write(Sink& sink, const char* bytes, sf_count_t count) {
  Stream& stream = *sink.stream;
  const auto at = static_cast<std::size_t>(sink.position);
  const auto size = static_cast<std::size_t>(count);
  if (!stream.released) {
    if (stream.held.size() < at + size) {
      stream.held.resize(at + size, '\0');
    }
    stream.held.replace(at, size, bytes, size);
    advance(sink, count);
    return count;
  }
  if (at + size <= stream.header.size()) {
    stream.changed =
        stream.changed || stream.header.compare(at, size, bytes, size) != 0;
    advance(sink, count);
    return count;
  }
  if (sink.position != stream.sent) {
    sink.error = ESPIPE;  // anything else would need a seek back
    return 0;
  }
  const sf_count_t written = write_all(sink.fd, bytes, count, sink.error);
  stream.sent += written;
  advance(sink, written);
  return written;
}

sf_count_t sink_write(const void* data, sf_count_t count, void* user) {
  Sink& sink = sink_of(user);
  const char* bytes = static_cast<const char*>(data);
  if (sink.stream != nullptr) {
    return stream_write(sink, bytes, count);
  }
  if (sink.fd < 0) {
    advance(sink, count);
    return count;
  }
  const sf_count_t written = write_all(sink.fd, bytes, count, sink.error);
  start_write_back(sink);
  return written;
}

sf_count_t sink_tell(void* user) {
  Sink& sink = sink_of(user);
  if (sink.fd < 0 || sink.stream != nullptr) {
    return sink.position;
  }
  const off_t position = lseek(sink.fd, 0, SEEK_CUR);
  if (position < 0) {
    sink.error = errno;
  }
  return position;
}

SF_VIRTUAL_IO sink_io() {
  return SF_VIRTUAL_IO{sink_length, sink_seek, sink_read, sink_write,
                       sink_tell};
}

SF_INFO info_for(const ToneOptions& options) {
  SF_INFO info{};
  info.samplerate = static_cast<int>(options.rate);
  info.channels = 1;
  info.format = sndfile_format(options);
  return info;
}

// A writer on `sink`. Float WAV files get no PEAK chunk: it holds the time
// of writing, and the same options are to give the same bytes.
SNDFILE* open_writer(const ToneOptions& options, Sink& sink) {
  SF_VIRTUAL_IO io = sink_io();
  SF_INFO info = info_for(options);
  SNDFILE* file = sf_open_virtual(&io, SFM_WRITE, &info, &sink);
  if (file != nullptr) {
    sf_command(file, SFC_SET_ADD_PEAK_CHUNK, nullptr, SF_FALSE);
  }
  return file;
}

void put_le32(std::string& bytes, std::size_t at, std::uint64_t value) {
  for (std::size_t i = 0; i < 4; ++i) {
    bytes[at + i] = static_cast<char>((value >> (8 * i)) & 0xFFU);
  }
}

// The sizes that a WAV header written before its data leaves at 0, from
// the length known in advance; false if the header is not one that this
// knows how to fill in.
bool fill_in_wav(std::string& held, std::int64_t frames, int frame_bytes,
                 std::size_t& header_size) {
  const std::uint64_t data = static_cast<std::uint64_t>(frames) *
                             static_cast<std::uint64_t>(frame_bytes);
  if (held.size() < 12 || held.compare(0, 4, "RIFF") != 0) {
    return false;
  }
  for (std::size_t at = 12; at + 8 <= held.size();) {
    const std::string id = held.substr(at, 4);
    std::uint64_t size = 0;
    for (std::size_t i = 0; i < 4; ++i) {
      size |= std::uint64_t{static_cast<unsigned char>(held[at + 4 + i])}
              << (8 * i);
    }
    if (id == "fact" && size >= 4 && at + 12 <= held.size()) {
      put_le32(held, at + 8, static_cast<std::uint64_t>(frames));
    } else if (id == "data") {
      header_size = at + 8;
      put_le32(held, at + 4, data);
      // Chunks are padded to an even length; RIFF counts the pad byte.
      put_le32(held, 4, header_size + data + (data % 2) - 8);
      return true;
    }
    at += 8 + size + (size % 2);
  }
  return false;
}

// FLAC's STREAMINFO, the block after "fLaC": the total samples are the low
// 36 bits of the 8 bytes from byte 18 of the file.
bool fill_in_flac(std::string& held, std::int64_t frames,
                  std::size_t& header_size) {
  constexpr std::size_t kStreamInfoEnd = 4 + 4 + 34;
  if (held.size() < kStreamInfoEnd || held.compare(0, 4, "fLaC") != 0) {
    return false;
  }
  const auto total = static_cast<std::uint64_t>(frames);
  held[21] = static_cast<char>((static_cast<unsigned char>(held[21]) & 0xF0U) |
                               ((total >> 32) & 0x0FU));
  for (std::size_t i = 0; i < 4; ++i) {
    held[22 + i] = static_cast<char>((total >> (8 * (3 - i))) & 0xFFU);
  }
  header_size = kStreamInfoEnd;
  return true;
}

// Sends what the stream held, its sizes filled in.
void release(Sink& sink, const ToneOptions& options) {
  Stream& stream = *sink.stream;
  if (stream.released) {
    return;
  }
  stream.released = true;
  std::size_t header_size = 0;
  const bool filled =
      options.container == Container::kWav
          ? fill_in_wav(stream.held, options.frames,
                        bytes_per_frame(options.encoding), header_size)
          : fill_in_flac(stream.held, options.frames, header_size);
  if (!filled) {
    sink.error = EINVAL;
    return;
  }
  stream.header = stream.held.substr(0, header_size);
  stream.sent =
      write_all(sink.fd, stream.held.data(),
                static_cast<sf_count_t>(stream.held.size()), sink.error);
  stream.held.clear();
}

std::string container_name(Container container) {
  return container == Container::kWav ? "WAV" : "FLAC";
}

// The folder that will hold OUTPUT, where the temporary file must be made so
// that rename() can replace OUTPUT in one step.
std::string folder_of(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) {
    return ".";
  }
  return slash == 0 ? "/" : path.substr(0, slash);
}

// The mode for the new file: that of the file it replaces, or what a plain
// open() would give under the current umask.
mode_t mode_for(const std::string& path) {
  struct stat status {};
  if (stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode)) {
    return status.st_mode & 07777;
  }
  const mode_t mask = umask(0);
  umask(mask);
  return 0666 & ~mask;
}

// The temporary file's name, for the signal handler below: a user who stops
// a long render with Ctrl-C (or SIGTERM, SIGHUP) must not find a half-written
// file left beside OUTPUT.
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

// A temporary file beside OUTPUT; removed again unless it was renamed, also
// when a signal ends the process.
class TemporaryFile {
 public:
  explicit TemporaryFile(const std::string& output)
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
  TemporaryFile(const TemporaryFile&) = delete;
  TemporaryFile& operator=(const TemporaryFile&) = delete;
  ~TemporaryFile() {
    if (fd_ >= 0) {
      close(fd_);
    }
    if (!path_.empty()) {
      unlink(path_.c_str());
    }
    g_have_temporary = 0;
  }

  [[nodiscard]] int fd() const { return fd_; }

  // Makes the data durable, closes the file and renames it to `target`;
  // errno is left set on failure.
  bool commit(const std::string& target, mode_t mode) {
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

 private:
  std::string path_;
  int fd_ = -1;
};

std::string cannot_write(const ToneOptions& options, const std::string& why) {
  return "cannot write " + output_name(options) + ": " + why;
}

// Why a libsndfile call failed: the system's reason where there was one.
std::string reason(const Sink& sink, SNDFILE* file) {
  if (sink.error != 0) {
    return std::strerror(sink.error);
  }
  return sf_strerror(file);
}

// Renders the frames into an open libsndfile writer, with the fade. A
// stream is released after the first block.
bool render(SNDFILE* file, Sink& sink, const ToneOptions& options,
            Progress& progress) {
  Oscillator synth{options};
  const std::int64_t fade = fade_frames(options.fade_ms, options.rate);
  const std::int64_t end = options.frames;
  double block[kBlockFrames];
  const auto start = std::chrono::steady_clock::now();
  for (std::int64_t done = 0; done < options.frames;) {
    const std::int64_t left = options.frames - done;
    const auto length =
        static_cast<std::int32_t>(left < kBlockFrames ? left : kBlockFrames);
    synth.continue_buffer(block, length);
    // The ramps are the only frames that need the gain; the others stay
    // exactly the oscillator's samples.
    if (on_ramp(done, length, fade, end)) {
      for (std::int32_t k = 0; k < length; ++k) {
        block[k] *= fade_gain(done + k, fade, end);
      }
    }
    if (sf_write_double(file, block, length) != length) {
      return false;
    }
    if (sink.stream != nullptr) {
      release(sink, options);
      if (sink.error != 0) {
        return false;
      }
    }
    done += length;
    const std::chrono::duration<double> elapsed =
        std::chrono::steady_clock::now() - start;
    progress.update(done, options.frames, elapsed.count());
  }
  return true;
}

}  // namespace

std::string check_format(const ToneOptions& options) {
  const std::string where = container_name(options.container) + " file";
  // SF_INFO holds the rate in an int.
  if (options.rate > static_cast<std::uint32_t>(INT_MAX)) {
    return "libsndfile cannot write a " + where +
           " at a sample rate above 2147483647 Hz";
  }
  Sink discard;
  SNDFILE* file = open_writer(options, discard);
  if (file == nullptr) {
    // libsndfile's text reads "Error : flac does not support ...".
    std::string why = sf_strerror(nullptr);
    const std::string prefix = "Error : ";
    if (why.rfind(prefix, 0) == 0) {
      why.erase(0, prefix.size());
    }
    if (!why.empty() && why.back() == '.') {
      why.pop_back();
    }
    return "libsndfile cannot write a " + where + " at " +
           std::to_string(options.rate) + " Hz: " + why;
  }
  sf_close(file);
  return {};
}

Progress::Progress(std::FILE* out, const std::string& label)
    : out_{out}, label_{label} {}

void Progress::update(std::int64_t done, std::int64_t total, double elapsed) {
  if (out_ == nullptr || elapsed < kDelaySeconds || total <= 0) {
    return;
  }
  const auto percent = static_cast<int>(done * 100 / total);
  if (percent != shown_) {
    std::fprintf(out_, "\r%s: %d%%", label_.c_str(), percent);
    std::fflush(out_);
    shown_ = percent;
  }
}

void Progress::finish() {
  if (out_ != nullptr && shown_ >= 0) {
    // Back to the start of the line and erase it.
    std::fputs("\r\x1b[K", out_);
    std::fflush(out_);
    shown_ = -1;
  }
}

namespace {

// Writes the tone to standard output, in order, with no temporary file.
std::string write_stream(const ToneOptions& options, Progress& progress) {
  Stream stream;
  stream.strict = options.container == Container::kWav;
  Sink sink;
  sink.fd = STDOUT_FILENO;
  sink.stream = &stream;
  SNDFILE* file = open_writer(options, sink);
  if (file == nullptr) {
    return cannot_write(options, reason(sink, nullptr));
  }
  const bool rendered = render(file, sink, options, progress);
  progress.finish();
  std::string why = rendered ? std::string{} : reason(sink, file);
  if (sf_close(file) != 0 && why.empty()) {
    why = reason(sink, nullptr);
  }
  if (why.empty()) {
    release(sink, options);  // an empty tone has not been released yet
  }
  if (why.empty() && stream.strict && stream.changed) {
    why = "the header written at the end differs from the one sent";
  }
  if (why.empty() && sink.error != 0) {
    why = std::strerror(sink.error);
  }
  return why.empty() ? std::string{} : cannot_write(options, why);
}

}  // namespace

std::string write_tone(const ToneOptions& options, Progress& progress) {
  if (options.to_stdout) {
    return write_stream(options, progress);
  }
  const mode_t mode = mode_for(options.output);
  TemporaryFile temporary{options.output};
  if (temporary.fd() < 0) {
    return cannot_write(options, std::strerror(errno));
  }
  Sink sink;
  sink.fd = temporary.fd();
  SNDFILE* file = open_writer(options, sink);
  if (file == nullptr) {
    return cannot_write(options, reason(sink, nullptr));
  }
  const bool rendered = render(file, sink, options, progress);
  progress.finish();
  // The reason must be read while the writer is open; closing writes the
  // final header through the sink, so it can fail too.
  std::string why = rendered ? std::string{} : reason(sink, file);
  if ((sf_close(file) != 0 || sink.error != 0) && why.empty()) {
    why = reason(sink, nullptr);
  }
  if (!why.empty()) {
    return cannot_write(options, why);
  }
  if (!temporary.commit(options.output, mode)) {
    return cannot_write(options, std::strerror(errno));
  }
  return {};
}

}  // namespace synth::tools::tone
