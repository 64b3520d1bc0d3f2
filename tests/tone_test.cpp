// SPDX-License-Identifier: MIT
// Tests of synth-tone: the option parser and the progress line as functions,
// and the program itself, run as a child process, with the files it writes
// read back.
//
// WAV headers are parsed here, chunk by chunk, and FLAC's STREAMINFO block
// bit by bit, independently of libsndfile; FLAC samples are decoded with
// libsndfile, since a FLAC decoder is no test's business. Expected samples
// are the oscillator's own stream from single generate() calls, quantised as
// the file's encoding defines: lrint(x * 32767) for s16, lrint(x * 8388607)
// for s24, the nearest float for f32 and the double itself for f64.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sndfile.h>
#include <synth/synth.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "options.h"
#include "test_support.h"
#include "tool_option_cases.h"
#include "writer.h"

namespace {

using synth_test::join;
using synth_test::param_name;
using synth_test::SharedBadCase;
using synth_test::SharedGoodCase;
using synth_tone::Action;
using synth_tone::Container;
using synth_tone::Encoding;

// argv for the parser: the program name first, then `args`.
class Argv {
 public:
  explicit Argv(const std::vector<std::string>& args) {
    strings_.push_back("synth-tone");
    strings_.insert(strings_.end(), args.begin(), args.end());
    for (std::string& s : strings_) {
      pointers_.push_back(s.data());
    }
    pointers_.push_back(nullptr);
  }
  int argc() const { return static_cast<int>(strings_.size()); }
  char** argv() { return pointers_.data(); }

 private:
  std::vector<std::string> strings_;
  std::vector<char*> pointers_;
};

synth_tone::ParseResult parse(const std::vector<std::string>& args) {
  Argv argv{args};
  return synth_tone::parse_arguments(argv.argc(), argv.argv());
}

// ---------------------------------------------------------------------------
// Good argument lists and what they parse to.

struct GoodCase {
  std::string name;
  std::vector<std::string> args;
  double frequency;
  double amplitude;
  std::uint32_t rate;
  Encoding encoding;
  Container container;
  std::string output;
  std::int64_t frames;
};

void PrintTo(const GoodCase& c, std::ostream* os) { *os << join(c.args); }

class ParseGoodTest : public ::testing::TestWithParam<GoodCase> {};

TEST_P(ParseGoodTest, ParsesToTheseOptions) {
  const GoodCase& c = GetParam();
  const synth_tone::ParseResult result = parse(c.args);
  ASSERT_EQ(Action::kRun, result.action) << result.error;
  const synth_tone::ToneOptions& o = result.options;
  EXPECT_EQ(c.frequency, o.frequency);
  EXPECT_EQ(c.amplitude, o.amplitude);
  EXPECT_EQ(c.rate, o.rate);
  EXPECT_EQ(c.encoding, o.encoding);
  EXPECT_EQ(c.container, o.container);
  EXPECT_EQ(c.output, o.output);
  EXPECT_EQ(c.frames, o.frames);
}

// frames is round(duration * rate), halves away from zero, worked out by hand.
INSTANTIATE_TEST_SUITE_P(
    Arguments, ParseGoodTest,
    ::testing::Values(
        // Typical values
        GoodCase{"Defaults",
                 {"x.wav"},
                 440.0,
                 0.5,
                 48000,
                 Encoding::kS16,
                 Container::kWav,
                 "x.wav",
                 48000},
        GoodCase{"ShortOptions",
                 {"-f", "1000", "-a", "0.8", "-r", "44100", "-d", "0.25", "-e",
                  "s24", "x.flac"},
                 1000.0,
                 0.8,
                 44100,
                 Encoding::kS24,
                 Container::kFlac,
                 "x.flac",
                 11025},
        GoodCase{"LongOptionsWithEquals",
                 {"--frequency=261.63", "--amplitude=1", "--rate=96000",
                  "--duration=2", "--encoding=f32", "x.wav"},
                 261.63,
                 1.0,
                 96000,
                 Encoding::kF32,
                 Container::kWav,
                 "x.wav",
                 192000},
        GoodCase{"OptionsAfterOutput",
                 {"x.wav", "-e", "f64"},
                 440.0,
                 0.5,
                 48000,
                 Encoding::kF64,
                 Container::kWav,
                 "x.wav",
                 48000},
        GoodCase{"PlusSignAndExponent",
                 {"-f", "+4.4e2", "-d", "1e-3", "x.wav"},
                 440.0,
                 0.5,
                 48000,
                 Encoding::kS16,
                 Container::kWav,
                 "x.wav",
                 48},
        GoodCase{"UpperCaseExtension",
                 {"dir/X.WAV"},
                 440.0,
                 0.5,
                 48000,
                 Encoding::kS16,
                 Container::kWav,
                 "dir/X.WAV",
                 48000},
        GoodCase{"MixedCaseFlac",
                 {"Y.Flac"},
                 440.0,
                 0.5,
                 48000,
                 Encoding::kS16,
                 Container::kFlac,
                 "Y.Flac",
                 48000},
        GoodCase{"DashDashEndsOptions",
                 {"--", "-odd.wav"},
                 440.0,
                 0.5,
                 48000,
                 Encoding::kS16,
                 Container::kWav,
                 "-odd.wav",
                 48000},
        // Boundaries
        GoodCase{"HalfFrameRoundsUp",
                 {"-r", "4", "-d", "0.625", "x.wav"},
                 440.0,
                 0.5,
                 4,
                 Encoding::kS16,
                 Container::kWav,
                 "x.wav",
                 3},
        GoodCase{"BelowHalfFrameRoundsDown",
                 {"-d", "0.00001", "x.wav"},
                 440.0,
                 0.5,
                 48000,
                 Encoding::kS16,
                 Container::kWav,
                 "x.wav",
                 0},
        GoodCase{"ZeroDuration",
                 {"-d", "0", "x.wav"},
                 440.0,
                 0.5,
                 48000,
                 Encoding::kS16,
                 Container::kWav,
                 "x.wav",
                 0},
        GoodCase{"LargestRate",
                 {"-r", "4294967295", "-d", "0", "x.wav"},
                 440.0,
                 0.5,
                 4294967295U,
                 Encoding::kS16,
                 Container::kWav,
                 "x.wav",
                 0},
        // 11184 s of f64 at 48000 Hz is 4294656000 bytes: still fits.
        GoodCase{"LongestWav",
                 {"-e", "f64", "-d", "11184", "x.wav"},
                 440.0,
                 0.5,
                 48000,
                 Encoding::kF64,
                 Container::kWav,
                 "x.wav",
                 536832000}),
    param_name<GoodCase>);

// The options shared with synth-play, with OUTPUT in front: the same
// settings as the shared parser gives (tool_options_test.cpp).
std::vector<std::string> with_output(const std::vector<std::string>& args) {
  std::vector<std::string> list{"a.wav"};
  list.insert(list.end(), args.begin(), args.end());
  return list;
}

class SharedGoodToneTest : public ::testing::TestWithParam<SharedGoodCase> {};

TEST_P(SharedGoodToneTest, ParsesToTheSameSettings) {
  const SharedGoodCase& c = GetParam();
  const synth_tone::ParseResult result = parse(with_output(c.args));
  ASSERT_EQ(Action::kRun, result.action) << result.error;
  EXPECT_EQ(c.frequency, result.options.frequency);
  EXPECT_EQ(c.amplitude, result.options.amplitude);
  EXPECT_EQ(c.rate, result.options.rate);
  EXPECT_EQ(c.duration, result.options.duration);
  EXPECT_EQ("a.wav", result.options.output);
}

INSTANTIATE_TEST_SUITE_P(SharedOptions, SharedGoodToneTest,
                         ::testing::ValuesIn(synth_test::kSharedGoodCases),
                         param_name<SharedGoodCase>);

class SharedBadToneTest : public ::testing::TestWithParam<SharedBadCase> {};

TEST_P(SharedBadToneTest, RefusedWithTheSameMessage) {
  const SharedBadCase& c = GetParam();
  const synth_tone::ParseResult result = parse(with_output(c.args));
  ASSERT_EQ(Action::kUsageError, result.action);
  EXPECT_EQ(c.message, result.error);
}

INSTANTIATE_TEST_SUITE_P(SharedOptions, SharedBadToneTest,
                         ::testing::ValuesIn(synth_test::kSharedBadCases),
                         param_name<SharedBadCase>);

// ---------------------------------------------------------------------------
// Bad input: refused with exit status 2 and a message that names the problem.
// Most of it is the parser's; what libsndfile cannot write is found by
// check_format before any file is made.

enum class Stage { kParser, kFormat };

struct BadCase {
  std::string name;
  std::vector<std::string> args;
  std::string message;  // the whole first line, less "synth-tone: "
  Stage stage = Stage::kParser;
};

void PrintTo(const BadCase& c, std::ostream* os) { *os << join(c.args); }

const BadCase kBadCases[] = {
    // What the container cannot hold. 11185 s of f64 at 48000 Hz is
    // 4295040000 bytes, past 2^32 less the header's room; 2e6 s at 48000 Hz
    // is 9.6e10 samples, past FLAC's 2^36 - 1.
    {"WavOver4GiB",
     {"-e", "f64", "-d", "11185", "a.wav"},
     "duration 11185 s is too long for a WAV file: its sample data would "
     "exceed the format's 4 GiB"},
    {"FlacTooManySamples",
     {"-d", "2e6", "a.flac"},
     "duration 2000000 s is too long for a FLAC file: more than 68719476735 "
     "samples"},
    {"FloatFlac",
     {"-e", "f32", "a.flac"},
     "a FLAC file holds integer samples only: use -e s16 or -e s24"},
    {"DoubleFlac",
     {"-e", "f64", "a.flac"},
     "a FLAC file holds integer samples only: use -e s16 or -e s24"},
    {"UnknownEncoding",
     {"-e", "u8", "a.wav"},
     "invalid encoding 'u8': use s16, s24, f32 or f64"},
    {"FlacRateTooHigh",
     {"-r", "700000", "a.flac"},
     "libsndfile cannot write a FLAC file at 700000 Hz: flac does not support "
     "this sample rate",
     Stage::kFormat},
    {"RateAboveLibsndfile",
     {"-r", "3000000000", "-d", "0.001", "a.wav"},
     "libsndfile cannot write a WAV file at a sample rate above 2147483647 Hz",
     Stage::kFormat},
    // OUTPUT
    {"NoExtension",
     {"tone"},
     "cannot tell the file format of 'tone': OUTPUT must end in .wav or .flac"},
    {"OtherExtension",
     {"a.mp3"},
     "cannot tell the file format of 'a.mp3': OUTPUT must end in .wav or "
     ".flac"},
    {"FolderOnly",
     {"sub.wav/"},
     "cannot tell the file format of 'sub.wav/': OUTPUT must end in .wav or "
     ".flac"},
    {"NoOutput", {"-f", "440"}, "missing OUTPUT file"},
    {"TwoOutputs",
     {"a.wav", "b.wav"},
     "more than one OUTPUT file: 'a.wav' and 'b.wav'"},
};

class BadInputTest : public ::testing::TestWithParam<BadCase> {};

TEST_P(BadInputTest, RefusedWithAMessageThatNamesTheProblem) {
  const BadCase& c = GetParam();
  const synth_tone::ParseResult result = parse(c.args);
  if (c.stage == Stage::kParser) {
    ASSERT_EQ(Action::kUsageError, result.action);
    EXPECT_EQ(c.message, result.error);
  } else {
    ASSERT_EQ(Action::kRun, result.action) << result.error;
    EXPECT_EQ(c.message, synth_tone::check_format(result.options));
  }
}

INSTANTIATE_TEST_SUITE_P(Arguments, BadInputTest,
                         ::testing::ValuesIn(kBadCases), param_name<BadCase>);

TEST(CheckFormatTest, AcceptsEveryEncodingThatTheContainerHolds) {
  for (const char* args : {"a.wav -e s16", "a.wav -e s24", "a.wav -e f32",
                           "a.wav -e f64", "a.flac -e s16", "a.flac -e s24",
                           "a.flac -r 655350", "a.wav -r 2147483647 -d 0"}) {
    std::istringstream words{args};
    const std::vector<std::string> list{
        std::istream_iterator<std::string>{words},
        std::istream_iterator<std::string>{}};
    const synth_tone::ParseResult result = parse(list);
    ASSERT_EQ(Action::kRun, result.action) << args << ": " << result.error;
    EXPECT_EQ("", synth_tone::check_format(result.options)) << args;
  }
}

// ---------------------------------------------------------------------------
// The progress line, driven with explicit times.

class ProgressTest : public ::testing::Test {
 protected:
  void SetUp() override {
    out_ = open_memstream(&buffer_, &size_);
    ASSERT_NE(nullptr, out_);
  }
  void TearDown() override {
    if (out_ != nullptr) {
      std::fclose(out_);
    }
    std::free(buffer_);
  }
  std::string text() {
    std::fflush(out_);
    return std::string(buffer_, size_);
  }

  std::FILE* out_ = nullptr;
  char* buffer_ = nullptr;
  std::size_t size_ = 0;
};

TEST_F(ProgressTest, SilentForAShortRender) {
  synth_tone::Progress progress{out_, "label"};
  progress.update(50, 100, 0.5);
  progress.update(100, 100, 0.9);
  progress.finish();
  EXPECT_EQ("", text());
}

TEST_F(ProgressTest, RedrawsEachNewPercentageThenErasesTheLine) {
  synth_tone::Progress progress{out_, "label"};
  progress.update(10, 1000, 0.5);
  progress.update(420, 1000, 1.0);
  progress.update(421, 1000, 1.1);  // still 42%: nothing new to draw
  progress.update(1000, 1000, 2.0);
  progress.finish();
  EXPECT_EQ("\rlabel: 42%\rlabel: 100%\r\x1b[K", text());
}

TEST(ProgressNullTest, NoStreamShowsNothingAndDoesNotCrash) {
  synth_tone::Progress progress{nullptr, "label"};
  progress.update(1, 2, 5.0);
  progress.finish();
}

// ---------------------------------------------------------------------------
// The program, run as a child process in a scratch folder.

struct Outcome {
  int status = -1;
  std::string out;
  std::string err;
};

std::string read_file(const std::string& path) {
  std::string text;
  if (std::FILE* file = std::fopen(path.c_str(), "rb")) {
    char buffer[65536];
    std::size_t n = 0;
    while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0) {
      text.append(buffer, n);
    }
    std::fclose(file);
  }
  return text;
}

void write_file(const std::string& path, const std::string& text) {
  std::ofstream{path, std::ios::binary} << text;
}

std::vector<std::string> names_in(const std::string& folder) {
  std::vector<std::string> names;
  if (DIR* dir = opendir(folder.c_str())) {
    while (const dirent* entry = readdir(dir)) {
      const std::string name = entry->d_name;
      if (name != "." && name != "..") {
        names.push_back(name);
      }
    }
    closedir(dir);
  }
  return names;
}

class ProgramTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern =
        std::string{tmp != nullptr ? tmp : "/tmp"} + "/synth-tone-test-XXXXXX";
    ASSERT_NE(nullptr, mkdtemp(pattern.data()));
    root_ = pattern;
    work_ = root_ + "/work";
    ASSERT_EQ(0, mkdir(work_.c_str(), 0755));
  }
  void TearDown() override {
    const std::string command = "rm -rf '" + root_ + "'";
    ASSERT_EQ(0, std::system(command.c_str()));
  }

  // Starts synth-tone with `args` in the folder work_, with no input, the
  // default action for the signals that end a process, and a file-size
  // limit in bytes if `file_limit` is not 0.
  pid_t start(const std::vector<std::string>& args,
              rlim_t file_limit = 0) const {
    const pid_t pid = fork();
    if (pid == 0) {
      Argv argv{args};
      const int in = open("/dev/null", O_RDONLY);
      const int out =
          open(out_path().c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      const int err =
          open(err_path().c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      if (in < 0 || out < 0 || err < 0 || dup2(in, 0) < 0 || dup2(out, 1) < 0 ||
          dup2(err, 2) < 0 || chdir(work_.c_str()) != 0) {
        _exit(127);
      }
      for (const int signal_number : {SIGINT, SIGTERM, SIGHUP}) {
        std::signal(signal_number, SIG_DFL);
      }
      if (file_limit != 0) {
        const rlimit limit{file_limit, file_limit};
        if (setrlimit(RLIMIT_FSIZE, &limit) != 0) {
          _exit(127);
        }
      }
      execv(SYNTH_TONE_PATH, argv.argv());
      _exit(127);
    }
    return pid;
  }

  // Waits for a started run; a run ended by signal N has the status 128 + N.
  Outcome finish(pid_t pid) const {
    Outcome result;
    int status = 0;
    if (pid > 0 && waitpid(pid, &status, 0) == pid) {
      result.status =
          WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    result.out = read_file(out_path());
    result.err = read_file(err_path());
    return result;
  }

  Outcome run(const std::vector<std::string>& args,
              rlim_t file_limit = 0) const {
    return finish(start(args, file_limit));
  }

  std::string out_path() const { return root_ + "/stdout"; }
  std::string err_path() const { return root_ + "/stderr"; }
  std::string path(const std::string& name) const { return work_ + "/" + name; }

  std::string root_;
  std::string work_;
};

TEST_F(ProgramTest, PlainRunWritesTheFileAndPrintsNothing) {
  const Outcome r = run({"tone.wav"});
  EXPECT_EQ(0, r.status);
  EXPECT_EQ("", r.out);
  EXPECT_EQ("", r.err);
  // The default second of s16 at 48000 Hz: 44 header bytes and 96000 of data.
  EXPECT_EQ(std::vector<std::string>{"tone.wav"}, names_in(work_));
  EXPECT_EQ(44U + 96000U, read_file(path("tone.wav")).size());
}

TEST_F(ProgramTest, HelpAndVersionGoToStandardOutput) {
  Outcome r = run({"--help"});
  EXPECT_EQ(0, r.status);
  EXPECT_EQ(0U, r.out.rfind("Usage: synth-tone [OPTION]... OUTPUT\n", 0));
  EXPECT_NE(std::string::npos, r.out.find("-f, --frequency HZ"));
  EXPECT_EQ("", r.err);
  r = run({"--version"});
  EXPECT_EQ(0, r.status);
  EXPECT_EQ(0U, r.out.rfind("synth-tone (synth) ", 0));
  EXPECT_TRUE(names_in(work_).empty());
}

TEST_F(ProgramTest, ClampsAreWrittenAndNoted) {
  const Outcome r = run({"-f", "30000", "-a", "1.5", "-d", "0.01", "loud.wav"});
  EXPECT_EQ(0, r.status);
  EXPECT_EQ(
      "synth-tone: frequency 30000 Hz is above half the sample rate; using "
      "24000 Hz\n"
      "synth-tone: amplitude 1.5 is above full scale; using 1\n",
      r.err);
  EXPECT_EQ(std::vector<std::string>{"loud.wav"}, names_in(work_));
}

class BadInputProgramTest : public ProgramTest,
                            public ::testing::WithParamInterface<BadCase> {};

TEST_P(BadInputProgramTest, ExitsTwoWithTheMessageAndCreatesNothing) {
  const BadCase& c = GetParam();
  const Outcome r = run(c.args);
  EXPECT_EQ(2, r.status);
  EXPECT_EQ("synth-tone: " + c.message +
                "\nTry 'synth-tone --help' for more information.\n",
            r.err);
  EXPECT_EQ("", r.out);
  EXPECT_TRUE(names_in(work_).empty());
}

INSTANTIATE_TEST_SUITE_P(Arguments, BadInputProgramTest,
                         ::testing::ValuesIn(kBadCases), param_name<BadCase>);

class SharedBadProgramTest
    : public ProgramTest,
      public ::testing::WithParamInterface<SharedBadCase> {};

TEST_P(SharedBadProgramTest, ExitsTwoWithTheMessageAndCreatesNothing) {
  const SharedBadCase& c = GetParam();
  const Outcome r = run(with_output(c.args));
  EXPECT_EQ(2, r.status);
  EXPECT_EQ("synth-tone: " + c.message +
                "\nTry 'synth-tone --help' for more information.\n",
            r.err);
  EXPECT_EQ("", r.out);
  EXPECT_TRUE(names_in(work_).empty());
}

INSTANTIATE_TEST_SUITE_P(SharedOptions, SharedBadProgramTest,
                         ::testing::ValuesIn(synth_test::kSharedBadCases),
                         param_name<SharedBadCase>);

// ---------------------------------------------------------------------------
// Failed writes: one line naming OUTPUT and the reason, exit status 1, no
// temporary file left behind and an existing OUTPUT untouched.

// A file-size limit far below ten seconds of s16 (960044 bytes as WAV): the
// write fails part-way, for WAV through libsndfile's own writes and for FLAC
// through the encoder's callbacks, and the reason must come out of both.
class FileSizeLimitTest : public ProgramTest,
                          public ::testing::WithParamInterface<std::string> {};

TEST_P(FileSizeLimitTest, LeavesTheOldFileAsItWas) {
  const std::string& name = GetParam();
  write_file(path(name), "the previous file");
  const Outcome r = run({"-d", "10", name}, 65536);
  EXPECT_EQ(1, r.status);
  EXPECT_EQ("synth-tone: cannot write '" + name + "': File too large\n", r.err);
  EXPECT_EQ("the previous file", read_file(path(name)));
  EXPECT_EQ(std::vector<std::string>{name}, names_in(work_));
}

INSTANTIATE_TEST_SUITE_P(Containers, FileSizeLimitTest,
                         ::testing::Values("keep.wav", "keep.flac"));

TEST_F(ProgramTest, MissingFolderIsAFailureNotUsage) {
  const Outcome r = run({"missing/tone.wav"});
  EXPECT_EQ(1, r.status);
  EXPECT_EQ(
      "synth-tone: cannot write 'missing/tone.wav': No such file or "
      "directory\n",
      r.err);
  EXPECT_TRUE(names_in(work_).empty());
}

TEST_F(ProgramTest, OutputThatIsAFolderIsLeftAlone) {
  ASSERT_EQ(0, mkdir(path("taken.wav").c_str(), 0755));
  const Outcome r = run({"-d", "0.01", "taken.wav"});
  EXPECT_EQ(1, r.status);
  EXPECT_EQ("synth-tone: cannot write 'taken.wav': Is a directory\n", r.err);
  EXPECT_EQ(std::vector<std::string>{"taken.wav"}, names_in(work_));
  EXPECT_TRUE(names_in(path("taken.wav")).empty());
}

TEST_F(ProgramTest, ReplacedFileKeepsItsMode) {
  write_file(path("old.wav"), "old");
  ASSERT_EQ(0, chmod(path("old.wav").c_str(), 0640));
  ASSERT_EQ(0, run({"-d", "0.01", "old.wav"}).status);
  struct stat status {};
  ASSERT_EQ(0, stat(path("old.wav").c_str(), &status));
  EXPECT_EQ(0640U, status.st_mode & 07777U);
  EXPECT_EQ(44U + 960U, static_cast<std::size_t>(status.st_size));
}

// Stopped by a signal part-way through a long render: the process ends with
// that signal, and neither a temporary file nor OUTPUT is left behind.
class SignalTest : public ProgramTest,
                   public ::testing::WithParamInterface<int> {};

TEST_P(SignalTest, RemovesTheTemporaryFile) {
  // 10000 s of s16 is 960 MB: far longer than the test waits.
  const pid_t pid = start({"-d", "10000", "long.wav"});
  ASSERT_GT(pid, 0);
  bool writing = false;
  for (int i = 0; i < 1000 && !writing; ++i) {
    for (const std::string& name : names_in(work_)) {
      writing = writing || name.rfind(".synth-tone-", 0) == 0;
    }
    usleep(10000);
  }
  kill(pid, writing ? GetParam() : SIGKILL);
  const Outcome r = finish(pid);
  ASSERT_TRUE(writing) << "no temporary file appeared";
  EXPECT_EQ(128 + GetParam(), r.status) << r.err;
  EXPECT_TRUE(names_in(work_).empty());
}

INSTANTIATE_TEST_SUITE_P(Signals, SignalTest,
                         ::testing::Values(SIGINT, SIGTERM, SIGHUP));

// ---------------------------------------------------------------------------
// The files themselves.

std::uint32_t le(const std::string& bytes, std::size_t at, int size) {
  std::uint32_t value = 0;
  for (int i = size - 1; i >= 0; --i) {
    value = (value << 8U) |
            static_cast<unsigned char>(bytes[at + static_cast<std::size_t>(i)]);
  }
  return value;
}

struct WavFile {
  std::uint32_t format_tag = 0;
  std::uint32_t channels = 0;
  std::uint32_t rate = 0;
  std::uint32_t byte_rate = 0;
  std::uint32_t block_align = 0;
  std::uint32_t bits = 0;
  std::string data;
};

// Walks the RIFF chunks; fails the test on a malformed file.
void parse_wav(const std::string& file, WavFile& wav) {
  ASSERT_GE(file.size(), 12U);
  ASSERT_EQ("RIFF", file.substr(0, 4));
  ASSERT_EQ(file.size() - 8, le(file, 4, 4)) << "RIFF size";
  ASSERT_EQ("WAVE", file.substr(8, 4));
  bool have_format = false;
  bool have_data = false;
  for (std::size_t at = 12; at < file.size();) {
    ASSERT_LE(at + 8, file.size()) << "chunk header past the end";
    const std::string id = file.substr(at, 4);
    const std::size_t size = le(file, at + 4, 4);
    ASSERT_LE(at + 8 + size, file.size()) << "chunk " << id << " past the end";
    if (id == "fmt ") {
      ASSERT_GE(size, 16U);
      wav.format_tag = le(file, at + 8, 2);
      wav.channels = le(file, at + 10, 2);
      wav.rate = le(file, at + 12, 4);
      wav.byte_rate = le(file, at + 16, 4);
      wav.block_align = le(file, at + 20, 2);
      wav.bits = le(file, at + 22, 2);
      if (wav.format_tag == 0xFFFE) {  // WAVE_FORMAT_EXTENSIBLE: the GUID's
        ASSERT_GE(size, 26U);          // first two bytes are the real tag
        wav.format_tag = le(file, at + 32, 2);
      }
      have_format = true;
    } else if (id == "data") {
      wav.data = file.substr(at + 8, size);
      have_data = true;
    }
    at += 8 + size + (size % 2);  // chunks are padded to even lengths
  }
  ASSERT_TRUE(have_format);
  ASSERT_TRUE(have_data);
}

struct FlacInfo {
  std::uint32_t rate = 0;
  std::uint32_t channels = 0;
  std::uint32_t bits = 0;
  std::uint64_t samples = 0;
};

// Reads the STREAMINFO block that every FLAC file starts with.
void parse_flac(const std::string& file, FlacInfo& info) {
  ASSERT_GE(file.size(), 4U + 4U + 34U);
  ASSERT_EQ("fLaC", file.substr(0, 4));
  ASSERT_EQ(0, static_cast<unsigned char>(file[4]) & 0x7F) << "not STREAMINFO";
  ASSERT_EQ(34U,
            (le(file, 5, 1) << 16U) | (le(file, 6, 1) << 8U) | le(file, 7, 1));
  // Bits 80 to 143 of the block: rate (20), channels - 1 (3),
  // bits per sample - 1 (5), total samples (36).
  std::uint64_t packed = 0;
  for (std::size_t i = 0; i < 8; ++i) {
    packed = (packed << 8U) | static_cast<unsigned char>(file[8 + 10 + i]);
  }
  info.rate = static_cast<std::uint32_t>(packed >> 44U);
  info.channels = static_cast<std::uint32_t>((packed >> 41U) & 0x7U) + 1;
  info.bits = static_cast<std::uint32_t>((packed >> 36U) & 0x1FU) + 1;
  info.samples = packed & 0xFFFFFFFFFULL;
}

// The oscillator's stream for these options, one generate() at a time.
std::vector<double> stream(double frequency, double amplitude,
                           std::uint32_t rate, std::size_t frames) {
  Synth synth{frequency, amplitude, rate};
  synth.set_frequency(frequency);
  synth.set_amplitude(amplitude);
  std::vector<double> samples(frames);
  for (double& sample : samples) {
    sample = synth.generate();
  }
  return samples;
}

std::int64_t quantised(double sample, int bits) {
  return std::lrint(sample * (bits == 16 ? 32767.0 : 8388607.0));
}

struct FileCase {
  std::string name;
  std::vector<std::string> options;
  std::string file;
  Encoding encoding;
  double frequency;  // as the stream is rendered with them; the setters
  double amplitude;  // clamp both the same way for the program and here
  std::uint32_t rate;
  std::size_t frames;
};

void PrintTo(const FileCase& c, std::ostream* os) { *os << c.name; }

class FileTest : public ProgramTest,
                 public ::testing::WithParamInterface<FileCase> {
 protected:
  void check_wav(const std::string& bytes,
                 const std::vector<double>& expected) {
    const FileCase& c = GetParam();
    WavFile wav;
    ASSERT_NO_FATAL_FAILURE(parse_wav(bytes, wav));
    const std::uint32_t size =
        static_cast<std::uint32_t>(synth_tone::bytes_per_frame(c.encoding));
    const bool floating =
        c.encoding == Encoding::kF32 || c.encoding == Encoding::kF64;
    EXPECT_EQ(floating ? 3U : 1U, wav.format_tag);
    EXPECT_EQ(1U, wav.channels);
    EXPECT_EQ(c.rate, wav.rate);
    EXPECT_EQ(size * 8, wav.bits);
    EXPECT_EQ(size, wav.block_align);
    EXPECT_EQ(c.rate * size, wav.byte_rate);
    ASSERT_EQ(expected.size() * size, wav.data.size());
    for (std::size_t k = 0; k < expected.size(); ++k) {
      const std::size_t at = k * size;
      switch (c.encoding) {
        case Encoding::kS16: {
          const auto got = static_cast<std::int16_t>(le(wav.data, at, 2));
          ASSERT_EQ(quantised(expected[k], 16), got) << "frame " << k;
          break;
        }
        case Encoding::kS24: {
          std::int64_t got = le(wav.data, at, 3);
          got -= got >= 0x800000 ? 0x1000000 : 0;
          ASSERT_EQ(quantised(expected[k], 24), got) << "frame " << k;
          break;
        }
        case Encoding::kF32: {
          const float want = static_cast<float>(expected[k]);
          std::uint32_t want_bits = 0;
          std::memcpy(&want_bits, &want, sizeof want_bits);
          ASSERT_EQ(want_bits, le(wav.data, at, 4)) << "frame " << k;
          break;
        }
        case Encoding::kF64: {
          std::uint64_t want_bits = 0;
          std::memcpy(&want_bits, &expected[k], sizeof want_bits);
          const std::uint64_t got =
              le(wav.data, at, 4) |
              (std::uint64_t{le(wav.data, at + 4, 4)} << 32U);
          ASSERT_EQ(want_bits, got) << "frame " << k;
          break;
        }
      }
    }
  }

  void check_flac(const std::string& bytes,
                  const std::vector<double>& expected) {
    const FileCase& c = GetParam();
    FlacInfo info;
    ASSERT_NO_FATAL_FAILURE(parse_flac(bytes, info));
    const int bits = c.encoding == Encoding::kS16 ? 16 : 24;
    EXPECT_EQ(c.rate, info.rate);
    EXPECT_EQ(1U, info.channels);
    EXPECT_EQ(static_cast<std::uint32_t>(bits), info.bits);
    EXPECT_EQ(expected.size(), info.samples);

    SF_INFO sf_info{};
    SNDFILE* file = sf_open(path(c.file).c_str(), SFM_READ, &sf_info);
    ASSERT_NE(nullptr, file) << sf_strerror(nullptr);
    std::vector<int> samples(expected.size() + 1);
    const sf_count_t got = sf_read_int(file, samples.data(),
                                       static_cast<sf_count_t>(samples.size()));
    sf_close(file);
    ASSERT_EQ(static_cast<sf_count_t>(expected.size()), got);
    // sf_read_int scales to 32 bits: the sample times 2^(32 - bits).
    const std::int64_t scale = std::int64_t{1} << (32 - bits);
    for (std::size_t k = 0; k < expected.size(); ++k) {
      ASSERT_EQ(quantised(expected[k], bits) * scale, samples[k])
          << "frame " << k;
    }
  }
};

TEST_P(FileTest, HoldsTheOscillatorsStreamQuantised) {
  const FileCase& c = GetParam();
  std::vector<std::string> args = c.options;
  args.push_back(c.file);
  const Outcome r = run(args);
  ASSERT_EQ(0, r.status) << r.err;
  const std::vector<double> expected =
      stream(c.frequency, c.amplitude, c.rate, c.frames);
  const std::string bytes = read_file(path(c.file));
  if (c.file.find(".flac") != std::string::npos) {
    check_flac(bytes, expected);
  } else {
    check_wav(bytes, expected);
  }
}

// 0.25 s at 44100 Hz is 11025 frames: two whole blocks of 4096 and a part.
INSTANTIATE_TEST_SUITE_P(
    Files, FileTest,
    ::testing::Values(
        FileCase{"WavS16",
                 {"-f", "1000", "-a", "0.8", "-r", "44100", "-d", "0.25"},
                 "t.wav",
                 Encoding::kS16,
                 1000.0,
                 0.8,
                 44100,
                 11025},
        FileCase{"WavS24",
                 {"-f", "1000", "-a", "0.8", "-r", "44100", "-d", "0.25", "-e",
                  "s24"},
                 "t.wav",
                 Encoding::kS24,
                 1000.0,
                 0.8,
                 44100,
                 11025},
        FileCase{"WavF32",
                 {"-f", "1000", "-a", "0.8", "-r", "44100", "-d", "0.25", "-e",
                  "f32"},
                 "t.wav",
                 Encoding::kF32,
                 1000.0,
                 0.8,
                 44100,
                 11025},
        FileCase{"WavF64",
                 {"-f", "1000", "-a", "0.8", "-r", "44100", "-d", "0.25", "-e",
                  "f64"},
                 "t.wav",
                 Encoding::kF64,
                 1000.0,
                 0.8,
                 44100,
                 11025},
        FileCase{"FlacS16",
                 {"-f", "1000", "-a", "0.8", "-r", "44100", "-d", "0.25"},
                 "t.flac",
                 Encoding::kS16,
                 1000.0,
                 0.8,
                 44100,
                 11025},
        FileCase{"FlacS24",
                 {"-f", "1000", "-a", "0.8", "-r", "44100", "-d", "0.25", "-e",
                  "s24"},
                 "t.flac",
                 Encoding::kS24,
                 1000.0,
                 0.8,
                 44100,
                 11025},
        FileCase{
            "Defaults", {}, "t.wav", Encoding::kS16, 440.0, 0.5, 48000, 48000},
        FileCase{"FullScaleAtTheLimit",
                 {"-f", "30000", "-a", "1.5", "-e", "s24"},
                 "t.wav",
                 Encoding::kS24,
                 30000.0,
                 1.5,
                 48000,
                 48000},
        FileCase{"OddRate",
                 {"-f", "5", "-r", "11", "-d", "100", "-e", "f64"},
                 "t.wav",
                 Encoding::kF64,
                 5.0,
                 0.5,
                 11,
                 1100},
        FileCase{"Empty",
                 {"-d", "0", "-e", "f32"},
                 "t.wav",
                 Encoding::kF32,
                 440.0,
                 0.5,
                 48000,
                 0}),
    param_name<FileCase>);

}  // namespace
