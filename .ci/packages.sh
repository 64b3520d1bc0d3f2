#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The Debian packages and the .tar.gz, as CI checks them:
#   .ci/packages.sh [BUILD_DIR]      (default build/packages; needs root)
# Configures the packages preset (a shared build without tests or
# benchmarks, the install prefix left at its default), makes the packages
# with `cpack -G DEB` and `cpack -G TGZ` (neither configure nor cpack may
# warn), checks their fields and contents with dpkg-deb (the library in
# Debian's multiarch folder, no file twice, ldconfig through the trigger
# alone, no maintainer scripts), installs them as the README says
# (apt-get install ./*.deb), runs the installed programs and their manual
# pages, builds tests/consumer against the installed development package
# (find_package and pkg-config), loads the installed LV2 plugin in lilv's
# hosts with no LV2_PATH, then removes them with dpkg -r and checks that the
# machine is as it was before.
set -euo pipefail
# (With pipefail, `... | grep -q` can fail when grep stops reading early, so
# the greps below read their whole input.)

cd "$(dirname "${BASH_SOURCE[0]}")/.."

# The public header under the prefix: the one path to change when it moves.
header=include/synth/synth.h
# The programs, each with its page in section 1.
programs=(synth-demo synth-tone)
pages=(synth-tone)

build=${1:-build/packages}
fail() {
  echo "packages: $*" >&2
  exit 1
}

[[ $(id -u) -eq 0 ]] || fail "installing the packages needs root"

# warns LOG...: none of the logs holds a warning of CMake or CPack, nor a
# file that CPack could not find; the logs are shown as they are written.
warns() {
  if grep -nE 'CMake (Deprecation )?Warning|CPack Warning|missing file' "$@" >&2; then
    fail "warnings above, in $*"
  fi
}

rm -rf "$build"
mkdir -p "$build"
cmake --preset packages -B "$build" 2>&1 | tee "$build/configure.log"
warns "$build/configure.log"
cmake --build "$build"
# Nothing but what the packages hold is built: no tests, no benchmark.
for folder in tests bench fuzz; do
  [[ ! -e "$build/$folder" ]] || fail "the packaging build built $folder/"
done
(cd "$build" && cpack -G DEB && cpack -G TGZ) 2>&1 | tee "$build/cpack.log"
warns "$build/cpack.log"
build=$(cd "$build" && pwd)
# synth-play is packaged where PortAudio was found to build it.
if [[ -x "$build/tools/synth-play/synth-play" ]]; then
  programs+=(synth-play)
  pages+=(synth-play)
fi
scratch=$build/package-checks
mkdir -p "$scratch"

# What the packages must be called, from the built library itself: its file
# name carries the version, its SONAME names the runtime package.
library=$(cd "$build" && echo libsynth.so.*.*.*)
[[ -f "$build/$library" ]] || fail "no versioned libsynth.so in $build"
version=${library#libsynth.so.}
soname=$(readelf -d "$build/$library" | sed -n 's/.*Library soname: \[\(.*\)\]/\1/p')
soversion=${soname#libsynth.so.}
runtime=libsynth$soversion
development=libsynth-dev
tools=synth-tools
arch=$(dpkg --print-architecture)
# Debian's multiarch library folder, /usr/lib/x86_64-linux-gnu on amd64.
libdir=/usr/lib/$(dpkg-architecture -qDEB_HOST_MULTIARCH)
echo "version $version, SONAME $soname, packages $runtime $development $tools"
deb() { echo "$build/${1}_${version}_${arch}.deb"; }
# The Python module is packaged where pybind11 and Python's headers were
# found to build it.
python_package=python3-synth
python_module=$(cd "$build/python/synth" 2> /dev/null && echo _synth.*.so || true)
debs=("$runtime" "$development" "$tools")
if [[ -f "$build/python/synth/$python_module" ]]; then
  debs+=("$python_package")
fi
# The LV2 plugin is packaged where lv2-dev was found to build it; its
# bundle goes where lilv looks with no LV2_PATH.
lv2_package=synth-lv2
lv2_bundle=/usr/lib/lv2/synth.lv2
lv2_uri=urn:synth:tone
if [[ -f "$build/lv2/synth.lv2/synth_lv2.so" ]]; then
  debs+=("$lv2_package")
fi

# Fields ----------------------------------------------------------------------

field() { dpkg-deb -f "$(deb "$1")" "$2"; }
expect_field() {
  local package=$1 name=$2 want=$3
  [[ $(field "$package" "$name") == "$want" ]] ||
    fail "$package: $name is '$(field "$package" "$name")', expected '$want'"
}
# Depends must list `want` (a package, with its version clause if given).
expect_depends() {
  local package=$1 want=$2
  field "$package" Depends | tr ',' '\n' | sed 's/^ *//' | grep -x -- "$want" > /dev/null ||
    fail "$package: Depends '$(field "$package" Depends)' lacks '$want'"
}
for package in "${debs[@]}"; do
  [[ -f "$(deb "$package")" ]] || fail "cpack made no $(deb "$package")"
  expect_field "$package" Package "$package"
  expect_field "$package" Version "$version"
  expect_field "$package" Architecture "$arch"
  field "$package" Maintainer | grep . > /dev/null || fail "$package: no Maintainer"
  field "$package" Description | grep . > /dev/null || fail "$package: no Description"
done
expect_field "$runtime" Section libs
expect_field "$development" Section libdevel
# Between the packages: the exact version built with them.
expect_depends "$development" "$runtime (= $version)"
expect_depends "$tools" "$runtime (= $version)"
# On system libraries, as dpkg-shlibdeps found them in the binaries.
expect_depends "$runtime" 'libc6 (>= [0-9.]*)'
expect_depends "$tools" 'libsndfile1 (>= [0-9.]*)'
expect_depends "$tools" 'libstdc++6 (>= [0-9.]*)'
# The runtime package tells packages built against it what to depend on.
if [[ " ${debs[*]} " == *" $python_package "* ]]; then
  expect_field "$python_package" Section python
  expect_depends "$python_package" "$runtime (= $version)"
  expect_depends "$python_package" python3-numpy
fi
# The plugin holds the library itself: it depends on the system's libraries
# alone, not on the runtime package.
if [[ " ${debs[*]} " == *" $lv2_package "* ]]; then
  expect_field "$lv2_package" Section sound
  expect_depends "$lv2_package" 'libc6 (>= [0-9.]*)'
  expect_depends "$lv2_package" 'libstdc++6 (>= [0-9.]*)'
  if field "$lv2_package" Depends | grep libsynth > /dev/null; then
    fail "$lv2_package: Depends '$(field "$lv2_package" Depends)' names the library's package"
  fi
fi
[[ $(dpkg-deb -I "$(deb "$runtime")" shlibs) == "libsynth $soversion $runtime (>= $version)" ]] ||
  fail "$runtime: shlibs is '$(dpkg-deb -I "$(deb "$runtime")" shlibs)'"
[[ $(dpkg-deb -I "$(deb "$runtime")" triggers) == 'activate-noawait ldconfig' ]] ||
  fail "$runtime: no ldconfig trigger"
# A package that declares the ldconfig trigger leaves ldconfig to it (a
# maintainer script that runs it too is an error to Debian's lintian), and
# no package needs a script of its own: none has a maintainer script at all.
for package in "${debs[@]}"; do
  control=$scratch/$package.control
  rm -rf "$control"
  dpkg-deb -e "$(deb "$package")" "$control"
  for script in preinst postinst prerm postrm; do
    [[ ! -e $control/$script ]] || fail "$package has a maintainer script, $script"
  done
done

# Contents --------------------------------------------------------------------

# Every file and link of a package, without the leading '.', sorted.
package_files() {
  dpkg-deb -c "$(deb "$1")" | awk '$1 !~ /^d/ { print substr($6, 2) }' | LC_ALL=C sort
}
# Each package also holds its own copyright and changelog.gz, as Debian wants.
expect_files() {
  local package=$1
  shift
  printf '%s\n' "$@" "/usr/share/doc/$package/copyright" "/usr/share/doc/$package/changelog.gz" |
    LC_ALL=C sort > "$scratch/$package.want"
  package_files "$package" > "$scratch/$package.files"
  diff -u "$scratch/$package.want" "$scratch/$package.files" ||
    fail "$package does not hold the files it should (- missing, + unexpected)"
}
# Every file once: no path in two packages, and no package with two files of
# the same content (the licence as copyright and again as LICENSE, say).
# Each package's own copyright and changelog.gz are the same files as the
# others', as Debian wants them.
for package in "${debs[@]}"; do package_files "$package"; done |
  LC_ALL=C sort | uniq -d > "$scratch/shared-paths"
[[ ! -s "$scratch/shared-paths" ]] || fail "paths in more than one package: $(cat "$scratch/shared-paths")"
for package in "${debs[@]}"; do
  awk '{ print $1 }' "$scratch/$package.control/md5sums" | LC_ALL=C sort | uniq -d > "$scratch/$package.twice"
  [[ ! -s "$scratch/$package.twice" ]] ||
    fail "$package holds the same file twice: $(grep -Ff "$scratch/$package.twice" "$scratch/$package.control/md5sums")"
done
expect_files "$runtime" "$libdir/$library" "$libdir/$soname"
expect_files "$development" \
  "/usr/$header" "$libdir/libsynth.so" "$libdir/pkgconfig/synth.pc" \
  "$libdir/cmake/synth/synthConfig.cmake" "$libdir/cmake/synth/synthConfigVersion.cmake" \
  "$libdir/cmake/synth/synthTargets.cmake" "$libdir/cmake/synth/synthTargets-release.cmake"
tool_files=()
for program in "${programs[@]}"; do tool_files+=("/usr/bin/$program"); done
for page in "${pages[@]}"; do tool_files+=("/usr/share/man/man1/$page.1.gz"); done
expect_files "$tools" "${tool_files[@]}"
if [[ " ${debs[*]} " == *" $python_package "* ]]; then
  python_dir=/usr/lib/python3/dist-packages/synth
  expect_files "$python_package" "$python_dir/__init__.py" "$python_dir/__init__.pyi" \
    "$python_dir/py.typed" "$python_dir/$python_module"
fi
if [[ " ${debs[*]} " == *" $lv2_package "* ]]; then
  expect_files "$lv2_package" "$lv2_bundle/manifest.ttl" "$lv2_bundle/synth.ttl" "$lv2_bundle/synth_lv2.so"
fi
for package in "${debs[@]}"; do
  dpkg-deb -c "$(deb "$package")" | awk '$2 != "root/root" { bad = 1 } END { exit bad }' ||
    fail "$package has files not owned by root"
done

# The .tar.gz is the install tree: the same files as `cmake --install`.
rm -rf "$scratch/tree" "$scratch/tgz"
cmake --install "$build" --prefix "$scratch/tree" > /dev/null
mkdir "$scratch/tgz"
tar -xzf "$build/synth-$version-Linux-$(uname -m).tar.gz" -C "$scratch/tgz"
tgz_root=$(echo "$scratch/tgz"/*)
diff -u <(cd "$scratch/tree" && find . | LC_ALL=C sort) <(cd "$tgz_root" && find . | LC_ALL=C sort) ||
  fail "the .tar.gz differs from the install tree"
"$tgz_root/bin/synth-demo" | cmp tests/expected_output.txt -

# Install, use, remove --------------------------------------------------------

packages=("${debs[@]}")
installed() { dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep ' installed$' > /dev/null; }
for package in "${packages[@]}"; do
  ! installed "$package" || fail "$package is installed already; remove it first"
done

# Which of the packages' paths exist before: afterwards exactly these must.
paths_state() {
  local package path
  for package in "${packages[@]}"; do
    dpkg-deb -c "$(deb "$package")" | awk '{ print substr($6, 2) }'
  done | sed 's|/$||' | grep . | LC_ALL=C sort -u | while read -r path; do
    if [[ -e "$path" || -L "$path" ]]; then echo "present $path"; else echo "absent $path"; fi
  done
}
paths_state > "$scratch/before"

remove_packages() { dpkg -r "${packages[@]}"; }
trap 'echo "packages: removing the packages after a failure" >&2; dpkg --purge "${packages[@]}"' EXIT
debs_files=()
for package in "${packages[@]}"; do debs_files+=("$(deb "$package")"); done
# As the README installs them: apt resolves what they depend on.
DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "${debs_files[@]}"
for package in "${packages[@]}"; do
  installed "$package" || fail "apt-get install did not install $package"
done
# (On a merged /usr, ldconfig may name /lib for /usr/lib.)
ldconfig -p | grep -E "^\s*$soname .*=> (/usr)?${libdir#/usr}/$soname\$" > /dev/null ||
  fail "ldconfig does not know $soname in $libdir"

/usr/bin/synth-demo | cmp tests/expected_output.txt -
for program in "${programs[@]}"; do
  [[ $program == synth-demo ]] && continue
  version_text=$("/usr/bin/$program" --version)
  [[ ${version_text%%$'\n'*} == "$program (synth) $version" ]] ||
    fail "$program --version: $version_text"
done
/usr/bin/synth-tone -d 0.1 "$scratch/tone.wav"
[[ -s "$scratch/tone.wav" ]] || fail "the installed synth-tone wrote nothing"

# `man PROGRAM` finds the page and renders it without a warning.
for page in "${pages[@]}"; do
  [[ $(man -w "$page") == "/usr/share/man/man1/$page.1.gz" ]] || fail "man -w $page: $(man -w "$page")"
  LC_ALL=C.UTF-8 MANROFFSEQ='' MANWIDTH=80 man --warnings -E UTF-8 -Tutf8 -Z "$page" \
    > /dev/null 2> "$scratch/man-$page.err"
  [[ ! -s "$scratch/man-$page.err" ]] || { cat "$scratch/man-$page.err" >&2; fail "man $page warns"; }
done

# A project built against the installed development package, found where
# the system keeps it, with no prefix path, and run without a library path.
consumer=$scratch/consumer-package
cmake -S tests/consumer -B "$consumer" -DSYNTH_CONSUMER_VERSION="${version%.*}"
grep -qx "synth_DIR:PATH=$libdir/cmake/synth" "$consumer/CMakeCache.txt" ||
  fail "find_package found synth elsewhere: $(grep '^synth_DIR' "$consumer/CMakeCache.txt")"
cmake --build "$consumer"
readelf -d "$consumer/consumer" | grep "Shared library: \[$soname\]" > /dev/null ||
  fail "the find_package consumer does not link $soname"
"$consumer/consumer"

# The installed Python module: Debian's python3 imports it from Debian's
# folder, and the pytest suite passes against it.
if [[ " ${packages[*]} " == *" $python_package "* ]]; then
  root=$PWD
  # No bytecode is written: the packages' folder must be left as dpkg -r
  # leaves it, and the source tree clean.
  (
    cd "$scratch"
    export PYTHONDONTWRITEBYTECODE=1
    [[ $(env -u PYTHONPATH /usr/bin/python3 -c 'import synth; print(synth.__file__)') == \
       /usr/lib/python3/dist-packages/synth/__init__.py ]] || fail "python3 does not import the packaged synth"
    env -u PYTHONPATH /usr/bin/python3 -m pytest -q -p no:cacheprovider "$root/python/tests"
  )
fi

# The installed plugin: lilv finds it in the system's folder with no
# LV2_PATH (lv2info reads its Turtle), and a host loads and runs its module
# there: lv2apply over a file of the installed synth-tone's, with the tone
# off (the samples come out as they went in) and on (they do not). SoX
# reads the samples, whatever header each file has.
if [[ " ${packages[*]} " == *" $lv2_package "* ]]; then
  env -u LV2_PATH lv2info "$lv2_uri" > "$scratch/lv2info.txt" ||
    fail "lv2info does not find $lv2_uri with no LV2_PATH"
  grep -E "^\s*Binary: +file://$lv2_bundle/synth_lv2.so\$" "$scratch/lv2info.txt" > /dev/null ||
    fail "lv2info finds $lv2_uri elsewhere than $lv2_bundle: $(cat "$scratch/lv2info.txt")"
  /usr/bin/synth-tone -e f32 -d 0.1 "$scratch/lv2-in.wav"
  sox "$scratch/lv2-in.wav" -t f32 "$scratch/lv2-in.f32"
  for setting in off on; do
    controls=()
    if [[ $setting == off ]]; then controls=(-c enabled 0); fi
    env -u LV2_PATH lv2apply -i "$scratch/lv2-in.wav" -o "$scratch/lv2-$setting.wav" "${controls[@]}" "$lv2_uri" ||
      fail "lv2apply could not run the installed $lv2_uri"
    sox "$scratch/lv2-$setting.wav" -t f32 "$scratch/lv2-$setting.f32"
  done
  cmp -s "$scratch/lv2-in.f32" "$scratch/lv2-off.f32" ||
    fail "lv2apply with the installed plugin off changed the samples"
  ! cmp -s "$scratch/lv2-in.f32" "$scratch/lv2-on.f32" ||
    fail "lv2apply with the installed plugin on left the samples as they were"
fi

[[ $(env -u PKG_CONFIG_PATH pkg-config --modversion synth) == "$version" ]] ||
  fail "pkg-config does not find synth $version"
# shellcheck disable=SC2046 # pkg-config prints separate flags on purpose
c++ -std=c++17 tests/consumer/main.cpp $(env -u PKG_CONFIG_PATH pkg-config --cflags --libs synth) \
  -o "$scratch/consumer-pkgconfig"
"$scratch/consumer-pkgconfig"

trap - EXIT
remove_packages
# The packages have no maintainer scripts, so dpkg -r leaves no record; a
# record (config-files) that a postrm would keep is purged, after checking
# that it is the record alone.
for package in "${packages[@]}"; do
  status=$(dpkg-query -W -f='${Status}' "$package" 2>/dev/null || true)
  if [[ $status == 'deinstall ok config-files' ]]; then
    [[ -z $(dpkg-query -L "$package" 2>/dev/null | grep '^/' | grep -vx '/\.' || true) ]] ||
      fail "dpkg -r left files of $package: $(dpkg-query -L "$package")"
    dpkg --purge "$package"
  fi
done
for package in "${packages[@]}"; do
  if dpkg-query -W -f='${Status}\n' "$package" 2>/dev/null | grep -vx 'unknown ok not-installed' > /dev/null; then
    fail "dpkg still records $package: $(dpkg-query -W -f='${Status}' "$package")"
  fi
done
paths_state > "$scratch/after"
diff -u "$scratch/before" "$scratch/after" || fail "dpkg -r left the machine changed"
! ldconfig -p | grep -F "$soname" > /dev/null || fail "ldconfig still lists $soname"
echo "packages: built, checked, installed, used and removed: ${packages[*]}"
