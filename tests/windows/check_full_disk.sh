#!/bin/bash
# A full disk under Windows: a drive of Wine's prefix that is a tiny tmpfs
# filled to the last page. The example host records onto it: the library
# reports "Cannot write midi file", an older take of that name stays byte for
# byte, and no temporary file is left; zelqmidi.exe, given, names the full
# disk. Mounting needs root: skipped otherwise.
#   check_full_disk.sh EMULATOR HOST DLL LINES [ZELQMIDI_EXE EXAMPLE_LOG]
set -euo pipefail
emulator=$1 host=$2 dll=$3 lines=$(realpath "$4") tool=${5:-} log=${6:+$(realpath "$6")}
skip() { echo "SKIPPED: $*"; exit 77; }
fail() { echo "FAILED: $*" >&2; exit 1; }
[[ $(id -u) == 0 ]] || skip "mounting a small file system needs root"

prefix=$("$emulator" --prefix "$host")
work=$(mktemp -d)
drive=""
cleanup() {
  [[ -n $drive ]] && rm -f "$prefix/dosdevices/$drive"
  mountpoint -q "$work/disk" 2>/dev/null && umount "$work/disk"
  rm -rf "$work"
}
trap cleanup EXIT
mkdir "$work/disk"
mount -t tmpfs -o size=8k,nr_inodes=64 zelqmidi-full "$work/disk" 2>/dev/null || skip "cannot mount a tmpfs here"
# The first drive letter the prefix does not use yet.
"$emulator" "$host" >/dev/null 2>&1 || true  # makes the prefix when it is not there yet
for letter in q r s t u v w x y; do
  if [[ ! -e $prefix/dosdevices/$letter: ]]; then drive=$letter:; break; fi
done
[[ -n $drive ]] || skip "no free drive letter in $prefix"
ln -s "$work/disk" "$prefix/dosdevices/$drive"

printf 'an older take' >"$work/disk/take.mid"
# Fill the other page: nothing more fits.
head -c 4096 /dev/zero >"$work/disk/filler" 2>/dev/null || true
head -c 1 /dev/zero >>"$work/disk/filler" 2>/dev/null && fail "the disk is not full"

cd "$work"
status=0
"$emulator" "$host" "$lines" "${drive^^}\\take.mid" "$dll" >out.txt 2>err.txt || status=$?
tr -d '\r' <err.txt >messages.txt
cat messages.txt
[[ $status == 1 ]] || fail "the host exits $status, expected 1 (a reported failure)"
grep -qx 'zelqmidi_host: \[Error\] Cannot write midi file' messages.txt || fail "the message: $(cat messages.txt)"
[[ $(cat "$work/disk/take.mid") == "an older take" ]] || fail "the older take was changed"
left=$(ls -A "$work/disk" | grep -v -x -e take.mid -e filler || true)
[[ -z $left ]] || fail "left on the full disk: $left"
ls -A "$work" | grep -q '_\$out' && fail "track files left"
if [[ -n $tool ]]; then
  cp "$log" "$work/melody.log"
  status=0
  "$emulator" "$tool" convert melody.log -o "${drive^^}\\take.mid" >out.txt 2>err.txt || status=$?
  tr -d '\r' <err.txt >messages.txt
  cat messages.txt
  [[ $status == 1 ]] || fail "convert exits $status, expected 1"
  grep -qx "zelqmidi convert: cannot write ${drive^^}\\\\take.mid (disk full)" messages.txt ||
    fail "convert says: $(cat messages.txt)"
  [[ $(cat "$work/disk/take.mid") == "an older take" ]] || fail "convert changed the older take"
fi
echo "full disk: ok"
