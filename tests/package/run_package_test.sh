#!/bin/bash
# Installs the build into a fresh prefix and uses it from outside the project
# the two ways a user does: a CMake package and pkg-config.
#   run_package_test.sh BUILD_DIR LIBDIR INCLUDEDIR BINDIR MANDIR HAVE_TOOL \
#                       CXX GENERATOR MAKE_PROGRAM EMPTY_RECORDING_MID READER EXTRA_FLAGS \
#                       [LIBEXECDIR HAVE_LISTEN INSTALL_RPATH]
# EXTRA_FLAGS (the sanitizer flags of a sanitized build) are passed to the
# consumers' compiler and linker, since the library needs their runtime.
set -euo pipefail
build=$1 libdir=$2 includedir=$3 bindir=$4 mandir=$5 have_tool=$6
cxx=$7 generator=$8 make_program=$9 extra_flags=${12:-} libexecdir=${13:-libexec} have_listen=${14:-0}
install_rpath=${15:-1}
empty_recording=$(realpath "${10}") reader=$(realpath "${11}")
here=$(cd "$(dirname "$0")" && pwd)

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
prefix=$work/prefix

fail() { echo "FAILED: $*" >&2; exit 1; }
step() { echo "== $*"; }

step "cmake --install into a temporary prefix"
cmake --install "$build" --prefix "$prefix" >"$work/install.txt" || {
  cat "$work/install.txt"; fail "cmake --install"; }

step "installed files: exactly the shared library, header, package files, command and manual"
expected=(
  "$includedir/zelqmidi/zelqmidi.h"
  "$libdir/cmake/zelqmidi/zelqmidiConfig.cmake"
  "$libdir/cmake/zelqmidi/zelqmidiConfigVersion.cmake"
  "$libdir/cmake/zelqmidi/zelqmidiTargets.cmake"
  "$libdir/libzelqmidi.so"
  "$libdir/libzelqmidi.so.1"
  "$libdir/libzelqmidi.so.1.0.0"
  "$libdir/pkgconfig/zelqmidi.pc"
)
if [[ $have_tool == 1 ]]; then
  expected+=("$bindir/zelqmidi" "$mandir/man1/zelqmidi.1")
fi
if [[ $have_listen == 1 ]]; then
  expected+=("$libexecdir/zelqmidi/zelqmidi-listen")
fi
(cd "$prefix" && find . \( -type f -o -type l \) ! -name 'zelqmidiTargets-*.cmake' | sed 's|^\./||' | sort) \
  >"$work/installed.txt"
printf '%s\n' "${expected[@]}" | sort >"$work/expected.txt"
diff -u "$work/expected.txt" "$work/installed.txt" || fail "installed files differ (- expected, + installed)"
ls "$prefix/$libdir/cmake/zelqmidi/"zelqmidiTargets-*.cmake >/dev/null || fail "no per-configuration targets file"
[[ $(readlink "$prefix/$libdir/libzelqmidi.so") == libzelqmidi.so.1 ]] || fail "libzelqmidi.so does not link to .so.1"
[[ $(readlink "$prefix/$libdir/libzelqmidi.so.1") == libzelqmidi.so.1.0.0 ]] || fail "libzelqmidi.so.1 does not link to .so.1.0.0"
soname=$(readelf -d "$prefix/$libdir/libzelqmidi.so.1.0.0" | sed -n 's/.*Library soname: \[\(.*\)\]/\1/p')
[[ $soname == libzelqmidi.so.1 ]] || fail "soname is '$soname'"

step "exported names: the six functions (decorated) and the eleven settings, nothing else"
nm -D --defined-only "$prefix/$libdir/libzelqmidi.so.1" | awk '{print $3}' | sort >"$work/names.txt"
printf '%s\n' _Z15StartMidiRecordv _Z15RecordMidiEventPKc _Z14StopMidiRecordPKc _Z9LogToMidiPKc \
  _Z9GetNumberv _Z17SetWarningHandlerPFvPKcS0_E m_nTempo m_nSignNum m_nSignDen m_nAccidentals \
  m_nSharpFlat m_nMajorMinor m_nInstrument m_nPitch m_nDeltaCents m_ndB m_chLow | sort >"$work/want_names.txt"
diff -u "$work/want_names.txt" "$work/names.txt" || fail "exported names differ (- expected, + exported)"

step "package version: SameMajorVersion"
while read -r wanted compatible; do
  got=$(cmake -D "version_file=$prefix/$libdir/cmake/zelqmidi/zelqmidiConfigVersion.cmake" \
          -D "wanted=$wanted" -P "$here/version_check.cmake" 2>&1)
  [[ $got == "$compatible" ]] || fail "find_package(zelqmidi $wanted): compatible=$got, expected $compatible"
done <<'EOF'
1 TRUE
1.0 TRUE
1.0.0 TRUE
1.1 FALSE
0.9 FALSE
2 FALSE
EOF

consumer_flags=()
if [[ -n $extra_flags ]]; then
  consumer_flags=("-DCMAKE_CXX_FLAGS=$extra_flags" "-DCMAKE_EXE_LINKER_FLAGS=$extra_flags")
fi

step "consumer with find_package(zelqmidi 1 CONFIG REQUIRED)"
cmake -S "$here/consumer_cmake" -B "$work/consumer_cmake" -G "$generator" \
  -DCMAKE_MAKE_PROGRAM="$make_program" -DCMAKE_CXX_COMPILER="$cxx" "${consumer_flags[@]}" \
  -DCMAKE_PREFIX_PATH="$prefix" >"$work/configure.txt" || { cat "$work/configure.txt"; fail "configure"; }
cmake --build "$work/consumer_cmake" >"$work/build.txt" || { cat "$work/build.txt"; fail "build"; }
loaded=$(env -u LD_LIBRARY_PATH ldd "$work/consumer_cmake/consumer" | awk '$1 == "libzelqmidi.so.1" {print $3}')
[[ -n $loaded && $(realpath "$loaded") == $(realpath "$prefix/$libdir/libzelqmidi.so.1") ]] ||
  fail "the CMake consumer loads '$loaded', not the installed library"
mkdir "$work/run_cmake"
(cd "$work/run_cmake" && "$work/consumer_cmake/consumer" empty.mid)
cmp "$work/run_cmake/empty.mid" "$empty_recording" || fail "the CMake consumer's empty recording differs"
[[ $(stat -c %s "$work/run_cmake/empty.mid") == 62 ]] || fail "the empty recording is not 62 bytes"
[[ -z $(ls -A "$work/run_cmake" | grep -v '^empty.mid$') ]] || fail "files left: $(ls -A "$work/run_cmake")"

step "consumer with pkg-config --cflags --libs zelqmidi"
export PKG_CONFIG_PATH="$prefix/$libdir/pkgconfig"
[[ $(pkg-config --modversion zelqmidi) == 1.0.0 ]] || fail "pkg-config version $(pkg-config --modversion zelqmidi)"
mkdir "$work/run_pkgconfig"
cd "$work/run_pkgconfig"
# shellcheck disable=SC2046,SC2086 # the flags are words by design
"$cxx" $extra_flags "$here/consumer_pkgconfig/main.cpp" $(pkg-config --cflags --libs zelqmidi) -o consumer
LD_LIBRARY_PATH="$prefix/$libdir" ./consumer empty.mid
cmp empty.mid "$empty_recording" || fail "the pkg-config consumer's empty recording differs"

step "the README's host example, built the README's way"
cp "$here/readme_example/take.cpp" .
# shellcheck disable=SC2046,SC2086
"$cxx" $extra_flags take.cpp $(pkg-config --cflags --libs zelqmidi) -o take
LD_LIBRARY_PATH="$prefix/$libdir" ./take | tee take.txt
grep -qx 'take.mid: 2 note changes' take.txt || fail "take printed: $(cat take.txt)"
/usr/bin/python3 "$reader" --notes "57@48-192" --program 73 --tempo 600000 take.mid
midicsv take.mid >take.csv
grep -q '^2, 48, Note_on_c, 1, 57, 80$' take.csv || fail "midicsv shows no note 57 at tick 48: $(cat take.csv)"

if [[ $have_tool == 1 ]]; then
  if [[ $install_rpath == 1 ]]; then
    step "the installed command finds the installed library by itself"
    unset LD_LIBRARY_PATH
  else
    step "the installed programs carry no search path (the loader's own folders hold the library)"
    for program in "$prefix/$bindir/zelqmidi" "$prefix/$libexecdir/zelqmidi/zelqmidi-listen"; do
      [[ -e $program ]] || continue
      if readelf -d "$program" | grep -qE 'RPATH|RUNPATH'; then fail "$program has a search path"; fi
    done
    export LD_LIBRARY_PATH="$prefix/$libdir"
  fi
  "$prefix/$bindir/zelqmidi" --version | tee version.txt
  grep -q '^zelqmidi 1\.0\.0 ' version.txt || fail "zelqmidi --version: $(cat version.txt)"
  loaded=$(ldd "$prefix/$bindir/zelqmidi" | awk '$1 == "libzelqmidi.so.1" {print $3}')
  [[ -n $loaded && $(realpath "$loaded") == $(realpath "$prefix/$libdir/libzelqmidi.so.1") ]] ||
    fail "the command loads '$loaded', not the installed library"
  step "the installed command loads no sound library; listen runs its own installed program"
  if ldd "$prefix/$bindir/zelqmidi" | grep -q libaubio; then
    fail "zelqmidi loads libaubio"
  fi
  if [[ $have_listen == 1 ]]; then
    "$prefix/$bindir/zelqmidi" listen --help >listen_help.txt ||
      fail "zelqmidi listen --help exits $?"
    grep -q '^Usage: zelqmidi listen ' listen_help.txt || fail "zelqmidi listen --help: $(head -n 3 listen_help.txt)"
  fi
  step "the manual page renders without warnings"
  MANWIDTH=80 man --warnings -l "$prefix/$mandir/man1/zelqmidi.1" >man.txt 2>man_warnings.txt
  [[ ! -s man_warnings.txt ]] || fail "man warns: $(cat man_warnings.txt)"
  # Every subcommand and every flag that --help shows is in the manual page.
  sed 's/\\-/-/g' "$prefix/$mandir/man1/zelqmidi.1" >man_source.txt
  subcommands=$("$prefix/$bindir/zelqmidi" --help | sed -n '/^Subcommands:/,/^$/p' | awk 'NF > 1 {print $1}')
  [[ -n $subcommands ]] || fail "zelqmidi --help lists no subcommand"
  for subcommand in $subcommands; do
    grep -q "^\.B[IR]* \"*$subcommand\b" man_source.txt || fail "the manual page lacks the command $subcommand"
    for flag in $("$prefix/$bindir/zelqmidi" "$subcommand" --help |
                  grep -oE -- '^ +(-[a-zA-Z],)?--[a-z][a-z-]*' | grep -oE -- '--[a-z-]+$'); do
      [[ $flag == --help ]] && continue
      grep -q -- "$flag\b" man_source.txt || fail "the manual page lacks $flag of $subcommand"
    done
  done
fi
echo "package: ok"
