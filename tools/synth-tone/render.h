// SPDX-License-Identifier: MIT
// Writing the tone: the oscillator's continuous stream, with the fade,
// through libsndfile into a temporary file that replaces the file only once
// it is complete, or in order down standard output, a FIFO or a character
// device.
#ifndef SYNTH_TOOLS_SYNTH_TONE_RENDER_H
#define SYNTH_TOOLS_SYNTH_TONE_RENDER_H

#include <string>

#include "synth-tone/options.h"
#include "synth-tone/output.h"
#include "synth-tone/progress.h"

namespace synth::tools::tone {

// Renders options.frames samples and writes them to `target`, where
// options.output leads (find_target; not kRefused). On failure returns why
// ("cannot write 'OUTPUT': reason"), removes the temporary file and leaves
// a file that was there as it was; a FIFO or device is never removed.
std::string write_tone(const ToneOptions& options, const Target& target,
                       Progress& progress);

}  // namespace synth::tools::tone

#endif  // SYNTH_TOOLS_SYNTH_TONE_RENDER_H
