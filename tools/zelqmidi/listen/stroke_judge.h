// The note tracker's third stage: whether the sounding note is struck again
// on its pitch at a step. A stroke needs a cue (an onset, or a jump of the
// spectrum's shape), a dip of the level at it, and a dip that the note's own
// course (a decay, a swell, a beating, a tremolo's swing) does not explain,
// or an attack out of it steeper than that course climbs, or a fall below it
// that swells again; struck with no gap, a leap of the level as steep as an
// attack, or a still pitch stepping off its line at the onset.
#ifndef ZELQMIDI_TOOLS_LISTEN_STROKE_JUDGE_H
#define ZELQMIDI_TOOLS_LISTEN_STROKE_JUDGE_H

#include <cstddef>
#include <cstdint>

#include "tools/zelqmidi/listen/onset_dating.h"
#include "tools/zelqmidi/listen/track_state.h"

struct StrokeSettings {
  // A note struck again dips at least this much at the stroke (dB): 2, not
  // 1.5, for a jump of timbre too took trumpet room from .994 to .997.
  double restrikeDipDb = 2.0;
  // Against the course of its level: a stroke dips this far below where
  // the course leads (dB)...
  double restrikeTrendDipDb = 3.0;
  // ...plus this share of how far the level wanders around it...
  double spreadShareOfDip = 0.75;
  // ...or rises this much from the dip, plus all of that wandering (dB).
  double restrikeRiseDb = 5.0;
  // A dip this deep is a stroke whatever the note's level did (dB): a gap.
  // At a jump of timbre with no onset too, however loud the note goes on,
  // where the note's level is calm: a clarinet struck again with no gap is
  // let go for a step or two, 14 to 20 dB down, and comes back 1 dB louder
  // (where notes end 0 ms early, clarinet repeats found 118 to 174 of 183,
  // room .950 to .983); a choir's beating level falls as deep and swells
  // again (weighed in every note, one extra note in its held notes).
  double restrikeGapDb = 10.0;
  // The course is known from this many of the note's steps on; before, only
  // a gap counts.
  std::size_t leastTrendSteps = 8;
  // How far the level wanders: the spread of its residuals from this share
  // of them to the mirrored one, the outer tenths left out.
  double spreadLowShare = 0.1;
  // The levels of a note over its last 300 ms make its course.
  std::size_t heldLevelSteps = 30;
  // The dip lies up to this many steps before the cue...
  int dipBeforeSteps = 3;
  // ...or one after it.
  int dipAfterSteps = 1;
  // Where the level was let go quickly into the dip, its course ends where
  // it began to fall: a flute's sixteenth let go 40 ms before the onset of
  // its next stroke had that fall lead its course down to the dip. Repeats
  // within 250 ms in tunes full of them found 1951 of 4302, not 1877 (on
  // another font 2068, not 1982); the dev melodies the same. Back from the
  // dip's lowest step over up to this many steps of its bottom, within this
  // of it (dB)...
  int courseBottomSteps = 2;
  double courseBottomDb = 1.0;
  // ...then over steps each at least this much louder than the next (dB),
  // up to this many steps from the lowest in all (a flute let go falls 1.1
  // to 2.4 dB a step over 3 or 4 steps), the pitch read through the fall
  // within this (cents: a held flute's vibrato swings 17 to 23 through such
  // a fall, an extra note in another font's flute played rubato)...
  double courseFallStepDb = 1.0;
  int courseFallSteps = 6;
  double courseFallStillCents = 8.0;
  // ...and falling at least this far in all (dB: a held flute's tremolo in
  // a room sinks 2.6 so into its trough, an extra note; flutes let go 3.7
  // to 6).
  double courseFallDb = 3.0;
  // Judged against its course, a dip leaves out the dips at the note's
  // earlier onsets: a repeat missed there (too early in the note to know its
  // course, or its attack's pitch scooping) stays in the course, widens its
  // wandering and pulls its line down, and the next repeat, as deep, is
  // missed too (a trumpet's triplets on one pitch lost every second one).
  // Repeats within 250 ms in tunes full of them found 1970 of 4302, not
  // 1947 (on another font 2095, not 2067); no extra note, the dev melodies
  // the same. Only onsets judged no stroke for the course alone (not a
  // trough of the note's swing, beats or vibrato): with every onset's dip
  // left out, another font's held flutes swinging slowly had 1 extra note
  // and rubato .871 to .863. Where the dip then is no stroke (the level
  // beats), it is judged as within the course (a choir's repeat struck
  // with a break of its period kept). An attack out of a dip within the
  // course is weighed against the course without them too, whose missed
  // attacks climbed as steeply (a piano's sixteenths on one pitch): 1975 of
  // 4302, on another font 2100. A dip at least this deep (dB)...
  double earlierDipDb = 2.0;
  // ...from where it began to this many steps after its onset, the new
  // attack's climb, where the note came back from it to within comesBackDb
  // of where it was, over at least this many steps before this dip's fall
  // began (two onsets in one trough of a flute's vibrato are one dip: with
  // none, extra notes in another font's held flutes 8 to 13).
  int earlierDipAfterSteps = 2;
  int earlierDipBackSteps = 4;
  // A stroke whose onset is heard at the bottom of its dip, or as the level
  // climbs out of it, began where the level stopped falling: a flute struck
  // again with no gap lets go for 50 ms and is heard at the trough's lowest
  // step, the step before as low. Back over up to this many steps of the
  // bottom within this of its lowest (dB), the step before them at least
  // this louder (dB)...
  int strokeBottomSteps = 2;
  double strokeBottomDb = 1.0;
  double strokeFallStepDb = 1.0;
  // ...the note begins this far into the bottom's first step: with its
  // start, another font's flute rubato .871 to .865 and a violin's takes
  // .968 to .958; with its middle, repeats within 250 ms in tunes full of
  // them found 1980 of 4302, not 1975 (on another font 2104, not 2100),
  // another font's flute rubato where notes end 20 ms early .829 to .837,
  // its clarinet's where 0 ms .846 to .852, nothing lower.
  double strokeBottomShare = 0.5;
  // The level before the dip: up to this many steps before the cue (120 ms).
  int levelBeforeSteps = 12;
  // The level after it: up to this many steps after the cue (80 ms).
  int levelAfterSteps = 8;
  // A note moved to from another is struck again no sooner than this (220
  // ms): the two may still sound together and the level waver (a choir's
  // false strokes). A file whose notes settle fast waits less
  // (SlowTakeSettings)...
  int settlingSteps = 22;
  // ...but takes no leap of the level for a stroke so soon: a flute's note
  // moved to in a room still swells 140 ms on, as steeply as a piano struck
  // again with no gap (one extra note in MuseScore's flute in a room), and
  // no repeat within 250 ms in tunes full of them was a leap...
  int moveSwellSteps = 22;
  // ...nor, this soon (100 ms), a jump of timbre with no onset: a piano's
  // note moved to in a room changes its timbre 90 ms on (one extra note
  // where notes end 0 ms early); a piano's repeats within 250 ms came 110 ms
  // and more after a move.
  int moveTimbreSteps = 10;
  // The detector reads the stroke's pitch steady about this many steps after
  // it: the pitch then must still be the note's.
  int pitchLagSteps = 7;
  // A stroke's pitch is read before the next onset where the note comes
  // back after the dip to no quieter than this below where it was (dB):
  // quick repeats so read came back within 2.5, a release before a move
  // (the next note's onset taken for a stroke) 3.5 to 4.3 below. Repeats
  // within 250 ms in tunes full of them found 1951 of 4302, not 1934 (on
  // another font 2068, not 2060).
  double comesBackDb = 3.0;
  // A note whose level beats (voices a little apart, as in a choir) dips
  // like a stroke before and after it too: this many troughs...
  int restrikeBeats = 2;
  // ...each this far below the loudest steps on both sides (dB)...
  double beatDipDb = 2.0;
  // ...the lowest level within this many steps on either side...
  int beatLowSteps = 2;
  // ...and below the loudest within this many, make a beat.
  int beatReachSteps = 4;
  // A jump of timbre: the spectrum's shape moves this much (dB) beyond its
  // usual, which took violin dry from .968 to .979, room from .927 to .944
  // and repeated notes found from 812 to 832 of 1098...
  double timbreJumpDb = 2.5;
  // ...its usual being the median of this many steps before it...
  std::size_t timbreUsualSteps = 15;
  // ...ending this far before it, short of the jump's own rise...
  int timbreRiseSteps = 5;
  // ...plus their spread up to this share of them.
  double timbreHighShare = 0.9;
  // An onset this close after a jump of timbre dates the stroke.
  int timbreOnsetSteps = 4;
  // The spectral change is measured across a few steps: it peaks this many
  // steps after the stroke.
  int timbrePeakLagSteps = 1;
  // With a jump of timbre a shallow dip is a stroke where the note goes on
  // no louder than this above where it was (dB): a voice swelling from a dip
  // is a beat...
  double timbreLouderDb = 0.5;
  // ...and no quieter than this below it (dB): one fading that far is the
  // room's echo of a note that ended.
  double timbreFadeDb = 10.0;
  // The note goes on: its loudest up to this many steps after the cue.
  int goesOnSteps = 12;
  // A bow's new stroke swells again from at least this far below where the
  // old one had come (dB)...
  double restartQuieterDb = 3.0;
  // ...and is weighed only against troughs at least this share of its dip:
  // violin dry .982 to .987, room .944 to .951, rubato at half a grid step
  // .909 to .915 (choir .596 to .594).
  double jumpBeatShare = 0.5;
  // Such a stroke is no beat where its dip lies this far below the lowest
  // level of the note's course (dB): a violin's vibrato swings its level 5
  // to 7 dB, a restroke in a room dips to 8 below those troughs (15 below
  // where the note was). Violin repeats found 141 to 146 of 183, dry .993
  // to .995, room .951 to .955, rubato .855 to .857 (5 the same, 7: 144, 8:
  // 141); on another font the same. Weighed at every dip with a jump of
  // timbre, not only a restart, a choir's beats count as strokes (extras in
  // its held notes 51 to 60).
  double restartBelowCourseDb = 6.0;
  // A jump of timbre is no stroke in a note whose level, past its attack,
  // moves more than this off its usual climb in its median step (dB): a
  // choir's voices beating move it 0.9 to 1.2 at its false strokes, a
  // violin's at its restrokes no more than 1.0 (with 0.9 two of them are
  // lost, violin dry .995 to .992)...
  double restlessMoveDb = 1.0;
  // ...read over at least this many steps: a piano's triplets in a room
  // (notes of 150 ms) zigzag as much (with 16, one of them lost). Choir
  // rubato .598 to .621, room .689 to .690, extras in its held notes 51 to
  // 50 (another font's choir room .759 to .760; with 0 and 20 ms gaps the
  // choir only rises); the others the same.
  std::size_t restlessLeastSteps = 20;
  // A dip within the course is still a stroke where the level climbs out of
  // it more steeply than the note ever climbed: a new attack rises at least
  // this much in one step (dB; restruck flutes in a room climb 2.3 to 2.6, a
  // held flute's vibrato out of its trough up to 2.0)...
  double attackStepDb = 2.2;
  // ...and this much more than the steepest tenth of the note's own steps
  // before the dip (dB): at a held flute's cues its level climbs at most 1.3
  // dB more, at a restruck one's in a room 1.4 to 2. Flute room .979 to
  // .989, piano dry .999 to 1.000, repeats found 842 to 850 of 1098.
  double attackOverCourseDb = 1.4;
  // The attack climbs straight out of the dip: within this many steps after
  // it. A flute's vibrato at its turn holds its pitch still and climbs from
  // its trough slowly first, steeply only three or four steps on.
  int attackRiseSteps = 2;
  // The steepest tenth of the course's steps: at this share of them.
  double courseSteepShare = 0.9;
  // Only in a calm note: its level moves by no more than this in its median
  // step (dB). A choir's beating level moves 1.4 in its median step and
  // climbs as steeply as any attack; a held flute's or piano's moves 0.3.
  double attackCalmStepDb = 0.6;
  // A level that only ripples from one step to the next is calm too where
  // its climbs over two steps, halved, are: a trumpet's or piano's short
  // notes ripple 0.6 to 1.5 dB a step, and their repeats climb 3 to 4 dB out
  // of their dips. Rippling: at least this share of its climbs turn against
  // the one before (with any, another font's choir where notes end 0 ms
  // early had one more extra note in held notes, dry .810 to .808). Repeats
  // within 250 ms in tunes full of them found 2061 of 4302, not 2022
  // (trumpet 413 to 429, piano 406 to 428; on another font 2154, not 2110,
  // piano 328 to 364); extra notes in held notes the same, nothing lower.
  // 0.4, not 0.5: 2078, not 2071 (on another font 2160, not 2155), the dev
  // melodies the same; 0.3 took another font's choir rubato from .680 to
  // .668.
  bool attackOverRipple = true;
  double rippleTurnShare = 0.4;
  // Out of such a note's dip a trumpet's new attack climbs steeply only in
  // its third step, and its first reading after the dip scoops 20 cents
  // flat: the climb is looked for within this many steps, the pitch held
  // still through the dip alone. Repeats within 250 ms in tunes full of them
  // found 2071 of 4302, not 2061 (trumpet 429 to 439; on another font 2155,
  // not 2154), flute room .992 to .994, nothing lower.
  int rippleRiseSteps = 3;
  // ...and on a still pitch: the readings from the dip to the step after it
  // lie within this (cents). A violin's level dips and climbs with its
  // vibrato (a held A5 swinging 18 cents dips 7 dB in a room), a choir's
  // with its voices' (9 cents, but its level is no calm one); a restruck
  // flute's pitch moves 3 or 4, a trumpet's or piano's struck quickly again
  // more. 10, not 6: repeats within 250 ms in tunes full of them found 2022
  // of 4302, not 1980 (trumpet 392 to 413, piano 386 to 406; on another font
  // 2110, not 2104), another font's trumpet in a room where notes end 0 ms
  // early .926 to .932, its choir rubato .668 to .680; extra notes in held
  // notes the same, nothing lower.
  double attackStillCents = 10.0;
  // A dip within the course is a stroke too where the note was let go
  // quickly into it, on a still pitch, in a calm note: a flute struck again
  // 20 or 0 ms after it was let go dips 3 to 4 dB, falling 1.5 dB and more
  // in one of the four steps into the trough, its pitch within 3 cents from
  // three steps before it to two after; a held flute's dips as deep sink
  // slowly or move its pitch (at none of about 800 cues in FluidR3's held
  // flute notes, one of 900 on another font's, did all three hold). Flute
  // repeats found where notes end 20 ms early 151 to 158 of 183, 0 ms 69 to
  // 75, 50 ms 170 to 171; on another font 142 to 149, 66 to 72, 167 to 171;
  // no extra note, nothing lower. A dip this deep (dB)...
  double letGoDipDb = 3.0;
  // ...readings within this (cents)...
  double letGoStillCents = 3.0;
  // ...and a fall this steep in a step (dB), within this many steps into the
  // trough.
  double letGoFallDb = 1.5;
  int letGoFallSteps = 4;
  // A quick repeat, before a move has settled or the note's course is known,
  // dips at least this much (dB): sixteenths and triplets at tempo 126 to 140
  // dip 4.4 dB and more, the cues early in held notes at most 2.2 on every
  // instrument but the choir. Repeats found there 526 to 586 of 1152, those
  // within 250 ms 284 to 344 of 786...
  double quickDipDb = 4.0;
  // ...on a pitch read within this through the dip to the onset (cents)...
  double quickStillCents = 8.0;
  // ...and within this to the step after the dip, the new attack's scoop
  // included (cents). Where a choir's voices sound on early in its notes,
  // with dips as deep, 3 of 133 read their pitch as still, quick repeats 83
  // of 133 (63 with 8 cents to the step after the dip): repeats found 586 to
  // 609 of 1152, within 250 ms 344 to 367 of 786.
  double quickAttackCents = 12.0;
  // ...where the note comes back no quieter than this below the loudest of
  // the steps kept before the dip, about half a second (dB): quick repeats
  // came back within 3.3 dB, a choir's release dying away after the last
  // note lay 10.6 to 14.7 dB below (choir rubato .571 to .570 without it).
  double quickFadeDb = 6.0;
  // A note whose level swings (a flute's tremolo of about 4 Hz and 7 to 8
  // dB) sinks into each trough slowly from the crest before it and climbs
  // out of it about as steeply as it rose to that crest; a stroke lets the
  // note go quickly. A dip out of the course is the swing's trough where its
  // crest lies within this many steps before it (300 ms: after a flute's
  // swelling attack its first crest comes 210 to 270 ms before the trough)...
  int swingCrestSteps = 30;
  // ...but no sooner than this many steps after the note's start: the top
  // of an attack (a piano's) is no crest...
  int swingAttackSteps = 10;
  // ...and the level, in the last this many steps before the trough...
  int swingFallSteps = 6;
  // ...sank by less than this share of the trough's depth below the crest:
  // at the tremolo's troughs 0.2 to 0.35, at a flute restruck 0.6 and more...
  double swingLateFallShare = 0.5;
  // The crest rose from a trough of its own within this many steps before
  // it, and not before swingAttackSteps into the note...
  int swingRiseSteps = 15;
  // ...by at least this share of the trough's depth below it: a piano's
  // level decays with wobbles of a few tenths of a dB...
  double swingRiseShare = 0.5;
  // ...the trough no more than this below the lowest the note came to since
  // its attack (dB): a violin restruck amid its vibrato's swing of 5 dB dips
  // 10 (held repeats on another font's violin: without it, one repeat of 42
  // lost, rubato .820 to .806; the dev melodies the same either way)...
  double swingDeeperDb = 2.0;
  // ...and the level climbs out of the trough, through the cue's attack, no
  // more than this much more steeply in a step than it rose to the crest
  // (dB): a flute's tremolo rises to its crest at up to 1.7 dB a step and
  // out of its trough faster as it goes (1.0: 21 extra notes, not 18). On a
  // flute whose level swings so (not FluidR3's), extra notes in held notes
  // 4.2 to 1.8 per 100 notes, dry .976 to .994, rubato .831 to .865, repeats
  // found 831 to 833 of 1098; the other instruments and FluidR3's renders
  // unchanged.
  double swingClimbOverRiseDb = 1.5;
  // A flute's vibrato swings its pitch in step with its tremolo: where the
  // pitch read around a trough out of the course (3 steps before it to 2
  // after) swings this much (cents)... At such dips a restruck flute's
  // pitch moved at most 9 cents, a held one's 12 to 20 (another font's
  // flute, whose tremolo deepens in long notes and comes back out of its
  // troughs steeply).
  double vibratoSwingCents = 12.0;
  // ...rising and falling with the level from the crest to just past the
  // trough, correlated at least this much (held flutes .56 to .94, the one
  // restruck flute whose pitch swung as far .06)...
  double vibratoInStep = 0.5;
  // ...the crest at least this many steps before the trough (a flute's
  // 80 to 290 ms; a violin bowed anew amid its vibrato lets go 40 to 60 ms
  // before its trough)...
  int vibratoCrestSteps = 8;
  // ...and the trough no deeper than this below it (dB): held flutes 6 to 9,
  // a violin restroked within 70 ms and more of its crest 10.5 to 15. The
  // trough is the swing's, no stroke: on that font's flute, extra notes in
  // held notes 1.8 to 0.8 per 100 notes, dry .994 to .999, room .958 to
  // .974, rubato .865 to .871; on FluidR3's 0.2 to 0.1, rubato .869 to
  // .872; repeats found the same (855 and 839 of 1098).
  double vibratoDepthDb = 9.5;
  // Where the dip at an onset is shallow or lies within the course, a bow's
  // new stroke may still begin softer than the old one ended: the level
  // falls, turns within this many steps after the onset (a violin's restroke
  // 3 to 5; 4 to 7 found the same)...
  int fallAfterSteps = 5;
  // ...to this far below where the course leads, plus the share of its
  // wandering a dip needs (dB): restroked violins fall 8 to 10 dB, a held
  // flute in a room at a cue up to 4.7 (with 4, extras in the flute's held
  // notes 2 to 9). Violin dry .987 to .993, rubato .852 to .855, repeats
  // found 850 to 855 of 1098 (MuseScore's violin dry .969 to .978)...
  double fallBelowCourseDb = 5.0;
  // ...and swells again by this much (dB) within this many steps, no quieter
  // than timbreFadeDb below where it was: over 14 steps a clarinet's next
  // note counted as the swell (extras in its held notes 1 to 10).
  double fallSwellDb = 2.0;
  int fallSwellSteps = 6;
  // A note struck again with no gap does not dip: at its onset the level
  // leaps this far above the loudest of the dipBeforeSteps steps before the
  // onset and above where its course leads, plus the course's wandering
  // (dB). A restruck piano note leaps 4.5 to 8; its decay had it 1 to 2 dB
  // louder 100 ms before, which, weighed instead, lost 9 piano repeats where
  // notes end 0 ms early (with the steps just before, 157 to 166 of 183,
  // room .980 to .985, rubato .869 to .882). Where notes end 0 ms early,
  // piano repeats found 106 to 149 of 183, dry .912 to .954; 20 ms early,
  // repeats 747 to 761 of 1098; 50 ms early (the dev renders) and on
  // another font, unchanged...
  double leapAboveDb = 4.0;
  // ...climbing as steeply as an attack within this many steps after the onset.
  int leapSteps = 3;
  // Where neither the level nor the timbre tells a stroke, in a note whose
  // level is calm over two steps (attackCalmStepDb a step: a trumpet's high
  // notes zigzag 0.9 dB from one step to the next, which is no motion; with
  // it, where notes end 0 ms early, trumpet repeats found 94 to 108 of 183,
  // on another font 116 to 126, nothing lower), a pitch still before the
  // onset that steps at it: readings from this many steps before it to two
  // before...
  int pitchStepBeforeSteps = 10;
  // ...at least this many of them within pitchStepNearCents of their
  // median, and within this of the straight line through them (cents): a
  // held trumpet's lie within 3 or 4 of it; with 6, a violin's vibrato
  // setting in on another font made an extra note...
  std::size_t pitchStepReadings = 6;
  double pitchStepNearCents = 50.0;
  double pitchStepStillCents = 4.0;
  // ...a line drifting no more than this a step (cents): a trumpet's tone
  // rises through its note by 0.1 to 0.9 a step where it is struck again,
  // so that readings 5 cents apart are still along it (where notes end 0 ms
  // early, trumpet repeats found 56 to 94 of 183, on another font 88 to
  // 116; 20 and 50 ms early the same); a violin's vibrato sweeps 1.1 to 3.8
  // a step through its middle and turns off that line at its crests (with
  // no limit, 12 extra notes in a violin's held notes)...
  double pitchStepDriftCents = 1.0;
  // ...then a step of the reading by at least this much, from the step
  // before the onset to this many after it (cents): a trumpet restruck with
  // no gap steps 12 to 13 cents in 10 ms, a flute's vibrato at most 4...
  double pitchStepCents = 10.0;
  int pitchStepAfterSteps = 6;
  // ...to where the last this many steps lie, at least this far from the
  // held pitch (cents): the new attack's tone, 20 cents off on that trumpet.
  // Where notes end 0 ms early, trumpet repeats found 21 to 62 of 183 (on
  // another font 53 to 84), all repeats 403 to 441 of 1098 (484 to 526);
  // 20 ms early 761 to 763; the dev renders 855 to 856, nothing lower.
  int pitchStepLandingSteps = 3;
  double pitchStepAwayCents = 12.0;
  // The level goes on within this of where it was (dB; the mean of as many
  // steps before the onset's step as land after it): a trumpet restruck with
  // no gap goes on -1.6 to +3.0 dB off; a violin's bow swelling 4.4 as its
  // vibrato sets in steps its pitch as far (on another font, one extra note
  // in its held notes where notes end 50 ms early, two where 20).
  double pitchStepLevelHoldsDb = 3.5;
  // Where the level tells no stroke at an onset (too shallow a dip, or one
  // within the course), a note struck again still begins with an attack of
  // its own over the old one's tail, its scrape or breath and its tone's
  // first unsettled periods: for a step or two the sound repeats at the held
  // note's period far worse than anywhere in the note before. A trumpet or
  // clarinet struck with no gap, a violin's new bow.
  // Where notes end 0 ms early, repeats found 569 to 592 of 1098 (trumpet
  // 108 to 129, dry .964 to .977, rubato .847 to .867), on another font 570
  // to 580; 20 ms early 771 to 776 (violin 82 to 86), on another font 745 to
  // 748; 50 ms early 862 to 863 (violin room .969 to .973), on another font
  // 841 to 844 (violin room .940 to .945); extra notes in held notes the
  // same on every instrument. The break comes within this many steps after
  // the onset: a new attack's starts there; one rising 30 ms later is the
  // next attack, the onset the old note's release (with 3, a trumpet's stroke
  // dated 50 ms early where notes end 20 ms early, dry .947 to .945; later
  // still, the next note's attack or a release's echo counts)...
  int periodBreakSteps = 2;
  // ...the window's mismatch with itself a period earlier reaching at least
  // this...
  double periodBreakLeast = 0.05;
  // ...and this many times the most it came to in the note's course before
  // the onset (up to periodCourseSteps before it, ending periodCourseGapSteps
  // before it, that most taken as no less than periodCourseFloor). A held
  // trumpet's or flute's mismatch drifts from 0.001 to 0.02 as its pitch and
  // tone move; with 0.02 and 2, 23 to 27 extra notes in a trumpet's held
  // notes; with 0.1 and 3, a third of the trumpet's repeats gained lost.
  double periodBreakOverCourse = 3.0;
  int periodCourseSteps = 34;
  int periodCourseGapSteps = 4;
  double periodCourseFloor = 0.003;
  // The course holds at least this many steps' mismatch: early in a note it
  // has not yet seen how far the note's own sound wanders (a trumpet's pitch
  // settling by 15 cents moves it from 0.001 to 0.016).
  std::size_t periodCourseLeastSteps = 20;
};

// What the judge made of a step, as the trace gives it.
enum class StrokeVerdict {
  kNoCue,     // no onset and no jump of timbre
  kTooSoon,   // within the note's first steady steps
  kSettling,  // a move to the note still settles
  kNoLevels,  // no level before, at or after the dip
  kShallowDip,
  kTimbreNoStroke,  // a jump of timbre where the note swells or fades on
  kCourseUnknown,   // too soon to know the level's course, and no gap
  kWithinCourse,    // the dip lies within the level's course
  kBeating,         // the level beats
  kRestlessLevel,   // the level moves in every step (voices beating)
  kSwingTrough,     // a trough of the level's slow swing, sunk into slowly
  kVibratoTrough,   // a trough of the level's swing, the pitch swinging with it
  kOtherPitch,      // the pitch that follows is another note
  kNoPitch,         // no steady pitch follows
  kStrokeByGap,
  kStrokeByTimbre,
  kStrokeByCourse,
  kStrokeByAttack,
  kStrokeQuick,
  kStrokeByFall,
  kStrokeByLeap,
  kStrokeBelowBeats,
  kStrokeByPitchStep,
  kStrokeByLetGo,        // let go quickly into a dip on a still pitch
  kStrokeByCalmGap,      // a gap at a jump of timbre, however loud the calm note goes on
  kStrokeByPeriodBreak,  // the sound stops repeating at the note's period, as it never did in the note
  kStrokeOverMisses,     // out of the course without the dips of repeats missed before
  kStrokeOverRipple,     // an attack steeper than a course that only ripples step to step
};

bool IsStroke(StrokeVerdict verdict);
const char* NameOf(StrokeVerdict verdict);

// Judges step `index` of the sounding note.
StrokeVerdict JudgeStroke(const TrackState& state, const StrokeSettings& settings, std::int64_t index);

// When a note struck again starts, and how that was told beyond its onset
// or jump of timbre (null where by them alone), for the trace.
struct StrokeTime {
  double timeCs = 0.0;
  const char* how = nullptr;
};

inline constexpr const char* kStrokeAtDipBottomRule = "dated where its level stopped falling";

// The time a note struck again at step `index` starts.
StrokeTime StrokeTimeAt(const TrackState& state, const StrokeSettings& settings, const OnsetDatingSettings& dating,
                        std::int64_t index);

#endif
