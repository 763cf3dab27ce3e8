#!/usr/bin/python3
"""What the command says and how it is driven: messages that name the file
and why, the settings a log's header names, the conventions every command
shares, and documentation that tells the truth.

Run one group: test_conventions.py MessagesTest (ZELQMIDI_TOOL names the built
command, ZELQMIDI_SOURCE_DIR the source tree).
"""

import json
import os
import pathlib
import pty
import re
import subprocess
import sys
import threading
import time
import unittest
import xml.etree.ElementTree as ElementTree

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from test_outputs import TakeAndToneCase  # noqa: E402
from test_zelqmidi_command import (CommandCase, HEADER, MELODY_LOG, SMALL_LOG, SMALL_MID, SOURCE_DIR,  # noqa: E402
                                   TAKE_LINES, TIMEOUT_S, TOOL, read_midi)

IS_ROOT = os.geteuid() == 0
SVG = "{http://www.w3.org/2000/svg}"


class MessagesTest(CommandCase):
    def test_a_log_that_cannot_be_opened_says_why(self):
        (self.work / "folder").mkdir()
        cases = [("missing.log", "no such file"), ("folder", "a directory")]
        if not IS_ROOT:
            self.write("locked.log", SMALL_LOG).chmod(0)
            cases.append(("locked.log", "permission denied"))
        for name, why in cases:
            with self.subTest(name):
                result = self.run_tool("convert", name)
                self.assertEqual(result.returncode, 1, result.stderr)
                self.assertEqual(result.stderr.decode(), f"zelqmidi convert: {name}: cannot open log file ({why})\n")

    def test_a_log_the_library_refuses_is_named(self):
        # Lines 8 and 9 of the file are TAKE_LINES[0:2]; a fault is named by its line in the file.
        def with_line_9(line):
            return "\n".join(HEADER + [TAKE_LINES[0], line] + TAKE_LINES[2:]) + "\n"
        bad_time = "\n".join(HEADER + TAKE_LINES[:2] + ["00:0x:00:50 |  INFO> no input signal"] + TAKE_LINES[2:])
        cases = [
            ("nostart.log", "\n".join(HEADER[:6] + TAKE_LINES) + "\n", "missing start of log info into input file"),
            ("empty.log", "", "missing start of log info into input file (the file is empty)"),
            ("time.log", bad_time + "\n", "error in log file at line 10 (invalid time?)"),
            ("note.log", with_line_9("00:00:00:40 | 220.51 Hz | H4 | +4 | -20"),
             "error in log file at line 9 (invalid note?)"),
            ("level.log", with_line_9("00:00:00:40 | 220.51 Hz | A4 | +4 | 5"),
             "error in log file at line 9 (invalid dB value?)"),
        ]
        for name, text, message in cases:
            with self.subTest(name):
                self.write(name, text)
                for args, stdin, label in ((["convert", name], None, name),
                                           (["convert", "-", "-o", "x.mid"], text.encode(), "standard input")):
                    result = self.run_tool(*args, stdin=stdin)
                    self.assertEqual(result.returncode, 1)
                    self.assertEqual(result.stderr.decode(), f"zelqmidi convert: {label}: {message}\n")
                result = self.run_tool("show", name, "-o", "x.svg")
                self.assertEqual(result.returncode, 1)
                if name != "nostart.log" and name != "empty.log":  # show finds no start line itself
                    self.assertIn(f"the conversion of {name} fails: {message}\n", result.stderr.decode())

    def test_messages_name_what_the_user_gave(self):
        self.write("take.log", SMALL_LOG)
        self.write("afile", "x")
        self.write("headless.log", "no header\n")
        # (arguments, environment, exit status, a line of standard error)
        cases = [
            (["convert", "/nonexistent/take.log"], {}, 1,
             "zelqmidi convert: /nonexistent/take.log: cannot open log file (no such file)"),
            (["convert", ""], {}, 2, "zelqmidi convert: a log's name is empty"),
            (["convert", "--output-dir", "afile", "take.log"], {}, 2, "zelqmidi convert: --output-dir afile: not a folder"),
            (["convert", "take.log", "-o"], {}, 2, "zelqmidi convert: --output: 1 required OUT.mid missing"),
            (["show", "headless.log"], {}, 1,
             "zelqmidi show: the log headless.log has no start-of-log line as its seventh line"),
            (["convert", "take.log"], {"TMPDIR": "/nonexistent"}, 0,
             "zelqmidi convert: $TMPDIR names /nonexistent, which is no folder; the temporary folder is /tmp"),
        ]
        if self.listen_built():
            cases.append((["listen", "tone.wav", "-o"], {}, 2, "zelqmidi listen: --output: 1 required OUT.mid missing"))
        for args, env, status, line in cases:
            with self.subTest(args=args):
                result = subprocess.run([TOOL, *args], cwd=self.work, capture_output=True,
                                        env=dict(self.env, **env), timeout=TIMEOUT_S)
                self.assertEqual(result.returncode, status, result.stderr)
                self.assertIn(line, result.stderr.decode().splitlines())
        result = self.run_tool("show", "-", "-o", "x.svg", stdin=b"no header\n")
        self.assertIn("the log standard input has no start-of-log line", result.stderr.decode())

    def listen_built(self):
        return subprocess.run([TOOL, "listen", "--help"], capture_output=True).returncode == 0

    def test_an_output_folder_that_cannot_be_written(self):
        if IS_ROOT:
            self.skipTest("root writes into read-only folders")
        self.write("outdir/take.log", SMALL_LOG)
        (self.work / "outdir").chmod(0o555)
        self.addCleanup((self.work / "outdir").chmod, 0o755)
        for args in (["convert", "outdir/take.log"], ["show", "outdir/take.log"]):
            with self.subTest(args=args):
                result = self.run_tool(*args)
                self.assertEqual(result.returncode, 2, result.stderr)
                picture = args[0] == "show"
                self.assertIn(f"cannot create outdir/take.{'svg' if picture else 'mid'} (read-only folder)",
                              result.stderr.decode())

    def test_a_full_temporary_folder_is_named(self):
        if not IS_ROOT:
            self.skipTest("mounting a small file system needs root")
        small = self.root / "small"
        small.mkdir()
        if subprocess.run(["mount", "-t", "tmpfs", "-o", "size=64k", "tmpfs", str(small)],
                          capture_output=True).returncode != 0:
            self.skipTest("tmpfs cannot be mounted here")
        self.addCleanup(subprocess.run, ["umount", "-l", str(small)])
        with open(small / "filler", "wb", buffering=0) as filler:  # every block taken
            try:
                while True:
                    filler.write(b"\0" * 4096)
                    filler.flush()
            except OSError:
                pass
        (self.work / "melody.log").write_bytes(MELODY_LOG.read_bytes())
        env = dict(self.env, TMPDIR=str(small))
        lines = "\n".join(MELODY_LOG.read_text().split("\n")[7:]).encode()
        for args, stdin in ((["convert", "melody.log"], None), (["record", "-o", "melody.mid"], lines)):
            with self.subTest(args=args):
                result = subprocess.run([TOOL, *args], cwd=self.work, input=stdin, capture_output=True, env=env,
                                        timeout=TIMEOUT_S)
                err = result.stderr.decode()
                self.assertEqual(result.returncode, 1, err)
                self.assertIn(f"the temporary folder {small} ($TMPDIR) is full", err)
                self.assertNotIn("Cannot write midi file", err)
                self.assertEqual(os.listdir(small), ["filler"])
                self.assertFalse((self.work / "melody.mid").exists())
                for kept in self.work.glob("*.log"):  # record keeps its take
                    if kept.name != "melody.log":
                        kept.unlink()

    def test_record_names_the_line_it_skips(self):
        bad = "00:00:00:30 | 220.38 Hz | H4 | +3 | -20"
        # (lines, the input line that holds the fault)
        cases = [
            (TAKE_LINES[:1] + [bad] + TAKE_LINES[2:], 2),                  # held in the window
            (TAKE_LINES[:1] + ["warning: x", bad] + TAKE_LINES[2:], 3),    # a skipped line before it
            (["00:00:00:20 | 220.38 Hz | A4 | +3 | 5"] + TAKE_LINES[1:], 1),  # the first line
        ]
        for lines, faulty in cases:
            with self.subTest(lines=lines):
                result = self.run_tool("record", "-o", "take.mid", stdin=("\n".join(lines) + "\n").encode())
                self.assertEqual(result.returncode, 0, result.stderr)
                skipped = [line for line in result.stderr.decode().splitlines()
                           if f'"{lines[faulty - 1]}" skipped' in line]
                self.assertEqual(len(skipped), 1, result.stderr)
                self.assertIn(f"input line {faulty} ", skipped[0])
                self.assertTrue((self.work / "take.mid").exists())


class HeaderSettingsTest(CommandCase):
    # A log of the command's own making: its header names the settings used.
    OWN_HEADER = [
        "zelqmidi listen 1.0.0: pitch log of a sound",
        "input: quiet.wav (44100 Hz)",
        "analysed: 2026-12-24 10:00:00 UTC",
        "method: yin, window 2048 samples, step 441 samples (10 ms)",
        "gates: confidence 0.80, silence below -90 dB, tones from 30 to 2000 Hz, no glide gate",
        "settings: tempo 100, time 4/4, key 0 major, instrument 0, tolerance 25 cents, threshold -60 dB, "
        "lowest C3, bends off",
        "00:00:00:00 |  INFO> start of logfile",
    ]
    # D3 (38) lies between C3 and E3, at -50 dB between -60 and -40.
    LINES = [f"00:00:00:{cs:02d} | 146.83 Hz | D3 | +0 | -50" for cs in range(10, 90, 10)] + \
            ["00:00:00:90 |  INFO> end of logfile"]

    def picture(self, *flags):
        result = self.run_tool("show", *flags, "quiet.log", "-o", "quiet.svg")
        self.assertEqual(result.returncode, 0, result.stderr)
        root = ElementTree.parse(self.work / "quiet.svg").getroot()
        classes = [e.get("class") for tag in ("circle", "path") for e in root.iter(SVG + tag)]
        notes = [e for e in root.iter(SVG + "rect") if (e.get("class") or "").startswith("note")]
        text = " ".join("".join(e.itertext()) for e in root.iter(SVG + "text"))
        return classes.count("pitch"), classes.count("pitch muted"), len(notes), text

    def test_show_uses_the_settings_the_header_names(self):
        self.write("quiet.log", "\n".join(self.OWN_HEADER + self.LINES) + "\n")
        drawn, muted, notes, text = self.picture()
        self.assertEqual(muted, 0, "lines the header's settings take as notes are drawn muted")
        self.assertGreater(drawn, 0)
        self.assertEqual(notes, 1, "the conversion did not use the header's settings")
        self.assertIn("threshold -60 dB", text)
        self.assertIn("lowest note C3", text)
        # A flag given wins over the header, the other settings still come from it.
        drawn, muted, notes, text = self.picture("--threshold", "-40")
        self.assertGreater(muted, 0)
        self.assertEqual(notes, 0)
        self.assertIn("threshold -40 dB", text)
        self.assertIn("lowest note C3", text)

    def test_convert_uses_the_settings_the_header_names(self):
        self.write("quiet.log", "\n".join(self.OWN_HEADER + self.LINES) + "\n")
        self.write("foreign.log", "\n".join(["pitch tracker 2.1"] + self.OWN_HEADER[1:] + self.LINES) + "\n")
        # (arguments, notes, the same bytes as the foreign log converted with these flags)
        cases = [
            (["quiet.log"], 1, ["--threshold", "-60", "--lowest", "C3"]),
            (["--threshold", "-40", "quiet.log"], 0, ["--threshold", "-40", "--lowest", "C3"]),
            (["--lowest", "E3", "quiet.log"], 0, ["--threshold", "-60", "--lowest", "E3"]),
            (["foreign.log"], 0, []),
        ]
        for args, notes, flags in cases:
            with self.subTest(args=args):
                result = self.run_tool("convert", "-v", *args)
                self.assertEqual(result.returncode, 0, result.stderr)
                name = args[-1].replace(".log", ".mid")
                written = (self.work / name).read_bytes()
                self.assertEqual(len([e for e in read_midi(written)[1] if e[1][0] == 0x91]), notes)
                told = [line for line in result.stderr.decode().splitlines() if "its header names the settings" in line]
                self.assertEqual(len(told), 0 if args[-1] == "foreign.log" else 1, result.stderr)
                if told:
                    self.assertIn(f"threshold {'-40' if '-40' in args else '-60'} dB", told[0])
                result = self.run_tool("convert", *flags, "foreign.log", "-o", "expected.mid")
                self.assertEqual(result.returncode, 0, result.stderr)
                self.assertEqual(written, (self.work / "expected.mid").read_bytes())

    def test_a_foreign_header_is_not_read(self):
        foreign = ["pitch tracker 2.1"] + self.OWN_HEADER[1:]
        self.write("quiet.log", "\n".join(foreign + self.LINES) + "\n")
        drawn, muted, notes, text = self.picture()
        self.assertIn("threshold -40 dB", text)
        self.assertEqual(drawn, 0)


class ConventionsTest(TakeAndToneCase):

    def commands(self):
        """(name, arguments, standard input) of one successful run of each command."""
        rows = [("convert", ["convert", "take.log"], None),
                ("record", ["record", "-o", "take.mid"], ("\n".join(TAKE_LINES) + "\n").encode()),
                ("show", ["show", "take.log"], None)]
        if self.listen:
            rows.append(("listen", ["listen", "tone.wav", "-o", "tone.mid"], None))
        return rows

    def test_quiet_and_verbose_on_every_command(self):
        for name, args, stdin in self.commands():
            with self.subTest(name):
                plain = self.run_tool(*args, stdin=stdin)
                self.assertEqual(plain.returncode, 0, plain.stderr)
                self.assertNotEqual(plain.stdout, b"")
                for quiet in ("-q", "--quiet"):
                    result = self.run_tool(args[0], quiet, *args[1:], stdin=stdin)
                    self.assertEqual(result.returncode, 0, result.stderr)
                    self.assertEqual((result.stdout, result.stderr), (b"", b""), quiet)
                for verbose in ("-v", "--verbose"):
                    result = self.run_tool(args[0], verbose, *args[1:], stdin=stdin)
                    self.assertEqual(result.returncode, 0, result.stderr)
                    self.assertEqual(result.stdout, plain.stdout)
                    self.assertIn(b"settings: tempo 100", result.stderr, verbose)
                # Before the command they mean the same; the last one given counts.
                for flags, quiet in ((["-q"], True), (["--verbose"], False), (["-v", "-q"], True),
                                     (["-q", "-v"], False)):
                    result = self.run_tool(*flags, *args, stdin=stdin)
                    self.assertEqual(result.returncode, 0, result.stderr)
                    if quiet:
                        self.assertEqual((result.stdout, result.stderr), (b"", b""), flags)
                    else:
                        self.assertIn(b"settings: tempo 100", result.stderr, flags)
        result = self.run_tool("-q")
        self.assertEqual(result.returncode, 2)
        self.assertIn(b"-q needs a command after it", result.stderr)

    def test_version_at_the_top(self):
        for flag in ("-V", "--version"):
            with self.subTest(flag):
                result = self.run_tool(flag)
                self.assertEqual(result.returncode, 0, result.stderr)
                self.assertRegex(result.stdout.decode(), r"^zelqmidi \d+\.\d+\.\d+ ")

    def test_a_repeated_flag_takes_its_last_value(self):
        result = self.run_tool("convert", "--tempo", "90", "--tempo", "120", "take.log")
        self.assertEqual(result.returncode, 0, result.stderr)
        conductor = read_midi((self.work / "take.mid").read_bytes())[0]
        self.assertEqual(conductor[0][1], bytes.fromhex("FF5103 07A120"))
        result = self.run_tool("record", "-o", "a.mid", "-o", "b.mid", stdin=("\n".join(TAKE_LINES) + "\n").encode())
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertTrue((self.work / "b.mid").is_file())
        self.assertFalse((self.work / "a.mid").exists())
        result = self.run_tool("show", "take.log", "-o", "a.svg", "-o", "b.svg")
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertTrue((self.work / "b.svg").is_file())
        self.assertFalse((self.work / "a.svg").exists())

    def test_the_same_mistake_gives_the_same_exit_status(self):
        (self.work / "b.log").write_text(SMALL_LOG)
        (self.work / "b.log.bak").write_text(SMALL_LOG)
        record_input = ("\n".join(TAKE_LINES) + "\n").encode()
        (self.work / "dangling.mid").symlink_to(self.work / "no" / "x.mid")  # a link into a missing folder
        # (mistake, arguments, standard input, exit status)
        cases = [
            ("empty output name", ["show", "take.log", "-o", ""], None, 2),
            ("empty output name", ["record", "-o", ""], record_input, 2),
            ("empty output name", ["convert", "take.log", "-o", ""], None, 2),
            ("output in a missing folder", ["record", "-o", "no/x.mid"], record_input, 2),
            ("output in a missing folder", ["convert", "take.log", "-o", "no/x.mid"], None, 2),
            ("output in a missing folder", ["show", "take.log", "-o", "no/x.svg"], None, 2),
            ("output in a missing folder", ["convert", "take.log", "-o", "dangling.mid"], None, 2),
            ("output in a missing folder", ["record", "-o", "dangling.mid"], record_input, 2),
            ("name clash", ["convert", "b.log", "b.log.bak"], None, 2),
            ("name clash", ["show", "take.log", "-o", "take.log"], None, 2),
            ("missing input", ["convert", "missing.log"], None, 1),
            ("missing input", ["show", "missing.log"], None, 1),
        ]
        if self.listen:
            cases += [
                ("empty output name", ["listen", "tone.wav", "-o", ""], None, 2),
                ("empty output name", ["listen", "tone.wav", "-o", "x.mid", "--log", ""], None, 2),
                ("output in a missing folder", ["listen", "tone.wav", "-o", "no/x.mid"], None, 2),
                ("output in a missing folder", ["listen", "tone.wav", "-o", "x.mid", "--log", "no/x.log"], None, 2),
                ("name clash", ["listen", "tone.wav", "-o", "x.mid", "--log", "x.mid"], None, 2),
                ("missing input", ["listen", "missing.wav", "-o", "x.mid"], None, 1),
            ]
        for mistake, args, stdin, status in cases:
            with self.subTest(mistake=mistake, args=args):
                result = self.run_tool(*args, stdin=stdin)
                self.assertEqual(result.returncode, status, result.stderr)
                self.assertNotEqual(result.stderr, b"")
                for name in ("x.mid", "b.mid", "take.svg"):
                    self.assertFalse((self.work / name).exists(), f"{mistake}: {name} written")

    def test_record_on_a_terminal_says_it_is_waiting(self):
        master, slave = pty.openpty()
        process = subprocess.Popen([TOOL, "record", "-o", "take.mid"], cwd=self.work, stdin=slave,
                                   stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=self.env)
        os.close(slave)
        time.sleep(0.5)
        os.write(master, ("\n".join(TAKE_LINES) + "\n").encode())
        os.write(master, b"\x04")  # Ctrl-D: the end of input
        out, err = process.communicate(timeout=TIMEOUT_S)
        os.close(master)
        self.assertEqual(process.returncode, 0, err)
        waiting = [line for line in err.decode().splitlines() if "waiting for host lines" in line]
        self.assertEqual(len(waiting), 1, err)
        self.assertIn("Ctrl-D", waiting[0])
        self.assertSameMidi((self.work / "take.mid").read_bytes(), SMALL_MID, "take.mid")
        # From a pipe nothing is said.
        result = self.run_tool("record", "-o", "take.mid", stdin=("\n".join(TAKE_LINES) + "\n").encode())
        self.assertNotIn(b"waiting", result.stderr)

    def run_on_terminal(self, args, stdout_too=False):
        """Runs with standard input (and standard output) on a terminal that
        types Ctrl-D after half a second: (exit status, standard error)."""
        master, slave = pty.openpty()
        process = subprocess.Popen([TOOL, *args], cwd=self.work, stdin=slave,
                                   stdout=slave if stdout_too else subprocess.DEVNULL, stderr=subprocess.PIPE,
                                   env=self.env)
        os.close(slave)

        def drain():  # what the command writes onto the terminal, so that it never blocks
            try:
                while os.read(master, 65536):
                    pass
            except OSError:
                pass
        reader = threading.Thread(target=drain)
        reader.start()
        time.sleep(0.5)
        os.write(master, b"\x04")
        try:
            err = process.communicate(timeout=TIMEOUT_S)[1]
        finally:
            reader.join(timeout=TIMEOUT_S)
            os.close(master)
        return process.returncode, err.decode()

    def test_a_terminal_is_waited_on_aloud_and_gets_no_midi_file(self):
        # (arguments, what the command says it waits for)
        waits = [(["convert", "-", "-o", "x.mid"], "a log"), (["show", "-", "-o", "x.svg"], "a log")]
        for args, what in waits:
            with self.subTest(args=args):
                status, err = self.run_on_terminal(args)
                self.assertEqual(status, 1, err)  # nothing came
                waiting = [line for line in err.splitlines() if "waiting for" in line]
                self.assertEqual(waiting, [f"zelqmidi {args[0]}: waiting for {what} on standard input; "
                                           "end with Ctrl-D, or stop with Ctrl-C"], err)
        refused = [["convert", "take.log", "-o", "-"], ["record", "-o", "-"]]
        if self.listen:
            refused.append(["listen", "tone.wav", "-o", "-"])
        for args in refused:
            with self.subTest(args=args):
                status, err = self.run_on_terminal(args, stdout_too=True)
                self.assertEqual(status, 2, err)
                self.assertIn("standard output is a terminal", err)
        # A picture is text: a terminal may show it.
        status, err = self.run_on_terminal(["show", "take.log", "-o", "-"], stdout_too=True)
        self.assertEqual(status, 0, err)

    def test_a_tolerance_no_note_can_pass_after_a_silence_is_warned_about(self):
        # E3 is note 40: a pitch of 4000 cents.
        cases = [(["--tolerance", "4000"], True), (["--tolerance", "3999"], False),
                 (["--lowest", "A4", "--tolerance", "6000"], True), (["--lowest", "C0", "--tolerance", "0"], False)]
        for flags, warned in cases:
            with self.subTest(flags=flags):
                result = self.run_tool("convert", *flags, "take.log")
                self.assertEqual(result.returncode, 0, result.stderr)
                if warned:
                    self.assertIn(b"--tolerance", result.stderr)
                    self.assertIn(b"never start", result.stderr)
                else:
                    self.assertEqual(result.stderr, b"")
        result = self.run_tool("record", "--tolerance", "5000", "-o", "take.mid", stdin=b"")
        self.assertIn(b"--tolerance", result.stderr)


class DocumentationTest(unittest.TestCase):
    def test_the_readme_says_what_a_user_must_know(self):
        text = " ".join((SOURCE_DIR / "README.md").read_text().split())
        for pattern in (r"C0 (is|=) MIDI note 0", r"\"A4\" is MIDI note 57[^.]*220 Hz", r"frequency[^.]* not read",
                        r"at most 126 characters", r"last line[^.]*never judged",
                        r"channel number 1[^.]*second"):
            self.assertTrue(re.search(pattern, text), f"the README does not say /{pattern}/")

    def test_every_preset_describes_itself_truly(self):
        presets = {p["name"]: p for p in json.loads((SOURCE_DIR / "CMakePresets.json").read_text())["configurePresets"]}

        def setting(preset, name):
            while preset is not None:
                if name in preset.get("cacheVariables", {}):
                    return preset["cacheVariables"][name]
                preset = presets.get(preset.get("inherits"))
            return None
        for name, preset in presets.items():
            with self.subTest(name):
                shown = preset["displayName"]
                self.assertIn(setting(preset, "CMAKE_BUILD_TYPE"), shown)
                if setting(preset, "ZELQMIDI_WARNINGS_AS_ERRORS") == "ON":
                    self.assertIn("warnings", shown)
                if setting(preset, "ZELQMIDI_SANITIZE") == "ON":
                    self.assertIn("Sanitizer", shown)
                if setting(preset, "ZELQMIDI_BUILD_TESTS") == "OFF":
                    self.assertNotIn("tests", shown)

    def test_the_man_page_synopsis_lists_every_flag(self):
        page = (SOURCE_DIR / "docs" / "zelqmidi.1").read_text()
        synopsis = page.split(".SH SYNOPSIS")[1].split(".SH ")[0].replace("\\-", "-")
        for command in ("convert", "record", "listen", "show"):
            result = subprocess.run([TOOL, command, "--help"], capture_output=True, text=True)
            if result.returncode != 0:
                continue  # listen without libaubio
            section = synopsis.split(f"zelqmidi {command}")[1].split(".B zelqmidi")[0]
            flags = [(short, long) for short, long in
                     re.findall(r"^\s+(?:(-\w),\s*)?(--[a-z][a-z-]+)", result.stdout, flags=re.M) if long != "--help"]
            self.assertGreater(len(flags), 5, command)
            for short, long in flags:
                # A short form in the command's line does, when the synopsis names its long form.
                shown = long in section or (short and re.search(short + r"\b", section) and long in synopsis)
                self.assertTrue(shown, f"{command}: {long} missing from the synopsis")
        for flag in ("-V", "--version", "--help"):
            self.assertIn(flag, synopsis)


if __name__ == "__main__":
    unittest.main(argv=[sys.argv[0], *sys.argv[1:]], verbosity=2)
