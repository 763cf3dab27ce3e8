// Long-lived worker processes that run numbered jobs one after another (the
// library allows one recording per process at a time, so jobs side by side
// need processes of their own; starting a process per job would cost more
// than a short job). Each job's standard error is captured and handed back
// with its result, so the caller can show it where the job is reported.
#ifndef ZELQMIDI_TOOLS_COMMON_WORKER_POOL_H
#define ZELQMIDI_TOOLS_COMMON_WORKER_POOL_H

#include <cstddef>
#include <functional>
#include <memory>
#include <string>

// A job run in a worker: given its number, returns its outcome (0 to 255)
// and may set `detail`, a text handed back with the result.
using WorkerJob = std::function<int(std::size_t job, std::string& detail)>;

struct JobResult {
  int outcome = kWorkerDied;
  std::string messages;  // what the job wrote on standard error
  std::string detail;

  static constexpr int kWorkerDied = -1;  // the worker ended during the job
};

class WorkerPool {
 public:
  // Up to `workers` processes, started as jobs need them. Each is a copy of
  // this process at the moment it starts, and runs `workerEnd` (may be
  // empty) after its last job, before it ends without the rest of the
  // process's cleanup.
  WorkerPool(int workers, WorkerJob job, std::function<void()> workerEnd = {});
  // Lets the workers finish their jobs and end, and waits for them.
  ~WorkerPool();
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  // Hands the job to an idle worker, starting one when fewer run than
  // allowed. False when every worker is busy. When no worker can be started
  // at all, the job runs here and now, its messages shown at once.
  bool Start(std::size_t job);

  // Waits until a started job is done: true with its number and result;
  // false when no job is running. Signals do not cut the wait short; the
  // function given to OnWaiting is called for each one that comes, and a few
  // times a second besides (a signal may come just before the wait).
  bool WaitForAny(std::size_t& job, JobResult& result);
  void OnWaiting(std::function<void()> waiting);

  // Asks every worker that runs a job now to stop it, as a first stop
  // signal would (SendStopRequest); its result then says how it ended.
  void AskBusyWorkersToStop();

 private:
  struct Impl;
  std::unique_ptr<Impl> m_impl;
};

#endif
