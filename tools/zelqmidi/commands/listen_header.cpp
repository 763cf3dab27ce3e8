/*
 * Builds the descriptive lines at the head of a take's log. HeaderLines gathers them from the
 * options, the opened audio and the take's beat, and fits each one to its room only after all are
 * made. It calls BeatLine for the clock, and RecordTake uses the same text again when it reports a
 * tempo it found.
 */
#include "tools/zelqmidi/commands/listen_header.h"

#include <cstdio>

#include "tools/zelqmidi/common/log_header.h"
#include "tools/zelqmidi/listen/note_tracker.h"
#include "zelqmidi/zelqmidi.h"

// The tempo printed is the one in the options, not beat.tempo, so a found tempo must be stored
// there first; RecordTake does this through ReopenAtTempo before it opens the log.
std::string BeatLine(const ListenOptions& options, const TakeBeat& beat) {
  char text[160];
  if (beat.clock.IsIdentity() && !beat.clock.waitsForFirstNote()) {
    return "beat: tempo " + std::to_string(options.settings.tempo) + ", time 0 at the first sample";
  }
  if (beat.clock.waitsForFirstNote()) {
    return "beat: tempo " + std::to_string(options.settings.tempo) + ", a beat on the first note" +
           (beat.follows ? ", follows the player" : "");
  }
  // The origin is in centiseconds: -21.5 prints as -0.215 s. The confidence is cut, not rounded,
  // so 0.919 shows as 0.91.
  std::snprintf(text, sizeof text, "beat: tempo %d %s, time 0 at %.3f s, %s", options.settings.tempo,
                beat.found ? ("found (confidence " + std::to_string(beat.confidence).substr(0, 4) + ")").c_str()
                           : "given",
                beat.clock.originCs() / 100.0, beat.follows ? "follows the player" : "steady");
  return text;
}

std::vector<std::string> HeaderLines(const ListenOptions& options, const AudioInput& audio,
                                     const std::string& inputDescription, unsigned windowSamples, bool gateByConfidence,
                                     const TakeBeat& beat, int lookAheadSteps) {
  const RecordingSettings& s = options.settings;
  char text[256];
  std::vector<std::string> lines;
  lines.push_back(std::string("zelqmidi listen ") + ZELQMIDI_VERSION + ": pitch log of a sound");
  std::string rates = std::to_string(audio.sourceRateHz()) + " Hz";
  if (audio.analysisRateHz() != audio.sourceRateHz()) {
    rates += ", resampled to " + std::to_string(audio.analysisRateHz()) + " Hz";
  }
  std::string source = inputDescription;
  // A long name is cut, never the rates behind it.
  const std::string prefix = "input: ";
  const std::string suffix = " (" + rates + ")";
  const std::size_t room = kHeaderLineRoom - prefix.size() - suffix.size();
  // The end of the name is kept, behind three dots that count towards the room: with room for 20
  // characters, a name of 30 keeps its last 17.
  if (source.size() > room) source = "..." + source.substr(source.size() - (room - 3));
  lines.push_back(prefix + source + suffix);
  lines.push_back("analysed: " + UtcNow() + "; " + BeatLine(options, beat));
  // A look-ahead step lasts 10 ms, so 5 steps read as 50 ms.
  std::snprintf(text, sizeof text,
                "method: %s, window %u samples, step %zu samples (10 ms), onsets by %s, look-ahead %d ms",
                options.method.c_str(), windowSamples, audio.stepSamples(), options.onsetMethod.c_str(),
                lookAheadSteps * 10);
  lines.push_back(text);
  char confidence[32] = "no confidence gate";
  // The text set beforehand stays when the pitch method reports no confidence, since minConfidence
  // then decides nothing.
  if (gateByConfidence) std::snprintf(confidence, sizeof confidence, "confidence %.2f", options.minConfidence);
  char glide[48] = "no glide gate";
  if (options.maxGlideCents > 0) std::snprintf(glide, sizeof glide, "glides of %g cents a step", options.maxGlideCents);
  char levels[48] = "levels by the take";
  if (options.thresholdGiven) std::snprintf(levels, sizeof levels, "levels from %d dB", s.thresholdDb);
  std::snprintf(text, sizeof text, "gates: %s, silence below %g dB, tones %g to %g Hz, %s, %s", confidence,
                options.silenceDb, options.lowestHz, options.highestHz, glide, levels);
  lines.push_back(text);
  lines.push_back(SettingsLine(s));
  for (std::string& line : lines) line = FitHeaderLine(line);
  return lines;
}
