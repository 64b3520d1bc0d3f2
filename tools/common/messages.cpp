// SPDX-License-Identifier: MIT
#include "common/messages.h"

#include <synth/synth.h>

#include <charconv>
#include <cmath>
#include <system_error>

#include "common/tone.h"

namespace synth::tools {

std::vector<std::string> clamp_notes(const ToneSettings& tone,
                                     std::int64_t end) {
  // A sweep is clamped per sample where it passes half the rate: one note,
  // for the higher of its two ends.
  ToneSettings highest = tone;
  if (tone.sweep != Sweep::kNone && tone.end_frequency > tone.frequency) {
    highest.frequency = tone.end_frequency;
  }
  const Synth synth = oscillator_for(highest);
  std::vector<std::string> notes;
  if (synth.frequency != highest.frequency) {
    notes.push_back("frequency " + format_number(highest.frequency) +
                    " Hz is above half the sample rate; using " +
                    format_number(synth.frequency) + " Hz");
  }
  if (synth.amplitude != tone.amplitude) {
    notes.push_back("amplitude " + format_number(tone.amplitude) +
                    " is above full scale; using " +
                    format_number(synth.amplitude));
  }
  const std::int64_t fade = fade_frames(tone.fade_ms, tone.rate);
  const std::int64_t used = fitted_fade(fade, end);
  if (used != fade) {
    // The fade used, in milliseconds: (F * 1000) / R.
    const double used_ms =
        static_cast<double>(used) * 1000.0 / static_cast<double>(tone.rate);
    notes.push_back("fade " + format_number(tone.fade_ms) +
                    " ms is longer than half the tone; using " +
                    format_number(used_ms) + " ms");
  }
  return notes;
}

std::string format_number(double value) {
  // Plain digits for the values people type (30000, not 3e+04), and the
  // exponent form for the rest; either way the shortest that reads back as
  // the same double.
  const double magnitude = std::fabs(value);
  const bool plain =
      magnitude == 0.0 || (magnitude >= 1e-4 && magnitude < 1e15);
  char buffer[64];
  const auto [end, error] =
      plain ? std::to_chars(buffer, buffer + sizeof buffer, value,
                            std::chars_format::fixed)
            : std::to_chars(buffer, buffer + sizeof buffer, value);
  if (error != std::errc{}) {
    return "?";
  }
  return std::string(buffer, end);
}

std::string or_list(const std::vector<std::string>& words) {
  std::string text;
  for (std::size_t i = 0; i < words.size(); ++i) {
    if (i > 0) {
      text += i + 1 == words.size() ? " or " : ", ";
    }
    text += words[i];
  }
  return text;
}

std::string quoted(const std::string& text) {
  std::string result = "'";
  for (const char c : text) {
    result += (c >= ' ' && c <= '~') ? c : '?';
  }
  result += '\'';
  return result;
}

}  // namespace synth::tools
