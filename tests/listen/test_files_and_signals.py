"""The zelqmidi command's files and stop signals, run as a user runs it.

Run as: /usr/bin/python3 test_files_and_signals.py TESTCASE (ZELQMIDI_TOOL names the command)
  ListenFilesTest    names that would make listen destroy its input or its own output
  RecordHangupTest   record ended by a hangup (a closed terminal, a dropped ssh session)
  ListenSignalsTest  listen ended by a hangup, and by a second signal at once

Every case works in a fresh temporary directory with its own TMPDIR, which must
be empty after every run: the private working directories are gone.
"""

import glob
import math
import os
import pathlib
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import time
import unittest
import wave

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[1] / "support"))
from zelqmidi_support import TOOL  # noqa: E402

TIMEOUT_S = 60
RATE = 44100
TAKE_LINES = [  # a note A3 (MIDI 57) judged at 20 cs, the same note, then silence
    "00:00:00:20 | 220.38 Hz | A4 | +3 | -20",
    "00:00:00:40 | 220.51 Hz | A4 | +4 | -20",
    "00:00:00:60 |  INFO> no input signal",
    "00:00:00:80 |  INFO> end of logfile",
]


def tone_pcm(seconds, hz=440.0):
    """Raw signed 16-bit little-endian mono PCM of a sine at half scale."""
    count = int(seconds * RATE)
    return struct.pack("<%dh" % count, *(int(16000 * math.sin(2 * math.pi * hz * i / RATE)) for i in range(count)))


class CommandCase(unittest.TestCase):
    def setUp(self):
        self.root = pathlib.Path(tempfile.mkdtemp(prefix="zelqmidi-files-signals-"))
        self.addCleanup(shutil.rmtree, self.root, True)
        self.tmp = self.root / "tmp"    # TMPDIR of the command
        self.work = self.root / "work"  # the user's working directory
        self.tmp.mkdir()
        self.work.mkdir()
        self.env = dict(os.environ, TMPDIR=str(self.tmp))

    def start_tool(self, *args, stdin=subprocess.PIPE):
        return subprocess.Popen([TOOL, *args], cwd=self.work, stdin=stdin, stdout=subprocess.PIPE,
                                stderr=subprocess.PIPE, env=self.env)

    def finish(self, process):
        try:
            returncode = process.wait(timeout=TIMEOUT_S)
        except subprocess.TimeoutExpired:
            process.kill()
            process.wait()
            self.fail("the command did not end after its stop signal")
        finally:
            if process.stdin:
                try:
                    process.stdin.close()
                except BrokenPipeError:
                    pass
        out, err = process.stdout.read().decode(), process.stderr.read().decode()
        process.stdout.close()
        process.stderr.close()
        return returncode, out, err

    def wait_until_recording(self, process):
        """The handlers are in place, and a log is open, once the private directory holds the track files."""
        deadline = time.monotonic() + TIMEOUT_S
        while not glob.glob(str(self.tmp / "zelqmidi.*" / "_$out1_.dim")):
            if process.poll() is not None or time.monotonic() > deadline:
                process.kill()
                self.fail("the recording did not start: %r" % (self.finish(process),))
            time.sleep(0.005)

    def assertNothingLeftBehind(self, what):
        self.assertEqual(sorted(os.listdir(self.tmp)), [], "%s: private work directory left behind" % what)

    def assertMidiFile(self, path, what):
        self.assertTrue(path.is_file(), "%s: %s not written" % (what, path.name))
        data = path.read_bytes()
        self.assertEqual(data[:4], b"MThd", "%s: %s is no MIDI file" % (what, path.name))
        self.assertEqual(data.count(b"MTrk"), 2, "%s: %s lacks a track" % (what, path.name))


class ListenFilesTest(CommandCase):
    def setUp(self):
        super().setUp()
        with wave.open(str(self.work / "take.wav"), "wb") as sound:
            sound.setnchannels(1)
            sound.setsampwidth(2)
            sound.setframerate(RATE)
            sound.writeframes(tone_pcm(0.5))
        self.sound = (self.work / "take.wav").read_bytes()
        os.link(self.work / "take.wav", self.work / "hard.wav")
        os.symlink("take.wav", self.work / "alias.wav")
        (self.work / "sub").mkdir()
        os.symlink("sub", self.work / "sub-link")
        (self.work / "old.mid").write_bytes(b"an older take")

    def test_refused_before_anything_is_written(self):
        # (label, arguments, standard input, words of the message)
        cases = [
            ("output is the input", ["take.wav", "-o", "take.wav"], None, "-o take.wav and the input take.wav"),
            ("output is the input by another spelling", ["./take.wav", "-o", "take.wav"], None,
             "-o take.wav and the input ./take.wav"),
            ("output is a hard link of the input", ["take.wav", "-o", "hard.wav"], None, "-o hard.wav and the input"),
            ("log is the input", ["take.wav", "-o", "x.mid", "--log", "take.wav"], None,
             "--log take.wav and the input take.wav"),
            ("log is a symbolic link to the input", ["take.wav", "-o", "x.mid", "--log", "alias.wav"], None,
             "--log alias.wav and the input take.wav"),
            ("log is the output by another spelling", ["take.wav", "-o", "same.mid", "--log", "./same.mid"], None,
             "--log ./same.mid and -o same.mid"),
            ("log is the output through a linked folder", ["take.wav", "-o", "sub/x.mid", "--log", "sub-link/x.mid"],
             None, "--log sub-link/x.mid and -o sub/x.mid"),
            ("log is an existing output", ["take.wav", "-o", "old.mid", "--log", "sub/../old.mid"], None,
             "--log sub/../old.mid and -o old.mid"),
            ("log is the picture", ["take.wav", "-o", "x.mid", "--log", "x.svg", "--show"], None,
             "the picture x.svg of --show and --log x.svg"),
            ("output is the file on standard input", ["-", "-o", "take.wav"], "take.wav",
             "-o take.wav and standard input"),
            ("log is the file on standard input", ["-", "-o", "x.mid", "--log", "hard.wav"], "take.wav",
             "--log hard.wav and standard input"),
            ("output is a folder", ["take.wav", "-o", "sub"], None, "cannot write sub (a directory)"),
            ("output is an absolute folder", ["take.wav", "-o", str(self.tmp)], None,
             "cannot write %s (a directory)" % self.tmp),
            ("log is a folder", ["take.wav", "-o", "x.mid", "--log", "sub-link"], None,
             "cannot write sub-link (a directory)"),
        ]
        before = sorted(str(p.relative_to(self.work)) for p in self.work.rglob("*"))
        for label, args, stdin_name, words in cases:
            with self.subTest(label):
                # Written in place, so the hard link stays: a failed row does not spoil the next ones.
                (self.work / "take.wav").write_bytes(self.sound)
                stdin = open(self.work / stdin_name, "rb") if stdin_name else subprocess.DEVNULL
                try:
                    done = subprocess.run([TOOL, "listen", *args], cwd=self.work, stdin=stdin, capture_output=True,
                                          text=True, env=self.env, timeout=TIMEOUT_S)
                finally:
                    if stdin_name:
                        stdin.close()
                self.assertEqual(done.returncode, 2, "%s: %s" % (label, done.stderr))
                self.assertIn("zelqmidi listen: " + words, done.stderr, label)
                self.assertEqual((self.work / "take.wav").read_bytes(), self.sound, "%s: the input changed" % label)
                self.assertEqual((self.work / "old.mid").read_bytes(), b"an older take", label)
                after = sorted(str(p.relative_to(self.work)) for p in self.work.rglob("*"))
                self.assertEqual(after, before, "%s: files written" % label)
                self.assertNothingLeftBehind(label)

    def test_distinct_files_are_written(self):
        # An existing output file is replaced as before; only names of one file are refused.
        done = subprocess.run([TOOL, "listen", "./take.wav", "-o", "old.mid", "--log", "sub-link/take.log", "--show"],
                              cwd=self.work, capture_output=True, text=True, env=self.env, timeout=TIMEOUT_S)
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertMidiFile(self.work / "old.mid", "replaced output")
        self.assertTrue((self.work / "sub" / "take.log").read_text().endswith("INFO> end of logfile\n"))
        self.assertTrue((self.work / "old.svg").is_file())
        self.assertEqual((self.work / "take.wav").read_bytes(), self.sound)
        self.assertNothingLeftBehind("distinct files")


class RecordHangupTest(CommandCase):
    def test_hangup_still_writes_the_file(self):
        # The terminal sends one hangup, the shell passes on another: neither
        # ends the recording at once.
        for hangups in (1, 2):
            with self.subTest(hangups=hangups):
                output = self.work / ("take%d.mid" % hangups)
                process = self.start_tool("record", "-o", output.name)
                self.wait_until_recording(process)
                process.stdin.write(("\n".join(TAKE_LINES[:3]) + "\n").encode())
                process.stdin.flush()
                time.sleep(0.2)
                for _ in range(hangups):
                    process.send_signal(signal.SIGHUP)
                # The pipe stays open: the hangup, not the end of input, ends the recording.
                returncode, out, err = self.finish(process)
                self.assertEqual(returncode, 128 + signal.SIGHUP, err)
                self.assertEqual(out, "%s: 1 note change\n" % output.name)
                self.assertMidiFile(output, "record after a hangup")
                self.assertIn(bytes.fromhex("91 39"), output.read_bytes(), "the A3 sung before the hangup")
                self.assertNothingLeftBehind("record after %d hangups" % hangups)

    def test_ignored_hangup_stays_ignored(self):
        # Under nohup the hangup means nothing; the end of input ends the take.
        process = subprocess.Popen(
            [sys.executable, "-c", "import os, signal, sys; signal.signal(signal.SIGHUP, signal.SIG_IGN); "
             "os.execv(sys.argv[1], sys.argv[1:])", TOOL, "record", "-o", "take.mid"],
            cwd=self.work, stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=self.env)
        self.wait_until_recording(process)
        process.stdin.write(("\n".join(TAKE_LINES[:3]) + "\n").encode())
        process.stdin.flush()
        process.send_signal(signal.SIGHUP)
        time.sleep(0.3)
        self.assertIsNone(process.poll(), "an ignored hangup ended the recording")
        process.stdin.write((TAKE_LINES[3] + "\n").encode())
        process.stdin.close()
        process.stdin = None
        returncode, out, err = self.finish(process)
        self.assertEqual(returncode, 0, err)
        self.assertEqual(out, "take.mid: 2 note changes\n", "the whole take, to its end of input")
        self.assertNothingLeftBehind("record under nohup")


class ListenSignalsTest(CommandCase):
    def start_listen(self, *flags):
        process = self.start_tool("listen", "-", "--raw", "-o", "take.mid", *flags)
        self.wait_until_recording(process)
        return process

    def test_hangup_still_writes_the_take(self):
        for hangups in (1, 2):
            with self.subTest(hangups=hangups):
                for name in ("take.mid", "take.log"):
                    (self.work / name).unlink(missing_ok=True)
                process = self.start_listen("--log", "take.log")
                process.stdin.write(tone_pcm(0.5))
                process.stdin.flush()
                time.sleep(0.5)
                for _ in range(hangups):
                    process.send_signal(signal.SIGHUP)
                returncode, out, err = self.finish(process)
                self.assertEqual(returncode, 128 + signal.SIGHUP, err)
                self.assertIn("stopped by signal %d" % signal.SIGHUP, err)
                self.assertIn("standard input -> take.mid, take.log (1 note in", out)
                self.assertMidiFile(self.work / "take.mid", "listen after a hangup")
                self.assertTrue((self.work / "take.log").read_text().endswith("INFO> end of logfile\n"))
                self.assertNothingLeftBehind("listen after %d hangups" % hangups)

    def test_a_stopped_take_is_written_but_never_over_a_file(self):
        (self.work / "take.mid").write_bytes(b"an older take")
        (self.work / "take.log").write_text("an older log\n")
        process = self.start_listen("--log", "take.log")
        process.stdin.write(tone_pcm(0.5))
        process.stdin.flush()
        time.sleep(0.5)
        process.send_signal(signal.SIGINT)
        returncode, out, err = self.finish(process)
        self.assertEqual(returncode, 128 + signal.SIGINT, err)
        self.assertIn("(in take.partial.mid, take.partial.log: the older take.mid, take.log stand as they were)", err)
        self.assertIn("standard input -> take.partial.mid, take.partial.log (1 note in", out)
        self.assertEqual((self.work / "take.mid").read_bytes(), b"an older take")
        self.assertEqual((self.work / "take.log").read_text(), "an older log\n")
        self.assertMidiFile(self.work / "take.partial.mid", "the stopped take")
        self.assertTrue((self.work / "take.partial.log").read_text().endswith("INFO> end of logfile\n"))
        self.assertNothingLeftBehind("a stopped take")

    def test_a_live_take_whose_midi_file_fails_is_kept(self):
        sound = tone_pcm(0.5) + tone_pcm(0.5, 330.0)
        reference = subprocess.run([TOOL, "listen", "-", "--raw", "-o", "reference.mid"], cwd=self.work, input=sound,
                                   capture_output=True, env=self.env, timeout=TIMEOUT_S)
        self.assertEqual(reference.returncode, 0, reference.stderr)
        (self.work / "outdir").mkdir()
        process = self.start_tool("listen", "-", "--raw", "-o", "outdir/take.mid")
        self.wait_until_recording(process)
        process.stdin.write(sound)
        process.stdin.flush()
        (self.work / "outdir").rmdir()
        process.stdin.close()
        returncode, out, err = self.finish(process)
        self.assertEqual(returncode, 1, err)
        self.assertIn("cannot create outdir/take.mid (no such folder)", err)
        self.assertIn("the take is kept as a host log in take.log; zelqmidi convert with the same flags", err)
        self.assertNothingLeftBehind("a kept take")
        converted = subprocess.run([TOOL, "convert", "take.log"], cwd=self.work, capture_output=True,
                                   env=self.env, timeout=TIMEOUT_S)
        self.assertEqual(converted.returncode, 0, converted.stderr)
        self.assertEqual((self.work / "take.mid").read_bytes(), (self.work / "reference.mid").read_bytes())

    def test_second_signal_says_what_is_lost(self):
        # Stopped, the command holds both signals until it goes on; then
        # whichever comes first asks to stop and the other insists.
        cases = [
            ("with a log", ["--log", "l.log"], "the take is abandoned; l.log is not written"),
            ("without a log", [], "the take is abandoned"),
        ]
        for label, flags, lost in cases:
            with self.subTest(label):
                process = self.start_listen(*flags)
                process.stdin.write(tone_pcm(0.3))
                process.stdin.flush()
                time.sleep(0.3)
                process.send_signal(signal.SIGSTOP)
                process.send_signal(signal.SIGINT)
                process.send_signal(signal.SIGTERM)
                process.send_signal(signal.SIGCONT)
                returncode, out, err = self.finish(process)
                self.assertIn(returncode, (-signal.SIGINT, -signal.SIGTERM), "%s: %s" % (label, err))
                self.assertEqual(err, "zelqmidi listen: stopped at once by a second signal; %s\n" % lost, label)
                self.assertFalse((self.work / "take.mid").exists(), label)
                # The log reaches its name only whole: no half of it is left.
                self.assertFalse((self.work / "l.log").exists(), label)
                self.assertNothingLeftBehind(label)


if __name__ == "__main__":
    if len(sys.argv) != 2:
        print(__doc__)
        sys.exit(2)
    unittest.main(argv=[sys.argv[0], sys.argv[1]], verbosity=2)
