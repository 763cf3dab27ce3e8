#!/bin/bash
# zelqmidi.exe under Wine, as a Windows user runs it: convert (also with
# worker processes), a piped record (and one killed, whose take the next run
# keeps) and show on the example log, with the same bytes as the Linux
# command writes (tests/data/melody.mid); listen is refused; nothing is left
# behind.
#   check_command.sh EMULATOR ZELQMIDI_EXE OBJDUMP EXAMPLE_LOG MELODY_MID
set -euo pipefail
emulator=$1 tool=$2 objdump=$3
log=$(realpath "$4") golden=$(realpath "$5")
export LC_ALL=C

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAILED: $*" >&2; exit 1; }
step() { echo "== $*"; }
# Runs the command; its standard output and error without carriage returns.
run() {
  local status=0
  "$emulator" "$tool" "$@" >"$work/raw_out.txt" 2>"$work/raw_err.txt" || status=$?
  tr -d '\r' <"$work/raw_out.txt" >"$work/out.txt"
  tr -d '\r' <"$work/raw_err.txt" >"$work/err.txt"
  return $status
}
# The command's private folders and its workers' captured messages.
wine_temp_entries() {
  find "${WINEPREFIX_USED:?}"/drive_c/users -maxdepth 3 \( -path '*/Temp/zelqmidi.*' -o -path '*/Temp/zqm*' \) \
    2>/dev/null | sort
}

step "zelqmidi.exe imports only zelqmidi.dll and Windows' own DLLs"
"$objdump" -p "$tool" | sed -n 's/^[[:space:]]*DLL Name: //p' | sort -uf >"$work/imports.txt"
cat "$work/imports.txt"
while read -r imported; do
  case ${imported,,} in
    zelqmidi.dll | kernel32.dll | user32.dll | msvcrt.dll | ucrtbase.dll | api-ms-win-*.dll | shell32.dll | advapi32.dll) ;;
    *) fail "zelqmidi.exe imports $imported" ;;
  esac
done <"$work/imports.txt"

mkdir "$work/sess.logs"
cp "$log" "$work/sess.logs/melody.log"
sed 's/$/\r/' "$log" >"$work/sess.logs/crlf.log"
cd "$work/sess.logs"
WINEPREFIX_USED=$("$emulator" --prefix "$tool")
before=$(wine_temp_entries)

step "convert, in a folder whose name holds .log: the MIDI file lands beside the log"
run convert melody.log crlf.log || fail "convert exits $?: $(cat "$work/err.txt")"
cat "$work/out.txt"
grep -qx 'melody.log -> melody.mid' "$work/out.txt" || fail "convert printed: $(cat "$work/out.txt")"
cmp melody.mid "$golden" || fail "melody.mid differs from the Linux command's file"
cmp crlf.mid "$golden" || fail "the CR LF log gives other bytes"
[[ ! -e ../sess.mid ]] || fail "the output went by the folder's .log"

step "convert -j 2: worker processes, the reports in the order of the logs"
cp melody.log second.log
printf 'not a log\n' >broken.log
status=0
run convert -j 2 melody.log broken.log second.log || status=$?
[[ $status == 1 ]] || fail "convert -j 2 exits $status, expected 1: $(cat "$work/err.txt")"
printf '%s\n' 'melody.log -> melody.mid' 'second.log -> second.mid' | diff - "$work/out.txt" || fail "convert -j 2 reports"
printf '%s\n' 'zelqmidi convert: broken.log: missing start of log info into input file' |
  diff - "$work/err.txt" || fail "convert -j 2 messages"
cmp second.mid "$golden" || fail "a worker's file differs"

step "a path from the root of the drive, the same with slashes, and one relative to the drive's folder"
here=$(pwd)
for name in "${here//\//\\}\\melody.log" "$here/melody.log" 'Z:melody.log'; do
  rm -f other.mid
  run convert "$name" -o other.mid || fail "convert '$name' exits $?: $(cat "$work/err.txt")"
  cmp other.mid "$golden" || fail "convert '$name' gives other bytes"
done
rm -f other.mid

step "a piped record of the log's lines"
tail -n +8 melody.log | run record -o again.mid || fail "record exits $?: $(cat "$work/err.txt")"
cat "$work/out.txt"
grep -qx 'again.mid: 48 note changes' "$work/out.txt" || fail "record printed: $(cat "$work/out.txt")"
cmp again.mid "$golden" || fail "the recorded file differs from the Linux command's"

step "a piped record killed: the next run keeps its take, which converts to the same file"
# The output name is this run's own, so that only this record is killed.
killed_name="killed-$(basename "$work").mid"
mkfifo "$work/take_in"
"$emulator" "$tool" record -o "$killed_name" <"$work/take_in" >/dev/null 2>&1 &
recorder=$!
exec 7>"$work/take_in"
tail -n +8 "$log" | tr -d '\r' >&7
end_line=$(tail -n 1 "$log" | tr -d '\r')
copy=
for _ in $(seq 300); do
  for candidate in "$WINEPREFIX_USED"/drive_c/users/*/Temp/zelqmidi.*/take.log; do
    [[ -f $candidate && $(tail -n 1 "$candidate" | tr -d '\r') == "$end_line" ]] && copy=$candidate
  done
  [[ -n $copy ]] && break
  sleep 0.1
done
[[ -n $copy ]] || fail "the record's copy of its lines never held them all"
# The Windows process itself (zelqmidi.exe is its program), not the wrapper or start.exe that runs it.
pid=
for candidate in $(pgrep -f "zelqmidi\.exe record -o $killed_name"); do
  [[ $(tr '\0' '\n' <"/proc/$candidate/cmdline" 2>/dev/null | head -n 1) == *zelqmidi.exe ]] && pid=$candidate
done
[[ -n $pid ]] || fail "the record's process is not found"
kill -9 "$pid"
exec 7>&-
wait "$recorder" || true
run convert melody.log -o other.mid || fail "convert after the kill exits $?: $(cat "$work/err.txt")"
kept_name=$(sed -n 's/^zelqmidi convert: a take left by a run that was killed is kept as .*\\\(left-take-[^;\\]*\.log\); zelqmidi convert with the flags its header names gives its MIDI file$/\1/p' "$work/err.txt")
[[ -n $kept_name ]] || fail "convert after the kill says: $(cat "$work/err.txt")"
mv "$WINEPREFIX_USED"/drive_c/users/*/Temp/"$kept_name" kept.log
[[ ! -e $(dirname "$copy") ]] || fail "the killed record's private directory is left"
[[ ! -e $killed_name ]] || fail "the killed record wrote $killed_name"
[[ $(grep -c 'INFO> end of logfile' kept.log) == 1 ]] || fail "the kept take's end-of-log lines: $(grep -c 'INFO> end of logfile' kept.log)"
run convert kept.log || fail "convert of the kept take exits $?: $(cat "$work/err.txt")"
cmp kept.mid "$golden" || fail "the kept take gives other bytes"
rm -f kept.log kept.mid other.mid

step "show draws the piano roll"
run show melody.log || fail "show exits $?: $(cat "$work/err.txt")"
grep -qx 'melody.log -> melody.svg' "$work/out.txt" || fail "show printed: $(cat "$work/out.txt")"
grep -q '<svg' melody.svg || fail "melody.svg is no SVG picture"

step "listen is not part of this build"
run --help || fail "--help exits $?"
if grep -qE '^ +listen( |$)' "$work/out.txt"; then fail "--help offers listen: $(cat "$work/out.txt")"; fi
status=0
run listen tune.wav || status=$?
[[ $status == 2 ]] || fail "listen exits $status, expected 2"
grep -q 'not available' "$work/err.txt" || fail "listen says: $(cat "$work/err.txt")"

step "nothing left behind"
left=$(ls -A | grep -v -x -e melody.log -e crlf.log -e melody.mid -e crlf.mid -e again.mid -e melody.svg \
  -e second.log -e second.mid -e broken.log || true)
[[ -z $left ]] || fail "files left: $left"
[[ $(wine_temp_entries) == "$before" ]] || fail "private working directories left: $(wine_temp_entries)"
echo "zelqmidi.exe: ok"
