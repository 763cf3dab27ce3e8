// Reading one line: the line matcher against the C library's sscanf with the
// same pattern, and the parser on a held line against the same work done
// with sscanf.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "api/library_state.h"
#include "bench_support.h"
#include "log/line_matcher.h"
#include "log_generator.h"
#include "recorder/line_parser.h"
#include "zelqmidi/zelqmidi.h"

namespace {

constexpr const char* kPattern = "%u:%u:%u:%u | %f Hz | %s | %d | %d";
constexpr std::size_t kLineSetSize = 4096;  // a power of two: the index wraps by a mask

// With rests and information lines switched off, every generated line has the note form, so the
// whole pattern applies. The set is built on the first call, before a timed loop starts, and then
// shared.
const std::vector<std::string>& NoteLines() {
  static const std::vector<std::string> lines = [] {
    MelodyOptions options;
    options.m_bWithSilences = false;
    options.m_bWithOtherInfo = false;
    return MakeMelodyLines(kLineSetSize, options);
  }();
  return lines;
}

// The stamps run from 00:00:00:00 to 00:00:40:95, one centisecond apart, with the same text behind
// each.
const std::vector<std::string>& InfoLines() {
  static const std::vector<std::string> lines = [] {
    std::vector<std::string> info;
    char stamp[12] = {};
    for (std::size_t i = 0; i < kLineSetSize; ++i) {
      FormatTimeStamp(static_cast<std::uint32_t>(i), stamp);
      info.push_back(std::string(stamp, 11) + " |  INFO> no input signal");
    }
    return info;
  }();
  return lines;
}

// The members follow the order of kPattern, and their types must fit its conversions: four %u, one
// %f, one %s, two %d.
struct ScannedFields {
  unsigned m_nTime[4];
  float m_fFrequency;
  char m_chName[128];
  int m_nDeviation;
  int m_nLevel;
};

// The matcher is handed the length with the text, where sscanf has to find the end itself. One
// LogLineFields serves all iterations, so setting it up is not timed.
void BM_MatchLogLine(benchmark::State& state, const std::vector<std::string>* lines) {
  std::size_t next = 0;
  LogLineFields fields;
  for (auto _ : state) {
    // The mask wraps the running index over the set: 4095 stays 4095, and 4096 & 4095 is 0 again.
    const std::string& line = (*lines)[next++ & (kLineSetSize - 1)];
    int count = MatchLogLine(line.c_str(), line.size(), fields, kNoteLineFields);
    // Both results are marked as used; otherwise the compiler could drop the work being measured.
    benchmark::DoNotOptimize(count);
    benchmark::DoNotOptimize(fields);
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
}

// The matcher leaves the frequency as text; this adds its conversion, so the
// work equals what sscanf does.
void BM_MatchLogLineWithFrequency(benchmark::State& state, const std::vector<std::string>* lines) {
  std::size_t next = 0;
  LogLineFields fields;
  for (auto _ : state) {
    const std::string& line = (*lines)[next++ & (kLineSetSize - 1)];
    int count = MatchLogLine(line.c_str(), line.size(), fields, kNoteLineFields);
    // The four time numbers come first, so a count of 5 is the least that includes a frequency.
    // With fewer there is no text from this line to convert.
    float frequency = count >= 5 ? ReadFrequencyValue(fields) : 0.0f;
    benchmark::DoNotOptimize(count);
    benchmark::DoNotOptimize(frequency);
    benchmark::DoNotOptimize(fields);
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
}

// Walks the lines in the same order as the matcher's benchmarks. Fields that sscanf does not reach
// keep their values from an earlier line.
void BM_SscanfLogLine(benchmark::State& state, const std::vector<std::string>* lines) {
  std::size_t next = 0;
  ScannedFields fields;
  for (auto _ : state) {
    const std::string& line = (*lines)[next++ & (kLineSetSize - 1)];
    int count = std::sscanf(line.c_str(), kPattern, &fields.m_nTime[0], &fields.m_nTime[1], &fields.m_nTime[2],
                            &fields.m_nTime[3], &fields.m_fFrequency, fields.m_chName, &fields.m_nDeviation,
                            &fields.m_nLevel);
    benchmark::DoNotOptimize(count);
    benchmark::DoNotOptimize(fields);
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
}

// All three run on the same note lines; the matcher with the frequency conversion and sscanf are
// the pair that does equal work.
BENCHMARK_CAPTURE(BM_MatchLogLine, note_lines, &NoteLines())->Repetitions(5)->ReportAggregatesOnly();
BENCHMARK_CAPTURE(BM_MatchLogLineWithFrequency, note_lines, &NoteLines())->Repetitions(5)->ReportAggregatesOnly();
BENCHMARK_CAPTURE(BM_SscanfLogLine, note_lines, &NoteLines())->Repetitions(5)->ReportAggregatesOnly();
// These lines leave the pattern soon after the time stamp, so they time how quickly each reader
// gives up.
BENCHMARK_CAPTURE(BM_MatchLogLine, info_lines, &InfoLines())->Repetitions(5)->ReportAggregatesOnly();
BENCHMARK_CAPTURE(BM_SscanfLogLine, info_lines, &InfoLines())->Repetitions(5)->ReportAggregatesOnly();

// 5 centiseconds after the start: inside the window, so every call only
// holds the line.
constexpr const char kHeldNoteLine[] = "00:00:00:05 | 440.00 Hz | A4 | +3 | -20";

void BM_ParseLogLine(benchmark::State& state) {
  // The parser works on the global recorder, so a recording is opened before the timed loop. A
  // result other than 1 skips the benchmark with the library's message.
  if (StartMidiRecord() != 1) {
    state.SkipWithError(("cannot start a recording: " + TakeReportedMessage()).c_str());
    return;
  }
  std::int32_t time = 0;
  std::int32_t note = 0;
  std::int32_t velocity = 0;
  std::int32_t bend = 0;
  for (auto _ : state) {
    int status = ParseLogLine(g_recorder, kHeldNoteLine, time, note, velocity, bend);
    benchmark::DoNotOptimize(status);
  }
  g_recorder.m_nLine = 0;  // the count of lines must not run over in long runs
  // Ends the recording opened above, outside the timing. The benchmark library calls this function
  // repeatedly, and each call opens a recording again.
  StopMidiRecord("parse.mid");
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
}
BENCHMARK(BM_ParseLogLine)->Name("BM_ParseLogLine/held_note_line")->Repetitions(5)->ReportAggregatesOnly();

// What the parser does for a held line, written with sscanf: read the line,
// check the time fields, apply the window, keep the line.
struct HeldLineState {
  std::int32_t m_nLine = 0;
  std::int32_t m_nLastTime = 0;
  std::int32_t m_nQuantum = 48;
  float m_fCsPerTick = 0.3125f;
  char m_chPrevLine[128] = {};
};

// Returns 1 for a line without a valid time, 2 for a line that is only held, and 0 for one outside
// the window, which also moves the last time forward.
int ParseHeldLineWithSscanf(const char* line, HeldLineState& held) {
  ++held.m_nLine;
  ScannedFields fields;
  int count = std::sscanf(line, kPattern, &fields.m_nTime[0], &fields.m_nTime[1], &fields.m_nTime[2],
                          &fields.m_nTime[3], &fields.m_fFrequency, fields.m_chName, &fields.m_nDeviation,
                          &fields.m_nLevel);
  // The count is tested first, because with fewer than four conversions some time fields hold no
  // value.
  if (count < 4 || fields.m_nTime[0] > 23 || fields.m_nTime[1] > 59 || fields.m_nTime[2] > 59 ||
      fields.m_nTime[3] > 99) {
    return 1;
  }
  // Centiseconds since midnight: 00:00:00:05 gives 5, and the latest stamp, 23:59:59:99, gives
  // 8639999, which fits 32 bits.
  auto time = static_cast<std::int32_t>(((fields.m_nTime[0] * 60 + fields.m_nTime[1]) * 60 + fields.m_nTime[2]) * 100 +
                                        fields.m_nTime[3]);
  // 48 ticks of 0.3125 cs make a window of 15 cs. The held line lies 5 cs after 0, so it returns 2
  // and leaves m_nLastTime alone; every iteration therefore takes the same path. A distance of
  // exactly 15 would be accepted.
  double window = static_cast<double>(held.m_nQuantum) * static_cast<double>(held.m_fCsPerTick);
  // The line is kept before the window is tested, so held lines replace the previous one too. The
  // limit of 127 leaves the last byte for the zero.
  std::size_t length = ::strnlen(line, 127);
  std::memcpy(held.m_chPrevLine, line, length);
  held.m_chPrevLine[length] = '\0';
  if (window > static_cast<double>(time - held.m_nLastTime)) return 2;
  held.m_nLastTime = time;
  return 0;
}

void BM_ParseLogLineWithSscanf(benchmark::State& state) {
  HeldLineState held;
  for (auto _ : state) {
    int status = ParseHeldLineWithSscanf(kHeldNoteLine, held);
    benchmark::DoNotOptimize(status);
    // Marking the whole state as used keeps the copy of the line from being optimized away.
    benchmark::DoNotOptimize(held);
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
}
BENCHMARK(BM_ParseLogLineWithSscanf)
    ->Name("BM_ParseLogLine/held_note_line_sscanf")
    ->Repetitions(5)
    ->ReportAggregatesOnly();

}  // namespace
