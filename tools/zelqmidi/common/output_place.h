// Where the command's outputs go, as the user names them: a regular file (or
// a name not yet taken) is replaced only once the new file is whole; a
// device, a FIFO or a terminal is written in place; "-", or any name of the
// file that standard output already is, is standard output. A symbolic link
// counts as its target and stays a link. Nothing that stands at a name is
// ever removed, and nothing is renamed over what is not a regular file.
#ifndef ZELQMIDI_TOOLS_COMMON_OUTPUT_PLACE_H
#define ZELQMIDI_TOOLS_COMMON_OUTPUT_PLACE_H

#include <cstddef>
#include <string>

#include "tools/zelqmidi/system/output_file.h"

constexpr const char* kStandardStreamName = "-";

// "-", or a name that reaches the file standard output is.
bool IsStandardOutputName(const std::string& name);

// One output of the command. Prepared before any input is read, so that a
// name that cannot take it is refused at once; written at the end.
enum class OutputContent { kText, kMidi };

class OutputPlace {
 public:
  // Checks the name and, for a FIFO or a device, opens it now: a FIFO
  // without a reader is refused rather than waited for, and one with a
  // reader is held until the end. False, with Problem() saying why
  // ("cannot create x.mid (no such folder)"), when nothing could be written.
  // Standard output on a terminal takes no binary content: the MIDI file
  // would fill the screen with garbage.
  bool Prepare(const std::string& name, OutputContent content = OutputContent::kText);
  // Written as the bytes come (standard output, a FIFO, a device), not
  // replaced whole at the end.
  bool WritesInPlace() const { return m_bStandardOutput || m_bInPlace; }
  bool IsStandardOutput() const { return m_bStandardOutput; }

  // Opens a prepared regular name when needed and writes; false on the
  // first failure, after which nothing more is written.
  bool Write(const void* data, std::size_t size);
  // Puts the output in place: false, with Problem() saying why, when any
  // part failed; then an older file of that name is as it was.
  bool Commit();
  // Drops an output not committed; what stood at its name stays.
  void Discard();
  // Writes the whole file `from` (one of the command's own, in its private
  // work directory) and commits.
  bool CopyFrom(const std::string& from);

  // A take cut short by a stop never replaces a file: where a regular file
  // stands at the name, the output is prepared anew at PartialNameFor(name)
  // beside it (an older cut-short take there is replaced). True when the
  // name changed; when the new name takes no file, writing fails with
  // Problem() saying why.
  bool DivertCutShortTake();

  const std::string& Problem() const { return m_problem; }
  const std::string& Name() const { return m_name; }
  // How messages name it: the name, or "standard output".
  std::string Label() const { return m_bStandardOutput ? std::string("standard output") : m_name; }

 private:
  bool PrepareAt();       // m_name and m_path set
  bool PrepareMissing();  // nothing stands at m_path, or a link to nothing
  bool OpenFile();
  void Fail(const std::string& why);

  std::string m_name;  // as the user gave it, for messages
  std::string m_path;  // the same made absolute: commands change their working directory
  bool m_bStandardOutput = false;
  bool m_bOpen = false;     // m_file is open
  bool m_bInPlace = false;  // a FIFO or a device, opened by Prepare
  bool m_bFailed = false;
  int m_nWriteError = 0;  // errno of a failed write to standard output
  std::string m_problem;
  OutputFile m_file;
};

// Writes `bytes` whole to `name`; false, with `problem` set, when it fails.
bool WriteOutputWhole(const std::string& name, const std::string& bytes, std::string& problem);

#endif
