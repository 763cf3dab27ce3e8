#!/bin/bash
# Builds the library from a copy of the tree with one change planted and runs
# scripts/check-abi of the copy on it, which must refuse an interface change
# and accept the unchanged library or one with a new SONAME.
#   plant_abi_change.sh SOURCE_DIR CASE GENERATOR MAKE_PROGRAM CXX
set -euo pipefail
source=$1 case=$2 generator=$3 make_program=$4 cxx=$5
command -v abidiff >/dev/null || { echo "abidiff not found (Debian: abigail-tools): skipped"; exit 77; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
copy=$work/tree
mkdir "$copy"
(cd "$source" && tar -cf - CMakeLists.txt cmake include src scripts/check-abi abi) | tar -xf - -C "$copy"

fail() { echo "FAILED: $*" >&2; exit 1; }
plant() {  # FILE SED-EXPRESSION: the change must take
  local before
  before=$(cksum <"$copy/$1")
  sed -i "$2" "$copy/$1"
  [[ $(cksum <"$copy/$1") != "$before" ]] || fail "the change '$2' did not apply to $1"
}

# expected: refused (exit 1, naming what changed) or accepted (exit 0)
case $case in
  unchanged)
    expected=accepted ;;
  setting_type)  # a host writing an int would fill half of it
    plant include/zelqmidi/zelqmidi.h 's/extern int m_nTempo;/extern long m_nTempo;/'
    plant src/api/exports.cpp 's/^int m_nTempo = /long m_nTempo = /'
    expected=refused named=m_nTempo ;;
  setting_size)  # a host's snprintf(m_chLow, 8, ...) no longer matches
    plant include/zelqmidi/zelqmidi.h 's/extern char m_chLow\[8\];/extern char m_chLow[16];/'
    plant src/api/exports.cpp 's/^char m_chLow\[8\] = /char m_chLow[16] = /'
    expected=refused named=m_chLow ;;
  removed_export)
    plant src/zelqmidi.map '/_Z9GetNumberv;/d'
    expected=refused named=GetNumber ;;
  added_export)  # hosts lose nothing, but the name needs its version in the symbols file
    plant include/zelqmidi/zelqmidi.h 's/^ZELQMIDI_API extern char m_chLow\[8\];/&\nZELQMIDI_API extern int m_nExtra;/'
    plant src/api/exports.cpp '$a int m_nExtra = 0;'
    plant src/zelqmidi.map 's/^    m_chLow;/&\n    m_nExtra;/'
    expected=refused named=m_nExtra ;;
  new_soname)  # the same type change with a new major version starts a new interface
    plant include/zelqmidi/zelqmidi.h 's/extern int m_nTempo;/extern long m_nTempo;/'
    plant src/api/exports.cpp 's/^int m_nTempo = /long m_nTempo = /'
    plant CMakeLists.txt 's/^project(zelqmidi VERSION [0-9]*\./project(zelqmidi VERSION 99./'
    expected=accepted ;;
  *) fail "unknown case $case" ;;
esac

cmake -S "$copy" -B "$work/build" -G "$generator" -DCMAKE_MAKE_PROGRAM="$make_program" \
  -DCMAKE_CXX_COMPILER="$cxx" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DZELQMIDI_BUILD_TESTS=OFF -DZELQMIDI_BUILD_TOOLS=OFF >"$work/configure.txt" ||
  { cat "$work/configure.txt"; fail "configure"; }
cmake --build "$work/build" --target zelqmidi >"$work/build.txt" || { cat "$work/build.txt"; fail "build"; }

status=0
bash "$copy/scripts/check-abi" "$work/build" >"$work/check.txt" 2>&1 || status=$?
cat "$work/check.txt"
case $expected in
  accepted) [[ $status -eq 0 ]] || fail "check-abi refused (status $status)" ;;
  refused)
    [[ $status -eq 1 ]] || fail "check-abi did not refuse the change (status $status)"
    grep -q "$named" "$work/check.txt" || fail "the report does not name $named" ;;
esac
echo "abi $case: $expected"
