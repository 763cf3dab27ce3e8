// The note tracker's first stage: where the sounding note moves to a new
// pitch. A steady pitch other than the note's is a new note unless one of
// the vetoes, each a named rule, says the detector misread it.
#ifndef ZELQMIDI_TOOLS_LISTEN_PITCH_CHANGE_H
#define ZELQMIDI_TOOLS_LISTEN_PITCH_CHANGE_H

#include <cstdint>
#include <optional>

#include "tools/zelqmidi/listen/track_state.h"

struct PitchChangeSettings {
  // A held note moves to a new one only this far away (cents), and only to
  // another semitone: a vibrato or a drift within a note is no new note.
  double changeCents = 60.0;
  // Between two notes the detector may read, steadily, the frequency that
  // both are whole multiples of: a third, a fourth... of the note held (A2
  // between C#5 and E5). A melody seldom leaps this far down (cents)...
  double leastUndertoneCents = 1800.0;
  // ...to the held note's frequency divided by this (a third: half of it is
  // an octave below, the octave error's rule)...
  int leastUndertoneDivisor = 3;
  // ...up to this.
  int mostUndertoneDivisor = 8;
  // A pitch read for fewer steps than this, the held note read again after
  // it, is passed by (a slow voice between two notes): 7, not 5, took choir
  // rubato at half a grid step from .572 to .596 and room from .657 to .668.
  int longestPassingSteps = 7;
  // A new pitch near the held note is a new note only if the held note is
  // not read again within this many steps of it (100 ms): a choir's slow,
  // wide swing reads 70 to 90 cents off its note for three or four steps,
  // then a stray reading, then the note again. 10 took the choir's extra
  // notes inside held notes on the dev melodies from 64 to 51 (14: 44, but
  // its rubato F fell from .569 to .546; 7: 62).
  int holdingSteps = 10;
  // A swing reaches no further than this (cents): a leap further is a note
  // even where the held note is read again after it, as a room's tail of it
  // is. 180 cost the choir's room and rubato F up to .008; at 120 no
  // condition falls.
  double widestSwingCents = 120.0;
  // A note struck on the held pitch is struck an octave over it, under the
  // held note's tail (a room's), where of its readings on that pitch in
  // view at least `overTailShare` are the octave check's (the window repeats
  // better at twice the detector's period: the tail's fundamental), while
  // of the held note's own readings before it at most `ownShare` were: its
  // fundamental was strong; and where, once the octave check's, they do not
  // turn back into the detector's own (a tail only fades; a re-struck note's
  // attack may have a strong second harmonic for a moment: that cost a
  // piano an octave). At least `overTailReadings` of each tell. On the
  // dev melodies the four notes struck over a room's tail (both sound fonts)
  // gave 50 to 64 % such readings (the first ones, in the dip, read the tail
  // as it is) after none of 30 before; no other stroke more than 33 %, after
  // up to 6 of 28. It took the octave errors in a room from 4 to 3 (FluidR3)
  // and from 3 to 0 (MuseScore), and on probe melodies of octave leaps from
  // 7 to 5 and 5 to 3.
  double overTailShare = 0.45;
  double ownShare = 0.1;
  int overTailReadings = 6;
  // The held note's own readings are looked for this many steps before the
  // stroke (300 ms).
  int ownReadingSteps = 30;
  // Where the note moved from rings on under the note held (a slow voice's
  // release), the detector may read it an octave low: a choir's G4 under
  // the E4 after it, read as G3. So read for this many steps after the
  // move, it is no new note (0: never; a take that settles slowly sets it).
  int movedFromRingSteps = 0;
  // A note struck an octave over the held one adds nothing to what turns
  // over after half the held note's period (its odd harmonics, which the
  // room's tail of it still carries), while a stroke of the held note
  // renews them: struck on the held pitch, a note is the octave above where
  // the held note's odd part, at its highest in the `oddAfterSteps` from the
  // stroke (140 ms), lies no higher than `mostOddRiseDb` over its lowest in
  // the `oddBeforeSteps` before it (40 ms: a dip), while the even part
  // rises at least `leastEvenOverOddDb` more, each told from at least
  // `leastHalvesBefore` and `leastHalvesAfter` steps split at the held
  // note's period. On the dev melodies and probe melodies of octave leaps
  // (both sound fonts, dry, room and rubato), of 1,689 strokes of the held
  // note none kept its odd part down with the even one rising more than
  // 8.7 dB over it (a violin in a room); of 86 strokes an octave over it, 59
  // did by 10 dB.
  // It took the probes' octave errors in a room from 23 to 10 (FluidR3) and
  // from 20 to 14 (MuseScore), and a piano's in a room on the dev melodies
  // from 1 to 0.
  // The same odd part, risen no higher since such a stroke, tells the held
  // note's tail when it is read again under the note struck, even a little
  // off its pitch (a room's drift): it starts no note. That took the probes'
  // octave errors in a room from 9 to 7 (FluidR3; MuseScore and the dev
  // melodies unchanged).
  int oddBeforeSteps = 4;
  int oddAfterSteps = 14;
  double mostOddRiseDb = 0.0;
  double leastEvenOverOddDb = 10.0;
  int leastHalvesBefore = 2;
  int leastHalvesAfter = 4;
  // Where the odd part also fades, its lowest in those 140 ms at least
  // `leastOddFadeDb` under its lowest in the dip, the held note has ended
  // (a re-bowed stroke only dips), and an even part risen
  // `leastEvenOverOddWhileFadingDb` more tells the octave above. Of the
  // 1,729 strokes of the held note on the dev and probe melodies (both
  // sound fonts, dry, room and rubato) none did by 7 dB while fading by 7
  // (the violin's that rose 8.7 and 8.0 dB over their odd part faded 1.8
  // and 4.9 dB; those that faded more rose 6.2 dB at most); of 173 strokes an
  // octave over it, 31 more did. It took the probes' octave errors in a room
  // from 21 to 16 (FluidR3) and from 11 to 7 (MuseScore), the piano's F
  // there from .949 to .960 and MuseScore's violin's from .811 to .824; on
  // the dev melodies nothing moved (with 20 ms gaps the violin's room F
  // rose from .943 to .946). 6 dB over cost a repeat, 8 found two fewer.
  double leastOddFadeDb = 7.0;
  double leastEvenOverOddWhileFadingDb = 7.0;
  // A bow's or a hammer's octave over the held note may dip the even part
  // with the odd one, so that from the dip it rises little more. Against the
  // note before the dip it tells: where from `lateFromSteps` after the stroke
  // (60 ms: the stroke's own attack over) to `oddAfterSteps` the odd part's
  // highest stays `leastOddUnderDb` under its highest in the
  // `heldBeforeSteps` before the stroke (80 ms), while the even part's
  // highest lies `leastEvenOverOddLateDb` nearer its own, the note struck is
  // the octave above, even where the odd part rose a little over its dip (a
  // flute's in a room). Of 1,936 strokes of the held note on the dev
  // melodies and on probe melodies of octave leaps and alternations (both
  // sound fonts, dry, room and rubato) none did (the nearest, a violin's
  // repeat in rubato, came back 6.5 dB nearer, its odd part 11 dB under); of
  // 310 strokes an octave over it, 266 did, 60 of them missed by the rules
  // above. On the probes it took the octave errors dry from 12 to 7 and in
  // a room from 23 to 16 (FluidR3), dry from 7 to 3 and in a room from 13
  // to 10 (MuseScore); on the dev melodies nothing moved.
  int heldBeforeSteps = 8;
  int lateFromSteps = 6;
  double leastOddUnderDb = 6.0;
  double leastEvenOverOddLateDb = 8.0;
  // A note struck on the held pitch whose odd part did not rise at the
  // stroke (by `mostOddRiseDb`, as above), and whose readings then hold an
  // octave above it with no onset of their own within this many steps of its
  // start (250 ms), was struck an octave over the held note's tail, which the
  // detector read until it faded: it is retuned there, while its start is
  // still open (its lines wait while readings an octave above it are in
  // view).
  // On the probe melodies it took the octave errors dry from 5 to 3 and in a
  // room from 7 to 6 (FluidR3), in a room from 8 to 6 (MuseScore); on the
  // dev melodies nothing changed.
  int lateOctaveSteps = 25;
  // The octave above holds for that from this many readings in a row (50
  // ms), not the eight a leap of an octave otherwise needs: a short note's
  // octave may show only at its end, before the next note (a violin's
  // octave alternations in a room, read as the tail for 170 ms, then as
  // the octave for 70 ms). On the probe melodies that took the octave
  // errors in a room from 13 to 12 (FluidR3; MuseScore and the dev melodies
  // unchanged).
  int lateOctaveReadings = 5;
  // A room's tail of a note that ended fades on the level gate's edge and
  // rises through it again and again (a choir's after its last note before
  // a rest). A sound on the ended note's pitch that rises within
  // `tailReturnSteps` of the last loud step (100 ms) and, over the
  // `tailViewSteps` from its rise (120 ms), stays more than `tailBelowDb`
  // under the loudest of the note's last steps is that tail, no note. On
  // the dev melodies (both sound fonts, every instrument and condition) such
  // tails came back 8.5 to 21 dB under the note, all in a room; notes struck
  // again on the pitch within 100 ms of quiet no more than 1.0 dB under it.
  // Nor does a tail come back louder than the note's last `tailFadingSteps`
  // (150 ms) as it faded: the tails stayed 1.7 dB and more under them, a
  // violin's slow bow after a rest, 8 dB under the note, rose 8 dB over them.
  int tailReturnSteps = 10;
  int tailViewSteps = 12;
  double tailBelowDb = 6.0;
  int tailFadingSteps = 15;
};

// A new pitch found: the first step of its steady pitch, and that pitch.
struct PitchChange {
  std::int64_t steadyIndex = 0;
  double cents = 0.0;
};

struct PitchSearch {
  std::optional<PitchChange> change;
  // The rule that held back the first steady new pitch before it, if any.
  const char* veto = nullptr;
  double vetoedCents = 0.0;  // the pitch it held back
};

// Looks for the first steady pitch from step `from` to `last` that is a
// new note.
PitchSearch FindPitchChange(const TrackState& state, const PitchChangeSettings& settings, std::int64_t from,
                            std::int64_t last);

// A note struck an octave over the held one: its pitch, and the rule that
// told it, for the trace.
struct OverTail {
  double cents = 0.0;
  const char* rule = nullptr;
};

// The note struck at step `index` on the held pitch where it is struck an
// octave over it (its readings the held note's tail), or none.
std::optional<OverTail> OctaveOverTail(const TrackState& state, const PitchChangeSettings& settings,
                                       std::int64_t index);

// Whether the held note's odd part did not rise at a stroke at step `index`
// on its pitch: what was struck may be the octave above it.
bool KeepsOddPart(const TrackState& state, const PitchChangeSettings& settings, std::int64_t index);

// The rule that retunes a note struck on the held pitch to the octave above
// it, for the trace.
inline constexpr const char* kLateOctaveRule =
    "the octave over the tail of the note before, which it was struck over, held without an onset of its own";

// Whether a new pitch steady from `change`, with no onset of its own
// (`onsetHeard` false), is the sounding note itself, struck an octave over
// the tail of the note before and read as that tail until now.
bool IsLateOctaveOfNote(const TrackState& state, const PitchChangeSettings& settings, const PitchChange& change,
                        bool onsetHeard);

// The first steady run of the octave above the sounding note from step
// `from` to `last`, `lateOctaveReadings` long: where a note struck on the
// held pitch may turn out that octave (IsLateOctaveOfNote).
std::optional<PitchChange> FindLateOctave(const TrackState& state, const PitchChangeSettings& settings,
                                          std::int64_t from, std::int64_t last);

// Whether a step from `from` to before `to` reads the octave above the
// sounding note.
bool ReadsOctaveAbove(const TrackState& state, std::int64_t from, std::int64_t to);

// The first later step in view whose steady pitch lies an octave from
// `cents`: moving between two notes the detector may read an octave off the
// note that follows for a few steps; the note is the pitch that then holds.
std::optional<std::int64_t> OctaveAfter(const TrackState& state, std::int64_t index, double cents);

// The same for a new note about to start on `cents`: a later pitch on the
// held note's semitone is none of its octaves. Past a leap of an octave the
// held note is read again only as its tail in a room or as the note after
// the new one (a flute's C6 between two C5s, in a take decided with a long
// look-ahead, was written as the C5 after it). On probe melodies of octave
// leaps that took the octave errors in a room from 32 to 21 (FluidR3) and
// from 17 to 11 (MuseScore), the flute's F there from .887 to .924 and the
// clarinet's from .914 to .937; on the dev melodies MuseScore's choir dry
// rose from .811 to .815, nothing else moved.
struct NewNoteOctave {
  std::optional<std::int64_t> index;
  bool passedHeldPitch = false;  // the held pitch was read past it, as no octave of the note
};
NewNoteOctave OctaveOfNewNote(const TrackState& state, std::int64_t index, double cents);

// The rule that kept a new note off the held pitch read after it, for the
// trace.
inline constexpr const char* kHeldPitchAfterLeapRule = "the held pitch read after it is no octave of this note";

#endif
