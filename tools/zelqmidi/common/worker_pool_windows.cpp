// Windows has no fork, and a worker would have to be a new zelqmidi.exe
// told which logs to convert; the jobs run here instead, one after another,
// as the pool does when it cannot start a worker: convert -j N gives the
// same files and reports, only not side by side.
#include "tools/zelqmidi/common/worker_pool.h"

#include <deque>
#include <utility>

struct WorkerPool::Impl {
  WorkerJob job;
  std::function<void()> workerEnd;
  bool ranAny = false;
  std::deque<std::pair<std::size_t, JobResult>> done;  // at most one, not yet taken
};

WorkerPool::WorkerPool(int /*workers*/, WorkerJob job, std::function<void()> workerEnd)
    : m_impl(std::make_unique<Impl>()) {
  m_impl->job = std::move(job);
  m_impl->workerEnd = std::move(workerEnd);
}

// This process was the one worker: what a worker does after its last job.
WorkerPool::~WorkerPool() {
  if (m_impl->ranAny && m_impl->workerEnd) m_impl->workerEnd();
}

bool WorkerPool::Start(std::size_t job) {
  // One job at a time, as one worker would: the next starts once this one is
  // taken, so each log's messages come right before its report.
  if (!m_impl->done.empty()) return false;
  m_impl->ranAny = true;
  JobResult result;
  result.outcome = m_impl->job(job, result.detail);  // its messages are shown at once
  m_impl->done.emplace_back(job, std::move(result));
  return true;
}

bool WorkerPool::WaitForAny(std::size_t& job, JobResult& result) {
  if (m_impl->done.empty()) return false;
  job = m_impl->done.front().first;
  result = std::move(m_impl->done.front().second);
  m_impl->done.pop_front();
  return true;
}
