// Shared by the benchmarks: the private working directory they run in (the
// library writes its track files into the working directory) and a message
// sink that turns any reported failure into a failed benchmark.
#ifndef ZELQMIDI_BENCH_BENCH_SUPPORT_H
#define ZELQMIDI_BENCH_BENCH_SUPPORT_H

#include <string>

// The directory the benchmarks run in; created by main, removed at exit.
const std::string& BenchDirectory();

// The text of the last message the library reported, empty when none; cleared by the call.
std::string TakeReportedMessage();

#endif
