// The processes of the command's worker pool (common/worker_pool.h) in the
// terms of each system: starting one, the two pipes to it and the file that
// captures its standard error, waiting until one has a result, asking one to
// stop. What goes down the pipes and which worker gets which job is the
// pool's, written once. One implementation per system
// (worker_process_posix.cpp, worker_process_windows.cpp).
#ifndef ZELQMIDI_TOOLS_SYSTEM_WORKER_PROCESS_H
#define ZELQMIDI_TOOLS_SYSTEM_WORKER_PROCESS_H

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

// Inside a worker: the ends of its two pipes, and its standard error, which
// the pool reads after every job.
class WorkerLink {
 public:
  // A worker started as a program of its own (Windows) finds its ends here;
  // false in any other process.
  bool TakeInherited();
  // False at the end of the job pipe or on an error, also after part of it.
  bool ReadJob(void* data, std::size_t size);
  bool WriteResult(const void* data, std::size_t size);
  // Empties the captured standard error, so it holds one job's messages.
  void ClearCapture();
  // Ends the worker at once, without the rest of the process's cleanup.
  [[noreturn]] void End();

  std::intptr_t m_nJobs = -1;     // the end that reads job numbers
  std::intptr_t m_nResults = -1;  // the end that writes results
};

class WorkerProcess {
 public:
  // Starts a worker, or null when none can be started. On POSIX it is a copy
  // of this process that closes the ends of `others` and runs `serve`; on
  // Windows this program started once more with the same command line,
  // which finds its link through WorkerLink::TakeInherited().
  static std::unique_ptr<WorkerProcess> Start(const std::vector<WorkerProcess*>& others,
                                              const std::function<void(WorkerLink&)>& serve);
  // Closes its pipes, waits for it to end and removes its capture.
  ~WorkerProcess();
  WorkerProcess(const WorkerProcess&) = delete;
  WorkerProcess& operator=(const WorkerProcess&) = delete;

  bool SendJob(const void* data, std::size_t size);
  // False at the end of the result pipe (the worker has ended) or on an error.
  bool ReadResult(void* data, std::size_t size);
  // Everything it wrote on standard error since its job began.
  std::string Capture() const;
  // Lets it end once its job is done: the end of its job pipe.
  void CloseJobPipe();
  // As a first stop signal would: noted, never insisting (SendStopRequest).
  void AskToStop();

  struct State;

 private:
  explicit WorkerProcess(std::unique_ptr<State> state);
  std::unique_ptr<State> m_state;

  friend int WaitForResult(const std::vector<WorkerProcess*>& busy, int tickMs);
};

// Waits until a result (or the end) can be read from one of `busy`: its
// index; -1 when `tickMs` passed or a signal came first; -2 on an error.
int WaitForResult(const std::vector<WorkerProcess*>& busy, int tickMs);

#endif
