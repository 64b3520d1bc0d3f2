// SPDX-License-Identifier: MIT
// The options that synth-tone and synth-play share, as one table of argument
// lists and what they must give: the shared parser is tested with it, and
// each program's parser and each program run as a process with the same
// rows, so that both programs take the same values and refuse the same bad
// ones with the same messages. The lists hold options only: a program that
// needs an operand (synth-tone's OUTPUT) puts it in front.
#ifndef SYNTH_TESTS_TOOL_OPTION_CASES_H
#define SYNTH_TESTS_TOOL_OPTION_CASES_H

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "common/settings.h"

namespace synth_test {

inline std::string join(const std::vector<std::string>& args) {
  std::string text;
  for (const std::string& arg : args) {
    text += (text.empty() ? "'" : " '") + arg + "'";
  }
  return text;
}

struct SharedGoodCase {
  std::string name;
  std::vector<std::string> args;
  double frequency;
  double amplitude;
  std::uint32_t rate;
  double duration;
  bool duration_given;
  bool libm = false;  // --sine libm; else the default, exact
  synth::tools::Sweep sweep = synth::tools::Sweep::kNone;
  double end_frequency = 0.0;    // a sweep's
  std::vector<double> phases{};  // --phase, in degrees as given
};

inline void PrintTo(const SharedGoodCase& c, std::ostream* os) {
  *os << join(c.args);
}

// The values as given: clamping is the oscillator's business.
inline const std::vector<SharedGoodCase> kSharedGoodCases = {
    // Typical values
    {"Defaults", {}, 440.0, 0.5, 48000, 1.0, false},
    {"ShortOptions",
     {"-f", "1000", "-a", "0.8", "-r", "44100", "-d", "0.25"},
     1000.0,
     0.8,
     44100,
     0.25,
     true},
    {"LongOptionsWithEquals",
     {"--frequency=261.63", "--amplitude=1", "--rate=96000", "--duration=2"},
     261.63,
     1.0,
     96000,
     2.0,
     true},
    {"AbbreviatedLongOption", {"--freq", "100"}, 100.0, 0.5, 48000, 1.0, false},
    {"PlusSignAndExponent",
     {"-f", "+4.4e2", "-d", "1e-3"},
     440.0,
     0.5,
     48000,
     0.001,
     true},
    {"LastOneWins", {"-f", "100", "-f", "200"}, 200.0, 0.5, 48000, 1.0, false},
    // Boundaries
    {"ZeroDuration", {"-d", "0"}, 440.0, 0.5, 48000, 0.0, true},
    {"NegativeZeroFrequency", {"-f", "-0"}, 0.0, 0.5, 48000, 1.0, false},
    {"SmallestRate", {"-r", "1"}, 440.0, 0.5, 1, 1.0, false},
    {"LargestRate",
     {"-r", "4294967295", "-d", "0"},
     440.0,
     0.5,
     4294967295U,
     0.0,
     true},
    {"ValuesToBeClamped",
     {"-f", "30000", "-a", "1.5"},
     30000.0,
     1.5,
     48000,
     1.0,
     false},
    // Amplitudes in decibels of full scale, 10^(dB / 20): the values are
    // Python's 10 ** (dB / 20) printed with repr(), 0.1 and 1 exactly.
    {"Decibels", {"-a", "-6dB"}, 440.0, 0.5011872336272722, 48000, 1.0, false},
    {"DecibelsInAnyCase",
     {"--amplitude=-20db", "-a", "-20DB", "-a", "-20Db"},
     440.0,
     0.1,
     48000,
     1.0,
     false},
    {"ZeroDecibelsIsFullScale", {"-a", "0dB"}, 440.0, 1.0, 48000, 1.0, false},
    {"FractionalDecibels",
     {"-a", "-0.5dB"},
     440.0,
     0.9440608762859234,
     48000,
     1.0,
     false},
    {"DecibelsAboveFullScaleToBeClamped",
     {"-a", "+3dB"},
     440.0,
     1.4125375446227544,
     48000,
     1.0,
     false},
    // The sine
    {"LibmSine", {"--sine", "libm"}, 440.0, 0.5, 48000, 1.0, false, true},
    {"ExactSine",
     {"--sine=libm", "--sine=exact"},
     440.0,
     0.5,
     48000,
     1.0,
     false,
     false},
    // --rms: the peak is -a's value times 1.4142135623730951, the double
    // nearest √2, one rounding; the products are Python's, printed with
    // repr(): 0.1 * 1.4142135623730951 and so on. -20dB RMS is a peak of
    // 20 * log10(0.14142135623730953) = -16.99 dBFS. Above 1 the setter
    // clamps it later, as it does -a's.
    {"RmsInDecibels",
     {"-a", "-20dB", "--rms"},
     440.0,
     0.14142135623730953,
     48000,
     1.0,
     false},
    {"RmsBeforeTheLevel",
     {"--rms", "-a", "0.5"},
     440.0,
     0.7071067811865476,
     48000,
     1.0,
     false},
    {"RmsOfTheDefault",
     {"--rms"},
     440.0,
     0.7071067811865476,
     48000,
     1.0,
     false},
    {"RmsToBeClamped",
     {"-a", "0.8", "--rms"},
     440.0,
     1.1313708498984762,
     48000,
     1.0,
     false},
    // Sweeps, over a duration (synth-play needs -d for one); the last -f
    // wins, a plain frequency too.
    {"LinearSweep",
     {"-f", "100:1000", "-d", "2"},
     100.0,
     0.5,
     48000,
     2.0,
     true,
     false,
     synth::tools::Sweep::kLinear,
     1000.0},
    {"ExponentialSweepDown",
     {"--frequency=+2e4/2.5e1", "-d", "1"},
     20000.0,
     0.5,
     48000,
     1.0,
     true,
     false,
     synth::tools::Sweep::kExponential,
     25.0},
    {"SweepAboveHalfTheRateToBeClamped",
     {"-f", "20/30000", "-d", "1"},
     20.0,
     0.5,
     48000,
     1.0,
     true,
     false,
     synth::tools::Sweep::kExponential,
     30000.0},
    {"PlainFrequencyAfterASweep",
     {"-f", "100:200", "-f", "300"},
     300.0,
     0.5,
     48000,
     1.0,
     false},
    // One phase: a tone of one channel takes it (more are the programs'
    // own cases). The values as given, in degrees; the last --phase wins.
    {"Phase",
     {"--phase", "-90"},
     440.0,
     0.5,
     48000,
     1.0,
     false,
     false,
     synth::tools::Sweep::kNone,
     0.0,
     {-90.0}},
    {"PhaseLastOneWins",
     {"--phase=1e3", "--phase", "+45.5"},
     440.0,
     0.5,
     48000,
     1.0,
     false,
     false,
     synth::tools::Sweep::kNone,
     0.0,
     {45.5}},
};

struct SharedBadCase {
  std::string name;
  std::vector<std::string> args;
  std::string message;  // the whole first line, less "PROGRAM: "
};

inline void PrintTo(const SharedBadCase& c, std::ostream* os) {
  *os << join(c.args);
}

inline const std::vector<SharedBadCase> kSharedBadCases = {
    // Values that are not numbers
    {"NotANumber", {"-f", "abc"}, "invalid frequency 'abc': not a number"},
    {"Empty", {"-a", ""}, "invalid amplitude '': not a number"},
    {"TrailingCharacters",
     {"-f", "440Hz"},
     "invalid frequency '440Hz': trailing characters after the number"},
    {"LeadingSpace", {"-d", " 1"}, "invalid duration ' 1': not a number"},
    {"NaN", {"-a", "nan"}, "invalid amplitude 'nan': not a finite number"},
    {"Infinite", {"-d", "inf"}, "invalid duration 'inf': not a finite number"},
    {"Overflow", {"-f", "1e999"}, "invalid frequency '1e999': out of range"},
    // One sign at most: a '+' may lead, and nothing after it may be another.
    {"PlusThenMinus", {"-f", "+-5"}, "invalid frequency '+-5': not a number"},
    {"TwoPlusSigns", {"-d", "++5"}, "invalid duration '++5': not a number"},
    {"PlusThenMinusRate",
     {"-r", "+-48000"},
     "invalid sample rate '+-48000': not a number"},
    {"PlusAlone", {"-a", "+"}, "invalid amplitude '+': not a number"},
    {"PlusThenMinusFade",
     {"--fade", "+-1"},
     "invalid fade '+-1': not a number"},
    {"ControlCharactersAreNotEchoed",
     {"-f", "\x1b[31m"},
     "invalid frequency '?[31m': not a number"},
    // Values out of range
    {"NegativeFrequency",
     {"-f", "-1"},
     "invalid frequency '-1': must not be negative"},
    {"NegativeAmplitude",
     {"-a", "-0.5"},
     "invalid amplitude '-0.5': must not be negative"},
    {"NegativeDuration",
     {"-d", "-1"},
     "invalid duration '-1': must not be negative"},
    {"RateZero",
     {"-r", "0"},
     "invalid sample rate '0': must be a whole number from 1 to 4294967295"},
    {"RateNegative",
     {"-r", "-48000"},
     "invalid sample rate '-48000': must be a whole number from 1 to "
     "4294967295"},
    {"RateFractional",
     {"-r", "44100.5"},
     "invalid sample rate '44100.5': must be a whole number from 1 to "
     "4294967295"},
    {"RateTooLarge",
     {"-r", "4294967296"},
     "invalid sample rate '4294967296': must be a whole number from 1 to "
     "4294967295"},
    {"RateNotANumber",
     {"-r", "fast"},
     "invalid sample rate 'fast': not a number"},
    // Decibels
    {"DecibelsTwoSigns",
     {"-a", "+-6dB"},
     "invalid amplitude '+-6dB': not a number"},
    {"DecibelsWithoutANumber",
     {"-a", "dB"},
     "invalid amplitude 'dB': not a number"},
    {"DecibelsAfterASpace",
     {"-a", "-6 dB"},
     "invalid amplitude '-6 dB': trailing characters after the number"},
    {"DecibelsOtherSuffix",
     {"-a", "-6dBFS"},
     "invalid amplitude '-6dBFS': trailing characters after the number"},
    {"DecibelsNotFinite",
     {"-a", "-infdB"},
     "invalid amplitude '-infdB': not a finite number"},
    // 10^(7000 / 20) overflows a double.
    {"DecibelsOverflow",
     {"-a", "7000dB"},
     "invalid amplitude '7000dB': out of range"},
    {"NegativeLinearAmplitudeIsNotDecibels",
     {"-a", "-6"},
     "invalid amplitude '-6': must not be negative"},
    // --fade and --sine
    {"NegativeFade",
     {"--fade", "-1"},
     "invalid fade '-1': must not be negative"},
    {"UnknownSine",
     {"--sine", "fast"},
     "invalid sine 'fast': use exact or libm"},
    // Sweeps: both ends finite and above 0, each read as -f reads a number.
    {"SweepFromZero",
     {"-f", "0:100", "-d", "1"},
     "invalid frequency '0:100': a sweep's frequencies must be above 0"},
    {"SweepToZero",
     {"-f", "100/-0", "-d", "1"},
     "invalid frequency '100/-0': a sweep's frequencies must be above 0"},
    {"SweepBelowZero",
     {"-f", "-5:100", "-d", "1"},
     "invalid frequency '-5:100': a sweep's frequencies must be above 0"},
    // B / A must be a finite double above 0 for an exponential sweep:
    // 1e300 / 1e-300 overflows and 1e-300 / 1e300 underflows to 0 (Python
    // gives inf and 0.0).
    {"ExponentialSweepRatioOverflows",
     {"-f", "1e-300/1e300", "-d", "1"},
     "invalid frequency '1e-300/1e300': the ratio of an exponential sweep's "
     "ends is out of range"},
    {"ExponentialSweepRatioUnderflows",
     {"-f", "1e300/1e-300", "-d", "1"},
     "invalid frequency '1e300/1e-300': the ratio of an exponential sweep's "
     "ends is out of range"},
    {"SweepToNaN",
     {"-f", "100/nan", "-d", "1"},
     "invalid frequency '100/nan': not a finite number"},
    {"SweepFromInfinity",
     {"-f", "inf:100", "-d", "1"},
     "invalid frequency 'inf:100': not a finite number"},
    {"SweepOverflow",
     {"-f", "100:1e999", "-d", "1"},
     "invalid frequency '100:1e999': out of range"},
    {"SweepWithoutAnEnd",
     {"-f", "100:", "-d", "1"},
     "invalid frequency '100:': not a number"},
    {"SweepWithoutAStart",
     {"-f", "/100", "-d", "1"},
     "invalid frequency '/100': not a number"},
    {"SweepOfThree",
     {"-f", "100:200:300", "-d", "1"},
     "invalid frequency '100:200:300': trailing characters after the number"},
    {"SweepOfBothKinds",
     {"-f", "100:200/300", "-d", "1"},
     "invalid frequency '100:200/300': trailing characters after the number"},
    {"SweepWithUnits",
     {"-f", "100Hz:200Hz", "-d", "1"},
     "invalid frequency '100Hz:200Hz': trailing characters after the number"},
    // --phase: finite numbers of degrees, separated by commas, none empty.
    {"PhaseEmpty",
     {"--phase", ""},
     "invalid phase '': an empty value in the list"},
    {"PhaseEmptyItem",
     {"--phase", "0,,90"},
     "invalid phase '0,,90': an empty value in the list"},
    {"PhaseTrailingComma",
     {"--phase", "90,"},
     "invalid phase '90,': an empty value in the list"},
    {"PhaseLeadingComma",
     {"--phase", ",90"},
     "invalid phase ',90': an empty value in the list"},
    {"PhaseNotANumber",
     {"--phase", "right"},
     "invalid phase 'right': not a number"},
    {"PhaseItemNotANumber",
     {"--phase", "0,quarter"},
     "invalid phase '0,quarter': 'quarter': not a number"},
    {"PhaseNaN",
     {"--phase", "nan"},
     "invalid phase 'nan': not a finite number"},
    {"PhaseItemInfinite",
     {"--phase", "0,-inf"},
     "invalid phase '0,-inf': '-inf': not a finite number"},
    {"PhaseOverflow",
     {"--phase", "1e999"},
     "invalid phase '1e999': out of range"},
    {"PhaseWithASpace",
     {"--phase", "0, 90"},
     "invalid phase '0, 90': ' 90': not a number"},
    {"PhaseWithUnits",
     {"--phase", "90deg"},
     "invalid phase '90deg': trailing characters after the number"},
    {"RmsTakesNoValue",
     {"--rms=1"},
     "option '--rms' doesn't allow an argument"},
    // Options
    {"UnknownShortOption", {"-x"}, "invalid option -- 'x'"},
    {"UnknownLongOption", {"--loud"}, "unrecognized option '--loud'"},
    {"MissingShortArgument", {"-f"}, "option requires an argument -- 'f'"},
    {"MissingLongArgument", {"--rate"}, "option '--rate' requires an argument"},
    {"ArgumentNotAllowed",
     {"--version=2"},
     "option '--version' doesn't allow an argument"},
    // The first error wins, and --help after it does not hide it.
    {"ErrorBeforeHelp",
     {"-f", "abc", "--help"},
     "invalid frequency 'abc': not a number"},
};

}  // namespace synth_test

#endif  // SYNTH_TESTS_TOOL_OPTION_CASES_H
