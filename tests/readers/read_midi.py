#!/usr/bin/python3
"""Reads MIDI files written by zelqmidi with two independent readers, mido and
midicsv, and checks what they see.

Every file must be read by both without error; both must see the same notes;
midicsv's text, written back by csvmidi, must give the file's bytes again;
the file must be format 1 with 192 ticks per quarter and two tracks, the
conductor track must hold only meta events, every channel event must be on
channel number 1 (the second channel), and every note must end before the end
of its track. With --notes, the notes must be exactly the ones given. With
--any-layout (files written event by event), only the first three checks apply.

    read_midi.py [--checker PATH] [--any-layout] [--notes SPEC] [--program N]
                 [--tempo US] [--key NAME] [--time N/D] [--bends] FILE...

With --checker, each file also goes to the strict structure checker at PATH
(a command that prints "FILE: ok" and exits 0 for a sound file), which stays
the judge of structure: neither reader is a strict validator.

SPEC lists the notes in order, separated by commas: PITCH@START-END in ticks
("57@48-192"), or PITCH@START when the end is not to be checked; an empty
SPEC expects no notes. Prints one line per file, naming the reason for a file
that fails; exits 1 when any file fails, 2 on a usage error.
"""
import argparse
import csv
import io
import subprocess
import sys

import mido

TICKS_PER_QUARTER = 192
NOTE_CHANNEL = 1

# Off with --any-layout: only what any reader must manage is checked (both
# read the file, see the same notes, and midicsv's text gives the file again).
layout_checks = True


class ReadFailure(Exception):
    pass


def parse_spec(spec):
    """'57@48-192,60@240' -> [(57, 48, 192), (60, 240, None)]"""
    notes = []
    for item in filter(None, (part.strip() for part in spec.split(","))):
        pitch, _, span = item.partition("@")
        start, _, end = span.partition("-")
        notes.append((int(pitch), int(start), int(end) if end else None))
    return notes


def format_notes(notes):
    return ",".join(f"{p}@{s}" + ("" if e is None else f"-{e}") for p, s, e in notes)


def pair_notes(events, where):
    """events: (tick, kind, pitch) in file order, kind 'on' or 'off'.
    Returns [(pitch, start, end)] in order of their starts; a note-off for a
    note that does not sound is passed over (the library writes one for
    note 0 when a silence comes while nothing sounds)."""
    notes = []
    sounding = {}
    for tick, kind, pitch in events:
        if kind == "on":
            if pitch in sounding:
                if layout_checks:
                    raise ReadFailure(f"{where}: note {pitch} started again at tick {tick} while sounding")
                notes[sounding.pop(pitch)][2] = tick  # a reader restarts the note
            sounding[pitch] = len(notes)
            notes.append([pitch, tick, None])
        elif pitch in sounding:
            notes[sounding.pop(pitch)][2] = tick
    return [tuple(n) for n in notes]


def read_with_mido(path):
    try:
        midi = mido.MidiFile(path)
    except Exception as error:  # mido raises several kinds on a broken file
        raise ReadFailure(f"mido cannot read it: {type(error).__name__}: {error}")
    if layout_checks and (midi.type != 1 or midi.ticks_per_beat != TICKS_PER_QUARTER or len(midi.tracks) != 2):
        raise ReadFailure(f"mido sees type {midi.type}, {midi.ticks_per_beat} ticks per quarter, "
                          f"{len(midi.tracks)} tracks; expected type 1, 192, 2")
    if not layout_checks:
        return read_any_layout(midi)
    conductor, note_track = midi.tracks
    facts = {"tempo": None, "key": None, "time": None, "program": None, "bends": 0}
    for message in conductor:
        if not message.is_meta:
            raise ReadFailure(f"mido finds a channel event in the conductor track: {message}")
        if message.type == "set_tempo":
            facts["tempo"] = message.tempo
        elif message.type == "key_signature":
            facts["key"] = message.key
        elif message.type == "time_signature":
            facts["time"] = f"{message.numerator}/{message.denominator}"
    events = []
    tick = 0
    for message in note_track:
        tick += message.time
        if message.is_meta:
            continue
        if message.channel != NOTE_CHANNEL:
            raise ReadFailure(f"mido finds an event on channel {message.channel}: {message}")
        if message.type == "note_on" and message.velocity > 0:
            events.append((tick, "on", message.note))
        elif message.type in ("note_on", "note_off"):
            events.append((tick, "off", message.note))
        elif message.type == "program_change":
            facts["program"] = message.program
        elif message.type == "pitchwheel":
            facts["bends"] += 1
    if not note_track or note_track[-1].type != "end_of_track":
        raise ReadFailure("mido finds no end-of-track at the end of the note track")
    facts["end"] = tick
    return pair_notes(events, "mido"), facts


def read_any_layout(midi):
    """The notes of track 1 (the note track of the library's layout) as mido
    reads them, whatever the file's layout."""
    events, tick = [], 0
    for message in midi.tracks[1] if len(midi.tracks) > 1 else []:
        tick += message.time
        if message.type == "note_on" and message.velocity > 0:
            events.append((tick, "on", message.note))
        elif message.type in ("note_on", "note_off"):
            events.append((tick, "off", message.note))
    facts = {"tempo": None, "key": None, "time": None, "program": None, "bends": 0, "end": tick}
    return pair_notes(events, "mido"), facts


def read_with_midicsv(path):
    result = subprocess.run(["midicsv", path], capture_output=True, text=True, errors="replace")
    if result.returncode != 0:
        raise ReadFailure(f"midicsv exits {result.returncode}: {result.stderr.strip()}")
    events = []
    header_seen = False
    for row in csv.reader(io.StringIO(result.stdout), skipinitialspace=True):
        if len(row) < 3:
            continue
        track, tick, kind = int(row[0]), int(row[1]), row[2]
        if kind == "Header":
            header_seen = True
        if track != 2 or kind not in ("Note_on_c", "Note_off_c"):
            continue
        channel, pitch, velocity = int(row[3]), int(row[4]), int(row[5])
        if layout_checks and channel != NOTE_CHANNEL:
            raise ReadFailure(f"midicsv finds a note on channel {channel}")
        events.append((tick, "on" if kind == "Note_on_c" and velocity > 0 else "off", pitch))
    if not header_seen:
        raise ReadFailure("midicsv prints no header")
    # midicsv's text written back by csvmidi (-x: a status byte on every event,
    # as the library writes them) gives the same bytes only when midicsv saw
    # every event as it was meant and every delta is in its shortest form.
    written_back = subprocess.run(["csvmidi", "-x", "-z"], input=result.stdout.encode(), capture_output=True)
    if written_back.returncode != 0:
        raise ReadFailure(f"csvmidi cannot write back midicsv's text: {written_back.stderr.decode().strip()}")
    with open(path, "rb") as file:
        if written_back.stdout != file.read():
            raise ReadFailure("midicsv's text, written back by csvmidi, gives other bytes")
    return pair_notes(events, "midicsv")


def check_structure(checker, path):
    result = subprocess.run([checker, path], capture_output=True, text=True, errors="replace")
    if result.returncode != 0:
        raise ReadFailure(f"the strict checker says: {result.stdout.strip()} {result.stderr.strip()}")


def check_file(path, expected):
    if expected.checker:
        check_structure(expected.checker, path)
    notes, facts = read_with_mido(path)
    csv_notes = read_with_midicsv(path)
    if csv_notes != notes:
        raise ReadFailure(f"mido reads notes {format_notes(notes)} but midicsv {format_notes(csv_notes)}")
    open_notes = [n for n in notes if n[2] is None]
    if layout_checks and open_notes:
        raise ReadFailure(f"notes never end: {format_notes(open_notes)}")
    if expected.notes is not None:
        wanted = parse_spec(expected.notes)
        got = [(p, s, e if want_end is not None else None)
               for (p, s, e), (_, _, want_end) in zip(notes, wanted)]
        if len(notes) != len(wanted) or got != wanted:
            raise ReadFailure(f"notes {format_notes(notes)}, expected {format_notes(wanted)}")
    for name in ("program", "tempo", "key", "time"):
        want = getattr(expected, name)
        if want is not None and str(facts[name]) != str(want):
            raise ReadFailure(f"{name} is {facts[name]}, expected {want}")
    if expected.bends and facts["bends"] == 0:
        raise ReadFailure("no pitch bends, expected some")
    return notes, facts


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--checker", help="the strict checker command")
    parser.add_argument("--any-layout", action="store_true",
                        help="check only that both readers read the file alike (files written by hand)")
    parser.add_argument("--notes", help="the notes expected, PITCH@START-END,...")
    parser.add_argument("--program", type=int, help="the program of the note track")
    parser.add_argument("--tempo", type=int, help="the tempo in microseconds per quarter")
    parser.add_argument("--key", help="the key as mido names it (C, G, F, Am, ...)")
    parser.add_argument("--time", help="the time signature N/D")
    parser.add_argument("--bends", action="store_true", help="pitch bends are expected")
    parser.add_argument("files", nargs="+")
    arguments = parser.parse_args()
    global layout_checks
    layout_checks = not arguments.any_layout
    failures = 0
    for path in arguments.files:
        try:
            notes, facts = check_file(path, arguments)
        except (ReadFailure, OSError) as failure:
            print(f"{path}: FAILED: {failure}")
            failures += 1
            continue
        shown = format_notes(notes[:12]) + (",..." if len(notes) > 12 else "")
        print(f"{path}: {len(notes)} notes [{shown}] tempo {facts['tempo']} "
              f"key {facts['key']} time {facts['time']} program {facts['program']} "
              f"bends {facts['bends']} end tick {facts['end']}")
    if failures:
        print(f"{failures} of {len(arguments.files)} files FAILED")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
