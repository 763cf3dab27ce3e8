"""End-to-end checks of `zelqmidi listen` on sound made here with sox and fluidsynth.

Run as: /usr/bin/python3 listen_end_to_end.py SCENARIO (ZELQMIDI_TOOL names the command)
Each scenario works in a fresh temporary directory, prints what it measured
and exits non-zero on the first failed check.

Timing at the default tempo 100: 192 ticks to the quarter note of 600 ms, a
grid step of 48 ticks is 150 ms, and the library's time window is 15 cs. With
one host line every 10 ms the library judges only the last line of each
window, and reports it under the time of the line that opened the window:
a tone first heard at time T is placed on the grid point at or before T, up
to one window early. With the detector's own lag of 20 to 40 ms a tone that
starts on a grid point therefore lands on that grid point, and every onset
lies within one grid step of the melody's.
"""

import os
import signal
import statistics
import subprocess
import sys
import tempfile
import time

import mido

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from zelqmidi_support import TOOL as ZELQMIDI  # noqa: E402
RATE = 44100
STEP_S = 0.15               # one grid step at tempo 100
# These runs compare the MIDI file's times with the melody's audio times:
# the grid from the first sample, no beat found or followed.
AUDIO_TIME = ["--no-align"]
TICK_S = 0.6 / 192          # seconds per tick at tempo 100
SOUNDFONT = "/usr/share/sounds/sf2/FluidR3_GM.sf2"
EMPTY_RECORDING_BYTES = 62  # header, conductor track, program change only


def fail(text):
    print("FAILED: " + text)
    sys.exit(1)


def run(args, **kwargs):
    return subprocess.run(args, capture_output=True, text=True, **kwargs)


def sox(*args):
    done = run(["sox", "-D", "-R", *args])
    if done.returncode != 0:
        fail("sox " + " ".join(args) + ": " + done.stderr)


def frequency(midi_note):
    return 440.0 * 2.0 ** ((midi_note - 69) / 12.0)


# A melody: (MIDI note or None for a rest, grid steps, how it sounds).
# Two octaves (A3 to A5, MIDI 57 to 81), a repeated note (the first one
# stopped short, so a silence divides the two), a rest, a sawtooth note with
# a vibrato of +-10 cents, all other notes plucked.
MELODY = [
    (57, 2, "pluck"), (60, 2, "pluck"), (64, 2, "pluck"), (67, 2, "pluck"),
    (69, 2, "staccato"), (69, 2, "pluck"), (None, 2, "rest"),
    (72, 2, "pluck"), (76, 2, "pluck"), (79, 4, "vibrato"), (81, 2, "pluck"), (74, 2, "pluck"),
]
LEAD_STEPS = 2  # silence before the first note and after the last


def vibrato_bends(seconds):
    # Up 10 cents, then swings of 20 cents every 0.1 s: a 5 Hz vibrato of +-10.
    bends = ["0,10,0.05"]
    used = 0.05
    sign = -1
    while used + 0.1 <= seconds - 0.05 + 1e-9:
        bends.append("0,%d,0.1" % (20 * sign))
        sign = -sign
        used += 0.1
    return bends


def write_melody(directory, melody=MELODY, rate=RATE, name="melody.wav", lead_s=LEAD_STEPS * STEP_S):
    """The melody as a WAV file; returns its path and the expected notes
    as (MIDI note, onset in seconds)."""
    parts = []
    expected = []
    onset = lead_s

    def silence(seconds):
        path = os.path.join(directory, "part%03d.wav" % len(parts))
        sox("-n", "-r", str(rate), "-b", "16", "-c", "1", path, "trim", "0", "%.4f" % seconds)
        parts.append(path)

    silence(lead_s)
    for note, steps, sound in melody:
        seconds = steps * STEP_S
        path = os.path.join(directory, "part%03d.wav" % len(parts))
        common = ["-n", "-r", str(rate), "-b", "16", "-c", "1", path]
        if sound == "rest":
            silence(seconds)
        elif sound == "vibrato":
            sox(*common, "synth", "%.4f" % seconds, "sawtooth", "%.3f" % frequency(note), "vol", "0.4",
                "bend", *vibrato_bends(seconds))
            parts.append(path)
        elif sound == "staccato":
            # Sounds for 230 ms of its 300: the line judged at its end hears silence.
            sox(*common, "synth", "%.4f" % (seconds - 0.07), "pluck", "%.3f" % frequency(note), "vol", "0.7",
                "pad", "0", "0.07")
            parts.append(path)
        else:
            sox(*common, "synth", "%.4f" % seconds, "pluck", "%.3f" % frequency(note), "vol", "0.7")
            parts.append(path)
        if note is not None:
            expected.append((note, onset))
        onset += seconds
    silence(LEAD_STEPS * STEP_S)
    melody_path = os.path.join(directory, name)
    sox(*parts, melody_path)
    for part in parts:
        os.remove(part)
    return melody_path, expected


def read_notes(path, tick_s=TICK_S):
    """The notes of the note track: (MIDI note, onset s, end s or None)."""
    midi = mido.MidiFile(path)
    if midi.type != 1 or midi.ticks_per_beat != 192 or len(midi.tracks) != 2:
        fail("%s: not a format-1 file with 192 ticks and two tracks" % path)
    notes = []
    sounding = {}
    ticks = 0
    for message in midi.tracks[1]:
        ticks += message.time
        if message.type == "note_on" and message.velocity > 0:
            if message.note in sounding:
                fail("%s: note %d starts again while it sounds" % (path, message.note))
            sounding[message.note] = len(notes)
            notes.append([message.note, ticks * tick_s, None])
        elif message.type in ("note_on", "note_off") and message.note in sounding:
            notes[sounding.pop(message.note)][2] = ticks * tick_s
    return [tuple(n) for n in notes]


def listen(args, timed=False):
    started = time.monotonic()
    done = run([ZELQMIDI, "listen", *AUDIO_TIME, *args])
    took = time.monotonic() - started
    if done.returncode != 0:
        fail("zelqmidi listen %s: exit %d\n%s%s" % (" ".join(args), done.returncode, done.stdout, done.stderr))
    return (done, took) if timed else done


def time_of(line):
    """A log line's time stamp in centiseconds."""
    h, m, s, cs = (int(x) for x in line.split(" | ")[0].split(":"))
    return ((h * 60 + m) * 60 + s) * 100 + cs


def audio_seconds(path):
    return float(run(["soxi", "-D", path]).stdout.strip())


def compare(expected, found, label, onset_tolerance=STEP_S + 1e-6):
    """Same pitches in order, each onset within `onset_tolerance`; prints
    the measurement and returns the onset errors in ms."""
    expected_pitches = [n for n, _ in expected]
    found_pitches = [n for n, _, _ in found]
    pitch_errors = sum(1 for a, b in zip(expected_pitches, found_pitches) if a != b)
    pitch_errors += abs(len(expected_pitches) - len(found_pitches))
    errors_ms = [(f[1] - e[1]) * 1000.0 for e, f in zip(expected, found)]
    print("%s: notes expected %d, found %d, pitch errors %d" % (label, len(expected), len(found), pitch_errors))
    if errors_ms:
        print("%s: onset error ms: median %+.0f, max |%.0f| (found minus melody; %s)" % (
            label, statistics.median(errors_ms), max(abs(e) for e in errors_ms),
            " ".join("%+.0f" % e for e in errors_ms)))
    if found_pitches != expected_pitches:
        fail("%s: pitches %s, expected %s" % (label, found_pitches, expected_pitches))
    for (note, onset), (_, got, _) in zip(expected, found):
        if abs(got - onset) > onset_tolerance:
            fail("%s: note %d starts at %.3f s, expected %.3f s" % (label, note, got, onset))
    return errors_ms


def scenario_melody(directory):
    wav, expected = write_melody(directory)
    out = os.path.join(directory, "melody.mid")
    log = os.path.join(directory, "melody.log")
    trace = os.path.join(directory, "melody.trace")
    done, took = listen([wav, "-o", out, "--log", log, "--trace", trace], timed=True)
    seconds = audio_seconds(wav)
    print("listen took %.3f s for %.2f s of audio: %.2f s per minute" % (took, seconds, took * 60.0 / seconds))
    found = read_notes(out)
    compare(expected, found, "melody")
    lags = line_lags(log, expected)
    if len(lags) != len(expected):
        fail("the log names only %d of the %d notes" % (len(lags), len(expected)))
    print("melody: detector lag ms (first line naming the note): median %.0f, max %.0f" % (
        statistics.median(lags), max(lags)))
    # The rest: the note before it has ended, and nothing starts, before the
    # next note's onset.
    rest_start = LEAD_STEPS * STEP_S + sum(s for _, s, _ in MELODY[:6]) * STEP_S
    rest_end = rest_start + 2 * STEP_S
    before = [n for n in found if n[1] < rest_start]
    if not before or before[-1][2] is None or before[-1][2] > rest_start + STEP_S / 2:
        fail("the note before the rest does not end by the rest: %s" % (before[-1:],))
    if any(rest_start + STEP_S / 2 < n[1] < rest_end - STEP_S / 2 for n in found):
        fail("a note starts inside the rest")
    # The repeated note is two notes with a silence between them.
    a4 = [n for n in found if n[0] == 69]
    if len(a4) != 2 or a4[0][2] is None or a4[0][2] >= a4[1][1]:
        fail("the repeated A (69) is not two separate notes: %s" % a4)
    if "-> " + out not in done.stdout:
        fail("no summary line: %r" % done.stdout)
    check_trace(trace, seconds, found)


def check_trace(trace, seconds, found):
    """One line a step, each with the rule that decided it; a start for
    every note written."""
    with open(trace) as f:
        lines = [line for line in f.read().splitlines() if not line.startswith("#")]
    steps = round(seconds * 100)
    if abs(len(lines) - (steps + 1)) > 1:
        fail("the trace has %d lines for %d steps" % (len(lines), steps))
    if not lines[-1].endswith("end: the sound ended") and "end of the sound" not in lines[-1]:
        fail("the trace does not end with the end of the sound: %r" % lines[-1])
    starts = [line for line in lines if " start " in line]
    if len(starts) != len(found):
        fail("the trace starts %d notes, the MIDI file has %d:\n%s" % (len(starts), len(found), "\n".join(starts)))
    print("trace: %d lines, %d starts, e.g. %s" % (len(lines), len(starts), starts[0]))


def line_lags(log, expected):
    """In ms, from each note's onset to the first line naming it: the lines
    stand on grid points, so a note's line may come up to half a step early."""
    lags = []
    with open(log) as handle:
        lines = handle.read().split("\n")[7:-1]
    for note, onset in expected:
        for line in lines:
            fields = line.split(" | ")
            h, m, s, cs = (int(x) for x in fields[0].split(":"))
            at = h * 3600 + m * 60 + s + cs / 100.0
            if at >= onset - STEP_S / 2 and len(fields) == 5:
                named = fields[2]
                if named == NOTE_NAMES[note]:
                    lags.append((at - onset) * 1000.0)
                    break
    return lags


NOTE_NAMES = [letter[0] + str(n // 12) + ("#" if len(letter) > 1 else "")
              for n in range(128) for letter in [["C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#",
                                                  "B"][n % 12]]]


def scenario_off_grid(directory):
    # The melody 70 ms off the grid: every onset lands on the grid point
    # before it or after it, never more than one step away. A silence that
    # divides a repeated note must span a time window here to be heard.
    melody = [(57, 2, "pluck"), (62, 2, "pluck"), (64, 2, "pluck"), (66, 1, "pluck"), (None, 1, "rest"),
              (66, 2, "pluck"), (71, 2, "vibrato"), (None, 3, "rest"), (78, 2, "pluck"), (69, 3, "pluck"),
              (59, 2, "pluck")]
    wav, expected = write_melody(directory, melody, lead_s=LEAD_STEPS * STEP_S + 0.07)
    out = os.path.join(directory, "off-grid.mid")
    log = os.path.join(directory, "off-grid.log")
    listen([wav, "-o", out, "--log", log])
    compare(expected, read_notes(out), "off-grid melody")
    lags = line_lags(log, expected)
    print("off-grid melody: detector lag ms (first line naming the note): median %.0f, max %.0f" % (
        statistics.median(lags), max(lags)))


def render_and_listen(directory, label, pitches, program, tempo, gap):
    """A melody of quarter notes rendered by fluidsynth with a General MIDI
    program, `gap` ticks of breath before each note (0: legato), then heard."""
    midi = mido.MidiFile(type=1, ticks_per_beat=192)
    track = mido.MidiTrack()
    midi.tracks.append(track)
    quarter_s = 60.0 / tempo
    track.append(mido.MetaMessage("set_tempo", tempo=int(quarter_s * 1e6), time=0))
    track.append(mido.Message("program_change", program=program, time=0))
    for index, pitch in enumerate(pitches):
        track.append(mido.Message("note_on", note=pitch, velocity=96, time=gap if index else 96))
        track.append(mido.Message("note_off", note=pitch, velocity=0, time=192 - gap))
    source = os.path.join(directory, label + ".mid")
    midi.save(source)
    wav = os.path.join(directory, label + ".wav")
    done = run(["fluidsynth", "-ni", "-F", wav, "-r", str(RATE), SOUNDFONT, source])
    if done.returncode != 0 or not os.path.exists(wav):
        fail("fluidsynth: " + done.stderr)
    tick_s = quarter_s / 192
    expected = [(p, (96 + i * 192) * tick_s) for i, p in enumerate(pitches)]
    out = os.path.join(directory, label + "-heard.mid")
    _, took = listen([wav, "-o", out, "--instrument", str(program), "--tempo", str(tempo)], timed=True)
    seconds = audio_seconds(wav)
    print("%s: listen took %.3f s for %.2f s of audio: %.2f s per minute" % (
        label, took, seconds, took * 60.0 / seconds))
    grid_step_s = 48 * tick_s
    compare(expected, read_notes(out, tick_s), label, onset_tolerance=grid_step_s + 1e-6)


def scenario_fluidsynth(directory):
    # The General MIDI flute (program 73) at tempo 100, a short breath
    # between notes; its samples sound close to true pitch.
    render_and_listen(directory, "flute", [72, 74, 76, 77, 79, 77, 81, 79, 76, 72], 73, 100, 24)
    # Legato clarinet (71) at tempo 140: between two notes the detector reads
    # pitches between them, or a common subharmonic, which must not become
    # notes of their own.
    render_and_listen(directory, "clarinet", [72, 74, 76, 77, 79, 77, 81, 79, 76, 72, 67, 64, 60], 71, 140, 0)


def scenario_live_and_log(directory):
    wav, _ = write_melody(directory)
    live = os.path.join(directory, "live.mid")
    log = os.path.join(directory, "take.log")
    listen([wav, "-o", live, "--log", log, "--tempo", "120"])
    with open(log) as handle:
        lines = handle.read().split("\n")
    if lines[-1] != "":
        fail("the log does not end with a line end")
    lines = lines[:-1]
    if lines[6] != "00:00:00:00 |  INFO> start of logfile":
        fail("line 7 is not the start-of-log line: %r" % lines[6])
    if lines[-1][15:] != "INFO> end of logfile" or len(lines[-1]) != 35:
        fail("the last line is not the end-of-log line: %r" % lines[-1])
    if any(len(line) >= 127 for line in lines):
        fail("a log line has 127 characters or more")
    # Lines in time order, each after the first at least one window (at
    # tempo 120, 12.5 cs) after the one before, so the library judges every
    # one; the end line at the end of the audio.
    stamps = [time_of(line) for line in lines[7:]]
    if stamps[0] != 0 or any(b - a < 12.5 for a, b in zip(stamps[1:], stamps[2:])):
        fail("lines out of order or within one window: %s" % stamps)
    if abs(stamps[-1] - audio_seconds(wav) * 100) > 1:
        fail("the end line at %d cs for %.2f s of audio" % (stamps[-1], audio_seconds(wav)))
    done = run([ZELQMIDI, "convert", "--tempo", "120", log])
    if done.returncode != 0:
        fail("convert: " + done.stdout + done.stderr)
    converted = os.path.join(directory, "take.mid")
    live_notes, converted_notes = read_notes(live), read_notes(converted)
    print("live %d notes, converted %d notes" % (len(live_notes), len(converted_notes)))
    if live_notes != converted_notes:
        fail("live %s\nconverted %s" % (live_notes, converted_notes))
    with open(live, "rb") as a, open(converted, "rb") as b:
        if a.read() != b.read():
            fail("the live and the converted file differ in their bytes")


def scenario_odd_name(directory):
    # A long input name with a line end in it still gives a header of six
    # lines, so the log converts.
    wav, expected = write_melody(directory)
    odd = os.path.join(directory, "take\none " + "x" * 200 + ".wav")
    os.rename(wav, odd)
    live = os.path.join(directory, "odd-live.mid")
    log = os.path.join(directory, "odd.log")
    listen([odd, "-o", live, "--log", log])
    with open(log) as handle:
        header = handle.read().split("\n")[:7]
    print("header: %r" % header[1])
    if any(len(line) > 120 for line in header) or header[6] != "00:00:00:00 |  INFO> start of logfile":
        fail("the header is not six short lines: %r" % header)
    done = run([ZELQMIDI, "convert", log])
    if done.returncode != 0:
        fail("convert: " + done.stdout + done.stderr)
    converted = os.path.join(directory, "odd.mid")
    compare(expected, read_notes(converted), "odd name")
    with open(live, "rb") as a, open(converted, "rb") as b:
        if a.read() != b.read():
            fail("the live and the converted file differ in their bytes")


def scenario_silence(directory):
    wav = os.path.join(directory, "silence.wav")
    sox("-n", "-r", str(RATE), "-b", "16", "-c", "1", wav, "trim", "0", "3")
    out = os.path.join(directory, "silence.mid")
    log = os.path.join(directory, "silence.log")
    listen([wav, "-o", out, "--log", log])
    size = os.path.getsize(out)
    print("silence: %d bytes" % size)
    if size != EMPTY_RECORDING_BYTES:
        fail("pure silence gave %d bytes, not the empty recording's %d" % (size, EMPTY_RECORDING_BYTES))
    with open(log) as handle:
        body = handle.read().split("\n")[7:-2]
    if not body or any(line[11:] != " |  INFO> no input signal" for line in body):
        fail("digital silence gave lines other than the no-signal line")


def scenario_noise(directory):
    allowed = 2
    wav = os.path.join(directory, "noise.wav")
    sox("-n", "-r", str(RATE), "-b", "16", "-c", "1", wav, "synth", "10", "whitenoise", "vol", "0.5")
    out = os.path.join(directory, "noise.mid")
    listen([wav, "-o", out])
    notes = read_notes(out)
    print("white noise, 10 s: %d notes (allowed %d)" % (len(notes), allowed))
    if len(notes) > allowed:
        fail("white noise gave %d notes: %s" % (len(notes), notes))


def scenario_formats(directory):
    # Rates that are not a multiple of 100 are resampled; stereo is mixed
    # down; FLAC and OGG where this libaubio reads them.
    base, expected = write_melody(directory)
    variants = [("22050.wav", ["-r", "22050"]), ("stereo.wav", ["-c", "2"]), ("48000.flac", ["-r", "48000"]),
                ("11025.ogg", ["-r", "11025"])]
    for name, options in variants:
        path = os.path.join(directory, name)
        sox(base, *options, path)
        out = path + ".mid"
        log = path + ".log"
        listen([path, "-o", out, "--log", log])
        compare(expected, read_notes(out), name)
        with open(log) as handle:
            header = handle.read().split("\n")[:6]
        if name.startswith("22050") and "resampled to 22100 Hz" not in header[1]:
            fail("the header does not tell the resampling: %r" % header[1])


def scenario_standard_input(directory):
    base, expected = write_melody(directory)
    for rate in (44100, 22050):
        raw = os.path.join(directory, "melody-%d.raw" % rate)
        sox(base, "-r", str(rate), "-t", "raw", "-e", "signed", "-b", "16", "-L", raw)
        out = os.path.join(directory, "stdin-%d.mid" % rate)
        with open(raw, "rb") as pcm:
            done = run([ZELQMIDI, "listen", *AUDIO_TIME, "-", "-o", out, "--rate", str(rate)], stdin=pcm)
        if done.returncode != 0:
            fail("listen - at %d Hz: %s" % (rate, done.stderr))
        compare(expected, read_notes(out), "standard input at %d Hz" % rate)


def scenario_interrupt(directory):
    # Sound fed slowly on standard input, as from a microphone; Ctrl-C ends
    # the take and everything heard until then is written.
    base, expected = write_melody(directory)
    raw = os.path.join(directory, "melody.raw")
    sox(base, "-t", "raw", "-e", "signed", "-b", "16", "-L", raw)
    with open(raw, "rb") as handle:
        pcm = handle.read()
    out = os.path.join(directory, "take.mid")
    log = os.path.join(directory, "take.log")
    env = dict(os.environ, TMPDIR=directory)
    process = subprocess.Popen([ZELQMIDI, "listen", *AUDIO_TIME, "-", "--raw", "-o", out, "--log", log],
                               stdin=subprocess.PIPE,
                               stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=env)
    # The first 2.4 s of the melody (its first six notes), then the feed pauses.
    heard = int(2.4 * RATE) * 2
    process.stdin.write(pcm[:heard])
    process.stdin.flush()
    time.sleep(1.0)
    process.send_signal(signal.SIGINT)
    try:
        stdout, stderr = process.communicate(timeout=20)
    except subprocess.TimeoutExpired:
        process.kill()
        fail("listen did not stop on SIGINT")
    if process.returncode != 128 + signal.SIGINT:
        fail("exit %d after SIGINT, not 130: %s" % (process.returncode, stderr.decode()))
    notes = read_notes(out)
    first = [e for e in expected if e[1] < 2.4 - STEP_S]
    compare(first, notes[:len(first)], "interrupted take")
    with open(log) as handle:
        last = handle.read().split("\n")[-2]
    if last[15:] != "INFO> end of logfile":
        fail("the interrupted log does not end with the end-of-log line: %r" % last)
    left = [name for name in os.listdir(directory) if name.startswith("zelqmidi.")]
    if left:
        fail("private working directory left behind: %s" % left)


def scenario_longer_than_a_day(directory):
    # Host lines carry hours 0 to 23: a longer input is cut at 23:59:59:99,
    # told, and what was heard is still written. At 1000 Hz a day of silence
    # is 173 MB of PCM.
    out = os.path.join(directory, "day.mid")
    day_bytes = 24 * 3600 * 1000 * 2
    feeder = subprocess.Popen(["head", "-c", str(day_bytes + 2000), "/dev/zero"], stdout=subprocess.PIPE)
    done = run([ZELQMIDI, "listen", *AUDIO_TIME, "-", "--rate", "1000", "-o", out], stdin=feeder.stdout)
    feeder.stdout.close()
    feeder.wait()
    print(done.stdout.strip(), done.stderr.strip())
    if done.returncode != 0 or "23:59:59:99 of audio" not in done.stdout:
        fail("exit %d: %s %s" % (done.returncode, done.stdout, done.stderr))
    if "longer than 24 hours" not in done.stderr:
        fail("the cut is not told: %r" % done.stderr)
    if os.path.getsize(out) != EMPTY_RECORDING_BYTES:
        fail("a day of silence gave %d bytes" % os.path.getsize(out))


def scenario_progress(directory):
    # On a terminal one line on standard error shows the audio time and the
    # notes so far, and is cleared at the end; elsewhere nothing is shown.
    import pty
    wav, _ = write_melody(directory)
    out = os.path.join(directory, "progress.mid")
    done = listen([wav, "-o", out])
    if done.stderr:
        fail("standard error is not a terminal, yet listen wrote: %r" % done.stderr)
    master, slave = pty.openpty()
    process = subprocess.Popen([ZELQMIDI, "listen", *AUDIO_TIME, wav, "-o", out], stdout=subprocess.PIPE, stderr=slave)
    os.close(slave)
    shown = b""
    while True:
        try:
            chunk = os.read(master, 4096)
        except OSError:  # the terminal's other side has closed
            break
        if not chunk:
            break
        shown += chunk
    os.close(master)
    stdout, _ = process.communicate(timeout=20)
    text = shown.decode()
    print("terminal shows %r" % text)
    if process.returncode != 0 or b"-> " + out.encode() not in stdout:
        fail("listen on a terminal: exit %d, %r" % (process.returncode, stdout))
    if "\rlistening: 00:00:0" not in text or " notes" not in text:
        fail("no progress line on the terminal: %r" % text)
    if not text.endswith("\r\x1b[K"):
        fail("the progress line is not cleared at the end: %r" % text)


def scenario_failures(directory):
    out = os.path.join(directory, "never.mid")
    log = os.path.join(directory, "never.log")
    cases = [
        ("a missing input", [os.path.join(directory, "missing.wav"), "-o", out, "--log", log], 1),
        ("a text file as input", [__file__, "-o", out, "--log", log], 1),
        ("an unknown method", ["-", "-o", out, "--method", "guess"], 2),
        ("a confidence above 1", ["-", "-o", out, "--confidence", "1.5"], 2),
        ("a refused tempo", ["-", "-o", out, "--tempo", "3"], 2),
        ("no output", ["-"], 2),
        ("the log is the output", ["-", "-o", out, "--log", out], 2),
        ("the trace is the log", ["-", "-o", out, "--log", log, "--trace", log], 2),
        ("a trace folder that does not exist", ["-", "-o", out, "--trace", os.path.join(directory, "none", "x")], 2),
        ("an output folder that does not exist", ["-", "-o", os.path.join(directory, "none", "x.mid")], 2),
        ("a log folder that does not exist", ["-", "-o", out, "--log", os.path.join(directory, "none", "x.log")], 2),
    ]
    for label, args, status in cases:
        done = run([ZELQMIDI, "listen", *AUDIO_TIME, *args], stdin=subprocess.DEVNULL)
        if done.returncode != status:
            fail("%s: exit %d, expected %d (%s)" % (label, done.returncode, status, done.stderr))
        if not done.stderr.strip():
            fail("%s: no message" % label)
        if os.path.exists(out) or os.path.exists(log):
            fail("%s: left an output file behind" % label)
        print("%s: exit %d: %s" % (label, status, done.stderr.strip().splitlines()[0]))


SCENARIOS = {name[len("scenario_"):]: function for name, function in globals().items()
             if name.startswith("scenario_")}

if __name__ == "__main__":
    if len(sys.argv) != 2 or sys.argv[1] not in SCENARIOS:
        print("usage: listen_end_to_end.py {%s}" % ",".join(SCENARIOS))
        sys.exit(2)
    with tempfile.TemporaryDirectory(prefix="listen-") as work:
        SCENARIOS[sys.argv[1]](work)
    print("passed")
