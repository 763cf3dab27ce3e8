"""Shared helpers of the `zelqmidi show` tests: running the command in a
private directory, writing small logs, reading MIDI files with mido and the
SVG with xml.etree, rendering with headless Chromium and decoding its PNG.

Run under /usr/bin/python3, where Debian's python3-mido imports."""
import os
import pathlib
import shutil
import struct
import subprocess
import sys
import tempfile
import unittest
import xml.etree.ElementTree as ElementTree
import zlib

import mido

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[1] / "support"))
import zelqmidi_support  # noqa: E402

SVG = "{http://www.w3.org/2000/svg}"
CHROMIUM = "/usr/bin/chromium"
HEADER = ["pitch tracker 2.1", "input: microphone", "rate: 44100 Hz", "window: 2048", "", ""]
START_LINE = "00:00:00:00 |  INFO> start of logfile"


def zelqmidi():
    return zelqmidi_support.TOOL


def source_dir():
    return str(zelqmidi_support.SOURCE_DIR)


class PrivateDirTest(unittest.TestCase):
    """Each test in a fresh directory of its own, which is also TMPDIR, so
    that whatever the command leaves behind shows up there."""

    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="zelqmidi-show-test-")
        self.tmp = os.path.join(self.dir, "tmp")
        os.mkdir(self.tmp)
        self.addCleanup(shutil.rmtree, self.dir, True)

    def path(self, name):
        return os.path.join(self.dir, name)

    def run_zelqmidi(self, *args, cwd=None):
        env = dict(os.environ, TMPDIR=self.tmp)
        return subprocess.run([zelqmidi(), *args], cwd=cwd or self.dir, env=env, capture_output=True,
                              text=True, errors="replace", timeout=120)

    def show(self, *args):
        """Runs `zelqmidi show ARGS` and expects it to succeed."""
        result = self.run_zelqmidi("show", *args)
        self.assertEqual(result.returncode, 0, f"show {' '.join(args)}: {result.stderr}")
        self.assertEqual(os.listdir(self.tmp), [], "show left files in TMPDIR")
        return result


def time_stamp(cs):
    return "%02d:%02d:%02d:%02d" % (cs // 360000, cs // 6000 % 60, cs // 100 % 60, cs % 100)


NAMES = ["C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"]


def note_name(note):
    pitch_class = NAMES[note % 12]
    return pitch_class[0] + str(note // 12) + pitch_class[1:]


def note_line(cs, note, cents=0, level=-20):
    hertz = 220.0 * 2 ** ((note - 57 + cents / 100.0) / 12)
    return f"{time_stamp(cs)} | {hertz:.2f} Hz | {note_name(note)} | {cents} | {level}"


def info_line(cs, text="no input signal"):
    return f"{time_stamp(cs)} |  INFO> {text}"


def write_log(path, lines, end=True):
    body = HEADER + [START_LINE] + list(lines)
    if end:
        last = 0
        for line in lines:
            last = max(last, int(line[9:11]) + 100 * int(line[6:8]) + 6000 * int(line[3:5]))
        body.append(info_line(last + 20, "end of logfile"))
    with open(path, "w") as out:
        out.write("\n".join(body) + "\n")


def melody_lines(phrase, step_cs=5, start_cs=10, level=-20):
    """phrase: [(note or None for silence, length in cs)] -> log lines."""
    lines = []
    cs = start_cs
    for note, length in phrase:
        for k in range(0, length, step_cs):
            if note is None:
                lines.append(info_line(cs))
            else:
                lines.append(note_line(cs, note, cents=(k // step_cs) % 5 - 2, level=level - k // 20))
            cs += step_cs
    return lines


def mido_notes(path):
    """The notes mido reads, paired as a piano roll pairs them: a note-on
    (velocity above 0) starts a note and ends a sounding one of the same key
    and channel; a note-off or a note-on of velocity 0 ends it; the end of
    the track ends what still sounds. A note is bent when a pitch bend came
    on its channel since the previous note-on there.
    Returns sorted (note, start, end, velocity, bent) tuples."""
    notes = []
    for track in mido.MidiFile(path).tracks:
        tick = 0
        sounding = {}
        bend_since_note = {}
        for message in track:
            tick += message.time
            if message.type == "pitchwheel":
                bend_since_note[message.channel] = True
            elif message.type == "note_on" and message.velocity > 0:
                key = (message.channel, message.note)
                if key in sounding:
                    note, start, velocity, bent = sounding.pop(key)
                    notes.append((note, start, tick, velocity, bent))
                sounding[key] = (message.note, tick, message.velocity,
                                 bend_since_note.get(message.channel, False))
                bend_since_note[message.channel] = False
            elif message.type in ("note_off", "note_on"):
                key = (message.channel, message.note)
                if key in sounding:
                    note, start, velocity, bent = sounding.pop(key)
                    notes.append((note, start, tick, velocity, bent))
        for note, start, velocity, bent in sounding.values():
            notes.append((note, start, tick, velocity, bent))
    return sorted(notes)


def seconds_at(midi, tick):
    """Seconds from tick 0 under the tempo map of the file (all tracks)."""
    changes = []
    for track in midi.tracks:
        at = 0
        for message in track:
            at += message.time
            if message.type == "set_tempo":
                changes.append((at, message.tempo))
    changes.sort(key=lambda change: change[0])
    if not changes or changes[0][0] > 0:
        changes.insert(0, (0, 500000))
    seconds = 0.0
    for i, (at, tempo) in enumerate(changes):
        if at >= tick:
            break
        end = min(changes[i + 1][0], tick) if i + 1 < len(changes) else tick
        seconds += mido.tick2second(end - at, midi.ticks_per_beat, tempo)
    return seconds


def read_svg(path):
    """Parses the picture (it must be well-formed XML) and returns its root."""
    return ElementTree.parse(path).getroot()


def bars(root):
    return [element for element in root.iter(SVG + "rect") if "note" in element.get("class", "").split()]


def texts(root):
    return ["".join(element.itertext()) for element in root.iter(SVG + "text")]


class PictureChecks(unittest.TestCase):
    def assert_bars_match_midi(self, svg_path, midi_path):
        """One bar per note of the MIDI file, with the note's ticks, velocity
        and bend, standing where the root's geometry puts it."""
        root = read_svg(svg_path)
        midi = mido.MidiFile(midi_path)
        want = mido_notes(midi_path)
        got = sorted((int(bar.get("data-note")), int(bar.get("data-start")), int(bar.get("data-end")),
                      int(bar.get("data-velocity")), "bent" in bar.get("class").split()) for bar in bars(root))
        self.assertEqual(got, want, f"bars of {svg_path} against the notes of {midi_path}")

        origin_x = float(root.get("data-origin-x"))
        origin_y = float(root.get("data-origin-y"))
        px_per_second = float(root.get("data-px-per-second"))
        top_note = int(root.get("data-top-note"))
        bottom_note = int(root.get("data-bottom-note"))
        row_height = float(root.get("data-row-height"))
        for bar in bars(root):
            note, start, end = int(bar.get("data-note")), int(bar.get("data-start")), int(bar.get("data-end"))
            where = f"bar {note}@{start}-{end}"
            self.assertTrue(bottom_note <= note <= top_note, f"{where}: outside the rows {bottom_note}..{top_note}")
            start_x = origin_x + seconds_at(midi, start) * px_per_second
            end_x = origin_x + seconds_at(midi, end) * px_per_second
            self.assertAlmostEqual(float(bar.get("x")), start_x, delta=0.01, msg=where)
            self.assertAlmostEqual(float(bar.get("width")), max(end_x - start_x, 2.0), delta=0.01, msg=where)
            self.assertAlmostEqual(float(bar.get("y")), origin_y + (top_note - note) * row_height + 1, delta=0.01,
                                   msg=where)
        width, height = float(root.get("width")), float(root.get("height"))
        for bar in bars(root):
            self.assertLessEqual(float(bar.get("x")) + float(bar.get("width")), width + 0.01)
            self.assertLessEqual(float(bar.get("y")) + float(bar.get("height")), height)
        return root


def chromium_command(svg_path, png_path, width, height, profile):
    command = [CHROMIUM, "--headless", "--disable-gpu", "--disable-quic", "--no-first-run",
               "--disable-background-networking", "--disable-component-update", "--disable-sync",
               f"--user-data-dir={profile}", f"--screenshot={png_path}", f"--window-size={width},{height}"]
    if os.geteuid() == 0:
        command.append("--no-sandbox")  # Chromium refuses to run as root with its sandbox
    return command + ["file://" + os.path.abspath(svg_path)]


def render(svg_path, png_path, work_dir):
    """Renders the picture at its own size with headless Chromium."""
    root = read_svg(svg_path)
    width, height = int(float(root.get("width"))), int(float(root.get("height")))
    profile = tempfile.mkdtemp(prefix="chromium-", dir=work_dir)
    result = subprocess.run(chromium_command(svg_path, png_path, width, height, profile), capture_output=True,
                            text=True, errors="replace", timeout=180)
    if result.returncode != 0 or not os.path.exists(png_path):
        raise AssertionError(f"chromium did not render {svg_path} (status {result.returncode}): {result.stderr}")
    return width, height


def read_png(path):
    """Decodes an 8-bit RGB or RGBA PNG: (width, height, rows of (r, g, b))."""
    with open(path, "rb") as png:
        data = png.read()
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        raise AssertionError(f"{path} is no PNG")
    at = 8
    idat = b""
    width = height = depth = colour = None
    while at < len(data):
        length, kind = struct.unpack(">I4s", data[at:at + 8])
        body = data[at + 8:at + 8 + length]
        at += 12 + length
        if kind == b"IHDR":
            width, height, depth, colour, _, _, interlace = struct.unpack(">IIBBBBB", body)
            if depth != 8 or colour not in (2, 6) or interlace != 0:
                raise AssertionError(f"{path}: PNG of depth {depth}, colour type {colour}, interlace {interlace}")
        elif kind == b"IDAT":
            idat += body
        elif kind == b"IEND":
            break
    channels = 3 if colour == 2 else 4
    raw = zlib.decompress(idat)
    stride = width * channels
    rows = []
    previous = bytearray(stride)
    at = 0
    for _ in range(height):
        kind = raw[at]
        line = bytearray(raw[at + 1:at + 1 + stride])
        at += 1 + stride
        for i in range(stride):
            left = line[i - channels] if i >= channels else 0
            up = previous[i]
            upper_left = previous[i - channels] if i >= channels else 0
            if kind == 1:
                line[i] = (line[i] + left) & 0xFF
            elif kind == 2:
                line[i] = (line[i] + up) & 0xFF
            elif kind == 3:
                line[i] = (line[i] + (left + up) // 2) & 0xFF
            elif kind == 4:
                guess = left + up - upper_left
                pa, pb, pc = abs(guess - left), abs(guess - up), abs(guess - upper_left)
                predictor = left if pa <= pb and pa <= pc else up if pb <= pc else upper_left
                line[i] = (line[i] + predictor) & 0xFF
        rows.append([tuple(line[i:i + 3]) for i in range(0, stride, channels)])
        previous = line
    return width, height, rows
