#!/bin/bash
# Runs the example host on its lines and checks what it wrote, then shows that
# a failure reaches the host's warning handler and leaves nothing behind.
#   check_host.sh HOST LIBRARY LINES READER GOLDEN [EMULATOR]
# GOLDEN is the file the Linux host writes; the Windows host (run through
# EMULATOR, Wine) must write the same bytes.
set -euo pipefail
host=$(realpath "$1") library=$(realpath "$2") lines=$(realpath "$3") reader=$(realpath "$4")
golden=$(realpath "$5") emulator=${6:-}

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"  # the library keeps its track files in the working directory

fail() { echo "FAILED: $*" >&2; exit 1; }
# The host under its emulator, if any; a Windows console program ends its
# lines with CR LF, which the checks below do not expect.
run_host() {
  local status=0
  ${emulator:+"$emulator"} "$host" "$@" >raw_out.txt 2>raw_err.txt || status=$?
  tr -d '\r' <raw_out.txt >out.txt
  tr -d '\r' <raw_err.txt >err.txt
  return $status
}

# The recording: G4 A4 B4 D5 at tempo 120 (a grid of 48 ticks) with bends,
# flute, G major, 3/4. The host's settings must all reach the file.
run_host "$lines" take.mid "$library" || fail "host exits $?: $(cat err.txt)"
cat out.txt
grep -qx 'zelqmidi library number 0x5A514D31' out.txt || fail "no library number"
grep -qx 'take.mid: 30 lines handed in, 5 events written, 5 note changes' out.txt ||
  fail "unexpected summary: $(cat out.txt)"
[[ ! -s err.txt ]] || fail "warnings on a good recording: $(cat err.txt)"
/usr/bin/python3 "$reader" --notes "55@96-288,57@288-480,59@480-672,62@672-1056" \
  --program 73 --tempo 500000 --key G --time 3/4 --bends take.mid
ls -A | grep -q '_\$out' && fail "track files left behind"
cmp take.mid "$golden" || fail "take.mid differs from $golden"

# A line without a time stamp: the library reports it through the host's
# handler, the recording ends, and neither a MIDI file nor a track file stays.
{ head -n 4 "$lines"; echo "no time stamp here"; tail -n +5 "$lines"; } >broken.txt
status=0
run_host broken.txt broken.mid "$library" || status=$?
[[ $status == 1 ]] || fail "host exits $status on a broken line, expected 1"
grep -qx 'zelqmidi_host: \[Error\] Error in log file at line 5 (invalid time?)' err.txt ||
  fail "handler output: $(cat err.txt)"
[[ ! -e broken.mid ]] || fail "a MIDI file after a failure"
ls -A | grep -q '_\$out' && fail "track files left behind after a failure"
echo "example host: ok"
