#!/bin/bash
# Makes the release archive of this Windows build with cpack, unpacks it,
# checks what it holds, and builds a consumer against it the way a MinGW-w64
# user does (find_package(zelqmidi)), then runs it under Wine.
#   check_archive.sh CPACK BUILD_DIR TOOLCHAIN GENERATOR MAKE_PROGRAM CONSUMER_DIR
#                    EMPTY_RECORDING_MID EMULATOR OBJDUMP HAVE_TOOL
set -euo pipefail
cpack=$1 build=$2 toolchain=$3 generator=$4 make_program=$5 consumer=$6
empty_recording=$(realpath "$7") emulator=$8 objdump=$9 have_tool=${10}
export LC_ALL=C
# The consumer lies outside the build tree: Wine keeps to the build's prefix.
export ZELQMIDI_WINE_PREFIX=${ZELQMIDI_WINE_PREFIX:-$build/wine-prefix}

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAILED: $*" >&2; exit 1; }
step() { echo "== $*"; }

step "cpack -G ZIP"
"$cpack" -G ZIP --config "$build/CPackConfig.cmake" -B "$work/package" >"$work/cpack.txt" 2>&1 || {
  cat "$work/cpack.txt"; fail "cpack"; }
archives=("$work"/package/zelqmidi-*-windows-*.zip)
[[ ${#archives[@]} == 1 && -f ${archives[0]} ]] || fail "no single archive in $(ls "$work/package")"
archive=${archives[0]}
echo "archive: $(basename "$archive")"

step "the archive holds the library, the command, the import library, the header, the package files, a README"
mkdir "$work/unpacked"
(cd "$work/unpacked" && cmake -E tar xf "$archive")
top=$work/unpacked/$(basename "$archive" .zip)
[[ -d $top ]] || fail "the archive has no top folder $(basename "$top")"
expected=(
  README.txt
  bin/zelqmidi.dll
  include/zelqmidi/zelqmidi.h
  lib/cmake/zelqmidi/zelqmidiConfig.cmake
  lib/cmake/zelqmidi/zelqmidiConfigVersion.cmake
  lib/cmake/zelqmidi/zelqmidiTargets.cmake
  lib/libzelqmidi.dll.a
)
[[ $have_tool == 1 ]] && expected+=(bin/zelqmidi.exe)
(cd "$top" && find . -type f ! -name 'zelqmidiTargets-*.cmake' | sed 's|^\./||' | sort) >"$work/held.txt"
printf '%s\n' "${expected[@]}" | sort >"$work/expected.txt"
diff -u "$work/expected.txt" "$work/held.txt" || fail "the archive's files differ (- expected, + held)"
ls "$top"/lib/cmake/zelqmidi/zelqmidiTargets-*.cmake >/dev/null || fail "no per-configuration targets file"

step "a consumer with find_package(zelqmidi 1 CONFIG REQUIRED), cross-built with the same toolchain"
cmake -S "$consumer" -B "$work/consumer" -G "$generator" -DCMAKE_MAKE_PROGRAM="$make_program" \
  -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_BUILD_TYPE=Release \
  -Dzelqmidi_DIR="$top/lib/cmake/zelqmidi" >"$work/configure.txt" 2>&1 || {
  cat "$work/configure.txt"; fail "configure"; }
cmake --build "$work/consumer" >"$work/build.txt" 2>&1 || { cat "$work/build.txt"; fail "build"; }
"$objdump" -p "$work/consumer/consumer.exe" | sed -n 's/^[[:space:]]*DLL Name: //p' >"$work/imports.txt"
grep -qx 'zelqmidi.dll' "$work/imports.txt" || fail "consumer.exe does not import zelqmidi.dll: $(cat "$work/imports.txt")"

step "the consumer runs under Wine with bin/zelqmidi.dll beside it"
mkdir "$work/run"
cp "$work/consumer/consumer.exe" "$top/bin/zelqmidi.dll" "$work/run/"
(cd "$work/run" && "$emulator" ./consumer.exe empty.mid) | tr -d '\r' | tee "$work/run.txt"
grep -qx 'library number 0x5A514D31, 0 note changes' "$work/run.txt" || fail "the consumer printed: $(cat "$work/run.txt")"
cmp "$work/run/empty.mid" "$empty_recording" || fail "the consumer's empty recording differs"
[[ -z $(ls -A "$work/run" | grep -v -e '^empty.mid$' -e '^consumer.exe$' -e '^zelqmidi.dll$') ]] ||
  fail "files left: $(ls -A "$work/run")"

if [[ $have_tool == 1 ]]; then
  step "the archive's command runs with the archive's library"
  "$emulator" "$top/bin/zelqmidi.exe" --version | tr -d '\r' | tee "$work/version.txt"
  grep -q '^zelqmidi 1\.0\.0' "$work/version.txt" || fail "zelqmidi.exe --version: $(cat "$work/version.txt")"
fi
echo "windows archive: ok"
