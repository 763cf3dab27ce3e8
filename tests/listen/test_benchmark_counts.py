"""The transcription benchmark's counts of the kinds of note listen misses or
makes up, on small hand-made scores and hearings.

    test_benchmark_counts.py SOURCE-DIR

Exits 77 (skipped) without numpy or mir_eval."""
import os
import sys
import unittest

SKIPPED = 77

# A repeat 200 ms after its note (quick), one 500 ms after (not quick), a
# held G4 of 1 s and a C5.
SCORE = [(0.0, 0.18, 67), (0.2, 0.45, 67), (0.7, 0.9, 67), (1.0, 2.0, 67), (2.0, 2.4, 72)]


class NoteKindsTest(unittest.TestCase):
    def test_repeats_split_by_how_soon_they_follow(self):
        cases = [
            ("every onset heard", SCORE, (3, 3, 1, 1, 0)),
            ("quick repeat merged", [n for n in SCORE if n[0] != 0.2], (2, 3, 0, 1, 0)),
            ("repeat heard 60 ms late", [(s + 0.06 if s == 0.7 else s, e, p) for s, e, p in SCORE],
             (2, 3, 1, 1, 1)),
            ("repeat heard on another pitch", [(s, e, 68 if s == 0.2 else p) for s, e, p in SCORE],
             (2, 3, 0, 1, 0)),
            # Nearer to the next onset than to its own: the next note's, not this repeat's.
            ("repeat heard 160 ms late", [(s + 0.16 if s == 0.7 else s, e, p) for s, e, p in SCORE],
             (2, 3, 1, 1, 0)),
        ]
        for name, heard, expected in cases:
            with self.subTest(name):
                counts = score.repeat_counts(SCORE, heard)
                self.assertEqual((counts["found"], counts["total"], counts["quick_found"], counts["quick_total"],
                                  counts["off"]), expected)

    def test_extra_onsets_count_only_inside_held_notes(self):
        cases = [
            ("none", SCORE, 0),
            ("held note split twice", SCORE + [(1.4, 2.0, 67), (1.7, 2.0, 68)], 2),
            ("onset within the tolerance of its start", SCORE + [(1.04, 2.0, 67)], 1),
            ("held note heard late, once", [(1.3 if s == 1.0 else s, e, p) for s, e, p in SCORE], 0),
            ("split of a short note", SCORE + [(0.3, 0.45, 67)], 0),
            ("on the next score onset", SCORE + [(2.03, 2.4, 67)], 0),
            ("the next note a grid step early", [(1.88 if s == 2.0 else s, e, p) for s, e, p in SCORE], 0),
            ("another pitch a grid step early", SCORE + [(1.88, 2.0, 71)], 1),
            ("the next note's pitch two steps early", SCORE + [(1.76, 2.0, 72)], 1),
        ]
        for name, heard, expected in cases:
            with self.subTest(name):
                self.assertEqual(score.extra_inside_held(SCORE, heard, grid_step=0.15), expected)

    def test_extra_onsets_are_told_by_the_rule_in_the_trace(self):
        trace = [
            "# zelqmidi listen trace of x.wav",
            "00:00:01:00  A4 +0  -20.0 dB loud  timbre 1.0 dB  start A4 +0 at 1.000 s: where the sound rose, steady "
            "from 1.030 s",
            "00:00:01:50  A4 +0  -20.0 dB loud  onset 1.500 s (attack 1.490 s)  timbre 3.0 dB  start A4 +2 at "
            "1.490 s: struck again: a gap",
            "00:00:01:80  -  -70.0 dB quiet  timbre 0.0 dB  end: quiet",
            "00:00:01:90  A4 +0  -20.0 dB loud  timbre 1.0 dB  start A4 +1 at 1.900 s: where the sound rose, steady "
            "from 1.930 s",
        ]
        self.assertEqual(benchmark.rules_of_onsets(trace, [1.5, 1.875, 3.0], 0.1),
                         ["struck again: a gap", "after a drop-out, where the sound rose", "no start near it"])

    def test_octave_errors_are_notes_heard_only_an_octave_off(self):
        down = [(s, e, p - 12 if s == 1.0 else p) for s, e, p in SCORE]
        up_and_right = SCORE + [(2.0, 2.4, 84)]
        up = [(s, e, p + 12 if s == 2.0 else p) for s, e, p in SCORE]
        fifth = [(s, e, p + 7 if s == 2.0 else p) for s, e, p in SCORE]
        for name, heard, expected in [("below", down, (1, 0)), ("above", up, (0, 1)),
                                      ("right pitch also heard", up_and_right, (0, 0)), ("a fifth", fifth, (0, 0))]:
            with self.subTest(name):
                self.assertEqual(score.octave_errors(SCORE, heard), expected)


class BeatsGainedTest(unittest.TestCase):
    """The player's beats a file's time map gains or loses between the first
    and last onset, in the player's beats."""

    def test_counts_beats_gained_and_lost_at_any_octave(self):
        melody = {"id": "tune", "tempo": 90, "notes": [[0.0, 1.0, 60], [1.5, 0.5, 62], [8.0, 2.0, 64]]}
        times = render.time_map(melody, "flute", "free-rubato")
        played = times.player_tempo()

        def beats(spread):
            # The file's beat k at the player's beat spread(k).
            return [(k, times.seconds(spread(k))) for k in range(20)]

        cases = [
            ("every beat", beats(lambda k: k), played, 0),
            ("one beat too many by the last onset", beats(lambda k: k * 8.0 / 9.0), played, 1),
            ("one too few", beats(lambda k: k * 8.0 / 7.0), played, -1),
            ("half the player's tempo", beats(lambda k: 2.0 * k), played / 2.0, 0),
            ("double, one of his beats lost", beats(lambda k: k * 8.0 / 14.0), played * 2.0, -1),
        ]
        for name, pairs, found, expected in cases:
            with self.subTest(name):
                gained = benchmark.beats_gained(melody, times, pairs, found, played)
                self.assertAlmostEqual(gained, expected, places=6)
        self.assertIsNone(benchmark.beats_gained(melody, times, [], played, played))


if __name__ == "__main__":
    sys.path.insert(0, os.path.join(sys.argv.pop(1), "bench", "transcription"))
    try:
        import benchmark
        import render
        import score
    except ImportError as error:
        print(f"skipped: {error}")
        sys.exit(SKIPPED)
    unittest.main()
