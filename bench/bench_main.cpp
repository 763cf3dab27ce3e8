// Runs every benchmark inside a fresh temporary directory, which is removed
// afterwards with everything the library wrote into it.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "api/library_state.h"
#include "bench_support.h"
#include "zelqmidi/zelqmidi.h"

namespace {
std::string g_directory;
std::string g_message;

// Keeps only the latest message, as "title: text". A null title or text counts as empty, since a
// std::string must not be built from a null pointer.
void KeepMessage(const char* title, const char* text) {
  g_message = std::string(title ? title : "") + ": " + (text ? text : "");
}
}  // namespace

const std::string& BenchDirectory() { return g_directory; }

std::string TakeReportedMessage() {
  std::string message;
  message.swap(g_message);
  return message;
}

int main(int argc, char** argv) {
  // Initialize takes its own flags out of argv, so whatever is left is unrecognized and ends the
  // run before a directory is made.
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;

  std::error_code error;
  std::filesystem::path base = std::filesystem::temp_directory_path(error);
  if (error) base = "/tmp";
  std::string pattern = (base / "zelqmidi-bench-XXXXXX").string();
  // mkdtemp replaces the six X in place, so it needs the string's own writable buffer.
  if (::mkdtemp(pattern.data()) == nullptr) {
    std::perror("zelqmidi_bench: cannot create a temporary directory");
    return 1;
  }
  g_directory = pattern;
  const std::filesystem::path started = std::filesystem::current_path();
  std::filesystem::current_path(g_directory);
  SetWarningHandler(KeepMessage);
  RestoreDefaultSettings();  // every benchmark records with the settings' load values

  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();

  // Step out first, so the directory being removed is not the current one. The error code keeps a
  // failed removal from throwing.
  std::filesystem::current_path(started);
  std::filesystem::remove_all(g_directory, error);
  return 0;
}
