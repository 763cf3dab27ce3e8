// How far the latest sound is from repeating one period of the held tone
// earlier. A held tone repeats from one period to the next however its
// vibrato or its level moves, and so does one merely set going again at
// another phase; a new attack does not, for a step or two: its scrape or
// breath, and its tone's first periods before they settle.
#ifndef ZELQMIDI_TOOLS_LISTEN_PERIOD_MISMATCH_H
#define ZELQMIDI_TOOLS_LISTEN_PERIOD_MISMATCH_H

#include <cstddef>
#include <optional>
#include <vector>

// The least RepeatDifference of the latest `spanSamples` of `history`
// (`historySize` samples, the latest last) against the samples a period
// earlier, over the periods within `reachShare` of `periodSamples` either
// way: 0 where the sound repeats, about 1 where it is unrelated to itself a
// period before. None where the history holds too little for the longest.
// `scratch` holds a smoothed copy of the samples; kept by the caller, it is
// allocated once.
std::optional<double> MismatchAtHeldPeriod(const float* history, std::size_t historySize, std::size_t spanSamples,
                                           double periodSamples, double reachShare, std::vector<float>& scratch);

#endif
