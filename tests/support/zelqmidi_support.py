"""What the Python test suites share: the built command and the source tree,
and MIDI files read through mido.

CTest names the command in ZELQMIDI_TOOL and the source tree in
ZELQMIDI_SOURCE_DIR; run by hand, the command is the zelqmidi on PATH and the
source tree the one this file lies in. Run under /usr/bin/python3, where
Debian's python3-mido imports. A suite finds this module with
    sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[1] / "support"))
"""
import io
import os
import pathlib

import mido

TOOL = os.environ.get("ZELQMIDI_TOOL", "zelqmidi")
SOURCE_DIR = pathlib.Path(os.environ.get("ZELQMIDI_SOURCE_DIR", pathlib.Path(__file__).resolve().parents[2]))

# The header chunk of every file the library writes: format 1, two tracks,
# 192 ticks to the quarter note.
MIDI_HEADER = bytes.fromhex("4D546864 00000006 0001 0002 00C0")
END_OF_TRACK = b"\xff\x2f\x00"


def quantity_length(value):
    """Bytes of the shortest variable-length quantity for `value`."""
    length = 1
    while value >= 0x80:
        value >>= 7
        length += 1
    return length


def read_midi(data):
    """The conductor and the note track of a file the library wrote, each as
    (absolute tick, event bytes) through mido, after a strict check of the
    layout: the header chunk above, two track chunks whose lengths cover the
    file exactly, each ending with its end-of-track, and every event carrying
    its own status byte behind the shortest delta time (the events, written
    again so, fill each chunk to the byte). Raises AssertionError otherwise."""
    if data[:14] != MIDI_HEADER:
        raise AssertionError(f"bad header chunk: {data[:14].hex(' ')}")
    pos, lengths = 14, []
    for index in range(2):
        if data[pos:pos + 4] != b"MTrk":
            raise AssertionError(f"track {index} does not start with MTrk at offset {pos}")
        length = int.from_bytes(data[pos + 4:pos + 8], "big")
        if len(data) - (pos + 8) < length:
            raise AssertionError(f"track {index} is {len(data) - pos - 8} bytes, its header says {length}")
        lengths.append(length)
        pos += 8 + length
    if pos != len(data):
        raise AssertionError(f"{len(data) - pos} bytes after the second track")
    try:
        midi = mido.MidiFile(file=io.BytesIO(data))
    except (OSError, EOFError, ValueError, KeyError) as error:
        raise AssertionError(f"mido cannot read it: {error}") from error
    tracks = []
    for index, (track, length) in enumerate(zip(midi.tracks, lengths)):
        events, tick, written = [], 0, 0
        for message in track:
            tick += message.time
            event = bytes(message.bytes())
            events.append((tick, event))
            written += quantity_length(message.time) + len(event)
        if written != length:
            raise AssertionError(f"track {index}: its events take {written} bytes with their status bytes, "
                                 f"the chunk {length}")
        if not events or events[-1][1] != END_OF_TRACK:
            raise AssertionError(f"track {index} does not end with end-of-track")
        tracks.append(events)
    return tracks
