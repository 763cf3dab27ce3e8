#!/usr/bin/python3
"""What stands at an output name survives the command: devices, FIFOs,
symbolic links, standard output, and the names the command gives its files.

Run one group: test_outputs.py OutputKindsTest (ZELQMIDI_TOOL names the built
command, ZELQMIDI_SOURCE_DIR the source tree). Device nodes are private copies
made with mknod in the test's own folder (root only); the real /dev entries are
never named.
"""

import os
import pathlib
import select
import stat
import subprocess
import sys
import threading
import time
import unittest
import wave
import xml.etree.ElementTree as ElementTree

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from test_zelqmidi_command import (CommandCase, HEADER, SMALL_LOG, SMALL_MID, TAKE_LINES, TIMEOUT_S,  # noqa: E402
                                   TOOL, read_midi)

NULL_DEVICE = os.makedev(1, 3)   # what /dev/null is on Linux
FULL_DEVICE = os.makedev(1, 7)   # what /dev/full is
LOOP_DEVICE = os.makedev(7, 200)  # a block device number no loop device uses here
IS_ROOT = os.geteuid() == 0
RECORD_INPUT = ("\n".join(TAKE_LINES) + "\n").encode()


def listen_available():
    result = subprocess.run([TOOL, "listen", "--help"], capture_output=True)
    return result.returncode == 0


def write_tone(path, seconds=0.5, hertz=220.0, rate=44100, amplitude=16000):
    import math
    import struct
    count = int(seconds * rate)
    frames = struct.pack("<%dh" % count,
                         *(int(amplitude * math.sin(2 * math.pi * hertz * i / rate)) for i in range(count)))
    with wave.open(str(path), "wb") as sound:
        sound.setnchannels(1)
        sound.setsampwidth(2)
        sound.setframerate(rate)
        sound.writeframes(frames)


def kind_of(path):
    """What stands at a name, links not followed: the test's view of the node."""
    try:
        mode = os.lstat(path).st_mode
    except FileNotFoundError:
        return "nothing"
    for test, name in ((stat.S_ISLNK, "link"), (stat.S_ISCHR, "character device"), (stat.S_ISBLK, "block device"),
                       (stat.S_ISFIFO, "fifo"), (stat.S_ISDIR, "directory"), (stat.S_ISREG, "file")):
        if test(mode):
            return name
    return "other"


class FifoReader:
    """The reading end of a FIFO, open before the command starts, collecting what comes."""

    def __init__(self, path):
        self.fd = os.open(path, os.O_RDONLY | os.O_NONBLOCK)
        self.data = bytearray()
        self.done = threading.Event()
        self.thread = threading.Thread(target=self._read, daemon=True)
        self.thread.start()

    def _read(self):
        while not self.done.is_set():
            ready, _, _ = select.select([self.fd], [], [], 0.05)
            if ready:
                try:
                    chunk = os.read(self.fd, 65536)
                except BlockingIOError:
                    continue
                self.data += chunk

    def close(self):
        time.sleep(0.1)
        self.done.set()
        self.thread.join()
        while True:
            try:
                chunk = os.read(self.fd, 65536)
            except BlockingIOError:
                break
            if not chunk:
                break
            self.data += chunk
        os.close(self.fd)
        return bytes(self.data)


class TakeAndToneCase(CommandCase):
    """A small host log, take.log, and where listen is built a tone.wav: an
    input for every command."""

    def setUp(self):
        super().setUp()
        self.write("take.log", SMALL_LOG)
        self.listen = listen_available()
        if self.listen:
            write_tone(self.work / "tone.wav")


class OutputCase(TakeAndToneCase):

    def writers(self):
        """(label, arguments with {out} for the output name, standard input, what the output starts with)."""
        rows = [
            ("record -o", ["record", "-o", "{out}"], RECORD_INPUT, b"MThd"),
            ("convert -o", ["convert", "take.log", "-o", "{out}"], None, b"MThd"),
            ("show -o", ["show", "take.log", "-o", "{out}"], None, b"<"),
        ]
        if self.listen:
            rows += [
                ("listen -o", ["listen", "tone.wav", "-o", "{out}"], None, b"MThd"),
                ("listen --log", ["listen", "tone.wav", "-o", "heard.mid", "--log", "{out}"], None, b"zelqmidi listen"),
            ]
        return rows

    def run_writer(self, args, name, stdin, timeout=TIMEOUT_S):
        process = subprocess.Popen([TOOL, *[a.replace("{out}", name) for a in args]], cwd=self.work,
                                   stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=self.env)
        try:
            out, err = process.communicate(stdin or b"", timeout=timeout)
        except subprocess.TimeoutExpired:
            process.kill()
            out, err = process.communicate()
            return None, out, err
        return process.returncode, out, err

    def clean_outputs(self):
        for name in ("heard.mid", "take.mid", "take.svg"):
            (self.work / name).unlink(missing_ok=True)


class OutputKindsTest(OutputCase):
    def test_devices_are_written_in_place_and_never_replaced(self):
        if not IS_ROOT:
            self.skipTest("mknod needs root")
        # (device kind, number, exit status, whether the command may add a file: a kept take)
        devices = [("null", stat.S_IFCHR, NULL_DEVICE, 0), ("full", stat.S_IFCHR, FULL_DEVICE, 1),
                   ("loop", stat.S_IFBLK, LOOP_DEVICE, 2)]
        for label, args, stdin, _ in self.writers():
            for name, kind, number, status in devices:
                with self.subTest(writer=label, device=name):
                    os.mknod(self.work / name, 0o666 | kind, number)
                    before = set(os.listdir(self.work))
                    returncode, out, err = self.run_writer(args, name, stdin)
                    self.assertEqual(returncode, status, err)
                    if status == 2:
                        self.assertIn(b"block device", err)
                    self.assertEqual(kind_of(self.work / name), "block device" if kind == stat.S_IFBLK
                                     else "character device", f"{label} {name}: the device was replaced")
                    self.assertEqual(os.stat(self.work / name).st_rdev, number)
                    added = set(os.listdir(self.work)) - before - {"heard.mid"}
                    if label in ("record -o", "listen -o") and status == 1:
                        kept = {n for n in added if n.endswith(".log")}  # the take, kept beside
                        self.assertEqual(len(kept), 1, err)
                        for n in kept:
                            os.unlink(self.work / n)
                        added -= kept
                    self.assertEqual(added, set(), f"{label} {name}: files left behind")
                    os.unlink(self.work / name)
                    self.clean_outputs()
                    self.assertNothingLeftBehind()

    def test_the_device_of_a_failed_log_is_not_deleted(self):
        # listen --log onto a device that cannot be written: "cannot write",
        # and the device stays.
        if not IS_ROOT:
            self.skipTest("mknod needs root")
        if not self.listen:
            self.skipTest("zelqmidi was built without libaubio")
        os.mknod(self.work / "full", 0o666 | stat.S_IFCHR, FULL_DEVICE)
        returncode, out, err = self.run_writer(["listen", "tone.wav", "-o", "heard.mid", "--log", "full"], "", None)
        self.assertEqual(returncode, 1, err)
        self.assertIn(b"full", err)
        self.assertEqual(kind_of(self.work / "full"), "character device")

    def test_a_symbolic_link_is_followed_and_stays_a_link(self):
        (self.work / "real").mkdir()
        for label, args, stdin, start in self.writers():
            with self.subTest(writer=label):
                target = self.work / "real" / "target"
                target.write_bytes(b"an older file")
                os.chmod(target, 0o640)
                os.symlink("real/target", self.work / "link")
                returncode, out, err = self.run_writer(args, "link", stdin)
                self.assertEqual(returncode, 0, err)
                self.assertEqual(kind_of(self.work / "link"), "link", f"{label}: the link was replaced")
                self.assertEqual(os.readlink(self.work / "link"), "real/target")
                self.assertTrue(target.read_bytes().startswith(start), f"{label}: {target.read_bytes()[:40]!r}")
                self.assertEqual(os.stat(target).st_mode & 0o777, 0o640, f"{label}: the permissions changed")
                self.assertEqual(sorted(os.listdir(self.work / "real")), ["target"], f"{label}: files left behind")
                os.unlink(self.work / "link")
                self.clean_outputs()

    def test_a_fifo_with_a_reader_is_written_in_place(self):
        for label, args, stdin, start in self.writers():
            with self.subTest(writer=label):
                os.mkfifo(self.work / "pipe")
                reader = FifoReader(self.work / "pipe")
                returncode, out, err = self.run_writer(args, "pipe", stdin)
                data = reader.close()
                self.assertEqual(returncode, 0, err)
                self.assertTrue(data.startswith(start), f"{label}: the reader got {data[:40]!r}")
                self.assertEqual(kind_of(self.work / "pipe"), "fifo", f"{label}: the FIFO was replaced")
                os.unlink(self.work / "pipe")
                self.clean_outputs()
                self.assertNothingLeftBehind()

    def test_a_fifo_without_a_reader_is_refused_at_once(self):
        for label, args, stdin, _ in self.writers():
            with self.subTest(writer=label):
                os.mkfifo(self.work / "pipe")
                before = set(os.listdir(self.work))
                started = time.monotonic()
                returncode, out, err = self.run_writer(args, "pipe", stdin, timeout=20)
                self.assertIsNotNone(returncode, f"{label}: the command waited for a reader")
                self.assertLess(time.monotonic() - started, 15)
                self.assertEqual(returncode, 2, err)
                self.assertIn(b"without a reader", err)
                self.assertEqual(kind_of(self.work / "pipe"), "fifo")
                self.assertEqual(set(os.listdir(self.work)), before, f"{label}: files written")
                os.unlink(self.work / "pipe")
                self.assertNothingLeftBehind()

    def test_a_directory_is_refused_before_any_work(self):
        (self.work / "folder").mkdir()
        for label, args, stdin, _ in self.writers():
            with self.subTest(writer=label):
                before = set(os.listdir(self.work))
                returncode, out, err = self.run_writer(args, "folder", stdin)
                self.assertEqual(returncode, 2, err)
                self.assertIn(b"(a directory)", err)
                self.assertEqual(set(os.listdir(self.work)), before, f"{label}: files written")
                self.assertEqual(os.listdir(self.work / "folder"), [])


class StandardStreamsTest(OutputCase):
    def run_to(self, args, stdout, stdin=None):
        result = subprocess.run([TOOL, *args], cwd=self.work, input=stdin, stdout=stdout, stderr=subprocess.PIPE,
                                env=self.env, timeout=TIMEOUT_S)
        self.assertNothingLeftBehind()
        return result

    def test_standard_output_carries_the_file_alone(self):
        os.symlink("/proc/self/fd/1", self.work / "mystdout")  # as /dev/stdout is made
        cases = [
            ("record -o -", ["record", "-o", "-"], RECORD_INPUT, b"note change"),
            ("record -o a link to standard output", ["record", "-o", "mystdout"], RECORD_INPUT, b"note change"),
            ("convert -o -", ["convert", "take.log", "-o", "-"], None, b"take.log -> "),
            ("convert -o a link to standard output", ["convert", "take.log", "-o", "mystdout"], None, b"take.log -> "),
            ("convert a log from standard input", ["convert", "-", "-o", "-"], SMALL_LOG.encode(), b""),
        ]
        for label, args, stdin, summary in cases:
            with self.subTest(label):
                result = self.run_to(args, subprocess.PIPE, stdin)
                self.assertEqual(result.returncode, 0, result.stderr)
                self.assertEqual(result.stdout, SMALL_MID, f"{label}: standard output holds more than the file")
                self.assertIn(summary, result.stderr)
                self.assertEqual(kind_of(self.work / "mystdout"), "link")
                self.assertEqual(sorted(os.listdir(self.work)), ["mystdout", "take.log"] +
                                 (["tone.wav"] if self.listen else []), f"{label}: files written")

    def test_a_file_that_is_standard_output(self):
        # record -o take.mid > take.mid: the summary must not go into the file.
        for args, stdin in ((["record", "-o", "same.mid"], RECORD_INPUT), (["convert", "take.log", "-o", "same.mid"], None)):
            with self.subTest(args=args):
                with open(self.work / "same.mid", "wb") as same:
                    result = self.run_to(args, same, stdin)
                self.assertEqual(result.returncode, 0, result.stderr)
                self.assertEqual((self.work / "same.mid").read_bytes(), SMALL_MID)

    def test_picture_and_log_on_standard_output(self):
        result = self.run_to(["show", "take.log", "-o", "-"], subprocess.PIPE)
        self.assertEqual(result.returncode, 0, result.stderr)
        ElementTree.fromstring(result.stdout)  # one whole SVG document and nothing else
        self.assertEqual(sorted(os.listdir(self.work)), ["take.log"] + (["tone.wav"] if self.listen else []))
        result = self.run_to(["show", "-", "-o", "-"], subprocess.PIPE, SMALL_LOG.encode())
        self.assertEqual(result.returncode, 0, result.stderr)
        ElementTree.fromstring(result.stdout)
        if not self.listen:
            return
        result = self.run_to(["listen", "tone.wav", "-o", "heard.mid", "--log", "-"], subprocess.PIPE)
        self.assertEqual(result.returncode, 0, result.stderr)
        lines = result.stdout.decode().splitlines()
        self.assertTrue(lines[0].startswith("zelqmidi listen"), lines[:2])
        self.assertEqual(lines[6], "00:00:00:00 |  INFO> start of logfile")
        self.assertTrue(lines[-1].endswith("INFO> end of logfile"), lines[-1])
        self.assertIn(b"tone.wav -> heard.mid", result.stderr)
        read_midi((self.work / "heard.mid").read_bytes())

    def test_several_logs_cannot_share_standard_output(self):
        self.write("other.log", SMALL_LOG)
        result = self.run_to(["convert", "take.log", "other.log", "-o", "-"], subprocess.PIPE)
        self.assertEqual(result.returncode, 2, result.stderr)
        self.assertEqual(result.stdout, b"")

    def test_a_failed_write_to_standard_output_is_reported(self):
        # (label, how standard output is made, arguments)
        outputs = [("a closed pipe", "pipe")]
        if IS_ROOT:
            outputs.append(("a full device", "full"))
        cases = [["convert", "take.log"], ["convert", "take.log", "-o", "-"], ["show", "take.log", "-o", "-"],
                 ["record", "-o", "-"]]
        for label, how in outputs:
            for args in cases:
                with self.subTest(stdout=label, args=args):
                    if how == "full":
                        os.mknod(self.work / "full", 0o666 | stat.S_IFCHR, FULL_DEVICE)
                        stdout = open(self.work / "full", "wb")
                    else:
                        read_end, write_end = os.pipe()
                        os.close(read_end)
                        stdout = os.fdopen(write_end, "wb")
                    with stdout:
                        result = self.run_to(args, stdout, RECORD_INPUT if args[0] == "record" else None)
                    self.assertEqual(result.returncode, 1, result.stderr)
                    self.assertIn(b"standard output", result.stderr)
                    for name in ("full", "take.mid", "take.svg"):
                        (self.work / name).unlink(missing_ok=True)
                    for kept in self.work.glob("*.log"):
                        if kept.name != "take.log":
                            kept.unlink()  # a take kept by record

    def test_the_standard_output_link_survives_a_reader_that_goes(self):
        # As with "--log /dev/stdout | head -1": the reader leaves early.
        if not self.listen:
            self.skipTest("zelqmidi was built without libaubio")
        os.symlink("/proc/self/fd/1", self.work / "mystdout")
        write_tone(self.work / "long.wav", seconds=20)
        process = subprocess.Popen([TOOL, "listen", "long.wav", "-o", "heard.mid", "--log", "mystdout"],
                                   cwd=self.work, stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=self.env)
        process.stdout.readline()
        process.stdout.close()
        err = process.stderr.read()
        process.wait(timeout=TIMEOUT_S)
        self.assertEqual(kind_of(self.work / "mystdout"), "link", err)
        self.assertEqual(os.readlink(self.work / "mystdout"), "/proc/self/fd/1")
        self.assertNothingLeftBehind()


class OutputNamesTest(OutputCase):
    def convert(self, *args, cwd=None):
        result = self.run_tool("convert", *args, cwd=cwd)
        return result.returncode, result.stdout.decode(), result.stderr.decode()

    def test_outputs_are_named_by_the_logs_own_file_name(self):
        # (logs to write, arguments, files expected, files that must stay as they were)
        cases = [
            (["sess.logs/a.log", "sess.logs/b.log"], ["sess.logs/a.log", "sess.logs/b.log"],
             ["sess.logs/a.mid", "sess.logs/b.mid"], ["sess.mid"]),
            ([".logs/take.log"], [".logs/take.log"], [".logs/take.mid"], [".mid"]),
            (["take.log.txt"], ["take.log.txt"], ["take.mid"], []),
            (["plain"], ["plain"], ["plain.mid"], []),
            (["my.logs/take.log"], ["--show", "my.logs/take.log"], ["my.logs/take.mid", "my.logs/take.svg"],
             ["my.mid", "my.svg"]),
            (["a.log"], ["a.log", "-o", "out.mid"], ["out.mid"], ["a.mid"]),
            (["a.log"], ["a.log", "-o", "deep/out.mid", "--show"], ["deep/out.mid", "deep/out.svg"], ["a.mid"]),
            (["a.log", "x.logs/b.log"], ["--output-dir", "deep", "a.log", "x.logs/b.log"],
             ["deep/a.mid", "deep/b.mid"], ["a.mid", "x.mid", "x.logs/b.mid"]),
        ]
        for logs, args, expected, untouched in cases:
            with self.subTest(args=args):
                scratch = self.work / "case"
                scratch.mkdir()
                (scratch / "deep").mkdir()
                for name in logs:
                    (scratch / name).parent.mkdir(parents=True, exist_ok=True)
                    (scratch / name).write_text(SMALL_LOG)
                for name in untouched:
                    (scratch / name).write_bytes(b"someone else's file")
                status, out, err = self.convert(*args, cwd=scratch)
                self.assertEqual(status, 0, err)
                for name in expected:
                    if name.endswith(".mid"):
                        self.assertSameMidi((scratch / name).read_bytes(), SMALL_MID, name)
                    else:
                        self.assertTrue((scratch / name).is_file(), name)
                for name in untouched:
                    self.assertEqual((scratch / name).read_bytes(), b"someone else's file", f"{name} was replaced")
                written = {str(p.relative_to(scratch)) for p in scratch.rglob("*") if p.is_file()}
                self.assertEqual(written, set(logs) | set(expected) | set(untouched), "unexpected files")
                for name in logs:
                    self.assertIn(f"{name} -> ", out)
                subprocess.run(["rm", "-rf", str(scratch)], check=True)

    def test_a_relative_name_from_another_folder(self):
        folder = self.work / "session.logs"
        folder.mkdir()
        (folder / "take.log").write_text(SMALL_LOG)
        status, out, err = self.convert("../session.logs/take.log", cwd=folder)
        self.assertEqual(status, 0, err)
        self.assertEqual(out, "../session.logs/take.log -> ../session.logs/take.mid\n")
        self.assertSameMidi((folder / "take.mid").read_bytes(), SMALL_MID, "take.mid")
        self.assertFalse((self.work / "session.mid").exists())

    def test_show_names_its_picture_by_the_logs_file_name(self):
        (self.work / "my.logs").mkdir()
        self.write("my.logs/take.log", SMALL_LOG)
        result = self.run_tool("show", "my.logs/take.log")
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertTrue((self.work / "my.logs" / "take.svg").is_file())
        self.assertFalse((self.work / "my.svg").exists())

    def test_name_clashes_are_refused_before_anything_is_written(self):
        self.write("a.log", SMALL_LOG)
        self.write("a.log.bak", SMALL_LOG)
        self.write("sub/a.log", SMALL_LOG)
        self.write("b.log", SMALL_LOG)
        (self.work / "deep").mkdir()
        cases = [
            (["a.log", "a.log.bak"], "a.mid"),
            (["a.log", "./a.log"], "a.mid"),
            (["b.log", "a.log", "sub/../a.log"], "a.mid"),
            (["--output-dir", "deep", "a.log", "sub/a.log"], "a.mid"),
            (["a.log", "b.log", "-o", "x.mid"], "-o"),
            (["a.log", "-o", "x.mid", "--output-dir", "deep"], "--output-dir"),
            (["a.log", "-o", "a.log"], "a.log"),
            (["--output-dir", "missing", "a.log"], "missing"),
        ]
        before = sorted(str(p.relative_to(self.work)) for p in self.work.rglob("*"))
        for args, words in cases:
            for jobs in ("1", "3"):
                with self.subTest(args=args, jobs=jobs):
                    status, out, err = self.convert("-j", jobs, *args)
                    self.assertEqual(status, 2, err)
                    self.assertIn(words, err)
                    self.assertEqual(out, "")
                    after = sorted(str(p.relative_to(self.work)) for p in self.work.rglob("*"))
                    self.assertEqual(after, before, "files written")

    def test_no_command_writes_over_the_file_on_its_standard_input(self):
        # Standard input fed in from a file: the output names that file
        # itself, through a symbolic link or through a hard link.
        (self.work / "link.log").symlink_to("take.log")
        os.link(self.work / "take.log", self.work / "hard.log")
        self.write("take.mid", "")
        (self.work / "take.mid").write_bytes(SMALL_MID)
        rows = [
            (["record", "-o", "take.log"], "take.log"),
            (["record", "-o", "link.log"], "take.log"),
            (["record", "-o", "hard.log"], "take.log"),
            (["show", "-", "-o", "take.log"], "take.log"),
            (["show", "take.log", "-", "-o", "take.mid"], "take.mid"),
            (["convert", "-", "-o", "link.log"], "take.log"),
        ]
        if self.listen:
            rows.append((["listen", "-", "-o", "hard.log"], "take.log"))
        for args, fed in rows:
            with self.subTest(args=args):
                before = (self.work / fed).read_bytes()
                with open(self.work / fed, "rb") as stdin:
                    result = subprocess.run([TOOL, *args], cwd=self.work, stdin=stdin, capture_output=True,
                                            env=self.env, timeout=TIMEOUT_S)
                self.assertEqual(result.returncode, 2, result.stderr)
                self.assertIn(b"standard input", result.stderr)
                self.assertEqual((self.work / fed).read_bytes(), before)
                self.assertNothingLeftBehind()


if __name__ == "__main__":
    unittest.main(argv=[sys.argv[0], *sys.argv[1:]], verbosity=2)
