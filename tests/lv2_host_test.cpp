// SPDX-License-Identifier: MIT
// synth.lv2 through a small host of the test's own, on liblilv: the build
// tree's bundle (ctest sets LV2_PATH to the build's lv2 folder), loaded,
// instantiated and run as a host does.
//
// Where the expected values come from:
// - At constant settings, the library's public API, tested on its own
//   against MPFR by the oscillator's suites: ExactSynth at the rate, its
//   frequency and amplitude set through the setters, continue_buffer(float*,
//   n) from phase 0 over the same total length, and the amplitude of a level
//   L dB computed here as 10^(L / 20) with std::pow, as the programs' -a LdB
//   is defined. Where the frequency is above half the rate, the oscillator is
//   made with half the rate rounded down, the setter's clamp by its formula.
// - With a change, docs/tone-stream.md#glide computed by this file
//   (GlideOracle): s(n) from ExactSynth at amplitude 1, g(n) by the formula,
//   each frame float(s(n) * g(n)); its gains at chosen frames also against
//   values worked out with Python's floats (IEEE doubles, the same steps).
// - The input: out[k] = in[k] + tone[k], one float addition made here.
// - The Turtle: the ports' indices, symbols and ranges as docs/lv2.md
//   lists them.
#include <gtest/gtest.h>
#include <lilv/lilv.h>
#include <lv2/core/lv2.h>
#include <lv2/log/log.h>
#include <lv2/urid/urid.h>
#include <synth/synth.h>

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "allocation_counter.h"
#include "random.h"
#include "test_support.h"

namespace {

constexpr const char* kUri = "urn:synth:tone";

enum Port : std::uint32_t {
  kIn = 0,
  kOut = 1,
  kFrequency = 2,
  kLevel = 3,
  kGlide = 4,
  kEnabled = 5,
};

// Where the bundle or liblilv's view of it is missing, the tests skip,
// saying why; under CI=true that is a failure, since CI installs what they
// need.
#define SKIP_OR_FAIL_UNDER_CI(why)                       \
  do {                                                   \
    const char* ci = std::getenv("CI");                  \
    if (ci != nullptr && std::string{ci} == "true") {    \
      FAIL() << "cannot be checked under CI: " << (why); \
    }                                                    \
    GTEST_SKIP() << (why);                               \
  } while (false)

// The world, loaded once: LV2_PATH as ctest sets it.
class World {
 public:
  static World& get() {
    static World world;
    return world;
  }
  World(const World&) = delete;
  World& operator=(const World&) = delete;

  const LilvPlugin* plugin() const { return plugin_; }
  LilvWorld* world() const { return world_; }

 private:
  World() : world_{lilv_world_new()} {
    lilv_world_load_all(world_);
    LilvNode* uri = lilv_new_uri(world_, kUri);
    plugin_ = lilv_plugins_get_by_uri(lilv_world_get_all_plugins(world_), uri);
    lilv_node_free(uri);
  }
  ~World() { lilv_world_free(world_); }

  LilvWorld* world_;
  const LilvPlugin* plugin_ = nullptr;
};

// urid:map, as a host provides it: each URI its own number from 1.
class UridMap {
 public:
  UridMap() : map_{this, &UridMap::map} {}
  UridMap(const UridMap&) = delete;
  UridMap& operator=(const UridMap&) = delete;
  LV2_URID_Map* feature_data() { return &map_; }
  LV2_URID id(const char* uri) { return map(this, uri); }

 private:
  static LV2_URID map(LV2_URID_Map_Handle handle, const char* uri) {
    auto& uris = static_cast<UridMap*>(handle)->uris_;
    const auto found = std::find(uris.begin(), uris.end(), uri);
    if (found != uris.end()) {
      return static_cast<LV2_URID>(found - uris.begin() + 1);
    }
    uris.emplace_back(uri);
    return static_cast<LV2_URID>(uris.size());
  }
  std::vector<std::string> uris_;
  LV2_URID_Map map_;
};

// log:log, keeping every line the plugin writes with its type.
struct LogLine {
  LV2_URID type;
  std::string text;
};

class CapturedLog {
 public:
  CapturedLog() : log_{this, &CapturedLog::printf, &CapturedLog::vprintf} {}
  CapturedLog(const CapturedLog&) = delete;
  CapturedLog& operator=(const CapturedLog&) = delete;
  LV2_Log_Log* feature_data() { return &log_; }
  const std::vector<LogLine>& lines() const { return lines_; }

 private:
  LV2_LOG_FUNC(3, 0)
  static int vprintf(LV2_Log_Handle handle, LV2_URID type, const char* format,
                     va_list args) {
    std::vector<char> text(1024);
    const int length = std::vsnprintf(text.data(), text.size(), format, args);
    static_cast<CapturedLog*>(handle)->lines_.push_back({type, text.data()});
    return length;
  }
  LV2_LOG_FUNC(3, 4)
  static int printf(LV2_Log_Handle handle, LV2_URID type, const char* format,
                    ...) {
    va_list args;
    va_start(args, format);
    const int length = vprintf(handle, type, format, args);
    va_end(args);
    return length;
  }
  std::vector<LogLine> lines_;
  LV2_Log_Log log_;
};

// The features a host passes: urid:map and log:log, or none.
class Features {
 public:
  explicit Features(bool with_log)
      : map_feature_{LV2_URID__map, map_.feature_data()},
        log_feature_{LV2_LOG__log, log_.feature_data()} {
    if (with_log) {
      list_ = {&map_feature_, &log_feature_, nullptr};
    }
  }
  Features(const Features&) = delete;
  Features& operator=(const Features&) = delete;
  const LV2_Feature* const* list() const { return list_.data(); }
  UridMap& map() { return map_; }
  const CapturedLog& log() const { return log_; }

 private:
  UridMap map_;
  CapturedLog log_;
  LV2_Feature map_feature_;
  LV2_Feature log_feature_;
  std::vector<const LV2_Feature*> list_{nullptr};
};

// The control ports' values, as a host holds them.
struct Controls {
  float frequency = 440.0F;
  float level = -20.0F;
  float glide = 10.0F;
  float enabled = 1.0F;
};

// One instance, its control ports connected to `controls`, activated.
class Tone {
 public:
  Tone(double rate, const LV2_Feature* const* features)
      : instance_{
            lilv_plugin_instantiate(World::get().plugin(), rate, features)} {
    if (instance_ == nullptr) {
      return;
    }
    lilv_instance_connect_port(instance_, kFrequency, &controls.frequency);
    lilv_instance_connect_port(instance_, kLevel, &controls.level);
    lilv_instance_connect_port(instance_, kGlide, &controls.glide);
    lilv_instance_connect_port(instance_, kEnabled, &controls.enabled);
  }
  ~Tone() {
    if (instance_ != nullptr) {
      if (active_) {
        lilv_instance_deactivate(instance_);
      }
      lilv_instance_free(instance_);
    }
  }
  Tone(const Tone&) = delete;
  Tone& operator=(const Tone&) = delete;

  bool loaded() const { return instance_ != nullptr; }
  void activate() {
    if (active_) {
      lilv_instance_deactivate(instance_);
    }
    lilv_instance_activate(instance_);
    active_ = true;
  }
  // One run() call: `in` may be null (not connected) or the same as `out`.
  void run(const float* in, float* out, std::uint32_t frames) {
    lilv_instance_connect_port(instance_, kIn, const_cast<float*>(in));
    lilv_instance_connect_port(instance_, kOut, out);
    lilv_instance_run(instance_, frames);
  }

  Controls controls;

 private:
  LilvInstance* instance_;
  bool active_ = false;
};

double amplitude_of(double decibels) { return std::pow(10.0, decibels / 20.0); }

// docs/tone-stream.md#glide for the plugin, computed step by step: the
// controls read at each call's first frame, a new target amplitude (the
// level's, clamped to [0, 1], or 0 when off) gliding from the gain that
// frame would have had over G = round(ms * rate / 1000) frames, a new
// frequency through set_frequency, and each frame float(s(n) * g(n)).
class GlideOracle {
 public:
  explicit GlideOracle(std::uint32_t rate) : sines_{0.0, 1.0, rate} {}

  void render(const Controls& c, float* out, std::uint32_t frames) {
    sines_.set_frequency(static_cast<double>(c.frequency));
    double target =
        c.enabled > 0.0F ? amplitude_of(static_cast<double>(c.level)) : 0.0;
    target = std::min(std::max(target, 0.0), 1.0);
    if (first_) {
      first_ = false;
      to_ = target;
    } else if (target != to_) {
      from_ = gain(n_);
      start_ = n_;
      frames_ = static_cast<std::int64_t>(
          std::round((static_cast<double>(c.glide) *
                      static_cast<double>(sines_.sample_rate)) /
                     1000.0));
      to_ = target;
    }
    for (std::uint32_t k = 0; k < frames; ++k) {
      out[k] = static_cast<float>(sines_.generate() * gain(n_));
      ++n_;
    }
  }

  double gain(std::int64_t n) const {
    const std::int64_t j = n - start_;
    if (j >= frames_) {
      return to_;
    }
    return from_ + (to_ - from_) *
                       (static_cast<double>(j) / static_cast<double>(frames_));
  }

 private:
  ExactSynth sines_;
  bool first_ = true;
  double to_ = 0.0;
  double from_ = 0.0;
  std::int64_t start_ = 0;
  std::int64_t frames_ = 0;
  std::int64_t n_ = 0;
};

std::uint32_t bits_of(float x) {
  std::uint32_t b = 0;
  std::memcpy(&b, &x, sizeof b);
  return b;
}

// The first frame where two blocks differ in any bit, or -1.
std::int64_t first_difference(const std::vector<float>& expected,
                              const std::vector<float>& actual) {
  for (std::size_t k = 0; k < expected.size() && k < actual.size(); ++k) {
    if (bits_of(expected[k]) != bits_of(actual[k])) {
      return static_cast<std::int64_t>(k);
    }
  }
  return expected.size() == actual.size()
             ? -1
             : static_cast<std::int64_t>(
                   std::min(expected.size(), actual.size()));
}

class Lv2HostTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (World::get().plugin() == nullptr) {
      const char* path = std::getenv("LV2_PATH");
      SKIP_OR_FAIL_UNDER_CI(
          std::string{"liblilv finds no "} + kUri +
          " in LV2_PATH=" + (path != nullptr ? path : "(not set)"));
    }
  }
};

// ---------------------------------------------------------------------------
// The Turtle as a host reads it.

TEST_F(Lv2HostTest, PortsHaveTheirIndicesSymbolsAndRanges) {
  struct Row {
    const char* symbol;
    std::uint32_t index;
    bool audio;
    bool input;
    float minimum, maximum, fallback;
  };
  const Row rows[] = {
      {"in", 0, true, true, 0, 0, 0},
      {"out", 1, true, false, 0, 0, 0},
      {"frequency", 2, false, true, 0.0F, 48000.0F, 440.0F},
      {"level", 3, false, true, -90.0F, 0.0F, -20.0F},
      {"glide", 4, false, true, 0.0F, 1000.0F, 10.0F},
      {"enabled", 5, false, true, 0.0F, 1.0F, 1.0F},
  };
  LilvWorld* world = World::get().world();
  const LilvPlugin* plugin = World::get().plugin();
  ASSERT_EQ(std::size(rows), lilv_plugin_get_num_ports(plugin));
  std::vector<float> minimum(std::size(rows));
  std::vector<float> maximum(std::size(rows));
  std::vector<float> fallback(std::size(rows));
  lilv_plugin_get_port_ranges_float(plugin, minimum.data(), maximum.data(),
                                    fallback.data());
  LilvNode* audio = lilv_new_uri(world, LV2_CORE__AudioPort);
  LilvNode* control = lilv_new_uri(world, LV2_CORE__ControlPort);
  LilvNode* input = lilv_new_uri(world, LV2_CORE__InputPort);
  LilvNode* output = lilv_new_uri(world, LV2_CORE__OutputPort);
  for (const Row& row : rows) {
    SCOPED_TRACE(row.symbol);
    LilvNode* symbol = lilv_new_string(world, row.symbol);
    const LilvPort* port = lilv_plugin_get_port_by_symbol(plugin, symbol);
    lilv_node_free(symbol);
    ASSERT_NE(nullptr, port);
    EXPECT_EQ(row.index, lilv_port_get_index(plugin, port));
    EXPECT_TRUE(lilv_port_is_a(plugin, port, row.audio ? audio : control));
    EXPECT_TRUE(lilv_port_is_a(plugin, port, row.input ? input : output));
    if (!row.audio) {
      EXPECT_EQ(row.minimum, minimum[row.index]);
      EXPECT_EQ(row.maximum, maximum[row.index]);
      EXPECT_EQ(row.fallback, fallback[row.index]);
    }
  }
  for (LilvNode* node : {audio, control, input, output}) {
    lilv_node_free(node);
  }
}

// ---------------------------------------------------------------------------
// At constant settings: the oscillator's float block from phase 0, bit for
// bit, whatever the rate and the block size.

struct ConstantCase {
  double rate;
  Controls controls;
  // The frequency that the oscillator must have: the port's value, or half
  // the rate rounded down where the port asks for more.
  double frequency;
};

TEST_F(Lv2HostTest, ConstantSettingsGiveTheFloatBlockBitForBit) {
  const ConstantCase cases[] = {
      {44100.0, Controls{}, 440.0},
      {48000.0, Controls{}, 440.0},
      {96000.0, Controls{}, 440.0},
      {44100.0, Controls{1000.0F, 0.0F, 10.0F, 1.0F}, 1000.0},
      {48000.0, Controls{12345.678F, -6.0F, 0.0F, 1.0F},
       static_cast<double>(12345.678F)},
      {96000.0, Controls{20.0F, -90.0F, 1000.0F, 1.0F}, 20.0},
      {48000.0, Controls{440.0F, -20.0F, 10.0F, 0.0F}, 440.0},
      // Above half the rate: clamped as the setter clamps, to 22050 Hz.
      {44100.0, Controls{30000.0F, -3.0F, 10.0F, 1.0F}, 22050.0},
      {48000.0, Controls{48000.0F, 0.0F, 10.0F, 1.0F}, 24000.0},
  };
  const std::uint32_t blocks[] = {1, 37, 64, 1000, 4096, 4097, 9000};
  constexpr std::uint32_t kTotal = 12000;
  Features features{false};
  for (const ConstantCase& c : cases) {
    for (const std::uint32_t block : blocks) {
      SCOPED_TRACE(::testing::Message()
                   << c.rate << " Hz, " << c.controls.frequency << " Hz, "
                   << c.controls.level << " dB, on " << c.controls.enabled
                   << ", blocks of " << block);
      Tone tone{c.rate, features.list()};
      ASSERT_TRUE(tone.loaded());
      tone.controls = c.controls;
      tone.activate();
      std::vector<float> actual(kTotal);
      for (std::uint32_t done = 0; done < kTotal; done += block) {
        tone.run(nullptr, actual.data() + done, std::min(block, kTotal - done));
      }
      const double amplitude =
          c.controls.enabled > 0.0F
              ? amplitude_of(static_cast<double>(c.controls.level))
              : 0.0;
      ExactSynth reference{c.frequency, amplitude,
                           static_cast<std::uint32_t>(c.rate)};
      std::vector<float> expected(kTotal);
      reference.continue_buffer(expected.data(), kTotal);
      EXPECT_EQ(-1, first_difference(expected, actual));

      // The same through the setters, as the plugin sets them.
      ExactSynth set{0.0, 0.0, static_cast<std::uint32_t>(c.rate)};
      set.set_frequency(static_cast<double>(c.controls.frequency));
      set.set_amplitude(amplitude);
      std::vector<float> through_setters(kTotal);
      set.continue_buffer(through_setters.data(), kTotal);
      EXPECT_EQ(-1, first_difference(through_setters, actual));
    }
  }
}

// The input, connected: one float addition, input first; in a separate
// buffer and in place (in == out), as hosts run plugins either way.
TEST_F(Lv2HostTest, InputPlusToneSeparateAndInPlace) {
  constexpr std::uint32_t kTotal = 10000;
  const std::uint32_t blocks[] = {1, 37, 4096, 4097, 10000};
  synth_test::Random random{31};
  std::vector<float> input(kTotal);
  for (float& x : input) {
    x = static_cast<float>(2.0 * random.unit() - 1.0);
  }
  ExactSynth reference{440.0, amplitude_of(-6.0), 48000};
  std::vector<float> tone_alone(kTotal);
  reference.continue_buffer(tone_alone.data(), kTotal);
  std::vector<float> expected(kTotal);
  for (std::uint32_t k = 0; k < kTotal; ++k) {
    expected[k] = input[k] + tone_alone[k];
  }
  Features features{false};
  for (const bool in_place : {false, true}) {
    for (const std::uint32_t block : blocks) {
      SCOPED_TRACE(::testing::Message() << (in_place ? "in place" : "separate")
                                        << ", blocks of " << block);
      Tone tone{48000.0, features.list()};
      ASSERT_TRUE(tone.loaded());
      tone.controls.level = -6.0F;
      tone.activate();
      std::vector<float> actual = in_place ? input : std::vector<float>(kTotal);
      for (std::uint32_t done = 0; done < kTotal; done += block) {
        const std::uint32_t n = std::min(block, kTotal - done);
        const float* in = in_place ? actual.data() + done : input.data() + done;
        tone.run(in, actual.data() + done, n);
      }
      EXPECT_EQ(-1, first_difference(expected, actual));
    }
  }
}

// ---------------------------------------------------------------------------
// Changes mid-stream, against the glide's definition.

// A run() call: its length and the controls the host has set before it.
struct Call {
  std::uint32_t frames;
  Controls controls;
};

struct GlideCase {
  const char* name;
  double rate;
  std::vector<Call> calls;
};

std::vector<GlideCase> glide_cases() {
  const Controls start{};  // 440 Hz, -20 dB, 10 ms, on
  Controls loud = start;
  loud.level = -6.0F;
  Controls off = start;
  off.enabled = 0.0F;
  Controls higher = start;
  higher.frequency = 1234.5F;
  Controls slow_loud = loud;
  slow_loud.glide = 1000.0F;
  Controls instant_loud = loud;
  instant_loud.glide = 0.0F;
  Controls loud_slower = loud;
  loud_slower.glide = 500.0F;  // a new glide time: for the next change only
  Controls clamped = start;
  clamped.level = 6.0F;  // above full scale: the target is 1
  Controls clamped_more = clamped;
  clamped_more.level = 12.0F;  // still 1: no new glide
  return {
      // 10 ms at 48000 Hz: G = 480, over five calls, then steady.
      {"level up",
       48000.0,
       {{100, start},
        {100, loud},
        {100, loud},
        {100, loud},
        {100, loud},
        {100, loud},
        {1000, loud}}},
      // A change back in the middle of the glide starts from the glide's
      // value there.
      {"level up, back mid-glide",
       44100.0,
       {{64, start}, {64, loud}, {64, loud}, {64, start}, {1000, start}}},
      {"off and on again",
       96000.0,
       {{37, start}, {37, off}, {2000, off}, {37, start}, {2000, start}}},
      {"off, on mid-glide",
       48000.0,
       {{100, start}, {100, off}, {100, start}, {1000, start}}},
      {"frequency change, no glide",
       48000.0,
       {{1000, start}, {1, higher}, {999, higher}, {1000, start}}},
      {"frequency and level at once",
       44100.0,
       {{500, start},
        {500,
         [&] {
           Controls c = higher;
           c.level = -6.0F;
           return c;
         }()},
        {500, higher}}},
      // 1 s at 48000 Hz: G = 48000, in calls longer than the plugin's
      // 4096-frame block.
      {"long glide in long calls",
       48000.0,
       {{5000, start},
        {9000, slow_loud},
        {9000, slow_loud},
        {40000, slow_loud},
        {5000, slow_loud}}},
      {"no glide at 0 ms",
       48000.0,
       {{100, start}, {100, instant_loud}, {100, instant_loud}}},
      // A new glide time is taken with the next change, and does not
      // stretch the glide under way.
      {"glide time changed mid-glide",
       48000.0,
       {{100, start},
        {100, loud},
        {100, loud_slower},
        {1000, loud_slower},
        {100,
         [&] {
           Controls c = loud_slower;
           c.level = -20.0F;
           return c;
         }()},
        {30000,
         [&] {
           Controls c = loud_slower;
           c.level = -20.0F;
           return c;
         }()}}},
      // 12.35 ms at 44100 Hz: 544.635 frames, G = 545 (rounded, not cut).
      {"glide of a fraction of a frame",
       44100.0,
       {{100, start},
        {1000,
         [&] {
           Controls c = loud;
           c.glide = 12.35F;
           return c;
         }()}}},
      {"levels that clamp to the same amplitude",
       48000.0,
       {{100, start}, {600, clamped}, {600, clamped_more}, {600, clamped}}},
  };
}

TEST_F(Lv2HostTest, ChangesFollowTheGlidesDefinition) {
  Features features{false};
  for (const GlideCase& c : glide_cases()) {
    SCOPED_TRACE(c.name);
    Tone tone{c.rate, features.list()};
    ASSERT_TRUE(tone.loaded());
    tone.controls = c.calls.front().controls;
    tone.activate();
    GlideOracle oracle{static_cast<std::uint32_t>(c.rate)};
    std::vector<float> expected;
    std::vector<float> actual;
    for (const Call& call : c.calls) {
      const std::size_t done = actual.size();
      actual.resize(done + call.frames);
      expected.resize(done + call.frames);
      tone.controls = call.controls;
      tone.run(nullptr, actual.data() + done, call.frames);
      oracle.render(call.controls, expected.data() + done, call.frames);
    }
    EXPECT_EQ(-1, first_difference(expected, actual));
  }
}

// The oracle's gains at chosen frames against Python's doubles: at 48000 Hz
// with 10 ms (G = 480), from -20 dB (a0 = 10 ** (-20 / 20) = 0.1) up to
// -6 dB (a1 = 10 ** (-6 / 20)) taken at frame 100, and frames of the plugin's
// output there against float(s(n) * g(n)) with that gain:
//   a0 + (a1 - a0) * (j / 480)
// for j = 0, 1, 240, 479 and 480 (the glide's end, a1 itself), as printed by
//   python3 -c "a0=10**(-20/20); a1=10**(-6/20); print(repr(a1),
//               [repr(a0+(a1-a0)*(j/480)) for j in (0,1,240,479)])"
TEST_F(Lv2HostTest, GainsAtChosenFramesAgainstPython) {
  struct Row {
    std::int64_t j;
    double gain;
  };
  const Row rows[] = {
      {0, 0.1},
      {1, 0.10083580673672349},
      {240, 0.30059361681363617},
      {479, 0.5003514268905488},
      {480, 0.5011872336272722},
  };
  Features features{false};
  Tone tone{48000.0, features.list()};
  ASSERT_TRUE(tone.loaded());
  tone.activate();
  std::vector<float> out(1100);
  tone.run(nullptr, out.data(), 100);
  tone.controls.level = -6.0F;
  tone.run(nullptr, out.data() + 100, 1000);
  ExactSynth sines{440.0, 1.0, 48000};
  std::vector<double> s(out.size());
  sines.continue_buffer(s.data(), static_cast<std::int32_t>(s.size()));
  for (const Row& row : rows) {
    SCOPED_TRACE(row.j);
    const auto n = static_cast<std::size_t>(100 + row.j);
    EXPECT_EQ(bits_of(static_cast<float>(s[n] * row.gain)), bits_of(out[n]));
  }
}

// activate() again restarts at phase 0 and takes the controls as they are,
// with no glide.
TEST_F(Lv2HostTest, ActivateAgainRestartsAtPhaseZero) {
  Features features{false};
  Tone tone{44100.0, features.list()};
  ASSERT_TRUE(tone.loaded());
  tone.activate();
  std::vector<float> out(3000);
  tone.run(nullptr, out.data(), 1234);
  tone.controls.level = -3.0F;  // would glide, had the tone not restarted
  tone.controls.frequency = 880.0F;
  tone.activate();
  for (std::uint32_t done = 0; done < out.size(); done += 1000) {
    tone.run(nullptr, out.data() + done, 1000);
  }
  ExactSynth reference{880.0, amplitude_of(-3.0), 44100};
  std::vector<float> expected(out.size());
  reference.continue_buffer(expected.data(),
                            static_cast<std::int32_t>(expected.size()));
  EXPECT_EQ(-1, first_difference(expected, out));
}

// ---------------------------------------------------------------------------
// The rate: a whole number of hertz in 1 .. 2^31 - 1, or no instance, with
// one line in the host's log where it passes one.

TEST_F(Lv2HostTest, RatesTheOscillatorCannotTakeAreRefused) {
  struct Row {
    double rate;
    const char* text;  // how the log line writes it
  };
  const Row rows[] = {
      {44100.5, "44100.5"},
      {0.0, "0"},
      {-48000.0, "-48000"},
      {0.5, "0.5"},
      {2147483648.0, "2147483648"},
      {std::nan(""), "nan"},
      {std::numeric_limits<double>::infinity(), "inf"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text);
    Features features{true};
    Tone tone{row.rate, features.list()};
    EXPECT_FALSE(tone.loaded());
    ASSERT_EQ(1U, features.log().lines().size());
    const LogLine& line = features.log().lines().front();
    EXPECT_EQ(features.map().id(LV2_LOG__Error), line.type);
    EXPECT_NE(std::string::npos,
              line.text.find(std::string{"sample rate "} + row.text + " Hz"))
        << line.text;
    EXPECT_EQ(1, std::count(line.text.begin(), line.text.end(), '\n'))
        << line.text;
    EXPECT_EQ('\n', line.text.back());

    // Without the log feature: refused all the same.
    Features none{false};
    Tone quiet{row.rate, none.list()};
    EXPECT_FALSE(quiet.loaded());
  }
  for (const double rate : {1.0, 2147483647.0}) {
    SCOPED_TRACE(rate);
    Features features{true};
    Tone tone{rate, features.list()};
    EXPECT_TRUE(tone.loaded());
    EXPECT_TRUE(features.log().lines().empty());
  }
}

// ---------------------------------------------------------------------------
// run() allocates nothing: at constant settings, in glides, with calls
// shorter and longer than the plugin's block, the input connected or not.

TEST_F(Lv2HostTest, RunAllocatesNothing) {
  Features features{false};
  Tone tone{48000.0, features.list()};
  ASSERT_TRUE(tone.loaded());
  tone.activate();
  std::vector<float> input(20000, 0.25F);
  std::vector<float> out(20000);
  const std::int64_t before = synth_test::counted_allocations();
  std::uint32_t frames = 1;
  for (int call = 0; call < 200; ++call) {
    tone.controls.level = call % 7 == 0 ? -6.0F : tone.controls.level;
    tone.controls.enabled = call % 11 == 0 ? 0.0F : 1.0F;
    tone.controls.frequency = 200.0F + static_cast<float>(call);
    tone.controls.glide = call % 3 == 0 ? 1000.0F : 10.0F;
    frames = frames * 3 % 19997 + 1;
    const float* in = call % 2 == 0 ? input.data() : nullptr;
    synth_test::arm_allocation_counter();
    tone.run(in, out.data(), frames);
    synth_test::disarm_allocation_counter();
  }
  EXPECT_EQ(before, synth_test::counted_allocations());
}

}  // namespace
