// The trace of `listen --trace`: one line a step, with what the step gave
// and which stage and rule decided it, so that a wrong note can be
// explained from the trace alone:
//   00:00:01:20  A4 +3  -23.4 dB loud  onset 1.203 s (attack 1.190 s)  timbre 0.8 dB  start A4 +3 at 1.190 s: by the
//   onset heard, steady from 1.26 s
#ifndef ZELQMIDI_TOOLS_LISTEN_STEP_TRACE_H
#define ZELQMIDI_TOOLS_LISTEN_STEP_TRACE_H

#include <functional>
#include <string>

#include "tools/zelqmidi/listen/note_tracker.h"

class StepTraceWriter : public DecisionSink {
 public:
  // Every line goes to `write`, ending in a newline.
  explicit StepTraceWriter(std::function<void(const std::string& line)> write);
  // The lines that say what the columns are.
  void WriteHeader(const std::string& inputLabel);
  void Take(const StepDecision& decision) override;

 private:
  std::function<void(const std::string&)> m_write;
};

// What the tracker decided at a step, in words: "start A4 +3 at 1.190 s: by
// the onset heard", "holds A4 +3", ...
std::string DescribeDecision(const StepDecision& decision);

#endif
