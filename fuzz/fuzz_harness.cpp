/*
 * Gives a fuzz target a scratch directory, a message log and a verdict on each run. Setup rewrites
 * the path arguments, then changes into a new directory, so the relative file names used
 * afterwards resolve there. The warning handler appends library messages to one shared list, which
 * CheckRunOutcome takes and empties while it inspects the files left behind. A broken expectation
 * ends in FailRun, which cleans up and aborts the process.
 */
#include "fuzz_harness.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "support/midi_checker.h"
#include "zelqmidi/zelqmidi.h"

namespace {

const char* const kTrackFileNames[] = {"_$out0_.dim", "_$out1_.dim"};

// Empty until the directory has been created and entered; cleanup does nothing while it is empty.
std::string g_privateDirectory;
std::vector<std::string> g_messages;

void CountWarning(const char* title, const char* text) {
  if (std::string(title) != "Error") FailRun("a message with the title \"" + std::string(title) + "\"");
  g_messages.emplace_back(text);
}

void RemovePrivateDirectory() {
  if (g_privateDirectory.empty()) return;
  std::error_code error;
  // Step out first, so that the directory being deleted is no longer the working directory. The
  // error_code overloads keep a failed cleanup from throwing.
  std::filesystem::current_path("/", error);
  std::filesystem::remove_all(g_privateDirectory, error);
}

}  // namespace

namespace {

// libFuzzer reads its arguments after LLVMFuzzerInitialize, so paths in them
// still work once the working directory has changed.
void MakePathArgumentsAbsolute(int* argc, char*** argv, const std::string& startDirectory) {
  // Static because *argv points into these two vectors after the function has returned.
  static std::vector<std::string> storage;
  static std::vector<char*> pointers;
  static const char* const kPathFlags[] = {"-artifact_prefix=",    "-exact_artifact_path=", "-dict=",
                                           "-merge_control_file=", "-features_dir=",        "-seed_inputs="};
  auto absolute = [&](const std::string& path) {
    return !path.empty() && path[0] != '/' ? startDirectory + "/" + path : path;
  };
  bool hasArtifactPrefix = false;
  storage.assign(*argv, *argv + *argc);
  for (std::size_t i = 1; i < storage.size(); ++i) {
    std::string& argument = storage[i];
    if (argument.empty()) continue;
    if (argument[0] != '-') {
      argument = absolute(argument);
      continue;
    }
    for (const char* flag : kPathFlags) {
      const std::string prefix(flag);
      // Started in /work, "-dict=words.txt" becomes "-dict=/work/words.txt"; an absolute or empty
      // value stays as it is.
      if (argument.compare(0, prefix.size(), prefix) == 0) {
        argument = prefix + absolute(argument.substr(prefix.size()));
        if (prefix == "-artifact_prefix=") hasArtifactPrefix = true;
      }
    }
  }
  // Goes in right behind the program name, so argc must be at least 1. The trailing slash matters
  // because libFuzzer puts the file name directly after the prefix.
  if (!hasArtifactPrefix) storage.insert(storage.begin() + 1, "-artifact_prefix=" + startDirectory + "/");
  pointers.clear();
  // Collected only after the insertion above, which can move the strings and leave earlier
  // pointers dangling.
  for (std::string& argument : storage) pointers.push_back(argument.data());
  pointers.push_back(nullptr);
  *argc = static_cast<int>(storage.size());
  *argv = pointers.data();
}

}  // namespace

void EnterPrivateWorkingDirectory(int* argc, char*** argv) {
  std::error_code error;
  MakePathArgumentsAbsolute(argc, argv, std::filesystem::current_path(error).string());
  const char* base = std::getenv("TMPDIR");
  std::string pattern = std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/zelqmidi-fuzz-XXXXXX";
  // mkdtemp replaces the X characters in place, so pattern then holds the real directory name.
  if (mkdtemp(pattern.data()) == nullptr || chdir(pattern.c_str()) != 0) {
    std::perror("private working directory");
    std::abort();
  }
  g_privateDirectory = pattern;
  std::atexit(RemovePrivateDirectory);
}

void InstallCountingHandler() {
  g_messages.clear();
  SetWarningHandler(CountWarning);
}

std::vector<std::string> TakeMessages() {
  std::vector<std::string> messages;
  // The swap leaves the shared list empty, so the next run counts from zero.
  messages.swap(g_messages);
  return messages;
}

const std::vector<std::string>& PeekMessages() { return g_messages; }

void FailRun(const std::string& what) {
  std::fprintf(stderr, "FUZZ CHECK FAILED: %s\n", what.c_str());
  std::fflush(stderr);
  // libFuzzer leaves through _Exit after the abort, past the exit handlers;
  // the input itself is kept under the artifact prefix.
  RemovePrivateDirectory();
  std::abort();
}

bool PathExists(const char* path) {
  std::error_code error;
  // symlink_status doesn't follow links, so a dangling link still counts as a leftover.
  return std::filesystem::exists(std::filesystem::symlink_status(path, error));
}

std::vector<std::uint8_t> ReadWholeFile(const char* path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void RemovePath(const char* path) {
  std::error_code error;
  std::filesystem::remove(path, error);
}

int QuantumForTempo(int tempo) { return tempo <= 90 ? 24 : tempo <= 180 ? 48 : 96; }

void CheckRunOutcome(bool succeeded, const char* midiFileName, int quantum) {
  for (const char* trackFile : kTrackFileNames) {
    if (PathExists(trackFile)) FailRun(std::string("the track file ") + trackFile + " was left behind");
  }
  // This empties the list; a caller that still needs the texts must copy them through PeekMessages
  // beforehand.
  const std::vector<std::string> messages = TakeMessages();
  if (!succeeded) {
    if (messages.size() != 1) {
      FailRun("a failure showed " + std::to_string(messages.size()) + " messages instead of one");
    }
    if (PathExists(midiFileName)) FailRun("a failure left the MIDI file " + std::string(midiFileName));
    return;
  }
  if (!messages.empty()) FailRun("a success showed the message \"" + messages.front() + "\"");
  if (!PathExists(midiFileName)) FailRun("a success wrote no MIDI file");
  const std::string problem = CheckMidiFile(ReadWholeFile(midiFileName), quantum);
  if (!problem.empty()) FailRun("the MIDI file is not sound: " + problem);
  RemovePath(midiFileName);
}
