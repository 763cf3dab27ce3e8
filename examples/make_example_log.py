#!/usr/bin/python3
"""Writes examples/melody.log: the pitch tracker's log of a short sung melody.

About 30 seconds in D major at 100 beats per minute, one line every 10 ms, as
a singer gives it to a tracker: scooped onsets, glides between notes, vibrato
on the long notes, a dip of the level between repeated notes, breaths with no
input signal, small errors of intonation and timing, and two wrong notes (a C
for a C sharp, and a B first sung as a B flat). The output is the same on
every run (seeded).

    /usr/bin/python3 examples/make_example_log.py [OUTPUT]
"""

import math
import pathlib
import random
import sys

SEED = 20261222
STEP_CS = 1                # one line per analysis step of 10 ms
BEAT_S = 0.6               # 100 quarter notes per minute
LEAD_IN_S = 0.8            # no input signal before the first note
TAIL_S = 1.2               # no input signal after the last note
NO_SIGNAL_DB = -55         # below this the tracker reports no input signal

# The note table of the log format: index = MIDI note number, letter, octave
# number, "#" for sharps. "A4" is MIDI 57 (220 Hz), "D5" is 62 (293.66 Hz).
PITCH_CLASSES = ["C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"]


def note_name(midi_note):
    pitch_class = PITCH_CLASSES[midi_note % 12]
    return pitch_class[0] + str(midi_note // 12) + pitch_class[1:]


D, E, FS, G, A, B, CS, D2 = 62, 64, 66, 67, 69, 71, 73, 74
C_NATURAL, B_FLAT = 72, 70
REST = None

# (MIDI note, beats); a tuple as the note is a wrong start that the singer
# corrects: (sung first, meant, share of the note sung wrong).
MELODY = [
    (D, 1), (FS, 1), (A, 1), (A, 1), (B, 1), (A, 1), (FS, 2), (REST, 1),
    (G, 1), (G, 1), (FS, 1), (E, 1), (D, 1), (E, 1), (FS, 2), (REST, 1),
    (A, 1), (B, 0.5), (C_NATURAL, 0.5), (D2, 2), (CS, 1), ((B_FLAT, B, 0.3), 1), (A, 2), (REST, 1),
    (FS, 1), (E, 1), (D, 1), (E, 0.5), (FS, 0.5), (E, 2), (REST, 1),
    (A, 1), (A, 1), (B, 1), (G, 1), (FS, 1), (E, 1), (D, 3.5),
]


class Singer:
    """Turns the melody into one (pitch in fractional MIDI notes, level in dB) per step, or None for no signal."""

    def __init__(self, rng):
        self.rng = rng
        self.steps = []

    def silence(self, seconds):
        self.steps.extend([None] * round(seconds * 100 / STEP_CS))

    def note(self, midi_note, seconds, previous, next_is_same):
        rng = self.rng
        count = round(seconds * 100 / STEP_CS)
        intonation = rng.uniform(-0.08, 0.08)          # the singer's error on this note, in semitones
        peak_db = rng.uniform(-24.0, -17.0)
        wrong = None
        if isinstance(midi_note, tuple):
            wrong, midi_note, wrong_share = midi_note
        vibrato_phase = rng.uniform(0.0, 2 * math.pi)
        for i in range(count):
            t = i * STEP_CS / 100.0
            target = midi_note + intonation
            if wrong is not None and i < count * wrong_share:
                target = wrong + intonation
            if previous is not None and t < 0.02:       # legato glide from the note before
                target = previous + (target - previous) * (t / 0.02)
            elif previous is None and t < 0.06:         # scoop from below into a fresh onset
                target -= 0.2 * (1.0 - t / 0.06)
            if t > 0.3:                                 # vibrato on long notes, growing in
                depth = min(0.15, (t - 0.3) * 0.3)
                target += depth * math.sin(2 * math.pi * 5.5 * t + vibrato_phase)
            target += rng.uniform(-0.04, 0.04)          # tracker jitter
            level = peak_db - 6.0 * t / max(seconds, 0.1)
            if t < 0.05:
                level = -38.0 + (peak_db + 38.0) * t / 0.05
            remaining = seconds - t
            if next_is_same and remaining < 0.16:       # a consonant between repeated notes
                level = -46.0
            self.steps.append((target, level))
        return midi_note


def fade_out(steps, count):
    """The end of a phrase dies away: the last steps before a rest lose level."""
    notes = [i for i in range(len(steps) - count, len(steps)) if steps[i] is not None]
    for k, i in enumerate(notes):
        pitch, level = steps[i]
        steps[i] = (pitch - 0.002 * k, level - 2.5 * k)


def sing(rng):
    singer = Singer(rng)
    singer.silence(LEAD_IN_S)
    previous = None
    for index, (midi_note, beats) in enumerate(MELODY):
        seconds = beats * BEAT_S + rng.uniform(-0.02, 0.02)
        if midi_note is REST:
            fade_out(singer.steps, 12)
            singer.silence(seconds)
            previous = None
            continue
        following = MELODY[index + 1][0] if index + 1 < len(MELODY) else REST
        previous = singer.note(midi_note, seconds, previous, following == midi_note)
        if following == midi_note:
            previous = None                              # the next onset starts afresh
    fade_out(singer.steps, 25)
    singer.silence(TAIL_S)
    return singer.steps


def stamp(centiseconds):
    seconds, cs = divmod(centiseconds, 100)
    minutes, seconds = divmod(seconds, 60)
    hours, minutes = divmod(minutes, 60)
    return f"{hours:02d}:{minutes:02d}:{seconds:02d}:{cs:02d}"


def log_lines(steps):
    yield "Pitch log of take 3: a short sung melody in D major, about 30 seconds"
    yield "Input: microphone, 44100 Hz, mono"
    yield "Analysis step: 10 ms"
    yield "Level: dB below full scale; no input signal below -55 dB"
    yield f"Made by examples/make_example_log.py (seed {SEED})"
    yield "----------------------------------------"
    yield "00:00:00:00 |  INFO> start of logfile"
    time_cs = 0
    for step in steps:
        time_cs += STEP_CS
        if step is None or step[1] < NO_SIGNAL_DB:
            yield f"{stamp(time_cs)} |  INFO> no input signal"
            continue
        pitch, level = step
        nearest = round(pitch)
        cents = round((pitch - nearest) * 100)
        frequency = 440.0 * 2.0 ** ((pitch - 69) / 12)
        yield (f"{stamp(time_cs)} | {frequency:.2f} Hz | {note_name(nearest)} | {cents:+d} | "
               f"{min(-1, round(level))}")
    yield f"{stamp(time_cs + STEP_CS)} |  INFO> end of logfile"


def main():
    output = pathlib.Path(sys.argv[1]) if len(sys.argv) > 1 else pathlib.Path(__file__).with_name("melody.log")
    steps = sing(random.Random(SEED))
    with open(output, "w", encoding="ascii", newline="\n") as log:
        for line in log_lines(steps):
            log.write(line + "\n")


if __name__ == "__main__":
    main()
