// SPDX-License-Identifier: MIT
// synth-tone's side of libsndfile: the sink that libsndfile writes through
// (a file, standard output, or nothing at all), the stream that takes a WAV
// or FLAC file down a pipe with its header filled in, and the writer on a
// sink.
#ifndef SYNTH_TOOLS_SYNTH_TONE_SINK_H
#define SYNTH_TOOLS_SYNTH_TONE_SINK_H

#include <sndfile.h>
#include <sys/types.h>

#include <string>

#include "synth-tone/options.h"

namespace synth::tools::tone {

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

// libsndfile writes through these callbacks, so that every error of the
// system is caught with its errno, a format can be tried out on a sink that
// keeps nothing, and a WAV file can go down a pipe (see Stream).
struct Sink {
  int fd = -1;  // -1: discard everything, keeping only the length
  int error = 0;
  sf_count_t position = 0;
  sf_count_t length = 0;
  off_t flushed = 0;         // bytes up to which write-back has been started
  Stream* stream = nullptr;  // set: fd is a stream, written in order
};

// Empty when libsndfile can write this encoding, container and rate;
// otherwise why not. Nothing touches the file system: the check opens a
// writer on a sink that discards what it is given.
std::string check_format(const ToneOptions& options);

// A writer on `sink`. Float WAV files get no PEAK chunk: it holds the time
// of writing, and the same options are to give the same bytes.
SNDFILE* open_writer(const ToneOptions& options, Sink& sink);

// Sends what the stream held, its sizes filled in: called once the first
// block of samples has been given to libsndfile (see Stream).
void release(Sink& sink, const ToneOptions& options);

// Why a libsndfile call failed: the system's reason where there was one.
std::string reason(const Sink& sink, SNDFILE* file);

}  // namespace synth::tools::tone

#endif  // SYNTH_TOOLS_SYNTH_TONE_SINK_H
