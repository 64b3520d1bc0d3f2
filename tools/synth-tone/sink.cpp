// SPDX-License-Identifier: MIT
#include "synth-tone/sink.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstring>

namespace synth::tools::tone {

namespace {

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
  info.channels = options.channels;
  info.format = sndfile_format(options);
  return info;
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

std::string container_name(Container container) {
  return container == Container::kWav ? "WAV" : "FLAC";
}

}  // namespace

SNDFILE* open_writer(const ToneOptions& options, Sink& sink) {
  SF_VIRTUAL_IO io = sink_io();
  SF_INFO info = info_for(options);
  SNDFILE* file = sf_open_virtual(&io, SFM_WRITE, &info, &sink);
  if (file != nullptr) {
    sf_command(file, SFC_SET_ADD_PEAK_CHUNK, nullptr, SF_FALSE);
  }
  return file;
}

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
                        bytes_per_frame(options.encoding) * options.channels,
                        header_size)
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

std::string reason(const Sink& sink, SNDFILE* file) {
  if (sink.error != 0) {
    return std::strerror(sink.error);
  }
  return sf_strerror(file);
}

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

}  // namespace synth::tools::tone
