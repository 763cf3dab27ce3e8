#!/usr/bin/python3
"""Shows that each check of the reader tests bites. Neither mido nor midicsv
is a strict validator (midicsv takes a wrong chunk length with exit 0, mido
takes a missing end-of-track), so the strict checker judges structure and
the readers judge content; this test breaks a sound file in the ways that
matter and requires the checker, mido and the reader script read_midi.py
(mido, midicsv and csvmidi together) to refuse each that they can tell.

    check_bites.py CHECKER SOUND_FILE.mid
"""
import os
import struct
import subprocess
import sys
import tempfile

import mido

HEADER_BYTES = 14
CHUNK_HEADER_BYTES = 8


def set_chunk_length(data, chunk_offset, change):
    at = chunk_offset + 4
    length = struct.unpack(">I", data[at:at + 4])[0]
    return data[:at] + struct.pack(">I", length + change) + data[at + 4:]


def set_track_count(data, count):
    return data[:10] + struct.pack(">H", count) + data[12:]


def drop_end_of_track(data, note_chunk):
    return set_chunk_length(data[:-4], note_chunk, -4)


def replace_in_note_track(data, note_chunk, old, new):
    """The note track with the first `old` event bytes replaced by `new`."""
    events = data[note_chunk + CHUNK_HEADER_BYTES:]
    assert old in events, f"{old.hex(' ')} not in the note track"
    events = events.replace(old, new, 1)
    return data[:note_chunk + 4] + struct.pack(">I", len(events)) + events


def reader_refuses(path):
    reader = os.path.join(os.path.dirname(os.path.abspath(__file__)), "read_midi.py")
    return subprocess.run([sys.executable, reader, path], capture_output=True).returncode != 0


def main():
    checker, sound_path = sys.argv[1:3]
    sound = open(sound_path, "rb").read()
    conductor_length = struct.unpack(">I", sound[HEADER_BYTES + 4:HEADER_BYTES + 8])[0]
    note_chunk = HEADER_BYTES + CHUNK_HEADER_BYTES + conductor_length
    note_on = bytes.fromhex("30 91 39 50")  # the sound file's note 57 at tick 48
    note_off = bytes.fromhex("81 10 81 39 00")  # and its end at tick 192

    # (name, bytes, must the checker refuse it, mido, the reader script
    # read_midi.py); None: not asserted, the tool cannot tell.
    cases = [
        ("the sound file", sound, False, False, False),
        ("note chunk length one too large", set_chunk_length(sound, note_chunk, +1), True, True, True),
        ("note chunk length one too small", set_chunk_length(sound, note_chunk, -1), True, True, True),
        ("conductor chunk length one too large", set_chunk_length(sound, HEADER_BYTES, +1), True, True, True),
        ("conductor chunk length one too small", set_chunk_length(sound, HEADER_BYTES, -1), True, True, True),
        ("header claims three tracks", set_track_count(sound, 3), True, None, True),
        ("header claims one track", set_track_count(sound, 1), True, None, True),
        ("note track without its end-of-track", drop_end_of_track(sound, note_chunk), True, None, True),
        ("a byte appended after the last chunk", sound + b"\x00", True, None, None),
        ("a note-off in running status",
         replace_in_note_track(sound, note_chunk, note_off, bytes.fromhex("81 10 39 00")), True, None, True),
        ("a note-on of velocity 0 as the note-off",
         replace_in_note_track(sound, note_chunk, note_off, bytes.fromhex("81 10 91 39 00")), True, None, None),
        ("a delta in a longer form than it needs",
         replace_in_note_track(sound, note_chunk, note_on, bytes.fromhex("80 30 91 39 50")), None, None, True),
        ("a note that never ends",
         replace_in_note_track(sound, note_chunk, note_off, b""), None, None, True),
    ]
    failures = 0
    with tempfile.TemporaryDirectory() as work:
        for name, data, checker_refuses, mido_refuses, reader_must_refuse in cases:
            path = os.path.join(work, "case.mid")
            with open(path, "wb") as file:
                file.write(data)
            verdict = subprocess.run([checker, path], capture_output=True, text=True)
            refused = verdict.returncode != 0
            line = f"{name}: checker {'refuses' if refused else 'accepts'} ({verdict.stdout.strip()})"
            if checker_refuses is not None and refused != checker_refuses:
                line += " -- FAILED, expected the checker to " + ("refuse" if checker_refuses else "accept")
                failures += 1
            if reader_must_refuse is not None:
                refused = reader_refuses(path)
                line += f"; read_midi.py {'refuses' if refused else 'accepts'}"
                if refused != reader_must_refuse:
                    line += " -- FAILED, expected read_midi.py to " + ("refuse" if reader_must_refuse else "accept")
                    failures += 1
            if mido_refuses is not None:
                try:
                    mido.MidiFile(path)
                    mido_refused = False
                except Exception:  # mido raises EOFError, OSError and others on a broken file
                    mido_refused = True
                line += f"; mido {'refuses' if mido_refused else 'accepts'}"
                if mido_refused != mido_refuses:
                    line += " -- FAILED, expected mido to " + ("refuse" if mido_refuses else "accept")
                    failures += 1
            print(line)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
