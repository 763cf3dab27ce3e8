"""The transcription benchmark of `zelqmidi listen`: every melody on six
instruments in three conditions, heard by `zelqmidi listen --tempo T` and
scored with mir_eval; and the conditions of a person's take (a lead-in, no
--tempo, a human's tempo, rubato without --tempo), scored in audio time: the
heard notes are laid back over the recording through listen's --time-map.
See bench/transcription/run for the command line."""
import argparse
import collections
import concurrent.futures
import functools
import json
import os
import re
import statistics
import subprocess
import sys
import tempfile
import wave

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import numpy  # noqa: E402
import render  # noqa: E402
import score  # noqa: E402

DEFAULT_DATA = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "shared",
                            "transcription")


def load_melodies(data, chosen):
    """The melodies of one set: dev (the six to tune on), held-out (the
    others of melodies.json), or all."""
    with open(os.path.join(data, "dev-melodies.json")) as f:
        dev = json.load(f)["melodies"]
    if chosen == "dev":
        return dev
    with open(os.path.join(data, "melodies.json")) as f:
        everything = json.load(f)["melodies"]
    if chosen == "all":
        return everything
    dev_ids = {m["id"] for m in dev}
    return [m for m in everything if m["id"] not in dev_ids]


def find_zelqmidi(given):
    """The zelqmidi command: the path itself, or the one inside a build dir."""
    if os.path.isfile(given) and os.access(given, os.X_OK):
        return os.path.abspath(given)
    for candidate in ("tools/zelqmidi", "bin/zelqmidi", "zelqmidi"):
        path = os.path.join(given, candidate)
        if os.path.isfile(path) and os.access(path, os.X_OK):
            return os.path.abspath(path)
    raise SystemExit(f"no zelqmidi command in {given}")


@functools.lru_cache(maxsize=None)
def supports_time_map(zelqmidi):
    """Whether this listen tells its time map (older ones do not: their MIDI
    time is audio time)."""
    done = subprocess.run([zelqmidi, "listen", "--help"], capture_output=True, text=True)
    return "--time-map" in done.stdout


def read_time_map(path):
    """The (quarter note, audio second) pairs of a --time-map text file."""
    pairs = []
    with open(path) as f:
        for line in f:
            if line.strip() and not line.lstrip().startswith("#"):
                quarter, second = line.split()
                pairs.append((float(quarter), float(second)))
    return pairs


def extended(value, xs, ys):
    """y at `value` on the line through (xs, ys), increasing: linear between
    its points, and beyond its ends at its first or last slope."""
    if value <= xs[0]:
        return ys[0] + (value - xs[0]) * (ys[1] - ys[0]) / (xs[1] - xs[0])
    if value >= xs[-1]:
        return ys[-1] + (value - xs[-1]) * (ys[-1] - ys[-2]) / (xs[-1] - xs[-2])
    return float(numpy.interp(value, xs, ys))


def to_audio_seconds(quarters, pairs):
    """A MIDI time in quarter notes as the audio second it falls on: linear
    between the map's beats, and beyond its ends at its first or last pace."""
    return extended(quarters, [p[0] for p in pairs], [p[1] for p in pairs])


def to_quarters(seconds, pairs):
    """An audio second as the MIDI time in quarter notes that falls on it:
    the inverse of to_audio_seconds."""
    return extended(seconds, [p[1] for p in pairs], [p[0] for p in pairs])


def beats_gained(melody, times, pairs, found, played):
    """How many of the player's beats the file's beats gain (positive) or
    lose between the score's first and last onset: the quarter notes the
    time map puts between their audio times, counted in the player's beats
    (a file at half the player's tempo has one beat for two), against the
    score's; None without a time map."""
    if len(pairs) < 2:
        return None
    onsets = [onset for onset, _, _ in melody["notes"]]
    first, last = min(onsets), max(onsets)
    scale = 2.0 ** round(numpy.log2(found / played))
    spanned = to_quarters(times.seconds(last), pairs) - to_quarters(times.seconds(first), pairs)
    return spanned / scale - (last - first)


def listen(zelqmidi, wav, tempo, flags, output_dir, time_map=False, name=None):
    """Runs listen (without --tempo where `tempo` is None); returns (notes
    heard in audio seconds, CPU seconds, audio seconds, notes in quarter
    notes, the file's tempo, the time map's pairs)."""
    name = name or os.path.splitext(os.path.basename(wav))[0]
    midi = os.path.join(output_dir, name + ".heard.mid")
    log = os.path.join(output_dir, name + ".heard.log")
    map_path = os.path.join(output_dir, name + ".heard.map")
    live = "--live" in flags
    flags = [f for f in flags if f != "--live"]
    source = ["-", "--rate", str(render.RATE_HZ)] if live else [wav]
    command = [zelqmidi, "listen", *([] if tempo is None else ["--tempo", str(tempo)]), *flags, *source, "-o",
               midi, "--log", log, *(["--time-map", map_path] if time_map else [])]
    process = subprocess.Popen(command, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                               stdin=subprocess.PIPE if live else subprocess.DEVNULL)
    if live:
        # Raw PCM on standard input, heard as it comes.
        with wave.open(wav, "rb") as audio:
            try:
                process.stdin.write(audio.readframes(audio.getnframes()))
            except BrokenPipeError:
                pass
        process.stdin.close()
    # wait4 gives this child's own CPU time, whatever runs beside it.
    _, status, usage = os.wait4(process.pid, 0)
    process.returncode = os.waitstatus_to_exitcode(status)
    errors = process.stderr.read().decode(errors="replace")
    process.stderr.close()
    if process.returncode != 0:
        raise RuntimeError(f"{' '.join(command)} exits {process.returncode}: {errors.strip()}")
    audio_seconds = len(render.read_wav(wav)) / render.RATE_HZ
    in_quarters = render.read_notes(midi, in_quarters=True)
    file_tempo = render.tempo_of(midi)
    pairs = read_time_map(map_path) if time_map else []
    if len(pairs) >= 2:
        heard = [(to_audio_seconds(s, pairs), to_audio_seconds(e, pairs), p) for s, e, p in in_quarters]
    else:
        heard = render.read_notes(midi)
    return heard, usage.ru_utime + usage.ru_stime, audio_seconds, in_quarters, file_tempo, pairs


TRACE_STEP = re.compile(r"^(\d+):(\d+):(\d+):(\d+)  (.*)$")
TRACE_START = re.compile(r"start \S+ [+-]\d+ at ([\d.]+) s: ([^,;]+)")


def rules_of_onsets(trace_lines, onsets, reach):
    """The rule that started the note at each onset (seconds), read from
    listen's trace: the nearest start within `reach` seconds, and whether
    the note before it had ended in quiet since it began (a drop-out)."""
    starts, quiet_ends = [], []
    for line in trace_lines:
        match = TRACE_STEP.match(line)
        if not match:
            continue
        hours, minutes, seconds, centiseconds = (int(g) for g in match.groups()[:4])
        step = (hours * 3600 + minutes * 60 + seconds) + centiseconds / 100.0
        starts += [(float(m[1]), m[2].strip()) for m in TRACE_START.finditer(match[5])]
        if "end: quiet" in match[5]:
            quiet_ends.append(step)
    rules = []
    for onset in onsets:
        nearest = min(range(len(starts)), key=lambda i: abs(starts[i][0] - onset), default=None)
        if nearest is None or abs(starts[nearest][0] - onset) > reach:
            rules.append("no start near it")
            continue
        begun, rule = starts[nearest]
        before = starts[nearest - 1][0] if nearest > 0 else float("-inf")
        dropped = any(before <= end <= begun for end in quiet_ends)
        rules.append(("after a drop-out, " if dropped else "") + rule)
    return rules


def tempo_octave(found, played):
    """The octave (-1, 0, 1) at which the tempo found is the player's within
    one quarter note a minute, or None."""
    for octave in (0, -1, 1):
        if abs(found - played * 2.0 ** octave) <= 1.0:
            return octave
    return None


def notes_on_their_grid_points(melody, reference, heard, in_quarters, found, played):
    """How many of the score's notes the MIDI file puts on the grid point
    they were played on: the score's beats scaled by the tempo's octave and
    moved by the whole number of quarter notes that fits most of them (the
    score's time 0 is a beat)."""
    scale = 2.0 ** round(numpy.log2(found / played))
    step = render.grid_step_seconds(round(found)) * found / 60.0  # in quarter notes
    differences = []
    for (onset, _, pitch), (start, _, _) in zip(melody["notes"], reference):
        best = None
        for index, (est_start, _, est_pitch) in enumerate(heard):
            if abs(est_pitch - pitch) * 100.0 > score.PITCH_TOLERANCE_CENTS:
                continue
            if best is None or abs(est_start - start) < abs(heard[best][0] - start):
                best = index
        if best is not None and abs(heard[best][0] - start) <= max(score.ONSET_TOLERANCE_S, 60.0 / played):
            differences.append(in_quarters[best][0] - scale * onset)
    if not differences:
        return 0
    shift = round(statistics.median(differences))
    return sum(abs(d - shift) < step / 2.0 for d in differences)


STARTUP_RUNS = 5
STARTUP_SOUND_SECONDS = 0.5


def startup_cpu(zelqmidi, directory):
    """CPU seconds of one listen process on half a second of silence (the
    median of a few): what every file pays before its analysis begins."""
    wav = os.path.join(directory, "startup-silence.wav")
    render.write_wav(numpy.zeros(int(render.RATE_HZ * STARTUP_SOUND_SECONDS)), wav)
    return statistics.median(listen(zelqmidi, wav, 100, [], directory)[1] for _ in range(STARTUP_RUNS))


def measure(task):
    zelqmidi, melody, instrument, condition, audio_dir, output_dir, flags = task[:7]
    time_map = task[7] if len(task) > 7 else supports_time_map(zelqmidi)
    explain = len(task) > 8 and task[8]
    name = f"{melody['id']}.{instrument}.{condition}"
    trace = os.path.join(output_dir, name + ".trace")
    if explain:
        flags = [*flags, "--trace", trace]
    midi, wav = render.render(melody, instrument, condition, audio_dir)
    reference = render.read_notes(midi)
    # Live input is heard once: it is always given the score's tempo.
    tempo = None if condition in render.UNTIMED and "--live" not in flags else melody["tempo"]
    heard, cpu, audio, in_quarters, found, pairs = listen(zelqmidi, wav, tempo, flags, output_dir, time_map, name)
    times = render.time_map(melody, instrument, condition)
    played = times.player_tempo()
    over_notes = times.player_tempo_over_notes([onset for onset, _, _ in melody["notes"]])
    half_grid = render.grid_step_seconds(melody["tempo"]) / 2.0
    result = {
        "melody": melody["id"], "instrument": instrument, "condition": condition, "tempo": melody["tempo"],
        "reference": len(reference), "heard": len(heard), "cpu": cpu, "audio": audio,
        "onset": score.f_measure(reference, heard),
        "half_grid": score.f_measure(reference, heard, onset_tolerance=half_grid),
        "offsets": score.f_measure(reference, heard, with_offsets=True),
        "repeated": score.repeated_found(reference, heard),
        "repeats": score.repeat_counts(reference, heard),
        "extra_in_held": score.extra_inside_held(reference, heard, grid_step=2.0 * half_grid),
        "extra_rules": [],
        "octave_errors": score.octave_errors(reference, heard),
        "grid_errors": [None if e is None else round(e / (2.0 * half_grid), 2)
                        for e in score.onset_errors(reference, heard)],
        "played_tempo": played, "found_tempo": found, "octave": tempo_octave(found, played),
        "played_over_notes": over_notes, "octave_over_notes": tempo_octave(found, over_notes),
        "on_grid_points": notes_on_their_grid_points(melody, reference, heard, in_quarters, found, played),
        "beats_gained": beats_gained(melody, times, pairs, found, played),
    }
    result["on_grid"] = result["on_grid_points"] / max(1, len(reference))
    if explain:
        with open(trace) as f:
            result["extra_rules"] = rules_of_onsets(
                f, score.extra_onsets_inside_held(reference, heard, grid_step=2.0 * half_grid), 2.0 * half_grid)
    return result


def mean(values):
    values = list(values)
    return statistics.fmean(values) if values else float("nan")


def print_tables(results, title, startup=None):
    instruments = [i for i in render.INSTRUMENTS if any(r["instrument"] == i for r in results)]
    conditions = [c for c in render.ALL_CONDITIONS if any(r["condition"] == c for r in results)]

    def f_of(rows, key):
        return mean(r[key][2] for r in rows)

    columns = [(c, "onset") for c in conditions]
    for rubato in ("rubato", "free-rubato"):
        if rubato in conditions:
            columns.append((rubato, "half_grid"))
    print(f"\n{title}: mean F per file (onset 50 ms, pitch 50 cents, offsets ignored)")
    header = f"{'instrument':<10}" + "".join(
        f"{(c if k == 'onset' else c + '/2'):>{max(10, len(c) + 4)}}" for c, k in columns) + \
        f"{'all':>8}{'+offsets':>10}"
    print(header)
    for label, rows in [(i, [r for r in results if r["instrument"] == i]) for i in instruments] + [
            ("mean", results)]:
        cells = ""
        for condition, key in columns:
            chosen = [r for r in rows if r["condition"] == condition]
            cells += f"{f_of(chosen, key):>{max(10, len(condition) + 4)}.3f}"
        print(f"{label:<10}{cells}{f_of(rows, 'onset'):>8.3f}{f_of(rows, 'offsets'):>10.3f}")
    print("(rubato/2: rubato with an onset tolerance of half a grid step; +offsets: all conditions, offsets "
          "within 20 % or 50 ms)")
    if any(c in render.TAKE_CONDITIONS for c in conditions):
        print("(the conditions of a person's take are scored in audio time, through listen's time map)")
    print_beats(results)
    print_note_kinds(results, instruments, conditions)
    print_repeats(results, instruments, conditions)

    precision = mean(r["onset"][0] for r in results)
    recall = mean(r["onset"][1] for r in results)
    found, total = (sum(r["repeated"][i] for r in results) for i in (0, 1))
    print(f"precision {precision:.3f}, recall {recall:.3f}; notes heard {sum(r['heard'] for r in results)} "
          f"for {sum(r['reference'] for r in results)}; repeated notes found {found} of {total}")
    on_grid = [e for r in results for e in r["grid_errors"] if e is not None]
    if on_grid:
        buckets = {"early": 0, "on the grid point": 0, "one step late": 0, "later": 0}
        for e in on_grid:
            key = ("early" if e < -0.5 else "on the grid point" if e <= 0.5 else "one step late" if e <= 1.5
                   else "later")
            buckets[key] += 1
        print("onsets of the right pitch, in grid steps: " + ", ".join(
            f"{k} {v / len(on_grid):.0%}" for k, v in buckets.items()) +
            f"; no note of that pitch {sum(e is None for r in results for e in r['grid_errors'])}")
    cpu = sum(r["cpu"] for r in results)
    audio = sum(r["audio"] for r in results)
    print(f"analysis: {cpu:.2f} s of CPU for {audio / 60.0:.1f} min of audio = {cpu / audio * 60.0:.3f} s per "
          f"audio minute ({len(results)} files)")
    if startup is not None:
        # Each file is its own process: a long take pays the start-up once.
        without = max(0.0, cpu - startup * len(results))
        print(f"of which start-up: {startup:.3f} s of CPU a process (libraries loaded, decoder opened); "
              f"without it {without / audio * 60.0:.3f} s per audio minute")


def print_note_kinds(results, instruments, conditions):
    """Per instrument, the kinds of note that are missed or made up: repeats
    found (all, and those within 250 ms of the note before), extra onsets
    inside held notes, octave errors per condition, onsets one step late."""
    octave_header = "".join(f"{'oct ' + c:>{max(10, len(c) + 5)}}" for c in conditions)
    print(f"{'instrument':<10}{'repeats':>16}{'<250 ms':>16}{'extra in held':>16}{octave_header}"
          f"{'1 step late':>13}")

    def fraction(found, total):
        return f"{found}/{total} {found / total:.0%}" if total else "-"

    for label, rows in [(i, [r for r in results if r["instrument"] == i]) for i in instruments] + [
            ("all", results)]:
        repeats = {k: sum(r["repeats"][k] for r in rows) for k in rows[0]["repeats"]}
        notes = sum(r["reference"] for r in rows)
        extra = sum(r["extra_in_held"] for r in rows)
        octaves = ""
        for condition in conditions:
            chosen = [r for r in rows if r["condition"] == condition]
            below = sum(r["octave_errors"][0] for r in chosen)
            above = sum(r["octave_errors"][1] for r in chosen)
            octaves += f"{f'{below + above} ({below}v)':>{max(10, len(condition) + 5)}}"
        late = sum(e is not None and 0.5 < e <= 1.5 for r in rows for e in r["grid_errors"])
        print(f"{label:<10}{fraction(repeats['found'], repeats['total']):>16}"
              f"{fraction(repeats['quick_found'], repeats['quick_total']):>16}"
              f"{f'{extra} ({100.0 * extra / max(1, notes):.1f}/100)':>16}{octaves}{late:>13}")
    print("(repeats: notes on the pitch of the note before, <250 ms: begun within 250 ms of its onset; extra in "
          "held: onsets inside notes of 500 ms or more near no score onset (nor a grid step from one of their pitch), "
          "per 100 score notes; oct: score notes "
          "heard only an octave off, (v) of them below; all conditions unless named)")


def print_extra_rules(results):
    """Per instrument, how many extra notes inside held notes each rule of
    listen started (the CPU figures above include writing the traces)."""
    print("extra notes inside held notes, by the rule that started them:")
    for instrument in [i for i in render.INSTRUMENTS if any(r["instrument"] == i for r in results)]:
        counts = collections.Counter(rule for r in results if r["instrument"] == instrument
                                     for rule in r["extra_rules"])
        if counts:
            print(f"{instrument:<10}" + "; ".join(f"{n} {rule}" for rule, n in counts.most_common()))


def print_repeats(results, instruments, conditions):
    """Repeats found per instrument and condition, and where the others
    went: heard but placed more than the tolerance off, or not heard."""
    width = max(12, max(len(c) for c in conditions) + 2)
    print(f"{'repeats':<10}" + "".join(f"{c:>{width}}" for c in conditions) + f"{'off':>{width}}{'not heard':>{width}}")

    def summed(rows, key):
        return sum(r["repeats"][key] for r in rows)

    for label, rows in [(i, [r for r in results if r["instrument"] == i]) for i in instruments] + [
            ("all", results)]:
        cells = ""
        for condition in conditions:
            chosen = [r for r in rows if r["condition"] == condition]
            cell = f"{summed(chosen, 'found')}/{summed(chosen, 'total')}"
            cells += f"{cell:>{width}}"
        off = summed(rows, "off")
        unheard = summed(rows, "total") - summed(rows, "found") - off
        print(f"{label:<10}{cells}{off:>{width}}{unheard:>{width}}")
    print("(repeats found of all per condition; of those missed, off: a heard onset of the pitch nearer to the "
          "repeat than to the score's onsets around it but more than 50 ms away; not heard: none)")


def beats_cell(gained):
    """A file's beats gained or lost, in the player's beats: '+1', '-2', '0'."""
    if gained is None:
        return "-"
    whole = round(gained)
    return f"{whole:+d}" if whole else "0"


def print_beats(results):
    """Per condition: how often the tempo found is the player's (or half or
    double, within one quarter note a minute), how often the file's beats
    count the player's between the first and last onset (none gained or
    lost), and how many notes the file puts on the grid point they were
    played on."""
    print(f"{'condition':<12}{'tempo found':>14}{'half/double':>13}{'over the notes':>16}{'beats counted':>15}"
          f"{'notes on their grid point':>28}")
    for condition in render.ALL_CONDITIONS:
        rows = [r for r in results if r["condition"] == condition]
        if not rows:
            continue
        landed = sum(r["on_grid_points"] for r in rows)
        total = sum(r["reference"] for r in rows)
        counted = [r["beats_gained"] for r in rows if r["beats_gained"] is not None]
        right = sum(round(g) == 0 for g in counted)
        beats = f"{right} of {len(counted)}" if counted else "-"
        if condition not in render.UNTIMED:
            print(f"{condition:<12}{'given':>14}{'':>13}{'':>16}{beats:>15}"
                  f"{f'{landed} of {total} ({landed / total:.0%})':>28}")
            continue
        found = sum(r["octave"] is not None for r in rows)
        octaves = sum(r["octave"] not in (None, 0) for r in rows)
        over_notes = sum(r["octave_over_notes"] is not None for r in rows)
        print(f"{condition:<12}{f'{found} of {len(rows)}':>14}{octaves:>13}"
              f"{f'{over_notes} of {len(rows)}':>16}{beats:>15}"
              f"{f'{landed} of {total} ({landed / total:.0%})':>28}")
    untimed = [r for r in results if r["condition"] in render.UNTIMED]
    if untimed:
        print("(tempo found: the player's, half or double, within one quarter note a minute, against his mean over "
              "the take; over the notes: against his beats from the first onset to the last over the seconds they "
              "span, which leaves out the last note's length, the end of a final slowing)")
        print("tempo found for the player's (octave: 0 the player's, -1 half, 1 double, ? neither) and the player's "
              "beats the file gains (+) or loses (-) between the first and last onset, per file:")
    for condition in render.UNTIMED:
        for melody in dict.fromkeys(r["melody"] for r in untimed if r["condition"] == condition):
            rows = [r for r in untimed if r["condition"] == condition and r["melody"] == melody]
            # A human's or a rubato's take has a tempo of its own on every instrument.
            one_take = len({round(r["played_tempo"], 2) for r in rows}) == 1
            def played(r):
                return "" if one_take else f" for {r['played_tempo']:.2f}/{r['played_over_notes']:.2f}"
            cells = ", ".join(f"{r['instrument']} {r['found_tempo']:.0f}{played(r)} "
                              f"({'?' if r['octave'] is None else r['octave']} {beats_cell(r['beats_gained'])})"
                              for r in rows)
            heading = (f"played at {rows[0]['played_tempo']:.2f}, {rows[0]['played_over_notes']:.2f} over the notes"
                       if one_take else "each played at the tempo after 'for', over the take/over the notes")
            print(f"  {condition} {melody} ({heading}): {cells}")


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("build", help="build directory that holds tools/zelqmidi, or the command itself")
    parser.add_argument("--data", default=DEFAULT_DATA, help="folder of dev-melodies.json and melodies.json")
    parser.add_argument("--set", choices=("dev", "held-out", "all"), default="dev", dest="melody_set")
    parser.add_argument("--melodies", help="a file of melodies in the same form, instead of --data and --set")
    parser.add_argument("--melody", action="append", help="only these melody ids")
    parser.add_argument("--instrument", action="append", choices=list(render.INSTRUMENTS))
    parser.add_argument("--condition", action="append", choices=list(render.ALL_CONDITIONS) + ["takes"],
                        help="only these conditions; takes: the four of a person's take")
    parser.add_argument("--jobs", type=int, default=os.cpu_count() or 1)
    parser.add_argument("--cache", help="folder for the rendered audio (default: BUILD/transcription-audio, "
                        "with the sound font's name for another one)")
    parser.add_argument("--soundfont", default=render.SOUNDFONT,
                        help="render with this sound font (sf2 or sf3) to check that a rule holds beyond one font")
    parser.add_argument("--gap", type=float, metavar="MS",
                        help="every note ends min(MS ms, 10 %%) early instead of min(50 ms, 10 %%): another "
                             "articulation of a repeat (0: the next note struck with no gap), rendered into an "
                             "audio cache of its own")
    parser.add_argument("--keep", help="keep the heard MIDI files and logs in this folder")
    parser.add_argument("--json", help="write every file's figures here")
    parser.add_argument("--per-file", action="store_true", help="also print every file's F")
    parser.add_argument("--extra-rules", action="store_true",
                        help="also tell, per instrument, which of listen's rules started the extra notes inside "
                             "held notes (read from its --trace)")
    parser.add_argument("--", dest="listen_flags", metavar="LISTEN-FLAGS", nargs="*",
                        help="the rest of the line: flags for zelqmidi listen; --live among them feeds each file "
                             "as raw PCM on standard input, with the score's --tempo")
    argv = sys.argv[1:]
    listen_flags = argv[argv.index("--") + 1:] if "--" in argv else []
    args = parser.parse_args(argv[:argv.index("--")] if "--" in argv else argv)
    args.listen_flags = listen_flags

    zelqmidi = find_zelqmidi(args.build)
    if args.melodies:
        with open(args.melodies) as f:
            melodies = json.load(f)["melodies"]
        args.melody_set = os.path.basename(args.melodies)
    elif not os.path.isdir(args.data):
        raise SystemExit(f"no melodies in {args.data} (give --data)")
    else:
        melodies = load_melodies(args.data, args.melody_set)
    if args.melody:
        melodies = [m for m in melodies if m["id"] in args.melody]
    instruments = args.instrument or list(render.INSTRUMENTS)
    conditions = []
    for condition in args.condition or list(render.CONDITIONS):
        conditions += list(render.TAKE_CONDITIONS) if condition == "takes" else [condition]
    build_dir = args.build if os.path.isdir(args.build) else os.path.dirname(os.path.dirname(zelqmidi))
    render.SOUNDFONT = os.path.abspath(args.soundfont)
    if not os.path.exists(render.SOUNDFONT):
        raise SystemExit(f"no sound font at {render.SOUNDFONT}")
    default_cache = "transcription-audio"
    if os.path.realpath(render.SOUNDFONT) != os.path.realpath(render.DEFAULT_SOUNDFONT):
        default_cache += "-" + os.path.splitext(os.path.basename(render.SOUNDFONT))[0]
    if args.gap is not None:
        if args.gap < 0:
            raise SystemExit("--gap is a length in milliseconds, 0 or more")
        render.EARLY_END_SECONDS = args.gap / 1000.0
        default_cache += f"-gap{args.gap:g}"
    audio_dir = os.path.abspath(args.cache or os.path.join(build_dir, default_cache))
    os.makedirs(audio_dir, exist_ok=True)
    with tempfile.TemporaryDirectory(prefix="zelqmidi-transcription-") as scratch:
        output_dir = os.path.abspath(args.keep) if args.keep else scratch
        os.makedirs(output_dir, exist_ok=True)
        time_map = supports_time_map(zelqmidi)
        tasks = [(zelqmidi, m, i, c, audio_dir, output_dir, args.listen_flags, time_map, args.extra_rules)
                 for m in melodies for i in instruments for c in conditions]
        with concurrent.futures.ThreadPoolExecutor(max_workers=max(1, args.jobs)) as pool:
            results = list(pool.map(measure, tasks))
        startup = startup_cpu(zelqmidi, scratch)
    if args.json:
        with open(args.json, "w") as f:
            json.dump(results, f, indent=1)
    if args.per_file:
        for r in results:
            print(f"{r['melody']:<16}{r['instrument']:<9}{r['condition']:<7} F {r['onset'][2]:.3f} "
                  f"(P {r['onset'][0]:.2f} R {r['onset'][1]:.2f}; {r['heard']} for {r['reference']}) "
                  f"half-grid {r['half_grid'][2]:.3f} offsets {r['offsets'][2]:.3f}; tempo {r['found_tempo']:.0f} "
                  f"for {r['played_tempo']:.2f} (octave {r['octave']}), {r['on_grid_points']} of {r['reference']} "
                  f"on their grid point, beats gained {beats_cell(r['beats_gained'])}")
    flags = " ".join(args.listen_flags) or "defaults"
    articulation = "" if args.gap is None else f", notes ending min({args.gap:g} ms, 10 %) early"
    print_tables(results, f"zelqmidi listen ({flags}), {args.melody_set} melodies ({len(melodies)}){articulation}",
                 startup)
    if args.extra_rules:
        print_extra_rules(results)


if __name__ == "__main__":
    main()
