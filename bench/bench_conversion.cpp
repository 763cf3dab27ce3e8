// LogToMidi on a generated log of one million lines, next to the least any
// conversion must do: reading the same file line by line with fgets.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "bench_support.h"
#include "log_generator.h"
#include "zelqmidi/zelqmidi.h"

namespace {

constexpr std::size_t kLogLines = 1000000;  // in the file, header and start and end lines included
constexpr std::size_t kFramingLines = kHeaderLines + 2;

// Written once, into the benchmarks' private directory; the page cache
// holds it for both readers alike.
const std::string& MillionLineLog() {
  static const std::string path = [] {
    std::string name = BenchDirectory() + "/melody.log";
    if (!WriteMelodyLog(name.c_str(), kLogLines - kFramingLines)) name.clear();
    return name;
  }();
  return path;
}

void BM_LogToMidi(benchmark::State& state) {
  const std::string& log = MillionLineLog();
  if (log.empty()) {
    state.SkipWithError("cannot write the generated log");
    return;
  }
  for (auto _ : state) {
    int lastLine = LogToMidi(log.c_str());
    if (lastLine < 0) {
      state.SkipWithError(("conversion failed: " + TakeReportedMessage()).c_str());
      return;
    }
    benchmark::DoNotOptimize(lastLine);
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * kLogLines));
  state.counters["lines"] = static_cast<double>(kLogLines);  // per iteration
}
BENCHMARK(BM_LogToMidi)
    ->Name("BM_LogToMidi/1M_lines")
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly();

void BM_ReadLogWithFgets(benchmark::State& state) {
  const std::string& log = MillionLineLog();
  if (log.empty()) {
    state.SkipWithError("cannot write the generated log");
    return;
  }
  for (auto _ : state) {
    std::FILE* file = std::fopen(log.c_str(), "r");
    if (file == nullptr) {
      state.SkipWithError("cannot open the generated log");
      return;
    }
    char line[128];
    std::size_t lines = 0;
    while (std::fgets(line, sizeof line, file) != nullptr) ++lines;
    std::fclose(file);
    benchmark::DoNotOptimize(lines);
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * kLogLines));
  state.counters["lines"] = static_cast<double>(kLogLines);  // per iteration
}
BENCHMARK(BM_ReadLogWithFgets)
    ->Name("BM_LogToMidi/1M_lines_fgets_baseline")
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly();

}  // namespace
