// What the recording fuzz targets share: a private working directory (the
// library writes its track files into the working directory), a warning
// handler that counts messages, and the checks every run ends with.
#ifndef ZELQMIDI_FUZZ_FUZZ_HARNESS_H
#define ZELQMIDI_FUZZ_FUZZ_HARNESS_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// Creates a fresh directory under $TMPDIR (or /tmp), makes it the working
// directory and removes it again at exit. Call once from LLVMFuzzerInitialize
// with its arguments: relative corpus, dictionary and artifact paths are made
// absolute first, and failing inputs are kept in the directory the fuzzer was
// started in unless -artifact_prefix says otherwise.
void EnterPrivateWorkingDirectory(int* argc, char*** argv);

// Installs the counting handler; returns the messages shown since the last call.
void InstallCountingHandler();
std::vector<std::string> TakeMessages();
const std::vector<std::string>& PeekMessages();

// Prints what went wrong and aborts, so that libFuzzer keeps the input.
[[noreturn]] void FailRun(const std::string& what);

bool PathExists(const char* path);
std::vector<std::uint8_t> ReadWholeFile(const char* path);
void RemovePath(const char* path);

// The grid step in ticks that a tempo gives: 24 up to 90, 48 up to 180, 96 above.
int QuantumForTempo(int tempo);

// The checks that follow a run that ended either way:
//  * neither track file is left in the working directory;
//  * a failure showed exactly one message and left no MIDI file;
//  * a success showed no message and left a MIDI file that the strict checker
//    accepts; the MIDI file is then removed for the next run.
void CheckRunOutcome(bool succeeded, const char* midiFileName, int quantum);

#endif
