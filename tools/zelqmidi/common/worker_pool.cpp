// The pool's scheduling and the messages on its pipes, the same on every
// system; starting, waiting for and stopping the processes is
// system/worker_process.h.
#include "tools/zelqmidi/common/worker_pool.h"

#include <cstdint>
#include <cstdio>
#include <utility>
#include <vector>

#include "tools/zelqmidi/system/worker_process.h"

namespace {

// How often a wait for results looks up (calls the OnWaiting function) when
// no result and no signal comes: a signal may come just before the wait.
constexpr int kWaitTickMs = 200;

// Each job is one message down the job pipe (its number) and one back up the
// result pipe: its number, outcome and the length of its detail, then the
// detail's bytes.
struct ResultHeader {
  std::uint64_t job;
  std::int32_t outcome;
  std::uint32_t detailBytes;
};

struct Worker {
  std::unique_ptr<WorkerProcess> process;
  bool busy = false;
  std::size_t job = 0;  // while busy
};

}  // namespace

struct WorkerPool::Impl {
  int allowed = 1;
  WorkerJob job;
  std::function<void()> workerEnd;
  std::vector<Worker> workers;
  bool cannotStart = false;                                 // a worker could not be started: no further tries
  std::vector<std::pair<std::size_t, JobResult>> doneHere;  // jobs run in this process
  std::function<void()> waiting;                            // called for each signal and each tick of a wait

  // The worker's life: jobs until the job pipe ends. Never returns.
  [[noreturn]] void Serve(WorkerLink& link) {
    std::uint64_t number = 0;
    while (link.ReadJob(&number, sizeof number)) {
      std::fflush(stderr);
      link.ClearCapture();  // the capture holds this job's messages only
      std::string detail;
      const int outcome = job(static_cast<std::size_t>(number), detail);
      std::fflush(stdout);
      std::fflush(stderr);
      const ResultHeader header{number, outcome, static_cast<std::uint32_t>(detail.size())};
      if (!link.WriteResult(&header, sizeof header) || !link.WriteResult(detail.data(), detail.size())) break;
    }
    if (workerEnd) workerEnd();
    link.End();
  }

  // A new worker, or null when none can be started.
  Worker* StartWorker() {
    if (cannotStart || static_cast<int>(workers.size()) >= allowed) return nullptr;
    std::vector<WorkerProcess*> others;
    for (Worker& worker : workers) others.push_back(worker.process.get());
    std::unique_ptr<WorkerProcess> process = WorkerProcess::Start(others, [this](WorkerLink& link) { Serve(link); });
    if (!process) {
      cannotStart = true;
      return nullptr;
    }
    workers.push_back(Worker{std::move(process)});
    return &workers.back();
  }

  // The worker's pipes closed and its process waited for; it leaves the pool.
  void Retire(std::size_t index) { workers.erase(workers.begin() + static_cast<std::ptrdiff_t>(index)); }

  // Reads the result of a busy worker whose pipe is readable.
  JobResult Collect(std::size_t index, bool& died) {
    Worker& worker = workers[index];
    JobResult result;
    ResultHeader header{};
    died = !worker.process->ReadResult(&header, sizeof header);
    if (!died) {
      result.detail.resize(header.detailBytes);
      died = !worker.process->ReadResult(result.detail.data(), result.detail.size());
    }
    result.outcome = died ? JobResult::kWorkerDied : header.outcome;
    if (died) result.detail.clear();
    result.messages = worker.process->Capture();
    worker.busy = false;
    return result;
  }

  Worker* IdleWorker() {
    for (Worker& worker : workers) {
      if (!worker.busy) return &worker;
    }
    return StartWorker();
  }
};

WorkerPool::WorkerPool(int workers, WorkerJob job, std::function<void()> workerEnd) : m_impl(std::make_unique<Impl>()) {
  m_impl->allowed = workers < 1 ? 1 : workers;
  m_impl->job = std::move(job);
  m_impl->workerEnd = std::move(workerEnd);
  // A worker started as a program of its own serves from here on.
  if (WorkerLink link; link.TakeInherited()) m_impl->Serve(link);
}

WorkerPool::~WorkerPool() {
  // Every worker sees its end first, so they all end side by side.
  for (Worker& worker : m_impl->workers) worker.process->CloseJobPipe();
  while (!m_impl->workers.empty()) m_impl->Retire(m_impl->workers.size() - 1);
}

bool WorkerPool::Start(std::size_t job) {
  Impl& impl = *m_impl;
  for (;;) {
    Worker* idle = impl.IdleWorker();
    if (idle == nullptr) {
      if (!impl.workers.empty()) return false;  // all busy; one ends before the next try
      JobResult result;
      result.outcome = impl.job(job, result.detail);
      impl.doneHere.emplace_back(job, std::move(result));
      return true;
    }
    const std::uint64_t number = job;
    if (idle->process->SendJob(&number, sizeof number)) {
      idle->busy = true;
      idle->job = job;
      return true;
    }
    // The worker has ended between jobs: another one takes the job.
    impl.Retire(static_cast<std::size_t>(idle - impl.workers.data()));
  }
}

bool WorkerPool::WaitForAny(std::size_t& job, JobResult& result) {
  Impl& impl = *m_impl;
  if (!impl.doneHere.empty()) {
    job = impl.doneHere.front().first;
    result = std::move(impl.doneHere.front().second);
    impl.doneHere.erase(impl.doneHere.begin());
    return true;
  }
  std::vector<WorkerProcess*> busy;
  std::vector<std::size_t> owners;
  for (std::size_t i = 0; i < impl.workers.size(); ++i) {
    if (!impl.workers[i].busy) continue;
    busy.push_back(impl.workers[i].process.get());
    owners.push_back(i);
  }
  if (busy.empty()) return false;
  for (;;) {
    const int ready = WaitForResult(busy, kWaitTickMs);
    if (ready == -2) return false;
    if (ready < 0) {
      if (impl.waiting) impl.waiting();
      continue;
    }
    const std::size_t index = owners[static_cast<std::size_t>(ready)];
    job = impl.workers[index].job;
    bool died = false;
    result = impl.Collect(index, died);
    if (died) impl.Retire(index);
    return true;
  }
}

void WorkerPool::OnWaiting(std::function<void()> waiting) { m_impl->waiting = std::move(waiting); }

void WorkerPool::AskBusyWorkersToStop() {
  for (const Worker& worker : m_impl->workers) {
    if (worker.busy) worker.process->AskToStop();
  }
}
