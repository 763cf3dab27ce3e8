// A private working directory for one recording or conversion.
//
// The library keeps its temporary track files ("_$out0_.dim", "_$out1_.dim")
// in the working directory, so two jobs in one folder would share them. A job
// runs inside a fresh directory of its own instead and reaches the user's
// files through Reach(); the directory and everything in it are removed when
// the job is over, by success, failure or a stop signal. What differs
// between systems (where the directory lies, how Reach() spells a way back
// that the library's output-name rule reads right) is system/folders.h.
#ifndef ZELQMIDI_TOOLS_COMMON_WORK_DIRECTORY_H
#define ZELQMIDI_TOOLS_COMMON_WORK_DIRECTORY_H

#include <memory>
#include <string>

#include "tools/zelqmidi/common/step_result.h"
#include "tools/zelqmidi/system/folders.h"

class WorkDirectory {
 public:
  // Creates "zelqmidi.XXXXXX" under $TMPDIR (or /tmp when it is unset or
  // empty) and makes it the working directory. A failure leaves the working
  // directory as it was.
  static Made<std::unique_ptr<WorkDirectory>> Enter();

  // The same directory, not entered: a process that runs job after job keeps
  // one and visits it for each (see Visit), instead of making one a job.
  static Made<std::unique_ptr<WorkDirectory>> Create();

  // The private directory this process is inside at the moment (entered or
  // visited), or null. Work that needs one uses it when it runs inside.
  static WorkDirectory* Current();

  // Changes back to the previous working directory when inside, and removes
  // the private one with everything in it.
  ~WorkDirectory();

  WorkDirectory(const WorkDirectory&) = delete;
  WorkDirectory& operator=(const WorkDirectory&) = delete;

  // The name that reaches, from inside the private directory, the file that
  // `userPath` named from the previous working directory (ReachFromInside):
  // the library's rule for the output name (the first ".log" becomes ".mid")
  // sees only what the user typed, and the output lands beside the log.
  std::string Reach(const std::string& userPath) const;

  // The user's path made absolute against the previous working directory.
  std::string Absolute(const std::string& userPath) const;

  // The absolute name of an entry of the command's own in the private
  // directory ("take.log", or "in" and then "in/log"), which a forced stop
  // removes too; entries within a folder come after the folder. Staging a
  // name again is harmless. An empty result when no more entries can be
  // kept track of.
  std::string Stage(const std::string& entry);

  const std::string& path() const { return path_; }

  // Inside a created directory for one job: back in the previous working
  // directory when it ends. `entered()` is false when the change failed.
  class Visit {
   public:
    explicit Visit(WorkDirectory& directory);
    ~Visit();
    Visit(const Visit&) = delete;
    Visit& operator=(const Visit&) = delete;
    bool entered() const { return directory_.inside_; }

   private:
    WorkDirectory& directory_;
  };

 private:
  WorkDirectory(std::string path, std::string previousPath, int signalSlot);
  bool GoIn();
  void GoBack();

  std::string path_;
  OwnerLock ownerLock_;           // held while the process lives (see IsLeftBehind)
  FolderMark previousDirectory_;  // the previous working directory, to go back to
  std::string previousPath_;      // its absolute path, the fallback when the mark fails
  int signalSlot_;                // where a stop signal finds it to remove it
  bool inside_ = false;
};

// Private directories that a process of this user left behind when it was
// killed at once (kill -9, a crash, a power cut): the lock their owner held
// is free (IsLeftBehind). A take in one (record's lines, listen's log) is
// kept in the temporary folder under a new name, which is told with how to
// convert it; the rest (a copy of standard input, track files) is removed.
// Runs once a process, before its first private directory is made.
void RecoverLeftWorkDirectories();

// Removes the private directories there are at the moment, and the files the
// library and Reach() put there, with async-signal-safe calls only: for a
// signal handler that ends the process right after.
void RemoveEnteredWorkDirectoryFromSignal();

// When the disk of the private directory is full, that is why a write of
// the command or the library there failed: FullTemporaryFolderText();
// otherwise `otherwise`.
std::string TemporaryFolderProblem(const WorkDirectory& directory, const std::string& otherwise);

// The library could not write its private files: the folder is full, or
// "cannot write into the temporary folder /tmp (<the library's message>)".
std::string PrivateWriteProblem(const WorkDirectory& directory, const std::string& libraryMessage);

#endif
