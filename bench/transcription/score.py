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
