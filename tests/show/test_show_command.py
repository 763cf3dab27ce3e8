#!/usr/bin/python3
"""`zelqmidi show` as a command: without MIDI it draws what `convert` writes,
leaving nothing behind; its default picture names; its failures, which name
the cause and leave an earlier picture in place."""
import math
import os
import shutil
import struct
import subprocess
import unittest
import wave

import show_support as support

PHRASE = [(57, 40), (59, 40), (60, 60), (None, 30), (62, 40), (60, 80), (None, 20)]


class ShowCommand(support.PrivateDirTest, support.PictureChecks):
    def setUp(self):
        super().setUp()
        self.log = self.path("take.log")
        support.write_log(self.log, support.melody_lines(PHRASE))

    def converted_midi(self, *flags):
        """The MIDI file `zelqmidi convert FLAGS` writes for a copy of the log."""
        work = self.path("convert")
        os.makedirs(work, exist_ok=True)
        shutil.copy(self.log, os.path.join(work, "take.log"))
        result = self.run_zelqmidi("convert", *flags, "take.log", cwd=work)
        self.assertEqual(result.returncode, 0, result.stderr)
        return os.path.join(work, "take.mid")

    def test_without_midi_draws_what_convert_writes(self):
        cases = [
            ("defaults", []),
            ("bends, slow tempo, 3/4, flats", ["--bends", "--tempo", "72", "--time", "3/4", "--key", "2b"]),
            ("fast tempo, fine tolerance", ["--tempo", "200", "--tolerance", "5", "--threshold", "-60"]),
        ]
        for name, flags in cases:
            with self.subTest(name):
                svg = self.path("take.svg")
                self.show(*flags, "take.log", "-o", "take.svg")
                self.assertEqual(sorted(os.listdir(self.dir)), ["take.log", "take.svg", "tmp"],
                                 "only the picture is written")
                root = self.assert_bars_match_midi(svg, self.converted_midi(*flags))
                self.assertGreater(len(support.bars(root)), 3)
                if "--bends" in flags:
                    self.assertTrue(all("bent" in bar.get("class") for bar in support.bars(root)))
                header = " ".join(support.texts(root))
                self.assertIn("notes as convert writes them", header)
                tolerance = flags[flags.index("--tolerance") + 1] if "--tolerance" in flags else "25"
                self.assertIn(f"tolerance {tolerance} cents", header)
                self.assertIn("bends on" if "--bends" in flags else "bends off", header)
                shutil.rmtree(self.path("convert"))

    def test_default_picture_names(self):
        cases = [
            (["take.log"], "take.svg"),
            (["take.log", "other.mid"], "other.svg"),
            (["take.log", "notes.midi"], "notes.midi.svg"),
        ]
        shutil.copy(self.converted_midi(), self.path("other.mid"))
        shutil.copy(self.path("other.mid"), self.path("notes.midi"))
        for args, picture in cases:
            with self.subTest(" ".join(args)):
                result = self.show(*args)
                self.assertEqual(result.stdout, f"take.log -> {picture}\n")
                support.read_svg(self.path(picture))
                os.remove(self.path(picture))

    def test_failures_name_their_cause_and_keep_an_earlier_picture(self):
        with open(self.path("garbage.mid"), "wb") as garbage:
            garbage.write(b"MThd\x00\x00\x00\x06\x00\x01\x00\x02\x00\xc0MTrk\x00\x00\x01\x00\x00\xff")
        support.write_log(self.path("bad.log"), support.melody_lines(PHRASE) + ["00:00:09:00 | 1 Hz | H2 | 0 | -1",
                                                                                  support.info_line(920)])
        with open(self.path("headless.log"), "w") as headless:
            headless.write("no header\n")
        cases = [
            ("log missing", ["missing.log", "-o", "keep.svg"], 1, "missing.log: cannot open log file (no such file)"),
            ("no start-of-log line", ["headless.log", "-o", "keep.svg"], 1,
             "the log headless.log has no start-of-log line"),
            ("MIDI missing", ["take.log", "missing.mid", "-o", "keep.svg"], 1, "cannot open the MIDI file"),
            ("MIDI cut short", ["take.log", "garbage.mid", "-o", "keep.svg"], 1, "cut short"),
            ("MIDI a directory", ["take.log", "tmp", "-o", "keep.svg"], 1, "tmp: cannot open the MIDI file (a directory)"),
            ("conversion fails", ["bad.log", "-o", "keep.svg"], 1, "invalid note?"),
            # A picture name that cannot be written is refused before any work, as in every command.
            ("picture in a missing folder", ["take.log", "-o", "no/such/dir.svg"], 2,
             "cannot create no/such/dir.svg (no such folder)"),
            ("picture over a folder", ["take.log", "-o", "tmp"], 2, "cannot write tmp (a directory)"),
            ("picture over the log", ["take.log", "-o", "./take.log"], 2, "would replace take.log"),
            ("picture over the MIDI file", ["take.log", "garbage.mid", "-o", "garbage.mid"], 2,
             "would replace garbage.mid"),
            ("refused flag", ["--tempo", "3", "take.log", "-o", "keep.svg"], 2, "--tempo"),
            ("no log", [], 2, "LOG"),
        ]
        for name, args, status, message in cases:
            with self.subTest(name):
                with open(self.path("keep.svg"), "w") as earlier:
                    earlier.write("earlier picture")
                result = self.run_zelqmidi("show", *args)
                self.assertEqual(result.returncode, status, result.stderr)
                self.assertIn(message, result.stderr)
                with open(self.path("keep.svg")) as earlier:
                    self.assertEqual(earlier.read(), "earlier picture")
                with open(self.log) as log:
                    self.assertTrue(log.read().startswith(support.HEADER[0]))
                self.assertEqual(os.listdir(self.tmp), [])
                leftovers = set(os.listdir(self.dir)) - {"take.log", "bad.log", "headless.log", "garbage.mid",
                                                         "keep.svg", "tmp"}
                self.assertEqual(leftovers, set(), "files left behind")

    def test_reads_any_log_in_little_memory(self):
        """Lines are read as a conversion reads them, 127 characters at a
        time: neither a file without a line end nor an endless unreadable
        line after the start-of-log line is held in memory."""
        head = "\n".join(support.HEADER + [support.info_line(0, "start of logfile")]) + "\n"
        midi = self.converted_midi()
        # (name, the log's first bytes, its size in bytes with zeros or x after them, arguments, exit status)
        cases = [
            ("zeros without a line end", b"", 300_000_000, ["endless.log", "-o", "endless.svg"], 1),
            ("an endless line after the start", head.encode(), 200_000_000,
             ["endless.log", midi, "-o", "endless.svg"], 0),
        ]
        def peak_kb(*args):
            process = subprocess.Popen([support.zelqmidi(), *args], cwd=self.dir,
                                       env=dict(os.environ, TMPDIR=self.tmp), stdout=subprocess.DEVNULL,
                                       stderr=subprocess.DEVNULL)
            _, wait_status, usage = os.wait4(process.pid, 0)
            return os.waitstatus_to_exitcode(wait_status), usage.ru_maxrss
        # The peak of a child counts what this process had when it started it.
        limit_kb = peak_kb("--version")[1] + 8 * 1024
        for name, first, size, args, status in cases:
            with self.subTest(name):
                with open(self.path("endless.log"), "wb") as log:
                    log.write(first)
                    if first:
                        chunk = b"x" * (1 << 20)
                        while log.tell() < size:
                            log.write(chunk)
                    else:
                        log.truncate(size)  # sparse: zeros that take no disk
                returncode, peak = peak_kb("show", *args)
                self.assertEqual(returncode, status)
                self.assertLess(peak, limit_kb, f"{peak} KB at most")
                os.remove(self.path("endless.log"))

    def test_replaces_an_existing_picture_whole(self):
        with open(self.path("take.svg"), "w") as earlier:
            earlier.write("x" * 1000000)
        self.show("take.log", "-o", "take.svg")
        root = support.read_svg(self.path("take.svg"))
        self.assertGreater(len(support.bars(root)), 0)
        self.assertEqual(os.stat(self.path("take.svg")).st_mode & 0o777, 0o666 & ~current_umask())

    def test_convert_show_draws_beside_each_midi_file(self):
        shutil.copy(self.log, self.path("second.log"))
        for jobs in ("1", "2"):
            with self.subTest(jobs=jobs):
                result = self.run_zelqmidi("convert", "--show", "--bends", "-j", jobs, "take.log", "second.log")
                self.assertEqual(result.returncode, 0, result.stderr)
                for name in ("take", "second"):
                    root = self.assert_bars_match_midi(self.path(name + ".svg"), self.path(name + ".mid"))
                    self.assertIn(f"{name}.log  +  {name}.mid", support.texts(root)[0])
                    self.assertIn("tolerance 25 cents  \u00b7  threshold -40 dB  \u00b7  lowest note E3  \u00b7  bends on",
                                  " ".join(support.texts(root)))
                    os.remove(self.path(name + ".svg"))
                self.assertEqual(os.listdir(self.tmp), [])

    def test_listen_show_draws_the_take_beside_its_midi_file(self):
        write_tune(self.path("tune.wav"), [57, 59, 60, None, 62, 64])
        result = self.run_zelqmidi("listen", "tune.wav", "-o", "tune.mid", "--log", "tune.log", "--show")
        if result.returncode == 2 and "not available" in result.stderr:
            self.skipTest("zelqmidi was built without libaubio")
        self.assertEqual(result.returncode, 0, result.stderr)
        root = self.assert_bars_match_midi(self.path("tune.svg"), self.path("tune.mid"))
        self.assertGreaterEqual(len(support.bars(root)), 4)
        self.assertIn("tune.log  +  tune.mid", support.texts(root)[0])
        curve = [path for path in root.iter(support.SVG + "path") if path.get("class") == "pitch"]
        self.assertGreater(len(curve), 0)
        # The picture shows the log's lines, so a take without a log is refused before it is heard.
        result = self.run_zelqmidi("listen", "tune.wav", "-o", "other.mid", "--show")
        self.assertEqual(result.returncode, 2, result.stderr)
        self.assertIn("--log", result.stderr)
        self.assertFalse(os.path.exists(self.path("other.mid")))

    def test_every_cut_of_a_midi_file_is_read_or_refused(self):
        midi = self.converted_midi("--bends")
        with open(midi, "rb") as whole:
            data = whole.read()
        for size in range(0, len(data), 3):
            with open(self.path("cut.mid"), "wb") as cut:
                cut.write(data[:size])
            result = self.run_zelqmidi("show", "take.log", "cut.mid", "-o", "cut.svg")
            self.assertIn(result.returncode, (0, 1), f"cut at {size}: {result.stderr}")
            if result.returncode == 1:
                self.assertTrue(result.stderr.startswith("zelqmidi show: "), result.stderr)


def write_tune(path, notes, seconds_each=0.4, rate=44100):
    """A mono 16-bit WAV of sine tones (None: silence), "A4" (57) at 220 Hz."""
    frames = bytearray()
    for note in notes:
        hertz = 0 if note is None else 220.0 * 2 ** ((note - 57) / 12)
        for i in range(int(rate * seconds_each)):
            frames += struct.pack("<h", int(16000 * math.sin(2 * math.pi * hertz * i / rate)))
    with wave.open(path, "wb") as out:
        out.setnchannels(1)
        out.setsampwidth(2)
        out.setframerate(rate)
        out.writeframes(bytes(frames))


def current_umask():
    mask = os.umask(0)
    os.umask(mask)
    return mask


if __name__ == "__main__":
    unittest.main(verbosity=2)
