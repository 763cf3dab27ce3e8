/*
 * Puts tracker decisions into words, one text line for each decision taken. The writer prefixes a
 * time stamp and the step's measurements, then appends the description, and hands the finished
 * line to the callback. The description itself depends on the decision alone, so it can be used
 * without a writer. A decision with no features stands for the end of the sound.
 */
#include "tools/zelqmidi/listen/step_trace.h"

#include <cmath>
#include <cstdio>
#include <utility>

#include "log/note_names.h"
#include "tools/zelqmidi/listen/host_line.h"
#include "tools/zelqmidi/listen/pitch_units.h"

namespace {

// "A4 +3", as the host's lines name a pitch.
std::string PitchName(double cents) {
  // The name comes from the nearest note and the signed rest in cents follows it, so an exact
  // pitch reads "+0"; a note with an empty name shows as "?".
  const NearestNote nearest = FindNearestNote(HzOfCents(cents));
  const char* name = NoteName(nearest.note);
  char text[32];
  std::snprintf(text, sizeof text, "%s %+d", *name != '\0' ? name : "?", nearest.cents);
  return text;
}

// "1.190 s"
std::string Seconds(double centiseconds) {
  char text[32];
  std::snprintf(text, sizeof text, "%.3f s", centiseconds / 100.0);
  return text;
}

std::string Features(const TrackedStep& step) {
  char level[32];
  // Digital silence has a level of minus infinity, which is written as a word instead of a number.
  if (std::isfinite(step.levelDb)) {
    std::snprintf(level, sizeof level, "%.1f dB", step.levelDb);
  } else {
    std::snprintf(level, sizeof level, "silent");
  }
  std::string text = (step.pitchCents ? PitchName(*step.pitchCents) : std::string("-")) + "  " + level +
                     (step.loud ? " loud" : " quiet");
  if (step.underCents) text += "  under " + PitchName(*step.underCents);
  if (step.onsetCs) text += "  onset " + Seconds(*step.onsetCs) + " (attack " + Seconds(step.attackCs) + ")";
  char timbre[32];
  std::snprintf(timbre, sizeof timbre, "  timbre %.1f dB", step.spectralChangeDb);
  return text + timbre;
}

// The separator goes in only before a second or later part, so "a" and then "b" give "a; b".
void Join(std::string& text, const std::string& part) { text += (text.empty() ? "" : "; ") + part; }

}  // namespace

// Gathers the parts in a fixed order, since one step can bring several, such as a retune and a new
// tuning. The rule texts are optional: a null pointer leaves its words out.
std::string DescribeDecision(const StepDecision& decision) {
  std::string text;
  if (decision.started) {
    std::string start = "start " + PitchName(decision.started->pitchCents) + " at " + Seconds(decision.started->timeCs);
    if (decision.startedBy != nullptr) start += std::string(": ") + decision.startedBy;
    if (decision.pitchBy != nullptr) start += std::string(" (") + decision.pitchBy + ")";
    if (decision.datedBy != nullptr) start += std::string(", ") + decision.datedBy;
    // A negative steadyFrom means there is no such step to name. A note struck again goes without
    // it as well.
    if (decision.steadyFrom >= 0 && !(decision.stroke && IsStroke(*decision.stroke))) {
      start += ", steady from " + Seconds(static_cast<double>(decision.steadyFrom));
    }
    Join(text, start);
  }
  if (decision.waitsFor) {
    Join(text, "a new pitch steady from " + Seconds(static_cast<double>(decision.steadyFrom)) +
                   " waits for its onset at " + Seconds(static_cast<double>(*decision.waitsFor)));
  }
  if (decision.veto != nullptr) Join(text, PitchName(decision.vetoedCents) + " held back: " + decision.veto);
  // Only a verdict against a stroke is told here, with its reason.
  if (decision.stroke && !IsStroke(*decision.stroke)) Join(text, std::string("no stroke: ") + NameOf(*decision.stroke));
  if (decision.ended) Join(text, decision.features != nullptr ? "end: quiet" : "end: the sound ended");
  if (decision.retunedCents) {
    Join(text, "retune to " + PitchName(*decision.retunedCents) +
                   (decision.retunedBy != nullptr ? std::string(": ") + decision.retunedBy : std::string()));
  }
  if (decision.tunedCents) {
    // std::to_string writes a minus but no plus, so the plus is added by hand: 20 gives "+20", -20
    // stays "-20".
    Join(text, "the take is tuned " + std::string(*decision.tunedCents > 0 ? "+" : "") +
                   std::to_string(*decision.tunedCents) + " cents off A 440: its notes are named from there");
  }
  // Reached with no text only when nothing above applied, so a quiet stretch still gets a
  // description.
  if (text.empty()) text = decision.sounding ? "holds " + PitchName(decision.notePitchCents) : "silent";
  return text;
}

// The callback must not be empty: calling an empty std::function throws.
StepTraceWriter::StepTraceWriter(std::function<void(const std::string& line)> write) : m_write(std::move(write)) {}

// Take does not write these lines itself, so the caller has to ask for them before the first step.
void StepTraceWriter::WriteHeader(const std::string& inputLabel) {
  m_write("# zelqmidi listen trace of " + inputLabel + ": one line a step of 10 ms, in audio time\n");
  m_write("# time        pitch  level gate  onset (attack)  timbre: the spectrum's change  what the tracker decided\n");
}

void StepTraceWriter::Take(const StepDecision& decision) {
  std::string line = FormatTimeStamp(decision.step) + "  ";
  line += decision.features != nullptr ? Features(*decision.features) : std::string("end of the sound");
  m_write(line + "  " + DescribeDecision(decision) + "\n");
}
