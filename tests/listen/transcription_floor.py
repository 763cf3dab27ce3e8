"""A small end-to-end run of the transcription benchmark: short melodies
of its own rendered by fluidsynth, heard by `zelqmidi listen` with the
defaults and scored with mir_eval. Each file must reach its floor, set a
little below what listen gives today, so that a change which loses notes,
dates them a grid step late, merges repeated ones or loses the beat of a
take without --tempo fails here.

    transcription_floor.py ZELQMIDI SOURCE-DIR

Exits 77 (skipped) when fluidsynth, its General MIDI sound font, sox or
Debian's mido, numpy and mir_eval are missing."""
import importlib.util
import json
import os
import shutil
import sys
import tempfile

SKIPPED = 77

# (melody, instrument, condition, score, floor[, gap]): score "onset" is F
# with onsets within 50 ms, "half_grid" within half a grid step (for rubato);
# with a gap, every note ends min(gap ms, 10 %) early instead of min(50 ms,
# 10 %) (0: the next note struck with no gap).
FLOORS = [
    ("test-steps-and-repeats", "flute", "dry", "onset", 0.9),
    ("test-steps-and-repeats", "trumpet", "dry", "onset", 0.9),
    ("test-steps-and-repeats", "piano", "room", "onset", 0.9),
    ("test-steps-and-repeats", "clarinet", "rubato", "half_grid", 0.9),
    ("test-steps-and-repeats", "violin", "dry", "onset", 0.9),
    ("test-leaps-and-dots", "flute", "dry", "onset", 0.9),
    ("test-leaps-and-dots", "trumpet", "dry", "onset", 0.9),
    # Its repeated F4 in a room climbs out of a dip the room fills (0.957
    # with the repeat merged).
    ("test-leaps-and-dots", "piano", "room", "onset", 0.97),
    # Its repeated F4 on a flute in a room falls only after the onset, to
    # below the note's course, and swells again (0.909 with it merged).
    ("test-leaps-and-dots", "flute", "room", "onset", 0.93),
    ("test-leaps-and-dots", "clarinet", "rubato", "half_grid", 0.9),
    ("test-leaps-and-dots", "violin", "dry", "onset", 0.85),
    # Sixteenths and triplets repeated at tempo 132, each repeat struck again
    # before the move to its pitch has settled (0.828 with them merged).
    ("test-quick-repeats", "piano", "room", "onset", 0.9),
    # A violin's tail in a room, fading on the level gate's edge after the
    # last note, rises through it again: no note of its own (0.759 so).
    ("test-quick-repeats", "violin", "room", "onset", 0.77),
    # A choir's slow, beating voices under the release of the note before:
    # the floor catches a return of its notes read a semitone off or split,
    # or dated where the detector lets go of the old note (0.581 so).
    ("test-steps-and-repeats", "choir", "dry", "onset", 0.62),
    ("test-leaps-and-dots", "choir", "room", "onset", 0.55),
    # A choir's legato line, long enough for the first pass to measure how
    # slowly its notes settle and to decide it with the longer look-ahead
    # (0.846 with the default one), where an onset heard long after the old
    # readings let go dates no note (0.892 so).
    ("test-legato-line", "choir", "dry", "onset", 0.9),
    # A clarinet's leaps up an octave in a room: with the held note taken
    # out of the window its octave goes too, and what is left reads as an
    # undertone of it, a twelfth under the note (0.818 so).
    ("test-octave-leaps", "clarinet", "room", "onset", 0.93),
    # A violin's slow leaps up an octave, bowed over the ringing note before,
    # whose odd harmonics stay under that note's: the octave, not the note
    # before struck again (0.842 dry and 0.700 in a room so).
    ("test-slow-octaves", "violin", "dry", "onset", 0.95),
    ("test-slow-octaves", "violin", "room", "onset", 0.8),
    # A person's take, scored in audio time through the time map: 0.1 to 0.9
    # s of silence first and no --tempo (where the grid from the first sample
    # at tempo 100 gave F 0.15 to 0.6), or a human's drifting tempo (0.5 to
    # 0.7); "on_grid" is the share of notes the file puts on the grid point
    # they were played on (0 to 0.2 without the beat found).
    ("test-steps-and-repeats", "flute", "no-tempo", "onset", 0.9),
    ("test-steps-and-repeats", "flute", "no-tempo", "on_grid", 0.9),
    ("test-leaps-and-dots", "trumpet", "no-tempo", "onset", 0.9),
    ("test-leaps-and-dots", "piano", "no-tempo", "on_grid", 0.9),
    ("test-steps-and-repeats", "trumpet", "human", "onset", 0.9),
    ("test-leaps-and-dots", "flute", "human", "onset", 0.9),
    # Repeats struck with no gap: a clarinet let go for a step or two comes
    # back louder at a jump of timbre (0.96 with its repeat merged); a
    # trumpet's still tone steps off its line at the onset (0.909 with both
    # merged).
    ("test-steps-and-repeats", "clarinet", "dry", "onset", 0.98, 0),
    ("test-leaps-and-dots", "trumpet", "dry", "onset", 0.95, 0),
]


def missing(bench):
    """What the run needs and this machine lacks, or None."""
    for program in ("fluidsynth", "sox"):
        if shutil.which(program) is None:
            return f"{program} is not installed"
    for module in ("mido", "numpy", "mir_eval"):
        if importlib.util.find_spec(module) is None:
            return f"the Python module {module} is not installed (Debian's python3-{module.replace('_', '-')})"
    sys.path.insert(0, bench)
    import render  # noqa: E402
    if not os.path.exists(render.SOUNDFONT):
        return f"no sound font at {render.SOUNDFONT} (fluid-soundfont-gm)"
    return None


def main():
    zelqmidi, source = sys.argv[1], sys.argv[2]
    bench = os.path.join(source, "bench", "transcription")
    reason = missing(bench)
    if reason:
        print(f"SKIPPED: {reason}; see scripts/packages.d/transcription.txt")
        return SKIPPED
    import benchmark  # noqa: E402
    import render  # noqa: E402
    early_end = render.EARLY_END_SECONDS
    with open(os.path.join(source, "tests", "listen", "transcription_melodies.json")) as f:
        melodies = {m["id"]: m for m in json.load(f)["melodies"]}
    failures = 0
    with tempfile.TemporaryDirectory(prefix="zelqmidi-floor-") as scratch:
        for melody, instrument, condition, key, floor, *gap in FLOORS:
            # Each articulation is rendered into a folder of its own.
            render.EARLY_END_SECONDS = gap[0] / 1000.0 if gap else early_end
            audio = os.path.join(scratch, f"gap{gap[0]:g}") if gap else scratch
            os.makedirs(audio, exist_ok=True)
            task = (zelqmidi, melodies[melody], instrument, condition, audio, scratch, [])
            result = benchmark.measure(task)
            f_measure = result[key][2] if isinstance(result[key], tuple) else result[key]
            verdict = "ok" if f_measure >= floor else "BELOW THE FLOOR"
            articulation = f" (notes ending {gap[0]:g} ms early)" if gap else ""
            print(f"{melody} {instrument} {condition}{articulation}: {'F' if key != 'on_grid' else 'share'} "
                  f"{f_measure:.3f} ({key}; floor {floor}; "
                  f"{result['heard']} notes heard for {result['reference']}) {verdict}")
            failures += f_measure < floor
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
