// RecordMidiEvent on streams of lines as a host hands them over, one whole
// recording per iteration; the figure is the time per line.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

#include "bench_support.h"
#include "log_generator.h"
#include "zelqmidi/zelqmidi.h"

namespace {

constexpr std::size_t kStreamLines = 100000;

std::vector<std::string> MakeStream(int stepCs, bool withSilencesAndInfo) {
  MelodyOptions options;
  options.m_nStepCs = stepCs;
  options.m_bWithSilences = withSilencesAndInfo;
  options.m_bWithOtherInfo = withSilencesAndInfo;
  return MakeMelodyLines(kStreamLines, options);
}

void BM_RecordMidiEvent(benchmark::State& state, int stepCs, bool withSilencesAndInfo) {
  const std::vector<std::string> lines = MakeStream(stepCs, withSilencesAndInfo);
  std::int64_t notes = 0;
  for (auto _ : state) {
    state.PauseTiming();
    if (StartMidiRecord() != 1) {
      state.SkipWithError(("cannot start a recording: " + TakeReportedMessage()).c_str());
      return;
    }
    state.ResumeTiming();
    for (const std::string& line : lines) {
      if (RecordMidiEvent(line.c_str()) < 0) {
        state.SkipWithError(("line refused: " + line + ": " + TakeReportedMessage()).c_str());
        return;
      }
    }
    state.PauseTiming();
    notes = StopMidiRecord("stream.mid");
    if (notes < 0) {
      state.SkipWithError(("cannot finish the recording: " + TakeReportedMessage()).c_str());
      return;
    }
    state.ResumeTiming();
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * lines.size()));
  state.counters["lines"] = static_cast<double>(lines.size());  // per iteration
  state.counters["notes"] = static_cast<double>(notes);
}

// 10 ms apart: 14 lines of 15 come inside the window and are only held.
BENCHMARK_CAPTURE(BM_RecordMidiEvent, notes_10ms, 1, false)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(9)
    ->ReportAggregatesOnly();
// 200 ms apart: every line is accepted, and the one before it judged.
BENCHMARK_CAPTURE(BM_RecordMidiEvent, notes_200ms, 20, false)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(9)
    ->ReportAggregatesOnly();
// 10 ms apart, with rests ("INFO> no input signal") and other information lines.
BENCHMARK_CAPTURE(BM_RecordMidiEvent, mixed_10ms, 1, true)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(9)
    ->ReportAggregatesOnly();

}  // namespace
