// The trace's lines: a step's features and the decision in words.
#include "tools/zelqmidi/listen/step_trace.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

std::vector<std::string> Written(const std::vector<StepDecision>& decisions) {
  std::vector<std::string> lines;
  StepTraceWriter writer([&lines](const std::string& line) { lines.push_back(line); });
  for (const StepDecision& decision : decisions) writer.Take(decision);
  return lines;
}

// A step's line: its time, the pitch read, its level and gate, an onset with
// its attack, the change of timbre, and every part of the decision; a step
// with nothing new says what sounds; the end of the sound has no features.
TEST(StepTraceWriter, WritesAStepsFeaturesAndItsDecision) {
  TrackedStep heard;
  heard.pitchCents = 6903.0;
  heard.levelDb = -23.44;
  heard.loud = true;
  heard.onsetCs = 120.3;
  heard.attackCs = 119.0;
  heard.spectralChangeDb = 4.46;
  StepDecision started;
  started.step = 120;
  started.features = &heard;
  started.started = NoteEvent{NoteEvent::Kind::kStart, 119.0, 6903, -10.0};
  started.startedBy = "by the onset heard";
  started.steadyFrom = 126;
  started.retunedCents = 7000;
  started.sounding = true;
  TrackedStep quiet;
  quiet.levelDb = -70.0;
  StepDecision held;
  held.step = 121;
  held.features = &quiet;
  held.sounding = true;
  held.notePitchCents = 6903.0;
  held.stroke = StrokeVerdict::kBeating;
  StepDecision end;
  end.step = 200;
  end.ended = true;
  const std::vector<std::string> lines = Written({started, held, end});
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0],
            "00:00:01:20  A5 +3  -23.4 dB loud  onset 1.203 s (attack 1.190 s)  timbre 4.5 dB  start A5 +3 at "
            "1.190 s: by the onset heard, steady from 1.260 s; retune to A5# +0\n");
  EXPECT_EQ(lines[1], "00:00:01:21  -  -70.0 dB quiet  timbre 0.0 dB  no stroke: the level beats\n");
  EXPECT_EQ(lines[2], "00:00:02:00  end of the sound  end: the sound ended\n");
  held.stroke.reset();
  EXPECT_EQ(DescribeDecision(held), "holds A5 +3");  // 440 Hz is A5 in the host's lines
}

}  // namespace
