#!/usr/bin/python3
"""Converts the example melody with the zelqmidi command, renders it to audio
headless with fluidsynth (no audio driver) and checks with sox that the audio
follows the notes: quiet before the first note, sounding at every note, quiet
again soon after the last one, and as long as the melody plus the release.

    render_melody.py ZELQMIDI MELODY_LOG SOUNDFONT
"""
import os
import shutil
import subprocess
import sys
import tempfile

import mido

RATE_HZ = 44100
QUIET_RMS = 0.0003      # fluidsynth's floor without a note lies near 0.00003
SOUNDING_RMS = 0.001    # a piano note at velocity 44 starts near 0.002
ONSET_SECONDS = 0.1     # judged from 20 ms after the note-on: a piano note decays
RELEASE_SECONDS = 1.5   # the last note's release and reverb die away within it
LONGEST_TAIL_SECONDS = 4.0


def run(command, **options):
    result = subprocess.run(command, capture_output=True, text=True, errors="replace", **options)
    if result.returncode != 0:
        raise SystemExit(f"FAILED: {' '.join(command)} exits {result.returncode}:\n"
                         f"{result.stdout}{result.stderr}")
    return result


def stat(wav, start, length=None):
    """sox's stat of the part from start seconds on, as a dict."""
    part = []
    if start or length:
        part = ["trim", f"{start:.3f}"] + ([f"{length:.3f}"] if length else [])
    command = ["sox", wav, "-n"] + part + ["stat"]
    values = {}
    for line in run(command).stderr.splitlines():
        name, _, value = line.partition(":")
        try:
            values[" ".join(name.split())] = float(value)
        except ValueError:
            pass
    return values


def notes_in_seconds(midi):
    """[(note, start, end)] in seconds, from the merged tracks."""
    notes, sounding, now = [], {}, 0.0
    for message in midi:
        now += message.time
        if message.type == "note_on" and message.velocity > 0:
            sounding[message.note] = now
        elif message.type in ("note_on", "note_off") and message.note in sounding:
            notes.append((message.note, sounding.pop(message.note), now))
    return sorted(notes, key=lambda n: n[1])


def main():
    zelqmidi, melody_log, soundfont = sys.argv[1:4]
    work = tempfile.mkdtemp()
    try:
        os.chdir(work)
        shutil.copy(melody_log, "melody.log")
        run([zelqmidi, "convert", "melody.log"])
        run(["fluidsynth", "-ni", "-F", "melody.wav", "-r", str(RATE_HZ), soundfont, "melody.mid"])

        notes = notes_in_seconds(mido.MidiFile("melody.mid"))
        if not notes:
            raise SystemExit("FAILED: the melody has no notes")
        first_start, last_end = notes[0][1], max(end for _, _, end in notes)
        duration = float(run(["sox", "--i", "-D", "melody.wav"]).stdout)
        print(f"{len(notes)} notes from {first_start:.2f} s to {last_end:.2f} s; audio {duration:.2f} s")

        problems = []
        whole = stat("melody.wav", 0)
        if whole.get("Maximum amplitude", 0) < 0.01:
            problems.append(f"the audio is silent: {whole}")
        if not last_end <= duration <= last_end + LONGEST_TAIL_SECONDS:
            problems.append(f"audio of {duration:.2f} s for a melody ending at {last_end:.2f} s")
        if first_start >= 0.1:
            before = stat("melody.wav", 0, first_start - 0.05)["RMS amplitude"]
            if before > QUIET_RMS:
                problems.append(f"sound before the first note: RMS {before:.5f}")
        for note, start, end in notes:
            onset = stat("melody.wav", start + 0.02, min(ONSET_SECONDS, end - start))["RMS amplitude"]
            if onset < SOUNDING_RMS:
                problems.append(f"note {note} from {start:.2f} s to {end:.2f} s is silent: RMS {onset:.5f}")
        if duration > last_end + RELEASE_SECONDS:
            after = stat("melody.wav", last_end + RELEASE_SECONDS)["RMS amplitude"]
            if after > QUIET_RMS:
                problems.append(f"still sounding {RELEASE_SECONDS} s after the last note: RMS {after:.5f}")
        for problem in problems:
            print(f"FAILED: {problem}")
        if problems:
            return 1
        print("the audio follows the melody")
        return 0
    finally:
        os.chdir("/")
        shutil.rmtree(work)


if __name__ == "__main__":
    sys.exit(main())
