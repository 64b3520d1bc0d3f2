// SPDX-License-Identifier: MIT
// Runs the fuzz target over saved inputs, for builds without libFuzzer (g++).
//   synth-fuzz-replay FILE_OR_DIRECTORY...
// Every regular file named, or found directly in a named directory, is one
// input. Exits non-zero if an input cannot be read or nothing was run; a
// failed check aborts the process.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size);

namespace {

bool replay(const std::filesystem::path& path) {
  std::ifstream file{path, std::ios::binary};
  const std::vector<char> bytes{std::istreambuf_iterator<char>{file},
                                std::istreambuf_iterator<char>{}};
  if (file.bad() || !file.is_open()) {
    // string(), not c_str(): a Windows path holds wide characters.
    std::fprintf(stderr, "synth-fuzz-replay: cannot read %s\n",
                 path.string().c_str());
    return false;
  }
  LLVMFuzzerTestOneInput(reinterpret_cast<const std::uint8_t*>(bytes.data()),
                         bytes.size());
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  std::size_t inputs = 0;
  bool ok = true;
  for (int i = 1; i < argc; ++i) {
    const std::filesystem::path argument{argv[i]};
    std::error_code error;
    if (std::filesystem::is_directory(argument, error)) {
      for (const auto& entry :
           std::filesystem::directory_iterator{argument, error}) {
        if (entry.is_regular_file()) {
          ok = replay(entry.path()) && ok;
          ++inputs;
        }
      }
    } else {
      ok = replay(argument) && ok;
      ++inputs;
    }
    if (error) {
      std::fprintf(stderr, "synth-fuzz-replay: %s: %s\n", argv[i],
                   error.message().c_str());
      ok = false;
    }
  }
  std::printf("synth-fuzz-replay: %zu inputs replayed\n", inputs);
  return ok && inputs > 0 ? 0 : 1;
}
