"""A take as a notation program reads it: one of the tests' melodies played
after 0.1 to 0.9 s of silence, heard by `zelqmidi listen` without --tempo,
and the MIDI file opened by MuseScore 3 (`mscore3`, headless) and written as
MusicXML. Every note of the melody must stand on the beat it was played on:
its place in quarter notes in the notation is the score's (scaled where the
tempo found is half or double), moved by one whole number of beats.

    notation_reading.py ZELQMIDI SOURCE-DIR

Exits 77 (skipped) when mscore3 or what the transcription benchmark renders
with is missing."""
import json
import math
import os
import shutil
import subprocess
import sys
import tempfile
import xml.etree.ElementTree as ElementTree

SKIPPED = 77
TAKES = [("test-steps-and-repeats", "flute", "no-tempo"), ("test-leaps-and-dots", "trumpet", "human")]
STEPS = {"C": 0, "D": 2, "E": 4, "F": 5, "G": 7, "A": 9, "B": 11}


def notated_onsets(musicxml):
    """[(quarter note from the start, MIDI pitch)] of the notes that begin
    (not those that continue a tie) in the first part's first voice."""
    part = ElementTree.parse(musicxml).getroot().find("part")
    onsets, now, divisions = [], 0.0, 1
    for measure in part.findall("measure"):
        for element in measure:
            if element.tag == "attributes" and element.find("divisions") is not None:
                divisions = int(element.find("divisions").text)
            elif element.tag == "backup":
                now -= int(element.find("duration").text) / divisions
            elif element.tag == "forward":
                now += int(element.find("duration").text) / divisions
            elif element.tag == "note":
                if element.find("chord") is not None:
                    continue
                duration = int(element.find("duration").text) / divisions if element.find("duration") is not None \
                    else 0.0
                pitch = element.find("pitch")
                ties = {t.get("type") for t in element.findall("tie")}
                if pitch is not None and "stop" not in ties:
                    midi = 12 * (int(pitch.find("octave").text) + 1) + STEPS[pitch.find("step").text] + \
                        int(float(pitch.find("alter").text) if pitch.find("alter") is not None else 0)
                    onsets.append((round(now, 4), midi))
                now += duration
    return onsets


def main():
    zelqmidi, source = sys.argv[1], sys.argv[2]
    sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
    import transcription_floor  # noqa: E402
    bench = os.path.join(source, "bench", "transcription")
    reason = transcription_floor.missing(bench)
    if reason is None and shutil.which("mscore3") is None:
        reason = "mscore3 is not installed (Debian's musescore3)"
    if reason:
        print(f"SKIPPED: {reason}")
        return SKIPPED
    import benchmark  # noqa: E402
    with open(os.path.join(source, "tests", "listen", "transcription_melodies.json")) as f:
        melodies = {m["id"]: m for m in json.load(f)["melodies"]}
    failures = 0
    with tempfile.TemporaryDirectory(prefix="zelqmidi-notation-") as scratch:
        env = dict(os.environ, QT_QPA_PLATFORM="offscreen", XDG_RUNTIME_DIR=scratch, HOME=scratch)
        for melody_id, instrument, condition in TAKES:
            melody = melodies[melody_id]
            result = benchmark.measure((zelqmidi, melody, instrument, condition, scratch, scratch, []))
            midi = os.path.join(scratch, f"{melody_id}.{instrument}.{condition}.heard.mid")
            musicxml = os.path.join(scratch, "take.musicxml")
            done = subprocess.run(["mscore3", "-o", musicxml, midi], capture_output=True, text=True, env=env,
                                  timeout=120)
            if done.returncode != 0 or not os.path.exists(musicxml):
                print(f"FAILED: mscore3 could not read {midi}: {done.stderr.strip()}")
                return 1
            notated = notated_onsets(musicxml)
            os.remove(musicxml)
            scale = 2.0 ** round(math.log2(result["found_tempo"] / result["played_tempo"]))
            first = next((q for q, p in notated if p == melody["notes"][0][2]), None)
            shift = 0 if first is None else round(first - scale * melody["notes"][0][0])
            wrong = [(onset, pitch) for onset, _, pitch in melody["notes"]
                     if (round(scale * onset + shift, 4), pitch) not in notated]
            label = f"{melody_id} {instrument} {condition} (tempo {result['found_tempo']:.0f} found for " \
                    f"{result['played_tempo']:.1f})"
            if wrong:
                print(f"FAILED: {label}: notes not on the beat they were played on (score quarter, pitch): {wrong}; "
                      f"the notation reads {notated}")
                failures += 1
            else:
                print(f"{label}: all {len(melody['notes'])} notes read on their beats")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
