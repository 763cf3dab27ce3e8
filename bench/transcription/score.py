"""Scores a transcription against its ground truth with mir_eval, as the field
measures note transcription: a note is found when its pitch lies within 50
cents and its onset within the tolerance (50 ms); offsets are ignored, or
must also lie within 20 % of the note's length (at least 50 ms)."""
import warnings

import mir_eval
import numpy

ONSET_TOLERANCE_S = 0.05
PITCH_TOLERANCE_CENTS = 50.0


def _arrays(notes):
    if not notes:
        return numpy.zeros((0, 2)), numpy.zeros(0)
    intervals = numpy.array([[start, max(end, start + 1e-3)] for start, end, _ in notes])
    pitches = numpy.array([440.0 * 2.0 ** ((pitch - 69.0) / 12.0) for _, _, pitch in notes])
    return intervals, pitches


def f_measure(reference, estimate, onset_tolerance=ONSET_TOLERANCE_S, with_offsets=False):
    """(precision, recall, F) of `estimate` against `reference`, both lists
    of (start s, end s, MIDI pitch)."""
    if not reference or not estimate:
        return 0.0, 0.0, 0.0
    ref_intervals, ref_pitches = _arrays(reference)
    est_intervals, est_pitches = _arrays(estimate)
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")
        precision, recall, f, _ = mir_eval.transcription.precision_recall_f1_overlap(
            ref_intervals, ref_pitches, est_intervals, est_pitches, onset_tolerance=onset_tolerance,
            pitch_tolerance=PITCH_TOLERANCE_CENTS, offset_ratio=0.2 if with_offsets else None)
    return float(precision), float(recall), float(f)


def onset_errors(reference, estimate):
    """For every reference note, the onset error in seconds of the estimated
    note of the same pitch (within 50 cents) nearest to it, or None."""
    errors = []
    for start, _, pitch in reference:
        best = None
        for est_start, _, est_pitch in estimate:
            if abs(est_pitch - pitch) * 100.0 > PITCH_TOLERANCE_CENTS:
                continue
            if best is None or abs(est_start - start) < abs(best):
                best = est_start - start
        errors.append(best)
    return errors


def repeated_found(reference, estimate, onset_tolerance=ONSET_TOLERANCE_S):
    """(found, total) of the notes that repeat the pitch of the note before."""
    found = total = 0
    for previous, note in zip(reference, reference[1:]):
        if previous[2] != note[2]:
            continue
        total += 1
        if any(abs(s - note[0]) <= onset_tolerance and abs(p - note[2]) * 100.0 <= PITCH_TOLERANCE_CENTS
               for s, _, p in estimate):
            found += 1
    return found, total


QUICK_REPEAT_S = 0.25
HELD_NOTE_S = 0.5
OCTAVE_SEMITONES = 12.0


def _heard_at(estimate, onset, pitch, onset_tolerance=ONSET_TOLERANCE_S):
    return any(abs(s - onset) <= onset_tolerance and abs(p - pitch) * 100.0 <= PITCH_TOLERANCE_CENTS
               for s, _, p in estimate)


def repeat_counts(reference, estimate, onset_tolerance=ONSET_TOLERANCE_S):
    """{"found", "total", "quick_found", "quick_total", "off"} of the notes
    that repeat the pitch of the note before; quick ones begin less than
    250 ms after the onset of the note they repeat. A repeat not found is
    "off" where a heard onset of its pitch lies nearer to it than to the
    score's onsets before and after it (struck, but placed too far away);
    the others were not heard at all (merged into the note before)."""
    counts = dict.fromkeys(("found", "total", "quick_found", "quick_total", "off"), 0)
    for index in range(1, len(reference)):
        previous, note = reference[index - 1], reference[index]
        if previous[2] != note[2]:
            continue
        found = _heard_at(estimate, note[0], note[2], onset_tolerance)
        quick = note[0] - previous[0] < QUICK_REPEAT_S
        counts["total"] += 1
        counts["found"] += found
        counts["quick_total"] += quick
        counts["quick_found"] += found and quick
        if not found:
            after = reference[index + 1][0] if index + 1 < len(reference) else note[1]
            earliest = note[0] - (note[0] - previous[0]) / 2.0
            latest = note[0] + max(0.0, after - note[0]) / 2.0
            counts["off"] += any(earliest < s < latest and abs(p - note[2]) * 100.0 <= PITCH_TOLERANCE_CENTS
                                 for s, _, p in estimate)
    return counts


def extra_onsets_inside_held(reference, estimate, onset_tolerance=ONSET_TOLERANCE_S, grid_step=0.0):
    """Heard onsets that split a held note (one of 500 ms or longer): all
    but the first of those from its start (less the onset tolerance) to its
    end that lie near no other onset of the score. The first is the note's
    own onset, however late it was heard. An onset within `grid_step`
    (seconds) of another score note's, on that note's pitch, is that note
    put on the grid point beside its own (an onset error, counted as such),
    not a split. In seconds, in time order per held note."""
    extra = []
    for index, (start, end, _) in enumerate(reference):
        if end - start < HELD_NOTE_S:
            continue
        others = [(o, p) for i, (o, _, p) in enumerate(reference) if i != index]
        inside = [s for s, _, pitch in estimate if start - onset_tolerance <= s < end
                  and not any(abs(s - o) <= onset_tolerance or (abs(s - o) <= grid_step and p == pitch)
                              for o, p in others)]
        extra += inside[1:]
    return extra


def extra_inside_held(reference, estimate, onset_tolerance=ONSET_TOLERANCE_S, grid_step=0.0):
    """How many onsets split held notes (extra_onsets_inside_held)."""
    return len(extra_onsets_inside_held(reference, estimate, onset_tolerance, grid_step))


def octave_errors(reference, estimate, onset_tolerance=ONSET_TOLERANCE_S):
    """(below, above): score notes not heard at their pitch but heard an
    octave below or above at their onset."""
    below = above = 0
    for start, _, pitch in reference:
        if _heard_at(estimate, start, pitch, onset_tolerance):
            continue
        if _heard_at(estimate, start, pitch - OCTAVE_SEMITONES, onset_tolerance):
            below += 1
        elif _heard_at(estimate, start, pitch + OCTAVE_SEMITONES, onset_tolerance):
            above += 1
    return below, above
