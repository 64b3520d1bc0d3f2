// SPDX-License-Identifier: MIT
// Writing the tone: the oscillator's continuous stream, with the fade,
// through libsndfile into a temporary file that replaces OUTPUT only once it
// is complete, or in order down standard output.
#ifndef SYNTH_TOOLS_SYNTH_TONE_RENDER_H
#define SYNTH_TOOLS_SYNTH_TONE_RENDER_H

#include <string>

#include "synth-tone/options.h"
#include "synth-tone/progress.h"

namespace synth::tools::tone {

// Renders options.frames samples and writes them to options.output. On
// failure returns why ("cannot write 'OUTPUT': reason"), removes the
// temporary file and leaves a file that was at OUTPUT as it was.
std::string write_tone(const ToneOptions& options, Progress& progress);

}  // namespace synth::tools::tone

#endif  // SYNTH_TOOLS_SYNTH_TONE_RENDER_H
