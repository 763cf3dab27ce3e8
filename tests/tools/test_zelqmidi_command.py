#!/usr/bin/python3
"""The zelqmidi command, run as a user runs it.

Every case works in a fresh temporary directory with its own TMPDIR, and checks
afterwards that the command left no private work directory and no track file
behind. Run one group: test_zelqmidi_command.py ConvertTest (ZELQMIDI_TOOL names
the built command, ZELQMIDI_SOURCE_DIR the source tree; see
tests/support/zelqmidi_support.py).
"""

import glob
import os
import pathlib
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import unittest

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[1] / "support"))
from zelqmidi_support import MIDI_HEADER, SOURCE_DIR, TOOL, read_midi  # noqa: E402

MELODY_LOG = SOURCE_DIR / "examples" / "melody.log"
MELODY_MID = SOURCE_DIR / "tests" / "data" / "melody.mid"
GENERATOR = SOURCE_DIR / "examples" / "make_example_log.py"
TIMEOUT_S = 120

HEADER = [
    "Pitch log of a test take",
    "Input: line in, 44100 Hz",
    "Analysis step: 20 ms",
    "Level: dB",
    "Threshold: -40 dB",
    "----------------------------------------",
    "00:00:00:00 |  INFO> start of logfile",
]

# Four host lines: a note "A4" judged at 20 cs (tick 48), the same note, then
# silence judged at 60 cs (tick 192).
TAKE_LINES = [
    "00:00:00:20 | 220.38 Hz | A4 | +3 | -20",
    "00:00:00:40 | 220.51 Hz | A4 | +4 | -20",
    "00:00:00:60 |  INFO> no input signal",
    "00:00:00:80 |  INFO> end of logfile",
]
SMALL_LOG = "\n".join(HEADER + TAKE_LINES) + "\n"

DEFAULT_CONDUCTOR = bytes.fromhex("4D54726B 00000019 00FF5103 0927C0 00FF5902 0000 00FF5804 04021808 00FF2F00")
# The note track of the small log: program change, note-on A4 (57) velocity
# 80 at tick 48, note-off at tick 192, end of track.
SMALL_NOTES = bytes.fromhex("4D54726B 00000010 00C100 30913950 8110813900 00FF2F00")
SMALL_MID = MIDI_HEADER + DEFAULT_CONDUCTOR + SMALL_NOTES


def note_ons(events):
    return [(tick, ev[1], ev[2]) for tick, ev in events if ev[0] == 0x91 and ev[2] > 0]


def dump(data):
    """One event per line, for failure messages that show the first wrong event."""
    try:
        tracks = read_midi(data)
    except AssertionError as error:
        return [f"unreadable: {error}"]
    return [f"track {i} tick {tick}: {ev.hex(' ')}" for i, track in enumerate(tracks) for tick, ev in track]


class CommandCase(unittest.TestCase):
    def setUp(self):
        self.root = pathlib.Path(tempfile.mkdtemp(prefix="zelqmidi-tool-test-"))
        self.addCleanup(shutil.rmtree, self.root, True)
        self.tmp = self.root / "tmp"      # TMPDIR of the command: must be empty after every run
        self.work = self.root / "work"    # the user's working directory
        self.tmp.mkdir()
        self.work.mkdir()
        self.env = dict(os.environ, TMPDIR=str(self.tmp))

    def run_tool(self, *args, cwd=None, stdin=None):
        result = subprocess.run([TOOL, *args], cwd=cwd or self.work, input=stdin, capture_output=True,
                                env=self.env, timeout=TIMEOUT_S)
        self.assertNothingLeftBehind()
        return result

    def start_tool(self, *args, cwd=None, stdin=subprocess.DEVNULL):
        return subprocess.Popen([TOOL, *args], cwd=cwd or self.work, stdin=stdin, stdout=subprocess.PIPE,
                                stderr=subprocess.PIPE, env=self.env)

    @staticmethod
    def finish(process):
        """Waits for the end (a pipe to its input stays open until then); its output is small."""
        try:
            returncode = process.wait(timeout=TIMEOUT_S)
        finally:
            if process.stdin:
                try:
                    process.stdin.close()
                except BrokenPipeError:  # input the command did not read after its stop
                    pass
        out, err = process.stdout.read(), process.stderr.read()
        process.stdout.close()
        process.stderr.close()
        return returncode, out, err

    def assertNothingLeftBehind(self):
        self.assertEqual(sorted(os.listdir(self.tmp)), [], "private work directories left behind")
        leftovers = [str(p) for p in self.work.rglob("_$out*")]
        self.assertEqual(leftovers, [], "track files left in the working directory")

    def write(self, name, text):
        path = self.work / name
        path.parent.mkdir(parents=True, exist_ok=True)
        path.write_text(text)
        return path

    def assertSameMidi(self, actual, expected, what):
        if actual != expected:
            self.assertEqual(dump(actual), dump(expected), f"{what}: events differ")
            self.fail(f"{what}: bytes differ ({len(actual)} bytes, expected {len(expected)})")


class ConvertTest(CommandCase):
    def test_one_log(self):
        self.write("take.log", SMALL_LOG)
        result = self.run_tool("convert", "take.log")
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(result.stdout, b"take.log -> take.mid\n")
        self.assertEqual(result.stderr, b"")
        self.assertSameMidi((self.work / "take.mid").read_bytes(), SMALL_MID, "take.mid")

    def test_several_logs_relative_nested_and_absolute(self):
        self.write("a.log", SMALL_LOG)
        self.write("day 2/b.log", SMALL_LOG)
        absolute = self.root / "elsewhere" / "c.log"
        absolute.parent.mkdir()
        absolute.write_text(SMALL_LOG)
        result = self.run_tool("convert", "a.log", "day 2/b.log", str(absolute))
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(result.stdout.decode().splitlines(),
                         ["a.log -> a.mid", "day 2/b.log -> day 2/b.mid", f"{absolute} -> {absolute.with_suffix('.mid')}"])
        for path in (self.work / "a.mid", self.work / "day 2" / "b.mid", absolute.with_suffix(".mid")):
            self.assertSameMidi(path.read_bytes(), SMALL_MID, str(path))

    def test_failing_logs_among_good_ones(self):
        self.write("good1.log", SMALL_LOG)
        self.write("nostart.log", "\n".join(HEADER[:6] + ["00:00:00:00 | INFO> start of logfile"] + TAKE_LINES) + "\n")
        self.write("badline.log", "\n".join(HEADER + TAKE_LINES[:1] + ["", *TAKE_LINES[1:]]) + "\n")
        self.write("good2.log", SMALL_LOG)
        result = self.run_tool("convert", "good1.log", "missing.log", "nostart.log", "badline.log", "good2.log")
        self.assertEqual(result.returncode, 1)
        self.assertEqual(result.stdout.decode().splitlines(), ["good1.log -> good1.mid", "good2.log -> good2.mid"])
        # Each failure is one line naming the log and why.
        self.assertEqual(result.stderr.decode().splitlines(), [
            "zelqmidi convert: missing.log: cannot open log file (no such file)",
            "zelqmidi convert: nostart.log: missing start of log info into input file",
            "zelqmidi convert: badline.log: error in log file at line 9 (invalid time?)",  # the empty line
        ])
        for name in ("good1.mid", "good2.mid"):
            self.assertSameMidi((self.work / name).read_bytes(), SMALL_MID, name)
        for name in ("missing.mid", "nostart.mid", "badline.mid"):
            self.assertFalse((self.work / name).exists(), f"{name} written by a failed conversion")

    def test_an_output_that_cannot_be_written_stops_only_its_own_log(self):
        for name in ("good1.log", "dir.log", "fifo.log", "locked.log", "good2.log"):
            self.write(name, SMALL_LOG)
        (self.work / "dir.mid").mkdir()
        os.mkfifo(self.work / "fifo.mid")  # no reader
        (self.work / "locked.mid").write_bytes(b"older")
        (self.work / "locked.mid").chmod(0o444)
        logs = ["good1.log", "gone/x.log", "dir.log", "fifo.log", "locked.log", "good2.log"]
        failures = {
            "gone/x.log: cannot open log file (no such file)",
            "cannot write dir.mid (a directory)",
            "cannot write fifo.mid (a FIFO without a reader)",
        }
        if os.geteuid() != 0:  # root writes a read-only file
            failures.add("cannot write locked.mid (read-only file)")
        for jobs in ("1", "3"):
            with self.subTest(jobs=jobs):
                for name in ("good1.mid", "good2.mid"):
                    (self.work / name).unlink(missing_ok=True)
                result = self.run_tool("convert", "-j", jobs, *logs)
                self.assertEqual(result.returncode, 1, result.stderr)
                told = {line.removeprefix("zelqmidi convert: ") for line in result.stderr.decode().splitlines()}
                self.assertEqual(told, failures)
                converted = ["good1.log -> good1.mid", "good2.log -> good2.mid"]
                if os.geteuid() == 0:
                    converted.insert(1, "locked.log -> locked.mid")
                self.assertEqual(result.stdout.decode().splitlines(), converted)
                for name in ("good1.mid", "good2.mid"):
                    self.assertSameMidi((self.work / name).read_bytes(), SMALL_MID, name)

    def test_logs_that_give_the_same_midi_file(self):
        # A log that would overwrite the MIDI file of another is a name clash:
        # the command line is refused before anything is converted, whichever
        # way the names reach the same file.
        self.write("take.log", SMALL_LOG)
        self.write("take.log.bak", "\n".join(HEADER + TAKE_LINES[2:]) + "\n")  # no note at all
        self.write("other.log", SMALL_LOG)
        (self.work / "sub").mkdir()
        for jobs in ("1", "3"):
            for second in ("take.log.bak", "./take.log", "sub/../take.log"):
                with self.subTest(jobs=jobs, second=second):
                    result = self.run_tool("convert", "-j", jobs, "take.log", "other.log", second)
                    self.assertEqual(result.returncode, 2)
                    self.assertEqual(result.stdout, b"")
                    self.assertEqual(result.stderr.decode(), f"zelqmidi convert: take.log and {second} would both "
                                                             "give take.mid; nothing converted\n")
                    self.assertFalse((self.work / "take.mid").exists())
                    self.assertFalse((self.work / "other.mid").exists())

    def test_show_reports_a_picture_that_cannot_be_written(self):
        # The MIDI file is written, so the log is reported as converted; the
        # picture's failure follows and fails the command.
        self.write("a.log", SMALL_LOG)
        self.write("b.log", SMALL_LOG)
        os.symlink("missing/a.svg", self.work / "a.svg")  # its target's folder is not there
        for jobs in ("1", "2"):
            with self.subTest(jobs=jobs):
                result = self.run_tool("convert", "-j", jobs, "--show", "a.log", "b.log")
                self.assertEqual(result.returncode, 1)
                self.assertEqual(result.stdout.decode().splitlines(), ["a.log -> a.mid", "b.log -> b.mid"])
                self.assertRegex(result.stderr.decode(), r"^zelqmidi convert: cannot create a\.svg \(.+\)\n$")
                self.assertTrue((self.work / "a.svg").is_symlink())
                self.assertSameMidi((self.work / "a.mid").read_bytes(), SMALL_MID, "a.mid")
                self.assertTrue((self.work / "b.svg").is_file())

    def test_output_name_follows_the_typed_name_not_the_folders(self):
        # The first ".log" of the name as typed becomes ".mid": a ".log" in the
        # working directory's own path must not count.
        folder = self.work / "session.logs"
        folder.mkdir()
        (folder / "take.log").write_text(SMALL_LOG)
        (folder / "notes").write_text(SMALL_LOG)
        result = self.run_tool("convert", "take.log", "notes", cwd=folder)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(result.stdout.decode().splitlines(), ["take.log -> take.mid", "notes -> notes.mid"])
        for path in (folder / "take.mid", folder / "notes.mid"):
            self.assertSameMidi(path.read_bytes(), SMALL_MID, str(path))
        self.assertFalse((self.work / "session.mid").exists())
        self.assertFalse((self.root / "work.mid").exists())

    def test_settings_reach_the_file(self):
        # (flags, track 0 = conductor / 1 = notes, bytes that must appear, bytes that must not)
        cases = [
            (["--tempo", "120"], 0, "FF5103 07A120", None),
            (["--tempo", "4"], 0, "FF5103 E4E1C0", None),
            (["--time", "3/4"], 0, "FF5804 03021808", None),
            (["--time", "6/8"], 0, "FF5804 06031808", None),
            (["--key", "3#"], 0, "FF5902 0300", None),
            (["--key", "2b"], 0, "FF5902 FE00", None),
            (["--key", "1b", "--minor"], 0, "FF5902 FF01", None),
            (["--key", "0", "--minor"], 0, "FF5902 0001", None),
            (["--instrument", "40"], 1, "C128", None),
            (["--bends"], 1, "E17A40", None),             # +3 cents: 8192 + 3 * 40.96 = 8314
            ([], 1, "913950", "E1"),                      # no bends by default
            (["--lowest", "B4"], 1, "810000", "9139"),    # A4 below the cut-off: silence, no note sounding
            (["--lowest", "A4"], 1, "913950", None),      # the cut-off note itself sounds
            (["--threshold", "-10"], 1, "00FF2F00", "9139"),
            (["--threshold", "-20"], 1, "913950", None),  # a level equal to the threshold sounds
        ]
        self.write("take.log", SMALL_LOG)
        for flags, track, present, absent in cases:
            with self.subTest(flags=flags):
                result = self.run_tool("convert", *flags, "take.log")
                self.assertEqual(result.returncode, 0, result.stderr)
                tracks = read_midi((self.work / "take.mid").read_bytes())
                body = b"".join(ev for _, ev in tracks[track])
                self.assertIn(bytes.fromhex(present), body, f"{flags}: track {track} is {body.hex(' ')}")
                if absent:
                    self.assertNotIn(bytes.fromhex(absent), body, f"{flags}: track {track} is {body.hex(' ')}")

    def test_tolerance_decides_when_a_new_note_starts(self):
        # The log's two A4 lines differ by 1 cent.
        self.write("take.log", SMALL_LOG)
        for tolerance, expected_notes in (("0", 2), ("1", 2), ("2", 1), ("25", 1)):
            with self.subTest(tolerance=tolerance):
                result = self.run_tool("convert", "--tolerance", tolerance, "take.log")
                self.assertEqual(result.returncode, 0, result.stderr)
                notes = note_ons(read_midi((self.work / "take.mid").read_bytes())[1])
                self.assertEqual(len(notes), expected_notes, notes)

    def test_flats_hold_for_every_log(self):
        # The library rewrites the number of accidentals in place with flats, so
        # the command must write it again before every log.
        names = [f"take{i}.log" for i in range(3)]
        for name in names:
            self.write(name, SMALL_LOG)
        result = self.run_tool("convert", "--key", "3b", *names)
        self.assertEqual(result.returncode, 0, result.stderr)
        for name in names:
            conductor = read_midi((self.work / name.replace(".log", ".mid")).read_bytes())[0]
            self.assertIn((0, bytes.fromhex("FF5902FD00")), conductor, name)

    def test_stop_signal_ends_between_logs_and_cleans_up(self):
        for jobs in ("1", "3"):
            with self.subTest(jobs=jobs):
                folder = self.work / f"jobs{jobs}"
                folder.mkdir()
                names = [f"m{i:02d}.log" for i in range(60)]
                for name in names:
                    shutil.copyfile(MELODY_LOG, folder / name)
                process = self.start_tool("convert", "-j", jobs, *names, cwd=folder)
                deadline = time.monotonic() + TIMEOUT_S
                while not glob.glob(str(folder / "*.mid")) and time.monotonic() < deadline:
                    time.sleep(0.005)
                process.send_signal(signal.SIGINT)
                out, err = process.communicate(timeout=TIMEOUT_S)
                self.assertNothingLeftBehind()
                written = sorted(p.name for p in folder.glob("*.mid"))
                reported = [line.split(" -> ")[1] for line in out.decode().splitlines()]
                self.assertEqual(sorted(reported), written, "every file written is reported, and only those")
                expected = MELODY_MID.read_bytes()
                for name in written:
                    self.assertSameMidi((folder / name).read_bytes(), expected, name)
                if len(written) < len(names):
                    self.assertEqual(process.returncode, 128 + signal.SIGINT, err)
                    self.assertIn(b"stopped by signal 2", err)
                else:  # the machine was quicker than the signal
                    self.assertEqual(process.returncode, 0, err)


class SettingsTest(CommandCase):
    # (flags, the flag named in the message, part of the accepted values)
    REFUSED = [
        (["--tempo", "3"], "--tempo", "4 to 960"),
        (["--tempo", "961"], "--tempo", "4 to 960"),
        (["--tempo", "fast"], "--tempo", "4 to 960"),
        (["--tempo", "1e2"], "--tempo", "4 to 960"),
        (["--tempo", "99999999999999999999"], "--tempo", "4 to 960"),
        (["--time", "3/5"], "--time", "power of two"),
        (["--time", "0/4"], "--time", "beats 1 to 255"),
        (["--time", "256/4"], "--time", "beats 1 to 255"),
        (["--time", "4/256"], "--time", "1 to 128"),
        (["--time", "4"], "--time", "beats/note value"),
        (["--time", "4/-4"], "--time", "beats/note value"),
        (["--key", "8#"], "--key", "1 to 7"),
        (["--key", "3"], "--key", "# for sharps or b for flats"),
        (["--key", "2x"], "--key", "# for sharps or b for flats"),
        (["--key", "-1"], "--key", "1 to 7"),
        (["--instrument", "-1"], "--instrument", "0 to 127"),
        (["--instrument", "128"], "--instrument", "0 to 127"),
        (["--tolerance", "-1"], "--tolerance", "0 or more"),
        (["--threshold", "1"], "--threshold", "0 or below"),
        (["--threshold", "-40dB"], "--threshold", "0 or below"),
        (["--lowest", "e3"], "--lowest", "C0 to G10"),
        (["--lowest", "G10#"], "--lowest", "C0 to G10"),
        (["--lowest", "B10"], "--lowest", "C0 to G10"),
        (["--lowest", "E#3"], "--lowest", "C0 to G10"),
        (["--lowest", "E3#"], "--lowest", "C0 to G10"),
        (["--lowest", "E03"], "--lowest", "C0 to G10"),
        (["--lowest", "E3 "], "--lowest", "C0 to G10"),
        (["--lowest", ""], "--lowest", "C0 to G10"),
        (["-j", "0"], "--jobs", "1 to 256"),
    ]

    ACCEPTED = [
        ["--tempo", "4"], ["--tempo", "960"], ["--tempo", "010"], ["--tempo=+90"],
        ["--time", "1/1"], ["--time", "255/128"], ["--time", "6/8"],
        ["--key", "0"], ["--key", "7#"], ["--key", "7b"], ["--key", "0b"],
        ["--instrument", "0"], ["--instrument", "127"],
        ["--tolerance", "0"], ["--tolerance", "2147483647"],
        ["--threshold", "0"], ["--threshold", "-100"], ["--threshold=-2147483648"],
        ["--lowest", "C0"], ["--lowest", "G10"], ["--lowest", "F9#"], ["--lowest", "A4"],
        ["--minor"], ["--bends"], ["-j", "256"],
    ]

    def test_refused_values_name_the_flag_and_the_range(self):
        self.write("take.log", SMALL_LOG)
        for flags, flag, accepted in self.REFUSED:
            with self.subTest(flags=flags):
                result = self.run_tool("convert", *flags, "take.log")
                message = result.stderr.decode()
                self.assertEqual(result.returncode, 2, message)
                self.assertIn(flag, message)
                self.assertIn(accepted, message)
                self.assertNotIn("Error:", message, "the library was called")
                self.assertFalse((self.work / "take.mid").exists(), f"{flags}: a file was written")

    def test_record_refuses_the_same_way(self):
        for flags, flag, accepted in self.REFUSED:
            if flag == "--jobs":
                continue
            with self.subTest(flags=flags):
                result = self.run_tool("record", *flags, "-o", "take.mid", stdin=SMALL_LOG.encode())
                self.assertEqual(result.returncode, 2, result.stderr)
                self.assertIn(flag.encode(), result.stderr)
                self.assertIn(accepted.encode(), result.stderr)
                self.assertFalse((self.work / "take.mid").exists())

    def test_accepted_values_at_the_borders(self):
        self.write("take.log", SMALL_LOG)
        for flags in self.ACCEPTED:
            with self.subTest(flags=flags):
                result = self.run_tool("convert", *flags, "take.log")
                self.assertEqual(result.returncode, 0, result.stderr)
                read_midi((self.work / "take.mid").read_bytes())
                (self.work / "take.mid").unlink()

    def test_whole_numbers_are_decimal(self):
        # "010" is ten beats per minute, not octal eight.
        self.write("take.log", SMALL_LOG)
        result = self.run_tool("convert", "--tempo", "010", "take.log")
        self.assertEqual(result.returncode, 0, result.stderr)
        conductor = read_midi((self.work / "take.mid").read_bytes())[0]
        self.assertEqual(conductor[0][1], bytes.fromhex("FF5103 5B8D80"))  # 6,000,000 microseconds


class RecordTest(CommandCase):
    def test_record_from_a_pipe(self):
        endings = {"line feeds": "\n", "carriage returns and line feeds": "\r\n"}
        for what, ending in endings.items():
            for final_ending in (True, False):
                with self.subTest(endings=what, final_line_end=final_ending):
                    text = ending.join(TAKE_LINES[:3] + ["00:00:00:80 |  INFO> no input signal"])
                    if final_ending:
                        text += ending
                    result = self.run_tool("record", "-o", "take.mid", stdin=text.encode())
                    self.assertEqual(result.returncode, 0, result.stderr)
                    self.assertEqual(result.stdout, b"take.mid: 2 note changes\n")
                    self.assertSameMidi((self.work / "take.mid").read_bytes(), SMALL_MID, "take.mid")

    def test_record_takes_settings(self):
        result = self.run_tool("record", "--tempo", "200", "--instrument", "73", "-o", "take.mid",
                               stdin="\n".join(TAKE_LINES).encode())
        self.assertEqual(result.returncode, 0, result.stderr)
        conductor, notes = read_midi((self.work / "take.mid").read_bytes())
        self.assertEqual(conductor[0][1], bytes.fromhex("FF5103 0493E0"))  # 300,000 microseconds
        self.assertEqual(notes[0][1], bytes.fromhex("C149"))

    def test_stop_signal_still_writes_the_file(self):
        # Paused: the lines are still waiting in the pipe when the signal comes,
        # and must be recorded all the same.
        for stop, paused in ((signal.SIGINT, False), (signal.SIGTERM, False), (signal.SIGINT, True)):
            with self.subTest(signal=stop.name, lines_waiting=paused):
                output = self.work / f"{stop.name}{paused}.mid"
                process = self.start_tool("record", "-o", output.name, stdin=subprocess.PIPE)
                self.wait_until_recording(process)
                if paused:
                    process.send_signal(signal.SIGSTOP)
                # The pipe stays open: the signal, not the end of input, ends the
                # recording; the unfinished last line is not handed in.
                process.stdin.write(("\n".join(TAKE_LINES[:3]) + "\n00:00:00:8").encode())
                process.stdin.flush()
                if not paused:
                    time.sleep(0.2)
                process.send_signal(stop)
                if paused:
                    process.send_signal(signal.SIGCONT)
                returncode, out, err = self.finish(process)
                self.assertEqual(returncode, 128 + stop, err)
                self.assertEqual(out, f"{output.name}: 1 note change\n".encode())
                self.assertIn(f"stopped by signal {int(stop)}".encode(), err)
                self.assertNothingLeftBehind()
                conductor, notes = read_midi(output.read_bytes())
                self.assertEqual(note_ons(notes), [(48, 57, 80)], "the note sung before the signal")
                # The note still sounding at the stop is ended.
                self.assertEqual(notes[-2][1][0], 0x81)

    def test_stop_signal_ends_input_that_never_pauses(self):
        # /dev/zero is always ready to read and never ends a line: only the
        # signal can end this recording.
        with open("/dev/zero", "rb") as endless:
            process = self.start_tool("record", "-o", "take.mid", stdin=endless)
            self.wait_until_recording(process)
            time.sleep(0.2)
            process.send_signal(signal.SIGINT)
            try:
                process.wait(timeout=30)
            except subprocess.TimeoutExpired:
                process.kill()
            returncode, out, err = self.finish(process)
        self.assertEqual(returncode, 130, err)
        self.assertEqual(out, b"take.mid: 0 note changes\n")
        self.assertNothingLeftBehind()
        read_midi((self.work / "take.mid").read_bytes())

    def wait_until_recording(self, process):
        """The handlers are in place once the private directory holds the track files."""
        deadline = time.monotonic() + TIMEOUT_S
        while not glob.glob(str(self.tmp / "zelqmidi.*" / "_$out1_.dim")):
            if process.poll() is not None or time.monotonic() > deadline:
                process.kill()
                self.fail(f"the recording did not start: {self.finish(process)!r}")
            time.sleep(0.005)

    def test_a_line_the_library_refuses_is_skipped(self):
        # Stamped 00:00:00:50, the bad line replaces the held line 00:00:00:40
        # and would be judged when 00:00:00:60 comes, ending the recording;
        # skipped, it leaves the take as it was without it.
        cases = [
            ("00:00:00:50 | WARN> clipping", "invalid data"),
            ("00:00:00:50 | 220.38 Hz | -- | +3 | -20", "invalid note"),
            ("00:00:00:50 | 220.38 Hz | A4 | nan | -20", "invalid data"),
            ("00:00:00:50 | 220.38 Hz | A-1 | +3 | -20", "invalid note"),
            ("00:00:00:50 | 220.38 Hz | A4 | +3 | +5", "invalid dB value"),
            ("00:00:00:50 |", "invalid data"),
            ("00:00:00:50 INFO> no bar", "missing separator"),
        ]
        for bad, why in cases:
            with self.subTest(line=bad):
                lines = TAKE_LINES[:2] + [bad] + TAKE_LINES[2:]
                result = self.run_tool("record", "-o", "take.mid", stdin=("\n".join(lines) + "\n").encode())
                self.assertEqual(result.returncode, 0, result.stderr)
                self.assertEqual(result.stderr.decode().splitlines(), [
                    f'zelqmidi record: input line 3 "{bad}" skipped: {why}',
                    "zelqmidi record: 1 of 5 input lines skipped",
                ])
                self.assertEqual(result.stdout, b"take.mid: 2 note changes\n")
                self.assertSameMidi((self.work / "take.mid").read_bytes(), SMALL_MID, "take.mid")

    def test_lines_without_a_time_stamp_are_skipped(self):
        # (stray line, where it goes among the take's lines)
        cases = [
            ("warning: x", 1),
            ("", 4),                                          # a trailing blank line
            ("   \t", 0),                                     # a leading whitespace-only line
            ("24:00:00:00 | 220.38 Hz | A4 | +3 | -20", 2),   # hours beyond 23
            ("00:60:00:00 |  INFO> no input signal", 2),
            ("00:00:60:00 |  INFO> no input signal", 2),
            ("00:00:00:100 |  INFO> no input signal", 2),
            ("-1:00:00:00 |  INFO> no input signal", 2),     # the C library reads -1 as 2^32 - 1
            ("99999999999:00:00:00 | x", 2),
            ("00:00:00 | 220.38 Hz | A4 | +3 | -20", 2),      # three fields
            ("00 :00:00:20 | 220.38 Hz | A4 | +3 | -20", 2),  # the colon must follow the digits
            (" " * 120 + "00:00:00:50 | x", 2),               # the stamp lies beyond what the library reads
        ]
        for stray, at in cases:
            with self.subTest(stray=stray[:40], at=at):
                lines = TAKE_LINES[:at] + [stray] + TAKE_LINES[at:]
                result = self.run_tool("record", "-o", "take.mid", stdin=("\n".join(lines) + "\n").encode())
                self.assertEqual(result.returncode, 0, result.stderr)
                shown = f' "{stray[:127]}"' if stray else ""
                self.assertEqual(result.stderr.decode().splitlines(),
                                 [f"zelqmidi record: input line {at + 1}{shown} skipped: no time stamp",
                                  "zelqmidi record: 1 of 5 input lines skipped"])
                self.assertEqual(result.stdout, b"take.mid: 2 note changes\n")
                self.assertSameMidi((self.work / "take.mid").read_bytes(), SMALL_MID, "take.mid")

    def test_a_stray_line_in_a_long_take(self):
        lines = MELODY_LOG.read_text().split("\n")[7:]
        text = "\n".join(lines[:1000] + ["warning: x"] + lines[1000:])
        result = self.run_tool("record", "-o", "melody.mid", stdin=text.encode())
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(result.stderr.decode().splitlines(), [
            'zelqmidi record: input line 1001 "warning: x" skipped: no time stamp',
            f"zelqmidi record: 1 of {len(lines)} input lines skipped"])
        self.assertSameMidi((self.work / "melody.mid").read_bytes(), MELODY_MID.read_bytes(), "melody.mid")

    def test_a_stamped_line_still_counts(self):
        # A time stamp with blanks and signs as the C library reads them is the
        # library's to judge, not skipped.
        lines = TAKE_LINES[:1] + ["  +00: 00:00:40 | 220.51 Hz | A4 | +4 | -20"] + TAKE_LINES[2:]
        result = self.run_tool("record", "-o", "take.mid", stdin="\n".join(lines).encode())
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(result.stderr, b"")
        self.assertSameMidi((self.work / "take.mid").read_bytes(), SMALL_MID, "take.mid")

    def test_bad_output_is_refused_before_any_input(self):
        (self.work / "folder").mkdir()
        (self.work / "plain").write_text("")
        cases = [
            ("no such folder/take.mid", "cannot create no such folder/take.mid (no such folder)"),
            (str(self.root / "missing" / "take.mid"), f"cannot create {self.root / 'missing' / 'take.mid'} (no such folder)"),
            ("folder", "cannot write folder (a directory)"),
            (str(self.tmp.parent), f"cannot write {self.tmp.parent} (a directory)"),
            ("new/", "cannot create new/ (a folder's name)"),
            ("plain/take.mid", "cannot create plain/take.mid (plain is not a folder)"),
            ("", "the output name is empty"),
        ]
        if os.geteuid() != 0:  # root may write anywhere
            locked = self.work / "locked"
            locked.mkdir(mode=0o555)
            self.addCleanup(locked.chmod, 0o755)
            cases.append(("locked/take.mid", "cannot create locked/take.mid (read-only folder)"))
        for output, reason in cases:
            with self.subTest(output=output):
                # The input stays open: a refusal that waited for its end would hang.
                process = self.start_tool("record", "-o", output, stdin=subprocess.PIPE)
                try:
                    process.wait(timeout=20)
                except subprocess.TimeoutExpired:
                    process.kill()
                returncode, out, err = self.finish(process)
                self.assertEqual(returncode, 2, err)
                self.assertEqual(err.decode(), f"zelqmidi record: {reason}\n")
                self.assertEqual(out, b"")
                self.assertNothingLeftBehind()
        self.assertEqual(sorted(os.listdir(self.work)), sorted(["folder", "plain"] + (["locked"] if os.geteuid() else [])))

    def test_empty_input_gives_an_empty_recording(self):
        result = self.run_tool("record", "-o", "take.mid", stdin=b"")
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(result.stdout, b"take.mid: 0 note changes\n")
        self.assertEqual((self.work / "take.mid").read_bytes(),
                         MIDI_HEADER + DEFAULT_CONDUCTOR + bytes.fromhex("4D54726B 00000007 00C100 00FF2F00"))

    def test_output_is_required(self):
        result = self.run_tool("record", stdin=b"")
        self.assertEqual(result.returncode, 2)
        self.assertIn(b"--output", result.stderr)


class SideBySideTest(CommandCase):
    ROUNDS = 4

    def reference(self, flags):
        folder = self.root / ("reference" + "".join(flags))
        folder.mkdir()
        shutil.copyfile(MELODY_LOG, folder / "take.log")
        result = self.run_tool("convert", *flags, "take.log", cwd=folder)
        self.assertEqual(result.returncode, 0, result.stderr)
        return (folder / "take.mid").read_bytes()

    def test_two_conversions_in_one_folder(self):
        jobs = {"a": [], "b": ["--tempo", "140", "--bends"]}
        expected = {name: self.reference(flags) for name, flags in jobs.items()}
        self.assertNotEqual(expected["a"], expected["b"])
        for name in jobs:
            shutil.copyfile(MELODY_LOG, self.work / f"{name}.log")
        for round_number in range(self.ROUNDS):
            processes = {name: self.start_tool("convert", *flags, f"{name}.log") for name, flags in jobs.items()}
            for name, process in processes.items():
                out, err = process.communicate(timeout=TIMEOUT_S)
                self.assertEqual(process.returncode, 0, f"round {round_number}, {name}: {err!r}")
                self.assertEqual(out, f"{name}.log -> {name}.mid\n".encode())
            self.assertNothingLeftBehind()
            for name in jobs:
                self.assertSameMidi((self.work / f"{name}.mid").read_bytes(), expected[name],
                                    f"round {round_number}, {name}.mid")

    def test_two_recordings_in_one_folder(self):
        lines = MELODY_LOG.read_bytes().split(b"\n", 7)[7]  # the host lines behind the header
        expected = {"a": self.reference([]), "b": self.reference(["--tempo", "140"])}
        flags = {"a": [], "b": ["--tempo", "140"]}
        for round_number in range(self.ROUNDS):
            processes = {name: self.start_tool("record", *flags[name], "-o", f"{name}.mid", stdin=subprocess.PIPE)
                         for name in flags}
            for process in processes.values():
                process.stdin.write(lines)
                process.stdin.close()
            for name, process in processes.items():
                returncode, _, err = self.finish(process)
                self.assertEqual(returncode, 0, f"round {round_number}, {name}: {err!r}")
            self.assertNothingLeftBehind()
            for name in flags:
                # A live recording of the log's lines gives what the conversion gives.
                self.assertSameMidi((self.work / f"{name}.mid").read_bytes(), expected[name],
                                    f"round {round_number}, {name}.mid")

    def test_jobs_give_what_one_by_one_gives(self):
        names = []
        for i in range(8):
            names.append(f"take{i}.log")
            shutil.copyfile(MELODY_LOG, self.work / names[-1])
        names[2] = "missing.log"
        self.write("nostart.log", "\n".join(HEADER[:6] + TAKE_LINES) + "\n")
        names[5] = "nostart.log"
        outcomes = {}
        for jobs in ("1", "4"):
            result = self.run_tool("convert", "-j", jobs, *names)
            files = {p.name: p.read_bytes() for p in self.work.glob("*.mid")}
            for p in self.work.glob("*.mid"):
                p.unlink()
            outcomes[jobs] = (result.returncode, result.stdout, result.stderr, files)
        self.assertEqual(outcomes["1"][0], 1)
        self.assertEqual(len(outcomes["1"][3]), 6)
        self.assertEqual(outcomes["4"], outcomes["1"])


class HelpVersionTest(CommandCase):
    SETTINGS = [("--tempo", "BPM=100"), ("--time", "N/D=4/4"), ("--key", "KEY=0"), ("--minor", "(default: major)"),
                ("--instrument", "PROGRAM=0"), ("--bends", "(default: off)"), ("--tolerance", "CENTS=25"),
                ("--threshold", "DB=-40"), ("--lowest", "NOTE=E3")]

    def test_version(self):
        result = self.run_tool("--version")
        self.assertEqual(result.returncode, 0)
        self.assertRegex(result.stdout.decode(), r"^zelqmidi \d+\.\d+\.\d+ \(library number 0x5A514D31\)\n$")

    def test_help_shows_every_flag_with_its_default_and_examples(self):
        for command in ("convert", "record"):
            with self.subTest(command=command):
                result = self.run_tool(command, "--help")
                self.assertEqual(result.returncode, 0)
                text = result.stdout.decode()
                lines = text.splitlines()
                for flag, default in self.SETTINGS:
                    line = next((l for l in lines if l.strip().startswith(flag + " ") or l.strip() == flag), None)
                    self.assertIsNotNone(line, f"{flag} missing from:\n{text}")
                    self.assertIn(default, line)
                    if flag != "--bends":
                        self.assertIn("E.g.", line)
                self.assertIn(f"zelqmidi {command}", text.split("Examples:")[1])

    def test_top_level_help_and_usage_errors(self):
        result = self.run_tool("--help")
        self.assertEqual(result.returncode, 0)
        for word in (b"convert", b"record", b"listen", b"show", b"--version"):
            self.assertIn(word, result.stdout)
        description = result.stdout.decode().split("\n")[0]
        for job in ("convert", "record", "listen", "show"):
            self.assertIn(job, description)
        for args in ([], ["convert"], ["convert", "--no-such-flag", "x.log"], ["no-such-command"]):
            with self.subTest(args=args):
                result = self.run_tool(*args)
                self.assertEqual(result.returncode, 2, result.stderr)
                self.assertNotEqual(result.stderr, b"")


    def test_unknown_commands_are_named(self):
        for args in (["bogus"], ["conver", "x.log"], ["--bogus"], ["Convert", "x.log"]):
            with self.subTest(args=args):
                result = self.run_tool(*args)
                self.assertEqual(result.returncode, 2)
                self.assertEqual(result.stderr.decode(), f"zelqmidi: unknown command '{args[0]}'; "
                                                         "the commands are convert, record, listen, show\n")
        for args in (["-h"], ["--help"], ["--version"], ["show", "--help"]):
            with self.subTest(args=args):
                self.assertEqual(self.run_tool(*args).returncode, 0)

    def test_lowest_help_names_the_range(self):
        lines = self.run_tool("convert", "--help").stdout.decode().splitlines()
        line = next(l for l in lines if l.strip().startswith("--lowest "))
        self.assertIn("C0 to G10", line)
        self.assertNotIn("octave 0 to 10", line)


class GoldenTest(CommandCase):
    def test_melody_converts_to_the_golden_file(self):
        shutil.copyfile(MELODY_LOG, self.work / "melody.log")
        result = self.run_tool("convert", "melody.log")
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(result.stdout, b"melody.log -> melody.mid\n")
        self.assertSameMidi((self.work / "melody.mid").read_bytes(), MELODY_MID.read_bytes(), "melody.mid")

    def test_golden_file_is_a_melody(self):
        # Guards the golden file itself: a valid file with the tune's notes.
        conductor, notes = read_midi(MELODY_MID.read_bytes())
        keys = [key for _, key, _ in note_ons(notes)]
        self.assertGreaterEqual(len(keys), 30)
        self.assertLessEqual(len(keys), 80)
        self.assertTrue({62, 64, 66, 67, 69, 71, 73, 74} <= set(keys), keys)

    def test_example_log_is_the_generators_output(self):
        generated = self.root / "melody.log"
        subprocess.run(["/usr/bin/python3", str(GENERATOR), str(generated)], check=True, timeout=TIMEOUT_S)
        self.assertEqual(generated.read_bytes(), MELODY_LOG.read_bytes())


if __name__ == "__main__":
    unittest.main(argv=[sys.argv[0], *sys.argv[1:]], verbosity=2)
