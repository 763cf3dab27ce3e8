#!/bin/bash
# Writes every kind of MIDI file the project writes, afresh, and has each read
# by the strict checker, mido and midicsv:
#   - `zelqmidi convert` of every log in tests/data and of examples/melody.log
#     (a conversion that fails must leave no MIDI file; one with a golden file
#     beside its log must give that file byte for byte);
#   - the example host's live recording, and `zelqmidi record` of the same
#     lines with the same settings, which must give the same bytes;
#   - with HAVE_LISTEN 1, `zelqmidi listen` of three sine tones, and the
#     conversion of the log it keeps, which must give the same bytes;
#   - the golden files themselves;
#   - with UNIT_TESTS, the files the unit tests wrote (kept for us through
#     ZELQMIDI_KEEP_MIDI).
#
#   read_every_output.sh ZELQMIDI HOST LIBRARY CHECKER READER SOURCE_DIR HAVE_LISTEN [UNIT_TESTS]
set -euo pipefail
zelqmidi=$(realpath "$1") host=$(realpath "$2") library=$(realpath "$3")
checker=$(realpath "$4") reader=$(realpath "$5") source=$(realpath "$6")
have_listen=$7 unit_tests=${8:+$(realpath "$8")}

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
fail() { echo "FAILED: $*" >&2; exit 1; }

echo "== zelqmidi convert on every log"
mkdir -p logs/data logs/examples golden
cp "$source"/tests/data/*.log logs/data/
cp "$source/examples/melody.log" logs/examples/
cp "$source"/tests/data/*.mid golden/
converted=0
for log in logs/*/*.log; do
  midi=${log%.log}.mid
  if "$zelqmidi" convert "$log" >convert.txt 2>&1; then
    [[ -f $midi ]] || fail "convert $log succeeded but wrote no $midi"
    converted=$((converted + 1))
  else
    [[ ! -e $midi ]] || fail "convert $log failed but left $midi behind: $(cat convert.txt)"
    echo "   (no MIDI file from $log: $(head -n 1 convert.txt))"
    continue
  fi
  golden=golden/$(basename "$midi")
  if [[ $log == logs/data/* && -f $golden ]]; then
    cmp "$midi" "$golden" || fail "convert $log does not give its golden file"
  fi
done
[[ -f logs/examples/melody.mid ]] || fail "the example melody was not converted"
cmp logs/examples/melody.mid "$source/tests/data/melody.mid" ||
  fail "zelqmidi convert examples/melody.log does not give tests/data/melody.mid"
echo "   $converted logs converted"

echo "== a live recording by the example host, and the same lines through zelqmidi record"
mkdir live
(cd live && "$host" "$source/examples/host/lines.txt" host.mid "$library" >/dev/null)
# The host's setup dialog values, as flags.
(cd live && "$zelqmidi" record --tempo 120 --time 3/4 --key 1# --instrument 73 --bends --lowest C3 \
   -o record.mid <"$source/examples/host/lines.txt" >/dev/null)
cmp live/host.mid live/record.mid || fail "zelqmidi record and the host write different files"

if [[ $have_listen == 1 ]]; then
  echo "== zelqmidi listen on three sine tones"
  mkdir heard
  sox -n -r 44100 -b 16 -c 1 heard/tones.wav synth 0.6 sine 220 : synth 0.6 sine 293.66 : synth 0.6 sine 329.63
  (cd heard && "$zelqmidi" listen tones.wav -o heard.mid --log heard.log >/dev/null)
  [[ -f heard/heard.mid ]] || fail "zelqmidi listen wrote no MIDI file"
  # The log that listen keeps converts into the same file, at the tempo
  # listen found (its header's settings line).
  mkdir heard/again
  cp heard/heard.log heard/again/
  tempo=$(sed -n 's/^settings: tempo \([0-9]*\),.*/\1/p' heard/heard.log)
  "$zelqmidi" convert --tempo "${tempo:?no tempo in the header of the log}" heard/again/heard.log >/dev/null
  cmp heard/heard.mid heard/again/heard.mid || fail "zelqmidi convert of listen's log differs from its MIDI file"
fi

if [[ -n $unit_tests ]]; then
  echo "== the unit tests' files"
  mkdir unit
  ZELQMIDI_KEEP_MIDI="$work/unit" "$unit_tests" --gtest_brief=1 >unit.txt 2>&1 ||
    { tail -n 30 unit.txt; fail "the unit tests fail"; }
  # A file written on purpose the way no reader takes, with the reason.
  # A second start with flats, without the host writing m_nAccidentals again,
  # writes the key signature byte F1 (15 flats), as the host contract has it;
  # mido refuses a key beyond 7 flats.
  rm -f unit/ExportsTest.TwoRecordingsWithFlatsDifferUnlessTheHostRewritesTheSetting.second.mid
  mapfile -t kept < <(find unit -name '*.mid' | sort)
  [[ ${#kept[@]} -gt 0 ]] || fail "the unit tests kept no MIDI file in ZELQMIDI_KEEP_MIDI"
  echo "   ${#kept[@]} files kept; some are written event by event, so only the readers judge them"
  /usr/bin/python3 "$reader" --any-layout "${kept[@]}"
  rm -rf unit
fi

echo "== every file through the strict checker, mido and midicsv"
mapfile -t files < <(find . -name '*.mid' | sort)
echo "   ${#files[@]} files"
/usr/bin/python3 "$reader" --checker "$checker" "${files[@]}"
