#!/usr/bin/python3
"""A take is never lost to a failed final write, and no wait outlasts a stop
signal: record keeps its lines as a host log, outputs and inputs that would
block are refused or interruptible, and a conversion of a slow log stops on
Ctrl-C.

Run one group: test_takes_and_signals.py RecordKeepsTheTakeTest (ZELQMIDI_TOOL
names the built command, ZELQMIDI_SOURCE_DIR the source tree).
"""

import fcntl
import os
import pathlib
import re
import signal
import stat
import subprocess
import sys
import threading
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from test_zelqmidi_command import CommandCase, HEADER, MELODY_LOG, SMALL_LOG, TIMEOUT_S, TOOL  # noqa: E402

FULL_DEVICE = os.makedev(1, 7)
IS_ROOT = os.geteuid() == 0
NOBODY = 65534  # an ordinary user for a command that root runs
# The melody's host lines without its end-of-log line: a live take.
MELODY_LINES = MELODY_LOG.read_text().split("\n")[7:-2]
PROMPT_S = 10  # a stop signal ends any wait well within this


class WaitingCase(CommandCase):
    def wait_until_recording(self, process):
        """The handlers are in place once the private directory holds the track files."""
        deadline = time.monotonic() + TIMEOUT_S
        while not list(self.tmp.glob("zelqmidi.*/_$out1_.dim")):
            if process.poll() is not None or time.monotonic() > deadline:
                process.kill()
                self.fail(f"the recording did not start: {self.finish(process)!r}")
            time.sleep(0.005)

    def finish_within(self, process, seconds):
        """Waits for the end; a command still running after `seconds` is killed and the case fails."""
        try:
            process.wait(timeout=seconds)
        except subprocess.TimeoutExpired:
            process.kill()
            self.finish(process)
            self.fail(f"the command still ran {seconds} s after its stop signal")
        return self.finish(process)


class RecordKeepsTheTakeTest(WaitingCase):
    FLAGS = ["--tempo", "120", "--bends", "--lowest", "C3"]

    def reference(self):
        """What a record with the same flags and lines writes when nothing fails."""
        result = self.run_tool("record", *self.FLAGS, "-o", "reference.mid",
                               stdin=("\n".join(MELODY_LINES) + "\n").encode())
        self.assertEqual(result.returncode, 0, result.stderr)
        data = (self.work / "reference.mid").read_bytes()
        (self.work / "reference.mid").unlink()
        return data

    def record_until(self, output, fail_the_output):
        process = self.start_tool("record", *self.FLAGS, "-o", output, stdin=subprocess.PIPE)
        self.wait_until_recording(process)
        process.stdin.write(("\n".join(MELODY_LINES) + "\n").encode())
        process.stdin.flush()
        fail_the_output()
        process.stdin.close()
        return self.finish(process)

    def assertTakeKept(self, returncode, err, where, expected):
        self.assertEqual(returncode, 1, err)
        found = re.search(r"kept as a host log in (.+?); ", err.decode())
        self.assertIsNotNone(found, err)
        kept = self.work / found.group(1)
        self.assertEqual(kept.parent.resolve(), where.resolve(), err)
        lines = kept.read_text().split("\n")
        self.assertEqual(lines[-1], "", "the log ends with a line end")
        header, start, body, end = lines[:6], lines[6], lines[7:-2], lines[-2]
        self.assertTrue(all(len(line) <= 126 for line in header), header)
        settings = " ".join(header)
        for words in ("tempo 120", "bends on", "lowest C3", "tolerance 25", "threshold -40"):
            self.assertIn(words, settings)
        self.assertEqual(start, "00:00:00:00 |  INFO> start of logfile")
        self.assertEqual(body, MELODY_LINES)
        self.assertRegex(end, r"^\d\d:\d\d:\d\d:\d\d \|  INFO> end of logfile$")
        # The same flags convert it into the file the take would have given.
        again = self.work / "again.log"
        kept.rename(again)  # out of $TMPDIR, which must stay empty around a conversion
        result = self.run_tool("convert", *self.FLAGS, again.name)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertSameMidi((self.work / "again.mid").read_bytes(), expected, "the kept take converted")
        again.unlink()
        (self.work / "again.mid").unlink()

    def test_a_removed_output_folder_keeps_the_take_in_the_current_folder(self):
        expected = self.reference()
        (self.work / "outdir").mkdir()
        returncode, out, err = self.record_until("outdir/take.mid", lambda: (self.work / "outdir").rmdir())
        self.assertIn(b"outdir/take.mid", err)
        self.assertTakeKept(returncode, err, self.work, expected)
        self.assertNothingLeftBehind()

    def test_a_read_only_output_folder_keeps_the_take(self):
        if IS_ROOT:
            self.skipTest("root writes into read-only folders")
        expected = self.reference()
        (self.work / "outdir").mkdir()
        self.addCleanup(os.chmod, self.work / "outdir", 0o755)
        returncode, out, err = self.record_until("outdir/take.mid", lambda: os.chmod(self.work / "outdir", 0o555))
        self.assertTakeKept(returncode, err, self.work, expected)
        # With the current folder read-only too, the take goes to $TMPDIR.
        os.chmod(self.work / "outdir", 0o755)
        os.chmod(self.work, 0o555)
        self.addCleanup(os.chmod, self.work, 0o755)
        returncode, out, err = self.record_until(
            "outdir/take.mid", lambda: os.chmod(self.work / "outdir", 0o555))
        os.chmod(self.work, 0o755)
        kept = [p for p in self.tmp.iterdir() if p.suffix == ".log"]
        self.assertEqual(len(kept), 1, err)
        self.assertTakeKept(returncode, err, self.tmp, expected)

    def test_a_full_device_keeps_the_take_in_the_current_folder(self):
        # A folder of devices (/dev) is no place for a take.
        if not IS_ROOT:
            self.skipTest("mknod needs root")
        expected = self.reference()
        (self.work / "devices").mkdir()
        os.mknod(self.work / "devices" / "full", 0o666 | stat.S_IFCHR, FULL_DEVICE)
        returncode, out, err = self.record_until("devices/full", lambda: None)
        self.assertTakeKept(returncode, err, self.work, expected)
        self.assertEqual(sorted(os.listdir(self.work / "devices")), ["full"])

    def test_a_stopped_take_is_written_but_never_over_a_file(self):
        expected = self.reference()
        self.write("old.mid", "the older take\n")
        for output, written in (("old.mid", "old.partial.mid"), ("new.mid", "new.mid")):
            with self.subTest(output=output):
                process = self.start_tool("record", *self.FLAGS, "-o", output, stdin=subprocess.PIPE)
                self.wait_until_recording(process)
                process.stdin.write(("\n".join(MELODY_LINES) + "\n").encode())
                process.stdin.flush()
                time.sleep(0.3)
                process.send_signal(signal.SIGINT)
                returncode, out, err = self.finish_within(process, PROMPT_S)
                self.assertEqual(returncode, 130, err)
                self.assertIn(f"the take until then is in {written}".encode(), err)
                self.assertSameMidi((self.work / written).read_bytes(), expected, written)
                self.assertNothingLeftBehind()
        self.assertEqual((self.work / "old.mid").read_text(), "the older take\n")

    def test_a_kept_take_never_replaces_a_file(self):
        expected = self.reference()
        (self.work / "outdir").mkdir()
        self.write("take.log", "the user's own log\n")
        returncode, out, err = self.record_until("outdir/take.mid", lambda: (self.work / "outdir").rmdir())
        self.assertEqual((self.work / "take.log").read_text(), "the user's own log\n")
        self.assertTakeKept(returncode, err, self.work, expected)

    def test_the_next_run_recovers_a_killed_take_and_removes_the_rest(self):
        expected = self.reference()
        process = self.start_tool("record", *self.FLAGS, "-o", "take.mid", stdin=subprocess.PIPE)
        self.wait_until_recording(process)
        process.stdin.write(("\n".join(MELODY_LINES) + "\n").encode())
        process.stdin.flush()
        copy = next(self.tmp.glob("zelqmidi.*/take.log"))
        deadline = time.monotonic() + TIMEOUT_S
        while not copy.read_text().endswith(MELODY_LINES[-1] + "\n") and time.monotonic() < deadline:
            time.sleep(0.01)
        process.kill()
        self.finish(process)
        killed = copy.parent
        # Beside it: a directory whose owner is gone that holds only a copy of
        # standard input, and one whose owner still runs (this test holds its lock).
        gone = self.tmp / "zelqmidi.gone00"
        gone.mkdir()
        (gone / "owner").write_text("")
        (gone / "in").write_bytes(b"RIFF")
        running = self.tmp / "zelqmidi.runs00"
        running.mkdir()
        lock = open(running / "owner", "w")
        self.addCleanup(lock.close)
        fcntl.flock(lock, fcntl.LOCK_EX | fcntl.LOCK_NB)

        self.write("small.log", SMALL_LOG)
        result = subprocess.run([TOOL, "convert", "small.log"], cwd=self.work, capture_output=True, env=self.env,
                                timeout=TIMEOUT_S)
        self.assertEqual(result.returncode, 0, result.stderr)
        found = re.search(r"a take left by a run that was killed is kept as (.+?); zelqmidi convert",
                          result.stderr.decode())
        self.assertIsNotNone(found, result.stderr)
        kept = pathlib.Path(found.group(1))
        self.assertEqual(kept.parent, self.tmp)
        self.assertEqual(sorted(p.name for p in self.tmp.iterdir()), sorted([kept.name, running.name]))
        self.assertFalse(killed.exists())
        # The kept take converts with the flags of its header into the take's file.
        kept.rename(self.work / "again.log")
        lock.close()
        (running / "owner").unlink()
        running.rmdir()
        result = self.run_tool("convert", *self.FLAGS, "again.log")
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertSameMidi((self.work / "again.mid").read_bytes(), expected, "the recovered take converted")

    def test_a_take_killed_after_the_hosts_end_of_log_line_is_kept_with_that_line_alone(self):
        end_line = MELODY_LOG.read_text().split("\n")[-2]
        process = self.start_tool("record", *self.FLAGS, "-o", "take.mid", stdin=subprocess.PIPE)
        self.wait_until_recording(process)
        process.stdin.write(("\n".join(MELODY_LINES + [end_line]) + "\n").encode())
        process.stdin.flush()
        copy = next(self.tmp.glob("zelqmidi.*/take.log"))
        deadline = time.monotonic() + TIMEOUT_S
        while not copy.read_text().endswith(end_line + "\n") and time.monotonic() < deadline:
            time.sleep(0.01)
        process.kill()
        self.finish(process)

        self.write("small.log", SMALL_LOG)
        result = subprocess.run([TOOL, "convert", "small.log"], cwd=self.work, capture_output=True, env=self.env,
                                timeout=TIMEOUT_S)
        self.assertEqual(result.returncode, 0, result.stderr)
        found = re.search(r"kept as (.+?); zelqmidi convert", result.stderr.decode())
        self.assertIsNotNone(found, result.stderr)
        kept = pathlib.Path(found.group(1))
        lines = kept.read_text().split("\n")
        kept.unlink()
        self.assertEqual(lines[7:-1], MELODY_LINES + [end_line])


class FullDiskTest(WaitingCase):
    def setUp(self):
        super().setUp()
        if not IS_ROOT:
            self.skipTest("mounting a small file system needs root")
        # The command runs as an ordinary user, who must reach the build: a
        # clone inside a private (mode 700) folder is out of that user's reach.
        try:
            subprocess.run([TOOL, "--version"], capture_output=True, timeout=TIMEOUT_S, check=True,
                           preexec_fn=lambda: (os.setgid(NOBODY), os.setuid(NOBODY)))
        except (OSError, subprocess.CalledProcessError) as unreachable:
            self.skipTest(f"user nobody cannot run {TOOL}: {unreachable}")
        self.disk = self.root / "disk"
        self.disk.mkdir()
        # Four names fill it: its root, the folder, the older file, the filler.
        mounted = subprocess.run(["mount", "-t", "tmpfs", "-o", "size=64k,nr_inodes=4", "tmpfs", str(self.disk)],
                                 capture_output=True)
        if mounted.returncode != 0:
            self.skipTest(f"cannot mount a tmpfs here: {mounted.stderr.decode().strip()}")
        self.addCleanup(subprocess.run, ["umount", "-l", str(self.disk)], capture_output=True)

    def test_a_full_disk_never_leaves_a_half_written_file_in_a_read_only_folder(self):
        # Run as an ordinary user, who may write the older file but not its
        # folder: no temporary file can be made beside it (and no name is
        # left on the disk), so the file is rewritten in place, and the
        # write that runs out of room puts its old bytes back.
        folder = self.disk / "rof"
        folder.mkdir()
        older = (self.work / "small.mid")
        self.write("small.log", SMALL_LOG)
        self.assertEqual(self.run_tool("convert", "small.log").returncode, 0)
        (folder / "w.mid").write_bytes(older.read_bytes())
        os.chown(folder / "w.mid", NOBODY, NOBODY)
        for shared in (self.root, self.work, self.tmp):
            os.chmod(shared, 0o777)
        filler = os.open(self.disk / "filler", os.O_WRONLY | os.O_CREAT)
        try:
            while os.write(filler, b"\0" * 512) > 0:
                pass
        except OSError:
            pass
        os.close(filler)
        os.chmod(folder, 0o555)
        self.addCleanup(os.chmod, folder, 0o755)
        # Notes that change every 20 ms: a file of several pages, more than the older one's.
        lines = [f"00:{cs // 6000:02d}:{cs // 100 % 60:02d}:{cs % 100:02d} | 440.00 Hz | {'A4' if cs % 40 else 'C5'} | 0 | -20"
                 for cs in range(20, 40000, 20)]
        self.write("long.log", "\n".join(HEADER + lines) + "\n")
        take = ("\n".join(lines) + "\n").encode()
        for args, stdin in ((["convert", "long.log"], None), (["record"], take), (["show", "long.log"], None)):
            with self.subTest(command=args[0]):
                result = subprocess.run([TOOL, *args, "-o", str(folder / "w.mid")], cwd=self.work, input=stdin,
                                        capture_output=True, env=self.env, timeout=TIMEOUT_S,
                                        preexec_fn=lambda: (os.setgid(NOBODY), os.setuid(NOBODY)))
                self.assertNothingLeftBehind()
                self.assertEqual(result.returncode, 1, result.stderr)
                self.assertIn(b"(disk full)", result.stderr)
                self.assertNotIn(b"read-only", result.stderr)
                self.assertEqual((folder / "w.mid").read_bytes(), older.read_bytes())
                self.assertEqual(sorted(os.listdir(folder)), ["w.mid"])
                for kept in self.work.glob("w*.log"):  # record keeps its take
                    kept.unlink()


class WaitsEndOnSignalTest(WaitingCase):
    def test_an_input_fifo_without_a_writer(self):
        # Opening a FIFO for reading waits for a writer; a stop signal ends the wait.
        os.mkfifo(self.work / "in.log")
        cases = [(["convert", "in.log"], signal.SIGINT), (["convert", "in.log"], signal.SIGTERM),
                 (["show", "in.log", "-o", "in.svg"], signal.SIGTERM)]
        for args, stop in cases:
            with self.subTest(args=args, signal=stop.name):
                process = self.start_tool(*args)
                time.sleep(0.5)
                process.send_signal(stop)
                returncode, out, err = self.finish_within(process, PROMPT_S)
                self.assertEqual(returncode, 128 + stop, err)
                self.assertIn(b"in.log", err)
                self.assertEqual(sorted(os.listdir(self.work)), ["in.log"])
                self.assertNothingLeftBehind()

    def test_an_output_fifo_whose_reader_does_not_read(self):
        # The picture of the melody is larger than a pipe holds: the write
        # waits, and a second Ctrl-C ends it.
        os.mkfifo(self.work / "pipe")
        reader = os.open(self.work / "pipe", os.O_RDONLY | os.O_NONBLOCK)
        self.addCleanup(os.close, reader)
        (self.work / "melody.log").write_bytes(MELODY_LOG.read_bytes())
        process = self.start_tool("show", "melody.log", "-o", "pipe")
        time.sleep(2)
        process.send_signal(signal.SIGINT)
        time.sleep(0.3)
        process.send_signal(signal.SIGINT)
        returncode, out, err = self.finish_within(process, PROMPT_S)
        self.assertIn(returncode, (130, -signal.SIGINT), err)
        self.assertEqual(stat.S_ISFIFO(os.lstat(self.work / "pipe").st_mode), True)
        self.assertNothingLeftBehind()


class ConvertStopTest(WaitingCase):
    def start_slow_log(self, name):
        """A FIFO log whose writer sends the header and a few lines, then waits."""
        os.mkfifo(self.work / name)
        finished = threading.Event()
        self.slow_log_opened = threading.Event()  # the command reads it: a stop now cuts it short

        def write():
            # Waits for the command to open the FIFO, but never longer than the case.
            while not finished.is_set():
                try:
                    fd = os.open(self.work / name, os.O_WRONLY | os.O_NONBLOCK)
                    break
                except OSError:
                    time.sleep(0.01)
            else:
                return
            os.set_blocking(fd, True)
            with os.fdopen(fd, "w") as log:
                log.write("\n".join(SMALL_LOG.split("\n")[:9]) + "\n")
                log.flush()
                self.slow_log_opened.set()
                finished.wait(TIMEOUT_S)
        thread = threading.Thread(target=write, daemon=True)
        thread.start()
        self.addCleanup(thread.join)
        self.addCleanup(finished.set)
        return finished

    def test_a_stop_signal_ends_a_slow_conversion(self):
        for jobs, stop in (("1", signal.SIGINT), ("1", signal.SIGTERM), ("2", signal.SIGINT)):
            with self.subTest(jobs=jobs, signal=stop.name):
                for p in self.work.iterdir():
                    p.unlink()
                self.write("quick.log", SMALL_LOG)
                self.start_slow_log("slow.log")
                process = self.start_tool("convert", "-j", jobs, "quick.log", "slow.log")
                self.assertTrue(self.slow_log_opened.wait(TIMEOUT_S), "the slow log was never read")
                time.sleep(0.3)
                process.send_signal(stop)
                returncode, out, err = self.finish_within(process, PROMPT_S)
                self.assertEqual(returncode, 128 + stop, err)
                self.assertRegex(err.decode(), r"slow\.log.*not finished")
                self.assertEqual(out, b"quick.log -> quick.mid\n")
                self.assertFalse((self.work / "slow.mid").exists(), "a MIDI file of the unfinished log")
                self.assertNothingLeftBehind()

    def test_a_second_signal_says_which_log_is_lost(self):
        self.start_slow_log("slow.log")
        process = self.start_tool("convert", "slow.log")
        self.assertTrue(self.slow_log_opened.wait(TIMEOUT_S), "the slow log was never read")
        time.sleep(0.3)
        process.send_signal(signal.SIGSTOP)
        process.send_signal(signal.SIGINT)
        process.send_signal(signal.SIGTERM)
        process.send_signal(signal.SIGCONT)
        returncode, out, err = self.finish_within(process, PROMPT_S)
        self.assertIn(returncode, (130, 143, -signal.SIGINT, -signal.SIGTERM), err)
        self.assertIn(b"slow.log", err)
        self.assertFalse((self.work / "slow.mid").exists())
        self.assertNothingLeftBehind()


if __name__ == "__main__":
    unittest.main(argv=[sys.argv[0], *sys.argv[1:]], verbosity=2)
