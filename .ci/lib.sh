#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The stages of CI and the helpers they share; sourced by .ci/run, which
# lists the stages in order. A stage is the function stage_NAME (dashes in
# NAME become underscores). Each runs in a subshell of its own, from the
# project's root, and starts from nothing but the tree and the installed
# packages: one that needs a build makes it (the presets' builds are
# incremental, so that costs little when an earlier stage built it), and no
# stage leaves anything in shell variables for another.

step() { printf -- '--> %s\n' "$*"; }
fail() {
  echo "$*" >&2
  exit 1
}

# The project's version, as project() in CMakeLists.txt writes it, and the
# SONAME's version that follows from it: major.minor while the major version
# is 0 (the checks below are written for that).
project_version() {
  local version
  version=$(sed -n 's/^  VERSION \([0-9][0-9.]*\)$/\1/p' CMakeLists.txt)
  [[ $version == 0.* ]] || fail "these checks are written for a 0.x version, not '$version'"
  echo "$version"
}
project_soversion() {
  local version
  version=$(project_version)
  echo "${version%.*}"
}

# The programs that MPFR brings into a test build: ExactSynth's tests against
# it, the sine's own sweeps and hard cases, the committed sample table and
# its generator, and the fuzz replay with its MPFR checks.
exact_programs=(tests/synth-exact-tests tests/synth-sine-tests tests/synth-sample-table-tests
  tests/synth-sample-table tests/synth-both-sines-tests fuzz/synth-fuzz-replay)

# preset_build PRESET [TARGET...]: configures and builds PRESET's folder
# (build/PRESET), all of it or the targets named.
preset_build() {
  local preset=$1
  shift
  cmake --preset "$preset"
  if (($# > 0)); then
    cmake --build --preset "$preset" --target "$@"
  else
    cmake --build --preset "$preset"
  fi
}

# preset_suite PRESET: configures and builds PRESET and runs its test suite.
preset_suite() {
  preset_build "$1"
  ctest --preset "$1"
}

# Runs a command with ALSA's plugins hidden in a mount namespace of its own:
# their configuration and their modules.
without_alsa_plugins() {
  local alsa_modules
  alsa_modules=/usr/lib/$(dpkg-architecture -qDEB_HOST_MULTIARCH)/alsa-lib
  unshare -m bash -c '
    set -euo pipefail
    modules=$1
    shift
    for folder in /etc/alsa/conf.d /usr/share/alsa/alsa.conf.d "$modules"; do
      if [[ -d $folder ]]; then mount -t tmpfs -o ro tmpfs "$folder"; fi
    done
    [[ ! -e /etc/alsa/conf.d/50-jack.conf && ! -e $modules/libasound_module_pcm_jack.so ]]
    "$@"
  ' hide-alsa-plugins "$alsa_modules" "$@"
}

# consumer_build FOLDER [CMAKE_ARGUMENT...]: tests/consumer, configured in
# FOLDER with the arguments given, and built; the program is FOLDER/consumer.
consumer_build() {
  local folder=$1
  shift
  rm -rf "$folder"
  cmake -S tests/consumer -B "$folder" "$@"
  cmake --build "$folder"
}

# consumer_pkgconfig PROGRAM PKG_CONFIG_FOLDER: tests/consumer's program
# compiled and linked with the flags that pkg-config gives for synth.
consumer_pkgconfig() {
  mkdir -p "$(dirname "$1")"
  # shellcheck disable=SC2046 # pkg-config prints separate flags on purpose
  c++ -std=c++17 tests/consumer/main.cpp \
    $(PKG_CONFIG_PATH="$2" pkg-config --cflags --libs synth) -o "$1"
}

# The files that synth's programs, pages, Python module and tests leave in a
# build folder (find's tests): a project that adds synth with
# add_subdirectory or FetchContent must not find them in its own unless it
# asks for the programs.
synth_program_files=(-name synth-demo -o -name synth-tone -o -name synth-play -o -name '*.1'
  -o -name '*.1.gz' -o -name '_synth*.so' -o -name 'synth-*tests' -o -name synth-bench)
# built_files FOLDER: those of them in FOLDER, one a line.
built_files() {
  find "$1" -type f \( "${synth_program_files[@]}" \) | LC_ALL=C sort
}

# log_says LOG PROBLEM PATTERN...: LOG holds a line matching each PATTERN
# (grep -E), or the stage fails, saying PROBLEM and showing LOG.
log_says() {
  local log=$1 problem=$2 pattern
  shift 2
  for pattern in "$@"; do
    grep -qE -- "$pattern" "$log" || {
      echo "$problem:" >&2
      cat "$log" >&2
      exit 1
    }
  done
}

# The README's two commands, as a newcomer runs them: README.md must still
# show each, alone on its line.
readme_demo_command='cmake --preset demo && cmake --build --preset demo && build/demo/synth-demo'
readme_test_command='cmake --preset release && cmake --build --preset release && ctest --preset release'
readme_command() {
  grep -qxF "$1" README.md || {
    echo "README.md no longer shows the command that CI runs:" >&2
    echo "  $1" >&2
    exit 1
  }
}

# readme_block MARKER: the fenced block that directly follows the line
# "<!-- consumer: MARKER -->" in README.md, without its fences.
readme_block() {
  local marker="<!-- consumer: $1 -->"
  grep -qxF "$marker" README.md || fail "README.md lacks the marker line '$marker' before its $1 commands"
  awk -v marker="$marker" '
    found == 0 && $0 == marker { found = 1; next }
    found == 1 { if ($0 ~ /^```/) { found = 2; next } exit 1 }
    found == 2 { if ($0 ~ /^```/) { closed = 1; exit } print }
    END { exit !(closed) }
  ' README.md || fail "README.md: '$marker' is not followed directly by a fenced block"
}

# Stages ----------------------------------------------------------------------

stage_setup() {
  local line word arch
  local -a packages=() missing=()
  while IFS= read -r line; do
    if [[ $line =~ ^#unless-on-path\ ([^:]+):(.*)$ ]]; then
      command -v "${BASH_REMATCH[1]}" > /dev/null && continue
      line=${BASH_REMATCH[2]}
    elif [[ $line == \#* ]]; then
      continue
    fi
    for word in $line; do packages+=("$word"); done
  done < .ci/debian-packages.txt
  for arch in i386 arm64; do
    dpkg --print-foreign-architectures | grep -qx "$arch" || dpkg --add-architecture "$arch"
  done
  for word in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$word" 2> /dev/null | grep -q 'install ok installed' ||
      missing+=("$word")
  done
  if ((${#missing[@]} > 0)); then
    step "installing ${missing[*]}"
    # jackd2's debconf question about real-time priority is answered with
    # its default.
    export DEBIAN_FRONTEND=noninteractive
    apt-get update -q
    apt-get install -y -q --no-install-recommends "${missing[@]}"
  else
    echo "all ${#packages[@]} packages of .ci/debian-packages.txt are installed"
  fi
}

stage_lint() {
  # Every source file carries its licence.
  step "SPDX licence lines"
  local unlicensed
  unlicensed=$(git ls-files '*.cpp' '*.h' '*.inc' '*.cmake' '*.cmake.in' '*.pc.in' \
    '*CMakeLists.txt' '*.sh' '*.py' '*.js' '*.mjs' '*.html' .ci/run |
    xargs grep -L 'SPDX-License-Identifier: MIT' || true)
  if [[ -n "$unlicensed" ]]; then
    echo "files without an SPDX-License-Identifier line:" >&2
    echo "$unlicensed" >&2
    exit 1
  fi

  local sources=(include/synth/*.h src/*.h src/*.cpp tools/*/*.h tools/*/*.cpp lv2/*.cpp tests/*.h tests/*.cpp
    tests/consumer/*.cpp bench/*.cpp fuzz/*.cpp web/*.cpp tests/web/*.cpp python/src/*.cpp)
  step "clang-format"
  clang-format --dry-run -Werror "${sources[@]}"

  # clang-tidy reads the release build's compile commands: configuring is
  # enough.
  step "clang-tidy"
  mkdir -p build
  cmake --preset release > build/lint-configure.log 2>&1 || {
    cat build/lint-configure.log >&2
    exit 1
  }
  clang-tidy --quiet -p build/release src/*.cpp tools/*/*.cpp lv2/*.cpp python/src/bindings.cpp

  # The tools' headers are included from tools/ ("common/settings.h",
  # "synth-tone/options.h"), so that folder alone is on the include path.
  step "cppcheck"
  cppcheck --enable=warning,style,performance,portability --std=c++17 --language=c++ \
    --error-exitcode=1 --inline-suppr --quiet -I include -I src -I tools \
    src/ tools/ lv2/ web/ tests/web/*.cpp
}

stage_tables() {
  # Every committed table written anew by its generator, and the docs'
  # copies of project files, compared with what is committed.
  preset_build release synth-table-generators
  ctest --test-dir build/release --output-on-failure --no-tests=error -L 'tables|docs'
}

stage_demo() {
  readme_command "$readme_demo_command"
  step "$readme_demo_command"
  eval "$readme_demo_command"
  build/demo/synth-demo | cmp tests/expected_output.txt -
  # What configure's summary calls built, the demo's build made.
  bash .ci/parts_check.sh build/demo

  # The demo line needs only a compiler, CMake and Ninja: it must work with
  # GoogleTest, Google Benchmark and pkg-config hidden from CMake.
  step "demo preset without GoogleTest, Google Benchmark or pkg-config"
  rm -rf build/demo-bare
  cmake --preset demo -B build/demo-bare -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON \
    -DCMAKE_DISABLE_FIND_PACKAGE_benchmark=ON -DCMAKE_DISABLE_FIND_PACKAGE_PkgConfig=ON
  cmake --build build/demo-bare --target synth-demo
  build/demo-bare/synth-demo | cmp tests/expected_output.txt -
  bash .ci/parts_check.sh build/demo-bare
}

stage_configure() {
  mkdir -p build
  # The test line, on the other hand, needs GoogleTest and must say so.
  step "release preset without GoogleTest must fail, naming it"
  rm -rf build/release-no-gtest
  if cmake --preset release -B build/release-no-gtest -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON \
       > build/release-no-gtest.log 2>&1; then
    fail "configuring the tests without GoogleTest did not fail"
  fi
  log_says build/release-no-gtest.log "configuring without GoogleTest failed without naming it and its package" \
    'GoogleTest was not found' 'libgtest-dev'

  # ExactSynth's comparisons with MPFR are left out without MPFR, and
  # configure must say so, naming the package; the removed build option must
  # be refused with a line that names its replacement.
  step "release preset without MPFR says what it leaves out"
  rm -rf build/release-no-mpfr
  cmake --preset release -B build/release-no-mpfr -DCMAKE_DISABLE_FIND_PACKAGE_MPFR=ON \
    > build/release-no-mpfr.log 2>&1
  log_says build/release-no-mpfr.log "configuring without MPFR did not name it and its package" \
    'MPFR was not found' 'libmpfr-dev'
  step "the removed SYNTH_CORRECTLY_ROUNDED_SINE option is refused"
  rm -rf build/removed-option
  if cmake --preset demo -B build/removed-option -DSYNTH_CORRECTLY_ROUNDED_SINE=ON \
       > build/removed-option.log 2>&1; then
    fail "configuring with SYNTH_CORRECTLY_ROUNDED_SINE=ON did not fail"
  fi
  log_says build/removed-option.log "the removed option's message does not name ExactSynth" 'use ExactSynth'
}

stage_release() {
  readme_command "$readme_test_command"
  step "$readme_test_command"
  eval "$readme_test_command"
  # What configure's summary calls built, the build made: every program,
  # library, module and test executable of each built part.
  bash .ci/parts_check.sh build/release

  # MPFR is installed, so the programs that need it must have been built.
  local program
  for program in "${exact_programs[@]}" tests/synth-hard-case-search; do
    [[ -x "build/release/$program" ]] || fail "build/release/$program was not built"
  done
  # libsndfile is installed, so synth-tone and its tests must have been
  # built: a tool that quietly dropped out of the build would test nothing.
  for program in build/release/tools/synth-tone/synth-tone build/release/tests/synth-tone-tests; do
    [[ -x "$program" ]] || fail "$program was not built"
  done
  # man-db is installed too, so the pages must have been rendered.
  [[ $(ctest --test-dir build/release -N -R '^man-page\.synth-tone\.render$') == *man-page.synth-tone.render* ]] ||
    fail "ctest did not render the manual page of synth-tone"
  # Likewise PortAudio and JACK for synth-play and its end-to-end tests,
  # which ran above, each with a JACK server of its own.
  for program in build/release/tools/synth-play/synth-play build/release/tests/synth-play-tests \
                 build/release/tests/synth-play-jack-tests; do
    [[ -x "$program" ]] || fail "$program was not built"
  done
  # lv2-dev, lilv-utils and jalv are installed too, so the plugin and its
  # tests in Debian's hosts must have been built (the jalv ones ran above,
  # with the other JACK tests).
  for program in build/release/lv2/synth.lv2/synth_lv2.so build/release/tests/synth-lv2apply-tests \
                 build/release/tests/synth-lv2-jack-tests; do
    [[ -x "$program" ]] || fail "$program was not built"
  done
  # pybind11 and Python's headers are installed too, so the module must
  # have been built, and ctest must have run its pytest suite.
  compgen -G 'build/release/python/synth/_synth.*.so' > /dev/null ||
    fail "the Python module was not built in build/release"
  [[ $(ctest --test-dir build/release -N -R '^python\.pytest$') == *python.pytest* ]] ||
    fail "ctest did not run the Python module's tests"
}

stage_python() {
  # The Python module as a user installs it, with pip into a fresh virtual
  # environment, tested there.
  bash .ci/python.sh build/python-venv
}

stage_cpu_models() {
  # The block sine's variants on CPUs without AVX-512 (Haswell: AVX2 and
  # FMA) and without either (Nehalem), under qemu-x86_64: the library must
  # choose what the CPU has and give the same bits, in the block sine's
  # tests, the float and frequency-array blocks' and ExactSynth's (the long
  # uniform sweep and the million-sample streams, which take MPFR's time
  # more than the library's, run natively in the release stage).
  preset_build release synth-simd-tests synth-exact-tests synth-float-tests \
    synth-frequency-array-tests
  local model program
  for model in Haswell:avx2 Nehalem:none; do
    SYNTH_TEST_EXPECT_SIMD=${model#*:} qemu-x86_64 -cpu "${model%:*}" \
      build/release/tests/synth-simd-tests --gtest_filter='-*Uniform*' --gtest_brief=1
    for program in synth-float-tests synth-frequency-array-tests; do
      qemu-x86_64 -cpu "${model%:*}" "build/release/tests/$program" --gtest_brief=1
    done
    SYNTH_TEST_EXPECT_SIMD=${model#*:} qemu-x86_64 -cpu "${model%:*}" \
      build/release/tests/synth-exact-tests --gtest_filter='-*Long*' --gtest_brief=1
  done 2> >(grep -v "TCG doesn't support requested feature" >&2)
}

stage_jack_no_alsa() {
  # The release suite runs the JACK tests with ALSA's plugins installed;
  # here again without them.
  [[ -e /etc/alsa/conf.d/50-jack.conf ]] ||
    fail "ALSA's jack plugin is not configured: the release suite does not run with it"
  preset_build release synth-play-jack-tests synth-lv2-jack-tests
  without_alsa_plugins ctest --test-dir build/release --output-on-failure --no-tests=error -R "Jack"
}

stage_no_sndfile() {
  # A configure without libsndfile (hidden in a mount namespace) says in its
  # summary that synth-tone and its tests are left out and why, and ctest
  # shows the suite as one skipped test that names libsndfile.
  mkdir -p build
  rm -rf build/release-no-sndfile
  local sndfile_pc
  sndfile_pc=$(pkg-config --variable=pcfiledir sndfile)/sndfile.pc
  unshare -m bash -c '
    set -euo pipefail
    mount --bind /dev/null "$1"
    cmake --preset release -B build/release-no-sndfile > build/release-no-sndfile.log 2>&1
    ctest --test-dir build/release-no-sndfile -R "left out" > build/release-no-sndfile-ctest.log 2>&1
  ' hide-libsndfile "$sndfile_pc" || {
    cat build/release-no-sndfile.log build/release-no-sndfile-ctest.log >&2
    exit 1
  }
  log_says build/release-no-sndfile.log "configuring without libsndfile did not say so in its summary" \
    'synth:   synth-tone and its tests +left out: libsndfile not found \(Debian: libsndfile1-dev\)'
  log_says build/release-no-sndfile-ctest.log \
    "ctest did not show synth-tone's suite as skipped for want of libsndfile" \
    '^The following tests did not run:' \
    'synth-tone and its tests: left out: libsndfile not found .*\(Skipped\)$'
  cat build/release-no-sndfile-ctest.log
}

stage_bench() {
  # The benchmark only has to build and run: speed is read off by people,
  # not asserted. A benchmark that skips itself with an error fails the run.
  preset_build release synth-bench synth-sine-stages
  build/release/bench/synth-bench --benchmark_min_time=0.01 | tee build/release/bench-smoke.txt
  if grep -q 'ERROR OCCURRED' build/release/bench-smoke.txt; then
    fail "synth-bench reported an error"
  fi
  # The correct sine's stage counter and timer, on a small sample.
  build/release/bench/synth-sine-stages 100000
}

stage_consumer() {
  # Install the release build and use the library the ways README.md says,
  # running its commands as written: the install (with HOME a scratch
  # folder, so ~ is the scratch folder's), find_package, add_subdirectory,
  # FetchContent and pkg-config. path/to/synth stands for this tree.
  local version soversion previous_minor root home prefix libdir file block
  version=$(project_version)
  soversion=$(project_soversion)
  previous_minor=0.$((${soversion#0.} - 1))
  root=$PWD
  local blocks=(install find_package add_subdirectory fetchcontent pkg-config)
  # Every marker first, so that a README without one fails at once.
  for block in "${blocks[@]}"; do readme_block "$block" > /dev/null; done

  preset_build release
  rm -rf build/consumer
  home=$root/build/consumer/home
  mkdir -p "$home"
  step "README's install commands"
  readme_block install | sed "s|path/to/synth|$root|g" > build/consumer/install.sh
  cat build/consumer/install.sh
  HOME=$home bash -euo pipefail build/consumer/install.sh

  prefix=$home/.local
  libdir=$(dirname "$(find "$prefix" -name libsynth.a)")
  for file in include/synth/synth.h bin/synth-demo bin/synth-tone bin/synth-play share/doc/synth/LICENSE \
              share/doc/synth/CHANGELOG.md share/man/man1/synth-tone.1.gz; do
    [[ -e "$prefix/$file" ]] || fail "install lacks $file"
  done
  for file in "$libdir/cmake/synth/synthConfig.cmake" "$libdir/cmake/synth/synthConfigVersion.cmake" \
              "$libdir/pkgconfig/synth.pc"; do
    [[ -e "$file" ]] || fail "install lacks $file"
  done
  "$prefix/bin/synth-demo" | cmp tests/expected_output.txt -

  # Each CMake block in a project of its own, around tests/consumer's
  # program. add_subdirectory's folder is this tree, linked in as
  # path/to/synth, as a project that vendors it has it; FetchContent clones
  # this tree's repository, at the commit checked out here rather than the
  # block's branch, so that it builds what is tested.
  local head found
  head=$(git rev-parse HEAD)
  for block in find_package add_subdirectory fetchcontent; do
    step "README's $block block"
    local app=build/consumer/$block
    mkdir -p "$app/path/to"
    ln -s "$root" "$app/path/to/synth"
    cp tests/consumer/main.cpp "$app/app.cpp"
    {
      echo 'cmake_minimum_required(VERSION 3.16...3.27)'
      echo 'project(app LANGUAGES CXX)'
      echo 'add_executable(app app.cpp)'
      if [[ $block == add_subdirectory ]]; then
        readme_block "$block"
      else
        readme_block "$block" | sed -e "s|path/to/synth|$root|g" -e "s|GIT_TAG main|GIT_TAG $head|"
      fi
    } > "$app/CMakeLists.txt"
    cat "$app/CMakeLists.txt"
    HOME=$home cmake -S "$app" -B "$app/build" -DCMAKE_PREFIX_PATH="$prefix"
    HOME=$home cmake --build "$app/build"
    "$app/build/app"
    if [[ $block == find_package ]]; then continue; fi

    # Added to another project, synth builds the library alone: none of its
    # programs, pages, Python module or tests, unless the project asks for
    # the programs, and then just those and their pages.
    found=$(built_files "$app/build")
    [[ -z $found ]] || fail "README's $block block built more than the library: $found"
    step "README's $block block with -DSYNTH_BUILD_TOOLS=ON -DSYNTH_BUILD_DEMO=ON"
    HOME=$home cmake -S "$app" -B "$app/build-programs" -DCMAKE_PREFIX_PATH="$prefix" \
      -DSYNTH_BUILD_TOOLS=ON -DSYNTH_BUILD_DEMO=ON
    HOME=$home cmake --build "$app/build-programs"
    "$app/build-programs/app"
    local synth_build=$app/build-programs/synth
    if [[ $block == fetchcontent ]]; then synth_build=$app/build-programs/_deps/synth-build; fi
    found=$(built_files "$app/build-programs")
    [[ $found == "$(printf '%s\n' man/synth-play.1 man/synth-tone.1 synth-demo \
                      tools/synth-play/synth-play tools/synth-tone/synth-tone | sed "s|^|$synth_build/|")" ]] ||
      fail "README's $block block, asked for the programs, did not build just them and their pages: $found"
  done

  step "README's pkg-config commands"
  local app=build/consumer/pkg-config
  mkdir -p "$app"
  cp tests/consumer/main.cpp "$app/app.cpp"
  readme_block pkg-config | sed "s|path/to/synth|$root|g" > "$app/commands.sh"
  cat "$app/commands.sh"
  (cd "$app" && env -u PKG_CONFIG_PATH HOME="$home" bash -euo pipefail commands.sh && ./app)

  # tests/consumer itself, which also checks what add_subdirectory leaves
  # out, and the version that find_package accepts.
  step "tests/consumer: find_package, add_subdirectory, pkg-config"
  consumer_build build/consumer/package -DCMAKE_PREFIX_PATH="$prefix"
  build/consumer/package/consumer
  # Under 0.x only the same minor version satisfies a request: 0.4.0 must
  # not satisfy 0.3 nor 1.0.
  local wanted
  for wanted in "$previous_minor" 1.0; do
    if cmake -S tests/consumer -B "build/consumer/version-$wanted" -DCMAKE_PREFIX_PATH="$prefix" \
         -DSYNTH_CONSUMER_VERSION="$wanted" > "build/consumer/version-$wanted.log" 2>&1; then
      fail "find_package(synth $wanted) accepted version $version"
    fi
  done
  consumer_build build/consumer/subdirectory -DSYNTH_CONSUMER_MODE=subdirectory -DSYNTH_SOURCE_DIR="$root"
  build/consumer/subdirectory/consumer
  consumer_pkgconfig build/consumer/pkgconfig/consumer "$libdir/pkgconfig"
  build/consumer/pkgconfig/consumer
}

stage_shared() {
  # The shared library: the whole suite against it, then an install that a
  # consumer finds with find_package and pkg-config, links and runs.
  preset_suite shared

  step "install and consume the shared library"
  local version soversion shared shared_libdir file
  version=$(project_version)
  soversion=$(project_soversion)
  shared=build/install-shared
  rm -rf "$shared" build/consumer-shared-*
  cmake --install build/shared --prefix "$shared"
  shared=$(cd "$shared" && pwd)
  shared_libdir=$(dirname "$(find "$shared" -name "libsynth.so.$version")")
  for file in "libsynth.so.$version" "libsynth.so.$soversion" libsynth.so; do
    [[ -e "$shared_libdir/$file" ]] || fail "shared install lacks $file"
  done
  [[ -z "$(find "$shared" -name libsynth.a)" ]] || fail "shared install has libsynth.a"
  [[ $(readelf -d "$shared_libdir/libsynth.so.$version") == *"Library soname: [libsynth.so.$soversion]"* ]] ||
    fail "libsynth.so.$version does not carry the SONAME libsynth.so.$soversion"
  # The installed programs find the library through their RPATH.
  "$shared/bin/synth-demo" | cmp tests/expected_output.txt -
  "$shared/bin/synth-tone" -d 0.1 build/install-shared-tone.wav
  if [[ -x "$shared/bin/synth-play" ]]; then
    "$shared/bin/synth-play" --version
  fi

  consumer_build build/consumer-shared-package -DCMAKE_PREFIX_PATH="$shared"
  [[ $(readelf -d build/consumer-shared-package/consumer) == *"Shared library: [libsynth.so.$soversion]"* ]] ||
    fail "the find_package consumer did not link libsynth.so.$soversion"
  build/consumer-shared-package/consumer

  consumer_pkgconfig build/consumer-shared-pkgconfig/consumer "$shared_libdir/pkgconfig"
  LD_LIBRARY_PATH="$shared_libdir" build/consumer-shared-pkgconfig/consumer
}

stage_packages() {
  # The Debian packages, from a build configured with -DBUILD_SHARED_LIBS=ON
  # alone: fields and contents, then installed, used and removed again.
  bash .ci/packages.sh build/packages
}

# The whole suite again at -O0, with clang++, and under ASan and UBSan.
stage_debug() { preset_suite debug; }
stage_clang() { preset_suite clang; }
stage_asan() {
  # Under ASan the ALSA plugins are hidden: the a52 plugin's libraries
  # (libavcodec's), which PortAudio's ALSA host loads and unloads again, leak
  # at their own start-up, and LeakSanitizer reports that against a module
  # that is gone by then, so no suppression can name it. The plugins are
  # tested in the release suite; the sanitizers check synth-play's own
  # memory here.
  preset_build asan
  without_alsa_plugins ctest --preset asan
}

stage_strict_fp() {
  # The library's sources as a user may vendor them, outside the project's
  # CMake flags: -O3 -march=native -ffp-contract=fast with g++ and clang++
  # must give the same bits, and each unsafe-math option at each -O level
  # must be refused or give them too (the sources guard themselves:
  # src/strict_fp.h).
  bash .ci/strict_fp_check.sh
}

stage_tsan() {
  # ThreadSanitizer on threads that use ExactSynth and the correct sine
  # while the library is still being initialised: a static initialiser of
  # the test starts them, and the test's source comes first on the command
  # line, so that its initialiser runs before the library's (the linker
  # keeps the order of the objects for their initialisers). The library's
  # one-time choice of its sine's variant must not race with them.
  local out=build/tsan
  mkdir -p "$out"
  clang++ -std=c++17 -fsanitize=thread -O1 -g -ffp-contract=off -Iinclude -Isrc \
    tests/variant_choice_race_test.cpp src/*.cpp -pthread -o "$out/variant-choice-race"
  # clang 14's ThreadSanitizer cannot map its shadow memory where the
  # kernel randomises mmap with more than 28 bits; without randomisation
  # (setarch -R) it can.
  local -a run=()
  if [[ $(cat /proc/sys/vm/mmap_rnd_bits 2> /dev/null || echo 28) -gt 28 ]]; then
    run=(setarch "$(uname -m)" -R)
  fi
  TSAN_OPTIONS=halt_on_error=1 "${run[@]}" "$out/variant-choice-race"
}

# cross_suite PRESET MACHINE: the whole suite cross-built and run under
# qemu-user; the programs must really be the target's (readelf's MACHINE).
# ExactSynth's tests check the same MPFR-made sample table as x86-64: the
# same samples on all three targets.
cross_suite() {
  local preset=$1 machine=$2 program
  preset_build "$preset"
  grep -q "Machine: *$machine" <<< "$(readelf -h "build/$preset/synth-demo")" ||
    fail "build/$preset/synth-demo is not a $machine program"
  for program in "${exact_programs[@]}"; do
    [[ -x "build/$preset/$program" ]] || fail "build/$preset/$program was not built"
  done
  ctest --preset "$preset"
}
stage_i686() { cross_suite i686 "Intel 80386"; }
stage_aarch64() { cross_suite aarch64 "AArch64"; }

stage_mingw() {
  # The suite for 64-bit Windows, cross-built with MinGW-w64 and run under
  # Wine, Synth with the C runtime's sine and ExactSynth with the correctly
  # rounded one. The programs must be 64-bit Windows programs that need no
  # DLL of the MinGW runtime, and Wine must keep to the prefix in the build
  # folder.
  local wine_home_before program
  wine_home_before=$([[ -e "$HOME/.wine" ]] && echo yes || echo no)
  preset_build mingw
  for program in build/mingw/synth-demo.exe build/mingw/tests/synth-tests.exe; do
    x86_64-w64-mingw32-objdump -f "$program" | grep -q 'file format pei-x86-64' ||
      fail "$program is not a 64-bit Windows program"
    if x86_64-w64-mingw32-objdump -p "$program" | grep -iE 'DLL Name: (libstdc|libgcc|libwinpthread)'; then
      fail "$program needs a DLL of the MinGW runtime"
    fi
  done
  ctest --preset mingw
  if [[ $wine_home_before == no && -e "$HOME/.wine" ]]; then
    fail "the Windows suites created $HOME/.wine instead of using their own prefix"
  fi
}

stage_web() {
  # synth.wasm and the page, from a clean folder, tested in Node and in
  # headless Chromium (CI=true turns a missing browser or puppeteer-core
  # into a failure); their MPFR table is checked in the tables stage.
  (cd tests/web && npm ci --no-audit --no-fund)
  rm -rf build/wasm
  preset_suite wasm
  bash .ci/parts_check.sh build/wasm
  clang-tidy --quiet -p build/wasm web/synth_wasm.cpp
  # The native library's ExactSynth renders the same offline cases with the
  # same SHA-256 sums (web.native-offline, also in the release suite).
  preset_build release synth-native-offline
  [[ -x build/release/tests/web/synth-native-offline ]] ||
    fail "build/release/tests/web/synth-native-offline was not built"
  ctest --test-dir build/release --output-on-failure --no-tests=error -R '^web\.native-offline$'
}

stage_fuzz() {
  # The fuzz target drives both oscillators side by side and checks
  # ExactSynth's samples and phases against MPFR; two minutes of it.
  preset_build fuzz
  # New inputs go to a scratch corpus; the committed seeds are only read.
  # Run from build/fuzz so that any crash input is written there.
  mkdir -p build/fuzz/corpus
  (cd build/fuzz && fuzz/synth-fuzz -max_total_time=120 -print_final_stats=1 corpus ../../fuzz/corpus)
}

stage_valgrind() {
  preset_build release synth-demo
  valgrind -q --error-exitcode=1 --leak-check=full build/release/synth-demo > build/release/valgrind-report.txt
  cmp tests/expected_output.txt build/release/valgrind-report.txt
}

# Running the stages -----------------------------------------------------------

stage_names=()
stage_descriptions=()
# stage NAME DESCRIPTION: NAME runs next, in the order of these calls.
stage() {
  declare -F "stage_${1//-/_}" > /dev/null || fail ".ci/lib.sh has no stage_${1//-/_} for stage $1"
  stage_names+=("$1")
  stage_descriptions+=("$2")
}

# run_stage NAME: the stage in a subshell, between its name and its seconds.
run_stage() {
  local name=$1 started=$SECONDS
  printf '\n==> %s\n' "$name"
  failed_stage=$name
  ("stage_${name//-/_}")
  failed_stage=
  echo "$name: $((SECONDS - started)) s"
}

# run_stages [--list | STAGE...]: every stage in order, or those named,
# after the first stage (which installs what the others need).
run_stages() {
  local name i
  if [[ ${1:-} == --list ]]; then
    (($# == 1)) || fail "usage: .ci/run [--list | STAGE...]"
    for i in "${!stage_names[@]}"; do
      printf '%-14s %s\n' "${stage_names[$i]}" "${stage_descriptions[$i]}"
    done
    return
  fi
  for name in "$@"; do
    if [[ " ${stage_names[*]} " != *" $name "* ]]; then
      echo ".ci/run: no stage '$name' (.ci/run --list names them)" >&2
      exit 2
    fi
  done
  local -a chosen=("${stage_names[0]}")
  if (($# == 0)); then
    chosen=("${stage_names[@]}")
  else
    for name in "$@"; do
      [[ $name == "${stage_names[0]}" ]] || chosen+=("$name")
    done
  fi
  failed_stage=
  trap '[[ -z $failed_stage ]] || echo ".ci/run: stage $failed_stage failed" >&2' EXIT
  local started=$SECONDS
  for name in "${chosen[@]}"; do
    run_stage "$name"
  done
  printf '\nall stages passed (%s) in %d s\n' "${chosen[*]}" "$((SECONDS - started))"
}
