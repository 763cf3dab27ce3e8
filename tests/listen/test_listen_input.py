#!/usr/bin/python3
"""What `zelqmidi listen` hears, and how it says what it heard: inputs that
cannot be read twice (FIFOs, pipes, /dev/stdin), sound files on standard input,
inputs with no audio, the decoder's own messages, a take too quiet for the
threshold, and the progress line.

Run one group: test_listen_input.py ListenInputTest (ZELQMIDI_TOOL names the
built command). Sound is made with sox.
"""

import ctypes
import ctypes.util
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


def streamed_wav(frames, data_length, riff=b"RIFF"):
    """A 16-bit mono WAV file as a live recorder writes it: its data chunk's
    length is `data_length` whatever follows (RF64: its ds64 chunk's)."""
    fmt = struct.pack("<HHIIHH", 1, 1, RATE, RATE * 2, 2, 16)
    chunks = b"fmt " + struct.pack("<I", len(fmt)) + fmt
    if riff == b"RF64":
        chunks = b"ds64" + struct.pack("<IQQQI", 28, 0, data_length, data_length // 2, 0) + chunks
        data_length = 0xFFFFFFFF
    body = b"WAVE" + chunks + b"data" + struct.pack("<I", data_length) + frames
    return riff + struct.pack("<I", 0xFFFFFFFF if riff == b"RF64" else len(body)) + body


class SoundFileInfo(ctypes.Structure):
    _fields_ = [("frames", ctypes.c_int64), ("samplerate", ctypes.c_int), ("channels", ctypes.c_int),
                ("format", ctypes.c_int), ("sections", ctypes.c_int), ("seekable", ctypes.c_int)]


def write_mp3(path, frames):
    """16-bit mono frames as an MP3 file, encoded by libsndfile (through
    LAME), which listen also decodes MP3 with."""
    library = ctypes.CDLL(ctypes.util.find_library("sndfile") or "libsndfile.so.1")
    library.sf_open.restype = ctypes.c_void_p
    library.sf_open.argtypes = [ctypes.c_char_p, ctypes.c_int, ctypes.POINTER(SoundFileInfo)]
    library.sf_write_short.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int64]
    library.sf_close.argtypes = [ctypes.c_void_p]
    sf_write, mpeg_layer_3 = 0x20, 0x230000 | 0x0082
    info = SoundFileInfo(0, RATE, 1, mpeg_layer_3, 0, 0)
    handle = library.sf_open(str(path).encode(), sf_write, ctypes.byref(info))
    if not handle:
        raise unittest.SkipTest("this libsndfile writes no MP3")
    library.sf_write_short(handle, frames, len(frames) // 2)
    library.sf_close(handle)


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

    def test_standard_input_is_raw_pcm_only_when_asked_for(self):
        write_mp3(self.work / "tone.mp3", tone_frames(1.0))
        raw = tone_frames(1.0)
        # (label, flags, standard input, exit status, words of its output)
        cases = [
            ("raw PCM with --raw", ["--raw"], raw, 0, "(1 note in"),
            ("raw PCM with --rate", ["--rate", "44100"], raw, 0, "(1 note in"),
            ("raw PCM without either", [], raw, 1, "give --raw"),
            ("MP3 with an ID3 tag", [], (self.work / "tone.mp3").read_bytes(), 0, "(1 note in"),
        ]
        for label, flags, piped, status, words in cases:
            with self.subTest(label):
                (self.work / "heard.mid").unlink(missing_ok=True)
                result = self.listen("-", "-o", "heard.mid", *flags, input_bytes=piped)
                self.assertEqual(result.returncode, status, result.stderr)
                self.assertIn(words, (result.stdout + result.stderr).decode())
                self.assertEqual((self.work / "heard.mid").exists(), status == 0)

    def test_damaged_and_rf64_wav_files(self):
        whole = (self.work / "tone.wav").read_bytes()
        expected = self.reference()
        seven_bits = bytearray(whole)
        seven_bits[34:36] = struct.pack("<H", 7)
        rf64 = streamed_wav(tone_frames(1.0), len(tone_frames(1.0)), b"RF64")
        # (label, bytes, exit status, words of the message, the reference MIDI file expected)
        cases = [
            ("7 bits a sample", bytes(seven_bits), 1, "damaged (its header claims 7-bit samples)", False),
            ("cut short to 1,000 bytes", whole[:1000], 0, "0.01 s of the 1.00 s its header claims", False),
            ("RF64", rf64, 0, "(1 note in", True),
        ]
        for label, data, status, words, same in cases:
            # A stream that ends early is no damage: a live writer cannot know its length.
            for piped in (False, True) if data != whole[:1000] else (False,):
                with self.subTest(label, piped=piped):
                    (self.work / "in.wav").write_bytes(data)
                    (self.work / "heard.mid").unlink(missing_ok=True)
                    result = self.listen("-" if piped else "in.wav", "-o", "heard.mid",
                                         input_bytes=data if piped else None)
                    self.assertEqual(result.returncode, status, result.stderr)
                    self.assertIn(words, (result.stdout + result.stderr).decode())
                    if status == 0 and not same:
                        self.assertIn("is damaged", result.stderr.decode())
                    if same:
                        self.assertEqual((self.work / "heard.mid").read_bytes(), expected)

    def stop_a_stream(self, data, copied, pause_s=1.0):
        """Feeds `data` on standard input, keeps the stream open for
        `pause_s` (and until a stream to be `copied` is copied whole), then
        stops listen with SIGINT; returns its outputs."""
        process = subprocess.Popen([TOOL, "listen", "-", "-o", "take.mid"], cwd=self.work, env=self.env,
                                   stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        process.stdin.write(data)
        process.stdin.flush()
        time.sleep(pause_s)
        deadline = time.monotonic() + TIMEOUT_S
        while copied and time.monotonic() < deadline:
            if [path for path in self.tmp.glob("zelqmidi.*/*") if path.stat().st_size == len(data)]:
                break
            time.sleep(0.05)
        process.send_signal(signal.SIGINT)
        try:
            out, err = process.communicate(timeout=20)
        except subprocess.TimeoutExpired:
            process.kill()
            process.communicate()
            self.fail("listen went on after SIGINT")
        return process.returncode, out.decode(), err.decode()

    def test_a_stop_keeps_what_a_stream_held_until_then(self):
        # A live recorder's WAV header, then two seconds of a tone; the stream
        # stays open, as from a microphone, until the stop. A FLAC stream must
        # be copied before it is decoded: the stop decodes what came.
        self.sox("tone.wav", "tone.flac")
        cases = [
            ("WAV, length 0x7fffffff", streamed_wav(tone_frames(1.0), 0x7FFFFFFF), False),
            ("WAV, length 0", streamed_wav(tone_frames(1.0), 0), False),
            ("RF64, length 0", streamed_wav(tone_frames(1.0), 0, b"RF64"), False),
            ("FLAC, copied first", (self.work / "tone.flac").read_bytes(), True),
        ]
        for label, data, copied in cases:
            with self.subTest(label):
                (self.work / "take.mid").unlink(missing_ok=True)
                returncode, out, err = self.stop_a_stream(data, copied)
                self.assertIn("stopped by signal %d" % signal.SIGINT, err)
                self.assertNotIn("while waiting", err)
                self.assertIn("(1 note in 00:00:01", out + err)
                self.assertTrue((self.work / "take.mid").exists(), err)

    def test_a_wav_stream_is_heard_as_it_comes(self):
        stream = streamed_wav(tone_frames(3.0), 0x7FFFFFFF)
        returncode, out, shown = self.on_terminal(["-", "-o", "live.mid"], stream, pace_s=0.2)
        self.assertEqual(returncode, 0, shown)
        self.assertRegex(shown, r"listening: 00:00:0[12] of audio")
        self.assertIn("1 note", shown)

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

    def test_a_take_below_the_silence_level_says_how_to_hear_it(self):
        write_wav(self.work / "faint.wav", tone_frames(1.0, amplitude=32))  # about -64 dB, below --silence -60
        result = self.listen("faint.wav", "-o", "faint.mid")
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertIn(b"0 notes", result.stdout)
        hint = re.search(r"below --silence -60 dB.*the loudest was (-\d+) dB, so --silence (-\d+) or lower",
                         result.stderr.decode())
        self.assertIsNotNone(hint, result.stderr)
        self.assertEqual(hint.group(1), hint.group(2))
        self.assertIn(hint.group(1), ("-64", "-65"))
        # The flag it names finds the tone; digital silence gives no hint.
        result = self.listen("faint.wav", "-o", "faint.mid", "--silence", hint.group(2))
        self.assertIn(b"1 note in", result.stdout)
        self.assertNotIn(b"--silence", result.stderr)
        write_wav(self.work / "silent.wav", tone_frames(1.0, amplitude=0))
        result = self.listen("silent.wav", "-o", "silent.mid")
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertNotIn(b"--silence", result.stderr)

    def test_progress_shows_elapsed_of_total(self):
        write_wav(self.work / "long.wav", tone_frames(6.0))
        returncode, out, shown = self.on_terminal(["long.wav", "-o", "long.mid"])
        self.assertEqual(returncode, 0, shown)
        self.assertRegex(shown, r"listening: 00:00:0\d of 00:00:06 \(\d+%\)")
        # A stream has no total; one note is one note.
        returncode, out, shown = self.on_terminal(["-", "--raw", "-o", "live.mid"], tone_frames(2.0), pace_s=0.2)
        self.assertEqual(returncode, 0, shown)
        self.assertIn("1 note", shown)
        self.assertNotIn("1 notes", shown)
        self.assertRegex(shown, r"listening: 00:00:0\d of audio")


if __name__ == "__main__":
    unittest.main(argv=[sys.argv[0], *sys.argv[1:]], verbosity=2)
