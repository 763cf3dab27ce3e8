// A host log that the command writes line by line: listen's --log, and the
// take that record keeps when its MIDI file cannot be written. The lines go
// into a private copy in the command's work directory and reach the user's
// name only whole, at the end; a log on standard output, a FIFO or a device
// gets them as they come. Nothing that stood at a name is ever removed: a
// log that is not put in place leaves only its private copy, which goes with
// the work directory.
#ifndef ZELQMIDI_TOOLS_COMMON_LOG_FILE_H
#define ZELQMIDI_TOOLS_COMMON_LOG_FILE_H

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "tools/zelqmidi/common/output_place.h"
#include "tools/zelqmidi/common/step_result.h"

class LogFile {
 public:
  // Creates the private copy at `privatePath` (inside the work directory).
  // `place` is the prepared output the log is for, or null for a log that is
  // only kept on request. Fails with the system's words for why.
  static Made<std::unique_ptr<LogFile>> Create(const std::string& privatePath, OutputPlace* place);
  // Closes and removes the private copy.
  ~LogFile();
  LogFile(const LogFile&) = delete;
  LogFile& operator=(const LogFile&) = delete;

  // The line and a line end; a failed write shows when the log is put in place.
  void WriteLine(const std::string& line);
  // Hands the lines written so far to the system, so that they outlive a
  // process killed at once; false when any line failed.
  bool Flush();
  // The private copy, whole so far (for a picture of the log).
  const std::string& PrivatePath();
  // Puts the whole log at its output. False when any line failed; then the
  // output's Problem() says why, and what stood at its name is as it was.
  bool PutInPlace();
  // A folder to keep a log in: where to write, and how messages name it.
  struct Folder {
    std::string reached;  // as reached from the working directory now
    std::string shown;    // as the user names it ("outdir", ".")
  };
  // Copies the log to a file of its own, never over one that exists:
  // `stem`.log, else `stem`-2.log and so on, in the first of `folders` that
  // takes it whole. The name written as shown ("outdir/take.log"), empty
  // when no folder took it.
  std::string KeepAsNewFile(const std::vector<Folder>& folders, const std::string& stem);

 private:
  LogFile(std::FILE* file, std::string path, OutputPlace* place)
      : m_file(file), m_path(std::move(path)), m_place(place) {}

  std::FILE* m_file;
  std::string m_path;
  OutputPlace* m_place;  // null: kept only on request
  bool m_bFailed = false;
};

#endif
