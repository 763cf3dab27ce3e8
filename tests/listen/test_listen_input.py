#!/usr/bin/python3
"""What `zelqmidi listen` hears, and how it says what it heard: inputs that
cannot be read twice (FIFOs, pipes, /dev/stdin), sound files on standard input,
inputs with no audio, the decoder's own messages, a take too quiet for the
threshold, and the progress line.

Run one group: test_listen_input.py ListenInputTest (ZELQMIDI_TOOL names the
built command). Sound is made with sox.
"""

import math
import os
import pathlib
import pty
import re
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import threading
import time
import unittest
import wave

TOOL = os.environ.get("ZELQMIDI_TOOL", "zelqmidi")
TIMEOUT_S = 120
RATE = 44100


def tone_frames(seconds, hertz=220.0, amplitude=16000, rate=RATE):
    count = int(seconds * rate)
    return struct.pack("<%dh" % count, *(int(amplitude * math.sin(2 * math.pi * hertz * i / rate))
                                          for i in range(count)))


def write_wav(path, frames, channels=1, rate=RATE):
    with wave.open(str(path), "wb") as sound:
        sound.setnchannels(channels)
        sound.setsampwidth(2)
        sound.setframerate(rate)
        sound.writeframes(frames)


def claimed_wav(channels, frames=b""):
    """A WAV file whose header says `channels`, whatever its data holds."""
    fmt = struct.pack("<HHIIHH", 1, channels, RATE, RATE * channels * 2, channels * 2, 16)
    body = b"WAVE" + b"fmt " + struct.pack("<I", len(fmt)) + fmt + b"data" + struct.pack("<I", len(frames)) + frames
    return b"RIFF" + struct.pack("<I", len(body)) + body


class ListenCase(unittest.TestCase):
    def setUp(self):
        if subprocess.run([TOOL, "listen", "--help"], capture_output=True).returncode != 0:
            self.skipTest("zelqmidi was built without libaubio")
        self.root = pathlib.Path(tempfile.mkdtemp(prefix="zelqmidi-listen-input-"))
        self.addCleanup(shutil.rmtree, self.root, True)
        self.tmp = self.root / "tmp"
        self.work = self.root / "work"
        self.tmp.mkdir()
        self.work.mkdir()
        self.env = dict(os.environ, TMPDIR=str(self.tmp))
        write_wav(self.work / "tone.wav", tone_frames(1.0))

    def listen(self, *args, stdin=None, input_bytes=None):
        result = subprocess.run([TOOL, "listen", *args], cwd=self.work, stdin=stdin, input=input_bytes,
                                capture_output=True, env=self.env, timeout=TIMEOUT_S)
        self.assertEqual(os.listdir(self.tmp), [], "private work directory left behind")
        return result

    def reference(self, name="tone.wav"):
        result = self.listen(name, "-o", "reference.mid")
        self.assertEqual(result.returncode, 0, result.stderr)
        data = (self.work / "reference.mid").read_bytes()
        (self.work / "reference.mid").unlink()
        return data

    def sox(self, *args):
        subprocess.run(["sox", "-q", "-D", *args], cwd=self.work, check=True)


class ListenInputTest(ListenCase):
    def feed_fifo_later(self, name, data, delay=0.3):
        os.mkfifo(self.work / name)

        def write():
            time.sleep(delay)
            with open(self.work / name, "wb") as fifo:
                fifo.write(data)
        thread = threading.Thread(target=write, daemon=True)
        thread.start()
        return thread

    def test_inputs_that_cannot_be_read_twice(self):
        # Stereo at 48 kHz: read as raw mono PCM at 44.1 kHz it would give another note.
        stereo = tone_frames(1.0, rate=48000)
        stereo = b"".join(stereo[i:i + 2] * 2 for i in range(0, len(stereo), 2))
        write_wav(self.work / "tone.wav", stereo, channels=2, rate=48000)
        wav = (self.work / "tone.wav").read_bytes()
        self.sox("tone.wav", "tone.flac")
        self.sox("tone.wav", "tone.ogg")
        flac = (self.work / "tone.flac").read_bytes()
        ogg = (self.work / "tone.ogg").read_bytes()
        expected = self.reference()
        self.assertEqual(self.reference("tone.flac"), expected, "FLAC and WAV of one sound")
        expected_ogg = self.reference("tone.ogg")
        # (label, input name, what comes on standard input, a FIFO to feed)
        cases = [
            ("a named FIFO", "in.wav", None, wav),
            ("/dev/stdin on a pipe", "/dev/stdin", wav, None),
            ("- with a WAV file piped", "-", wav, None),
            ("- with a FLAC file piped", "-", flac, None),
            ("- with an Ogg file piped", "-", ogg, None),
            ("- with a WAV file redirected", "-", "file", None),
        ]
        for label, name, piped, fed in cases:
            with self.subTest(label):
                thread = self.feed_fifo_later(name, fed) if fed is not None else None
                if piped == "file":
                    with open(self.work / "tone.wav", "rb") as stdin:
                        result = self.listen(name, "-o", "heard.mid", stdin=stdin)
                else:
                    result = self.listen(name, "-o", "heard.mid", input_bytes=piped)
                if thread:
                    thread.join()
                    os.unlink(self.work / name)
                self.assertEqual(result.returncode, 0, result.stderr)
                self.assertEqual((self.work / "heard.mid").read_bytes(), expected_ogg if piped is ogg else expected,
                                 label)
                self.assertNotIn(b"raw", result.stderr)

    def test_a_format_libsndfile_lacks_is_decoded_by_libaubio(self):
        self.sox("tone.wav", "tone.wv")  # WavPack
        result = self.listen("tone.wv", "-o", "wv.mid")
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertIn(b"(1 note in", result.stdout)

    def test_raw_pcm_on_standard_input_still_works(self):
        result = self.listen("-", "-o", "raw.mid", input_bytes=tone_frames(1.0))
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertIn(b"(1 note in", result.stdout)

    def test_a_fifo_without_a_writer_waits_until_a_signal(self):
        os.mkfifo(self.work / "in.wav")
        process = subprocess.Popen([TOOL, "listen", "in.wav", "-o", "x.mid"], cwd=self.work, env=self.env,
                                   stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        time.sleep(0.5)
        process.send_signal(signal.SIGTERM)
        try:
            out, err = process.communicate(timeout=10)
        except subprocess.TimeoutExpired:
            process.kill()
            process.communicate()
            self.fail("listen went on waiting for a writer after SIGTERM")
        self.assertEqual(process.returncode, 128 + signal.SIGTERM, err)
        self.assertEqual(sorted(os.listdir(self.work)), ["in.wav", "tone.wav"])
        self.assertEqual(os.listdir(self.tmp), [])

    def test_inputs_without_audio_are_errors(self):
        (self.work / "many.wav").write_bytes(claimed_wav(200, b"\0" * 400 * 10))
        (self.work / "empty.wav").write_bytes(claimed_wav(1))
        # (label, input name, standard input, words of the message)
        cases = [
            ("200 channels", "many.wav", None, "200 channels"),
            ("200 channels piped", "-", claimed_wav(200, b"\0" * 400 * 10), "200 channels"),
            ("no samples", "empty.wav", None, "no audio"),
            ("no samples piped", "-", claimed_wav(1), "no audio"),
            ("text on a named pipe", "/dev/stdin", b"just some text, not a sound\n" * 100, "/dev/stdin"),
        ]
        for label, name, piped, words in cases:
            with self.subTest(label):
                result = self.listen(name, "-o", "x.mid", "--log", "x.log", input_bytes=piped)
                self.assertEqual(result.returncode, 1, result.stderr)
                self.assertIn(words.encode(), result.stderr)
                self.assertNotIn(b"0 notes", result.stdout)
                self.assertFalse((self.work / "x.mid").exists())
                self.assertFalse((self.work / "x.log").exists())

    def test_the_decoders_own_messages_stay_inside(self):
        self.sox("tone.wav", "tone.flac")
        self.sox("tone.wav", "tone.ogg")
        (self.work / "cut.flac").write_bytes((self.work / "tone.flac").read_bytes()[:3000])
        (self.work / "cut.ogg").write_bytes((self.work / "tone.ogg").read_bytes()[:20000])
        for name in ("cut.flac", "cut.ogg", "tone.ogg"):
            with self.subTest(name):
                result = self.listen(name, "-o", "x.mid")
                err = result.stderr.decode()
                self.assertNotRegex(err, r"\[\w+ @ 0x", "the decoder's own message reached the user")
                for line in err.splitlines():
                    self.assertTrue(line.startswith("zelqmidi listen: "), line)
                self.assertLessEqual(len(err.splitlines()), 1, err)


class ListenReportsTest(ListenCase):
    def test_a_quiet_take_says_why_it_has_no_notes(self):
        # Without --threshold the take's own levels set the gate; a threshold
        # given is held to the raw level, and all of this take lies below it.
        write_wav(self.work / "quiet.wav", tone_frames(1.0, amplitude=100))  # about -53 dB
        result = self.listen("quiet.wav", "-o", "quiet.mid", "--threshold", "-40")
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertIn(b"0 notes", result.stdout)
        err = result.stderr.decode()
        self.assertIn("--threshold", err)
        self.assertRegex(err, r"-5[0-9] dB")
        # Loud enough: no hint.
        result = self.listen("quiet.wav", "-o", "quiet.mid", "--threshold", "-60")
        self.assertIn(b"1 note in", result.stdout)
        self.assertNotIn(b"--threshold", result.stderr)

    def on_terminal(self, args, stdin_bytes=None, pace_s=0.0):
        master, slave = pty.openpty()
        process = subprocess.Popen([TOOL, "listen", *args], cwd=self.work, env=self.env, stdout=subprocess.PIPE,
                                   stderr=slave, stdin=subprocess.PIPE if stdin_bytes is not None else None)
        os.close(slave)
        feeder = None
        if stdin_bytes is not None:
            def feed():
                step = RATE // 5 * 2
                try:
                    for at in range(0, len(stdin_bytes), step):
                        process.stdin.write(stdin_bytes[at:at + step])
                        process.stdin.flush()
                        time.sleep(pace_s)
                finally:
                    process.stdin.close()
            feeder = threading.Thread(target=feed, daemon=True)
            feeder.start()
        shown = b""
        while True:
            try:
                chunk = os.read(master, 4096)
            except OSError:
                break
            if not chunk:
                break
            shown += chunk
        os.close(master)
        if feeder:
            feeder.join()
        process.wait(timeout=TIMEOUT_S)
        out = process.stdout.read()
        process.stdout.close()
        return process.returncode, out.decode(), shown.decode()

    def test_progress_shows_elapsed_of_total(self):
        write_wav(self.work / "long.wav", tone_frames(6.0))
        returncode, out, shown = self.on_terminal(["long.wav", "-o", "long.mid"])
        self.assertEqual(returncode, 0, shown)
        self.assertRegex(shown, r"listening: 00:00:0\d of 00:00:06 \(\d+%\)")
        # A stream has no total; one note is one note.
        returncode, out, shown = self.on_terminal(["-", "-o", "live.mid"], tone_frames(2.0), pace_s=0.2)
        self.assertEqual(returncode, 0, shown)
        self.assertIn("1 note", shown)
        self.assertNotIn("1 notes", shown)
        self.assertRegex(shown, r"listening: 00:00:0\d of audio")


if __name__ == "__main__":
    unittest.main(argv=[sys.argv[0], *sys.argv[1:]], verbosity=2)
