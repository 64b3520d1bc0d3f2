// SPDX-License-Identifier: MIT
// The texts that the programs build from values for their messages: notes on
// clamped values, numbers, and quoted words from the command line.
#ifndef SYNTH_TOOLS_COMMON_MESSAGES_H
#define SYNTH_TOOLS_COMMON_MESSAGES_H

#include <cstdint>
#include <string>
#include <vector>

#include "common/settings.h"

namespace synth::tools {

// One line for each value that will be clamped, naming the value that is
// used instead; empty when nothing is clamped: the frequency (a sweep's
// higher end) and amplitude as the oscillator's setters clamp them, and the
// fade as fitted_fade clamps it for a tone of `end` frames (kEndless for
// none).
std::vector<std::string> clamp_notes(const ToneSettings& tone,
                                     std::int64_t end);

// A number in the shortest form that reads back as the same double.
std::string format_number(double value);

// The words as a list that ends in "or": "a", "a or b", "a, b or c".
std::string or_list(const std::vector<std::string>& words);

// `text` in single quotes, with bytes that are not printable ASCII shown as
// '?', so that a message cannot carry control sequences to a terminal.
std::string quoted(const std::string& text);

}  // namespace synth::tools

#endif  // SYNTH_TOOLS_COMMON_MESSAGES_H
