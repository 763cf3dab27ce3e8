#!/bin/bash
# Installs the built Debian packages on this machine the README's way (apt
# with the three .deb files), builds the README's host example against them
# with pkg-config and with find_package(zelqmidi), runs it and the command,
# then purges the packages and checks that nothing of them is left. Needs
# root (skipped otherwise) and refuses to run where zelqmidi's packages are
# installed already, so that it never removes a user's own installation.
#   test_installed_packages.sh DEB_DIR
set -euo pipefail
debs=$(cd "$1" && pwd)
source=$(cd "$(dirname "$0")/../.." && pwd)
packages=(libzelqmidi1 libzelqmidi-dev zelqmidi)

fail() { echo "FAILED: $*" >&2; exit 1; }
step() { echo "== $*"; }
if [[ $(id -u) -ne 0 ]]; then
  echo "installed packages: skipped (installing packages needs root)"
  exit 0
fi
is_installed() { [[ $(dpkg-query -W -f='${Status}' "$1" 2>/dev/null || true) == *" installed" ]]; }
for package in "${packages[@]}"; do
  ! is_installed "$package" || fail "$package is installed already; this test installs and purges it"
  ! dpkg -L "$package" >/dev/null 2>&1 || fail "dpkg -L $package lists files before the install"
done

work=$(mktemp -d)
installed=0
cleanup() {
  [[ $installed -eq 1 ]] && dpkg --purge "${packages[@]}" >/dev/null 2>&1 || true
  rm -rf "$work"
}
trap cleanup EXIT

step "the packages' files that are not on this machine yet"
files=()
for package in "${packages[@]}"; do
  deb=$(ls "$debs/${package}_"*.deb 2>/dev/null | head -n 1)
  [[ -n $deb ]] || fail "no ${package}_*.deb in $debs"
  files+=("$deb")
  dpkg-deb -c "$deb" | awk '{print $6}' | sed 's|^\./|/|; s|/$||' | grep -v '^$' >>"$work/contents.txt"
done
while read -r path; do
  [[ -e $path || -L $path ]] || echo "$path"
done <"$work/contents.txt" | sort -u >"$work/new_paths.txt"
[[ -s $work/new_paths.txt ]] || fail "every file of the packages exists already"

step "apt-get install of the three .deb files"
installed=1
DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends \
  -o DPkg::Lock::Timeout=300 "${files[@]}" >"$work/install.txt" 2>&1 ||
  { cat "$work/install.txt"; fail "apt-get install"; }
for package in "${packages[@]}"; do
  is_installed "$package" || fail "$package is not installed"
  dpkg -L "$package" >>"$work/listed.txt"
done
# Every file and folder the packages brought is one dpkg -L lists.
while read -r path; do
  grep -qxF "$path" "$work/listed.txt" || fail "dpkg -L does not list $path"
done <"$work/new_paths.txt"

mkdir "$work/run" && cd "$work/run"
# The README's host example and its CMake project, as the README shows them.
sed -n '/^\/\/ take\.cpp: /,/^}$/p' "$source/README.md" >take.cpp
grep -q 'StopMidiRecord("take.mid")' take.cpp || fail "no host example in the README"
mkdir cmake_project
sed -n '/^```cmake$/,/^```$/p' "$source/README.md" | sed '1d;$d' >cmake_project/CMakeLists.txt
grep -q 'find_package(zelqmidi' cmake_project/CMakeLists.txt || fail "no CMake project in the README"
cp take.cpp cmake_project/main.cpp

check_take() {  # PROGRAM: runs it in a folder of its own, where it writes take.mid
  rm -rf out && mkdir out
  (cd out && env -u LD_LIBRARY_PATH "$1") >out.txt
  grep -qx 'take.mid: 2 note changes' out.txt || fail "$1 printed: $(cat out.txt)"
  midicsv out/take.mid | grep -q '^2, 48, Note_on_c, 1, 57, 80$' || fail "$1 wrote no note 57 at tick 48"
  local loaded
  loaded=$(env -u LD_LIBRARY_PATH ldd "$1" | awk '$1 == "libzelqmidi.so.1" {print $3}')
  [[ $(realpath "$loaded") == $(realpath /usr/lib/"$(dpkg-architecture -qDEB_HOST_MULTIARCH)"/libzelqmidi.so.1) ]] ||
    fail "$1 loads '$loaded', not the packaged library"
}

step "the host example built with pkg-config"
[[ $(env -u PKG_CONFIG_PATH pkg-config --modversion zelqmidi) == "$(dpkg-query -W -f='${Version}' libzelqmidi-dev)" ]] ||
  fail "pkg-config's version differs from the package's"
# shellcheck disable=SC2046 # the flags are words by design
c++ take.cpp $(env -u PKG_CONFIG_PATH pkg-config --cflags --libs zelqmidi) -o take
check_take "$PWD/take"

step "the host example built with find_package(zelqmidi)"
env -u CMAKE_PREFIX_PATH cmake -S cmake_project -B cmake_build >cmake.txt 2>&1 || { cat cmake.txt; fail "configure"; }
grep -q '/usr/lib/.*cmake/zelqmidi' cmake_build/CMakeCache.txt || fail "find_package did not find the packaged files"
cmake --build cmake_build >>cmake.txt 2>&1 || { cat cmake.txt; fail "build"; }
check_take "$PWD/cmake_build/consumer"

step "the command: convert, listen, its manual page"
[[ $(command -v zelqmidi) == /usr/bin/zelqmidi ]] || fail "zelqmidi is $(command -v zelqmidi)"
zelqmidi --version | grep -q "^zelqmidi $(dpkg-query -W -f='${Version}' zelqmidi) " || fail "zelqmidi --version"
cp "$source/tests/data/small_log.log" .
zelqmidi convert -q small_log.log
cmp small_log.mid "$source/tests/data/small_log.mid" || fail "zelqmidi convert wrote other bytes"
sox -q -n -r 44100 -c 1 -b 16 tone.wav synth 0.6 sawtooth 220 synth 0.6 sawtooth 294
zelqmidi listen -q tone.wav -o tone.mid
midicsv tone.mid | grep -q 'Note_on_c' || fail "zelqmidi listen wrote no note: $(midicsv tone.mid)"
[[ $(man -w zelqmidi) == /usr/share/man/man1/zelqmidi.1.gz ]] || fail "man -w zelqmidi: $(man -w zelqmidi)"

step "dpkg --purge leaves nothing behind"
cd /
dpkg --purge "${packages[@]}" >"$work/purge.txt" 2>&1 || { cat "$work/purge.txt"; fail "dpkg --purge"; }
installed=0
for package in "${packages[@]}"; do
  ! dpkg -L "$package" >/dev/null 2>&1 || fail "dpkg -L $package still lists files"
done
left=()
while read -r path; do
  [[ -e $path || -L $path ]] && left+=("$path")
done <"$work/new_paths.txt"
[[ ${#left[@]} -eq 0 ]] || fail "left behind: ${left[*]}"
echo "installed packages: ok ($(wc -l <"$work/new_paths.txt") paths installed and removed)"
