// SPDX-License-Identifier: MIT
// What the tests of synth.lv2 in Debian's LV2 hosts (lv2apply, jalv)
// share: a scratch LV2 path that holds the build tree's bundle and nothing
// else, and the tone that the plugin must put out, worked out from its
// definition with the library's public API.
//
// The including test program defines SYNTH_LV2_BUNDLE, the build tree's
// synth.lv2 folder.
#ifndef SYNTH_TESTS_LV2_HOSTS_SUPPORT_H
#define SYNTH_TESTS_LV2_HOSTS_SUPPORT_H

#include <dirent.h>
#include <synth/synth.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace synth_test {

inline constexpr const char* kPluginUri = "urn:synth:tone";

// A scratch folder for a test: LV2_PATH names folder()/lv2, which holds a
// link to the build tree's bundle and nothing else (the build's own lv2
// folder also holds CMake's files, which lilv would try to load as
// bundles). The test's files go beside it; all of them are removed with
// the folder.
class Lv2Scratch {
 public:
  Lv2Scratch() {
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern =
        std::string{tmp != nullptr ? tmp : "/tmp"} + "/synth-lv2-test-XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) {
      return;
    }
    folder_ = pattern;
    const std::string lv2 = folder_ + "/lv2";
    if (mkdir(lv2.c_str(), 0755) == 0 &&
        symlink(SYNTH_LV2_BUNDLE, (lv2 + "/synth.lv2").c_str()) == 0) {
      lv2_path_ = lv2;
    }
  }
  Lv2Scratch(const Lv2Scratch&) = delete;
  Lv2Scratch& operator=(const Lv2Scratch&) = delete;
  ~Lv2Scratch() {
    if (folder_.empty()) {
      return;
    }
    unlink((folder_ + "/lv2/synth.lv2").c_str());
    rmdir((folder_ + "/lv2").c_str());
    if (DIR* dir = opendir(folder_.c_str())) {
      while (const dirent* entry = readdir(dir)) {
        const std::string name = entry->d_name;
        if (name != "." && name != "..") {
          unlink((folder_ + "/" + name).c_str());
        }
      }
      closedir(dir);
    }
    rmdir(folder_.c_str());
  }

  // The LV2_PATH for the host, "" if the folder could not be made.
  [[nodiscard]] const std::string& lv2_path() const { return lv2_path_; }
  // The path of the file `name` in the scratch folder.
  [[nodiscard]] std::string file(const std::string& name) const {
    return folder_ + "/" + name;
  }

 private:
  std::string folder_;
  std::string lv2_path_;
};

// Whether the build tree's bundle holds its three files.
inline bool bundle_is_built() {
  for (const char* name : {"manifest.ttl", "synth.ttl", "synth_lv2.so"}) {
    if (access((std::string{SYNTH_LV2_BUNDLE} + "/" + name).c_str(), R_OK) !=
        0) {
      return false;
    }
  }
  return true;
}

// The plugin's output at constant settings from its activation, with no
// input: frames 0 to `frames` - 1 of ExactSynth's float block from phase 0
// (continue_buffer(float*, n)), the frequency and the amplitude given
// through the setters, the amplitude 10^(dB / 20) as std::pow computes it
// (0 when the tone is off). A float block continued in pieces of any size
// is bit for bit the one block (the library's tests check that), so one
// call stands for the host's run() calls of whatever size.
inline std::vector<float> plugin_tone(double frequency, double decibels,
                                      bool on, std::uint32_t rate,
                                      std::size_t frames) {
  const double amplitude = on ? std::pow(10.0, decibels / 20.0) : 0.0;
  ExactSynth synth{frequency, amplitude, rate};
  synth.set_frequency(frequency);
  synth.set_amplitude(amplitude);
  std::vector<float> tone(frames);
  synth.continue_buffer(tone.data(), static_cast<std::int32_t>(frames));
  return tone;
}

}  // namespace synth_test

#endif  // SYNTH_TESTS_LV2_HOSTS_SUPPORT_H
