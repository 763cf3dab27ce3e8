"""Renders a melody to audio the way the transcription benchmark hears it.

A melody is a list of [onset, duration, MIDI pitch] in quarter notes and a
tempo. It becomes a MIDI file (the ground truth), with one beat of silence
first and every note ending min(50 ms, 10 %) early so that a repeated note is
struck again (the benchmark's --gap sets another length, 0 for none);
fluidsynth plays it on one General MIDI instrument, and the condition shapes
the sound:

- dry: fluidsynth alone (its own reverb and chorus off), mono 44.1 kHz;
- room: sox's `reverb 40`, then pink noise 30 dB below the signal's RMS;
- rubato: the timing drifts by +-10 % over 8 beats and slows by up to 25 %
  over the last 4 beats; the sound is dry.

The conditions of a person's take are dry too, and begin after 0.1 to 0.9 s
of silence instead of one beat (fixed per melody and instrument by a seed):

- lead-in: at the score's tempo, heard with `--tempo`;
- no-tempo: the same sound, heard without `--tempo`;
- human: at the score's tempo times 0.97 to 1.03, drifting slowly by up to
  +-3 % within 30 s, heard without `--tempo`;
- free-rubato: the rubato's timing, heard without `--tempo`.
"""
import math
import os
import subprocess
import uuid
import wave
import zlib

import mido
import numpy

DEFAULT_SOUNDFONT = "/usr/share/sounds/sf2/FluidR3_GM.sf2"
SOUNDFONT = DEFAULT_SOUNDFONT  # the benchmark's --soundfont replaces it
RATE_HZ = 44100
TICKS_PER_QUARTER = 960
VELOCITY = 100
LEAD_IN_BEATS = 1.0
EARLY_END_SECONDS = 0.05
EARLY_END_SHARE = 0.10
TAIL_SECONDS = 1.0          # after the last note-off, so its release is heard
DRIFT_SHARE = 0.10
DRIFT_PERIOD_BEATS = 8.0
SLOWING_SHARE = 0.25
SLOWING_BEATS = 4.0
ROOM_REVERBERANCE = 40
NOISE_BELOW_SIGNAL_DB = 30.0

INSTRUMENTS = {"flute": 73, "clarinet": 71, "violin": 40, "trumpet": 56, "choir": 52, "piano": 0}
CONDITIONS = ("dry", "room", "rubato")
TAKE_CONDITIONS = ("lead-in", "no-tempo", "human", "free-rubato")
ALL_CONDITIONS = CONDITIONS + TAKE_CONDITIONS
# The conditions whose take is heard without --tempo.
UNTIMED = ("no-tempo", "human", "free-rubato")
# no-tempo hears lead-in's sound.
SOUND_OF = {"no-tempo": "lead-in"}
LEAD_IN_SECONDS = (0.1, 0.9)
HUMAN_SPEED_SHARE = 0.03     # the take's tempo is the score's times 0.97 to 1.03
HUMAN_DRIFT_SHARE = 0.03     # and drifts by up to this much,
HUMAN_DRIFT_SECONDS = 30.0   # reached within this time (a quarter of a sine)


class Take:
    """How one file is played: its lead-in, the rubato, a human's tempo;
    fixed for a melody, instrument and condition by a seed."""

    def __init__(self, name, condition):
        sound = SOUND_OF.get(condition, condition)
        self.rubato = sound in ("rubato", "free-rubato")
        self.human = sound == "human"
        rng = numpy.random.default_rng(zlib.crc32(name.encode()))
        self.lead_in_seconds = float(rng.uniform(*LEAD_IN_SECONDS)) if sound in TAKE_CONDITIONS else None
        self.speed = float(rng.uniform(1.0 - HUMAN_SPEED_SHARE, 1.0 + HUMAN_SPEED_SHARE)) if self.human else 1.0
        self.drift = float(rng.uniform(-HUMAN_DRIFT_SHARE, HUMAN_DRIFT_SHARE)) if self.human else 0.0


class TimeMap:
    """Seconds of a beat position: steady, with the rubato's drift and final
    slowing, or a human's tempo (beats counted from the melody's first beat)."""

    STEPS_PER_BEAT = 96

    def __init__(self, tempo, take, melody_beats):
        self.seconds_per_beat = 60.0 / tempo
        self.take = take
        self.melody_beats = melody_beats
        count = int(math.ceil(melody_beats * self.STEPS_PER_BEAT)) + 2
        step = self.seconds_per_beat / self.STEPS_PER_BEAT
        elapsed = [0.0]
        for i in range(count):
            elapsed.append(elapsed[-1] + step / self._speed((i + 0.5) / self.STEPS_PER_BEAT, elapsed[-1]))
        self.elapsed = numpy.array(elapsed)
        if take.lead_in_seconds is None:
            self.lead_in = LEAD_IN_BEATS * self.seconds_per_beat
        else:
            self.lead_in = take.lead_in_seconds

    def _speed(self, beat, seconds):
        if self.take.human:
            reached = math.sin(0.5 * math.pi * seconds / HUMAN_DRIFT_SECONDS)
            return self.take.speed * (1.0 + self.take.drift * reached)
        if not self.take.rubato:
            return 1.0
        speed = 1.0 + DRIFT_SHARE * math.sin(2.0 * math.pi * beat / DRIFT_PERIOD_BEATS)
        into_end = beat - (self.melody_beats - SLOWING_BEATS)
        if into_end > 0:
            speed *= 1.0 - SLOWING_SHARE * min(1.0, into_end / SLOWING_BEATS)
        return speed

    def seconds(self, beat):
        position = beat * self.STEPS_PER_BEAT
        index = min(int(position), len(self.elapsed) - 2)
        fraction = position - index
        return self.lead_in + self.elapsed[index] + fraction * (self.elapsed[index + 1] - self.elapsed[index])

    def player_tempo(self):
        """The tempo the take is played at: its mean over the take (the
        score's where it is steady)."""
        if not self.take.human and not self.take.rubato:
            return 60.0 / self.seconds_per_beat
        return 60.0 * self.melody_beats / (self.seconds(self.melody_beats) - self.seconds(0.0))

    def player_tempo_over_notes(self, onsets):
        """The tempo of the player's beats from the first onset to the last
        (in beats) over the seconds they span: what the notes' starts show of
        it, without the last note's length."""
        first, last = min(onsets), max(onsets)
        if last <= first:
            return self.player_tempo()
        return 60.0 * (last - first) / (self.seconds(last) - self.seconds(first))


def take_name(melody, instrument, condition):
    """The seed's name: no-tempo's take is lead-in's."""
    return f"{melody['id']}.{instrument}.{SOUND_OF.get(condition, condition)}"


def time_map(melody, instrument, condition):
    notes = melody["notes"]
    melody_beats = max(onset + length for onset, length, _ in notes)
    return TimeMap(melody["tempo"], Take(take_name(melody, instrument, condition), condition), melody_beats)


def melody_notes(melody, instrument, condition):
    """[(start s, end s, pitch)] as played."""
    times = time_map(melody, instrument, condition)
    played = []
    for onset, length, pitch in melody["notes"]:
        start = times.seconds(onset)
        end = times.seconds(onset + length)
        end -= min(EARLY_END_SECONDS, EARLY_END_SHARE * (end - start))
        played.append((start, end, int(pitch)))
    return played


def write_midi(notes, tempo, program, path):
    """A one-track MIDI file of the notes at `tempo`, on channel 1."""
    seconds_per_tick = 60.0 / tempo / TICKS_PER_QUARTER
    events = []
    for start, end, pitch in notes:
        events.append((round(start / seconds_per_tick), 1, pitch))
        events.append((round(end / seconds_per_tick), 0, pitch))
    events.sort()  # at one tick a note-off comes before a note-on
    track = mido.MidiTrack()
    track.append(mido.MetaMessage("set_tempo", tempo=mido.bpm2tempo(tempo), time=0))
    track.append(mido.Message("program_change", program=program, channel=0, time=0))
    now = 0
    for tick, is_on, pitch in events:
        kind = "note_on" if is_on else "note_off"
        track.append(mido.Message(kind, note=pitch, velocity=VELOCITY if is_on else 0, channel=0, time=tick - now))
        now = tick
    track.append(mido.MetaMessage("end_of_track", time=round(TAIL_SECONDS / seconds_per_tick)))
    midi = mido.MidiFile(type=0, ticks_per_beat=TICKS_PER_QUARTER)
    midi.tracks.append(track)
    midi.save(path)


def read_notes(path, in_quarters=False):
    """[(start s, end s, pitch in semitones)] of a MIDI file, or the times in
    quarter notes from its start; a pitch bend (+-2 semitones) before a
    note-on moves that note's pitch."""
    notes, sounding, now = [], {}, 0.0
    bend = {}
    midi = mido.MidiFile(path)
    if in_quarters:
        messages = mido.merge_tracks(midi.tracks)
        scale = 1.0 / midi.ticks_per_beat
    else:
        messages, scale = midi, 1.0
    for message in messages:
        now += message.time * scale
        if message.type == "pitchwheel":
            bend[message.channel] = message.pitch / 8192.0 * 2.0
        elif message.type == "note_on" and message.velocity > 0:
            key = (message.channel, message.note)
            if key in sounding:
                start, pitch = sounding.pop(key)
                notes.append((start, now, pitch))
            sounding[key] = (now, message.note + bend.get(message.channel, 0.0))
        elif message.type in ("note_on", "note_off"):
            key = (message.channel, message.note)
            if key in sounding:
                start, pitch = sounding.pop(key)
                notes.append((start, now, pitch))
    for start, pitch in sounding.values():
        notes.append((start, now, pitch))
    return sorted(notes)


def tempo_of(path):
    """The first tempo of a MIDI file in quarter notes a minute (120 without one)."""
    for message in mido.merge_tracks(mido.MidiFile(path).tracks):
        if message.type == "set_tempo":
            return mido.tempo2bpm(message.tempo)
    return 120.0


def run(command):
    done = subprocess.run(command, capture_output=True, text=True)
    if done.returncode != 0:
        raise RuntimeError(f"{' '.join(command)} exits {done.returncode}: {done.stderr.strip()}")


def read_wav(path):
    with wave.open(path, "rb") as audio:
        frames = audio.readframes(audio.getnframes())
    return numpy.frombuffer(frames, dtype="<i2").astype(numpy.float64) / 32768.0


def write_wav(samples, path):
    clipped = numpy.clip(numpy.round(samples * 32768.0), -32768, 32767).astype("<i2")
    with wave.open(path, "wb") as audio:
        audio.setnchannels(1)
        audio.setsampwidth(2)
        audio.setframerate(RATE_HZ)
        audio.writeframes(clipped.tobytes())


def pink_noise(length, seed):
    """Noise whose power falls by 3 dB an octave, of RMS 1."""
    white = numpy.random.default_rng(seed).standard_normal(length)
    spectrum = numpy.fft.rfft(white)
    frequencies = numpy.arange(len(spectrum), dtype=numpy.float64)
    frequencies[0] = 1.0
    spectrum /= numpy.sqrt(frequencies)
    spectrum[0] = 0.0
    noise = numpy.fft.irfft(spectrum, n=length)
    return noise / numpy.sqrt(numpy.mean(noise ** 2))


def render(melody, instrument, condition, directory):
    """Writes <id>.<instrument>.<condition>.mid (ground truth) and .wav into
    `directory`, unless both are there already; returns their paths."""
    name = take_name(melody, instrument, condition)
    midi_path = os.path.join(directory, name + ".mid")
    wav_path = os.path.join(directory, name + ".wav")
    if os.path.exists(midi_path) and os.path.exists(wav_path):
        return midi_path, wav_path
    notes = melody_notes(melody, instrument, condition)
    # Two conditions may render one sound at once: each writes its own parts.
    unique = uuid.uuid4().hex
    partial_midi, partial_wav = f"{midi_path}.{unique}.part", f"{wav_path}.{unique}.part.wav"
    stereo = f"{wav_path}.{unique}.stereo.wav"
    try:
        write_midi(notes, melody["tempo"], INSTRUMENTS[instrument], partial_midi)
        run(["fluidsynth", "-ni", "-q", "-R", "0", "-C", "0", "-r", str(RATE_HZ), "-T", "wav", "-F", stereo,
             SOUNDFONT, partial_midi])
        if condition == "room":
            run(["sox", "-D", "-G", stereo, "-c", "1", "-b", "16", partial_wav, "reverb", str(ROOM_REVERBERANCE)])
            signal = read_wav(partial_wav)
            level = math.sqrt(float(numpy.mean(signal ** 2)))
            seed = zlib.crc32(name.encode())
            noise = pink_noise(len(signal), seed) * level * 10.0 ** (-NOISE_BELOW_SIGNAL_DB / 20.0)
            write_wav(signal + noise, partial_wav)
        else:
            run(["sox", "-D", stereo, "-c", "1", "-b", "16", partial_wav])
        os.replace(partial_midi, midi_path)
        os.replace(partial_wav, wav_path)
    finally:
        for leftover in (partial_midi, partial_wav, stereo):
            if os.path.exists(leftover):
                os.remove(leftover)
    return midi_path, wav_path


def grid_step_seconds(tempo):
    """One step of the grid that `--tempo` sets: 24, 48 or 96 ticks of 192 to
    the quarter note."""
    ticks = 24 if tempo <= 90 else 48 if tempo <= 180 else 96
    return ticks / 192.0 * 60.0 / tempo
