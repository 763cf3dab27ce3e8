"""The transcription benchmark of `zelqmidi listen`: every melody on six
instruments in three conditions, heard by `zelqmidi listen --tempo T` and
scored with mir_eval. See bench/transcription/run for the command line."""
import argparse
import concurrent.futures
import json
import os
import statistics
import subprocess
import sys
import tempfile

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


def listen(zelqmidi, wav, tempo, flags, output_dir):
    """Runs listen; returns (notes heard, CPU seconds, audio seconds)."""
    name = os.path.splitext(os.path.basename(wav))[0]
    midi = os.path.join(output_dir, name + ".heard.mid")
    log = os.path.join(output_dir, name + ".heard.log")
    command = [zelqmidi, "listen", "--tempo", str(tempo), *flags, wav, "-o", midi, "--log", log]
    process = subprocess.Popen(command, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    # wait4 gives this child's own CPU time, whatever runs beside it.
    _, status, usage = os.wait4(process.pid, 0)
    process.returncode = os.waitstatus_to_exitcode(status)
    errors = process.stderr.read().decode(errors="replace")
    process.stderr.close()
    if process.returncode != 0:
        raise RuntimeError(f"{' '.join(command)} exits {process.returncode}: {errors.strip()}")
    audio_seconds = len(render.read_wav(wav)) / render.RATE_HZ
    return render.read_notes(midi), usage.ru_utime + usage.ru_stime, audio_seconds


STARTUP_RUNS = 5
STARTUP_SOUND_SECONDS = 0.5


def startup_cpu(zelqmidi, directory):
    """CPU seconds of one listen process on half a second of silence (the
    median of a few): what every file pays before its analysis begins."""
    wav = os.path.join(directory, "startup-silence.wav")
    render.write_wav(numpy.zeros(int(render.RATE_HZ * STARTUP_SOUND_SECONDS)), wav)
    return statistics.median(listen(zelqmidi, wav, 100, [], directory)[1] for _ in range(STARTUP_RUNS))


def measure(task):
    zelqmidi, melody, instrument, condition, audio_dir, output_dir, flags = task
    midi, wav = render.render(melody, instrument, condition, audio_dir)
    reference = render.read_notes(midi)
    heard, cpu, audio = listen(zelqmidi, wav, melody["tempo"], flags, output_dir)
    half_grid = render.grid_step_seconds(melody["tempo"]) / 2.0
    result = {
        "melody": melody["id"], "instrument": instrument, "condition": condition, "tempo": melody["tempo"],
        "reference": len(reference), "heard": len(heard), "cpu": cpu, "audio": audio,
        "onset": score.f_measure(reference, heard),
        "half_grid": score.f_measure(reference, heard, onset_tolerance=half_grid),
        "offsets": score.f_measure(reference, heard, with_offsets=True),
        "repeated": score.repeated_found(reference, heard),
        "grid_errors": [None if e is None else round(e / (2.0 * half_grid), 2)
                        for e in score.onset_errors(reference, heard)],
    }
    return result


def mean(values):
    values = list(values)
    return statistics.fmean(values) if values else float("nan")


def print_tables(results, title, startup=None):
    instruments = [i for i in render.INSTRUMENTS if any(r["instrument"] == i for r in results)]
    conditions = [c for c in render.CONDITIONS if any(r["condition"] == c for r in results)]

    def f_of(rows, key):
        return mean(r[key][2] for r in rows)

    columns = [(c, "onset") for c in conditions]
    if "rubato" in conditions:
        columns.append(("rubato", "half_grid"))
    print(f"\n{title}: mean F per file (onset 50 ms, pitch 50 cents, offsets ignored)")
    header = f"{'instrument':<10}" + "".join(
        f"{(c if k == 'onset' else 'rubato/2'):>10}" for c, k in columns) + f"{'all':>8}{'+offsets':>10}"
    print(header)
    for label, rows in [(i, [r for r in results if r["instrument"] == i]) for i in instruments] + [
            ("mean", results)]:
        cells = ""
        for condition, key in columns:
            chosen = [r for r in rows if r["condition"] == condition]
            cells += f"{f_of(chosen, key):>10.3f}"
        print(f"{label:<10}{cells}{f_of(rows, 'onset'):>8.3f}{f_of(rows, 'offsets'):>10.3f}")
    print("(rubato/2: rubato with an onset tolerance of half a grid step; +offsets: all conditions, offsets "
          "within 20 % or 50 ms)")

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


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("build", help="build directory that holds tools/zelqmidi, or the command itself")
    parser.add_argument("--data", default=DEFAULT_DATA, help="folder of dev-melodies.json and melodies.json")
    parser.add_argument("--set", choices=("dev", "held-out", "all"), default="dev", dest="melody_set")
    parser.add_argument("--melodies", help="a file of melodies in the same form, instead of --data and --set")
    parser.add_argument("--melody", action="append", help="only these melody ids")
    parser.add_argument("--instrument", action="append", choices=list(render.INSTRUMENTS))
    parser.add_argument("--condition", action="append", choices=list(render.CONDITIONS))
    parser.add_argument("--jobs", type=int, default=os.cpu_count() or 1)
    parser.add_argument("--cache", help="folder for the rendered audio (default: BUILD/transcription-audio)")
    parser.add_argument("--keep", help="keep the heard MIDI files and logs in this folder")
    parser.add_argument("--json", help="write every file's figures here")
    parser.add_argument("--per-file", action="store_true", help="also print every file's F")
    parser.add_argument("--", dest="listen_flags", metavar="LISTEN-FLAGS", nargs="*",
                        help="the rest of the line: flags for zelqmidi listen")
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
    conditions = args.condition or list(render.CONDITIONS)
    build_dir = args.build if os.path.isdir(args.build) else os.path.dirname(os.path.dirname(zelqmidi))
    audio_dir = os.path.abspath(args.cache or os.path.join(build_dir, "transcription-audio"))
    os.makedirs(audio_dir, exist_ok=True)
    with tempfile.TemporaryDirectory(prefix="zelqmidi-transcription-") as scratch:
        output_dir = os.path.abspath(args.keep) if args.keep else scratch
        os.makedirs(output_dir, exist_ok=True)
        tasks = [(zelqmidi, m, i, c, audio_dir, output_dir, args.listen_flags)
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
                  f"half-grid {r['half_grid'][2]:.3f} offsets {r['offsets'][2]:.3f}")
    flags = " ".join(args.listen_flags) or "defaults"
    print_tables(results, f"zelqmidi listen ({flags}), {args.melody_set} melodies ({len(melodies)})", startup)


if __name__ == "__main__":
    main()
