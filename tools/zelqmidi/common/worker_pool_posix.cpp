#include "tools/zelqmidi/common/worker_pool.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <utility>
#include <vector>

#include "tools/zelqmidi/system/stop_signals.h"

namespace {

constexpr int kWaitTickMs = 200;

// Each job is one message down the job pipe (its number) and one back up the
// result pipe: its number, outcome and the length of its detail, then the
// detail's bytes.
struct ResultHeader {
  std::uint64_t job;
  std::int32_t outcome;
  std::uint32_t detailBytes;
};

bool WriteWhole(int fd, const void* data, std::size_t size) {
  const char* bytes = static_cast<const char*>(data);
  while (size > 0) {
    const ssize_t wrote = write(fd, bytes, size);
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote <= 0) return false;
    bytes += wrote;
    size -= static_cast<std::size_t>(wrote);
  }
  return true;
}

// False at the end of the pipe or on an error, also after part of the data.
bool ReadWhole(int fd, void* data, std::size_t size) {
  char* bytes = static_cast<char*>(data);
  while (size > 0) {
    const ssize_t got = read(fd, bytes, size);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    bytes += got;
    size -= static_cast<std::size_t>(got);
  }
  return true;
}

// Everything in the file, read without moving its shared offset.
std::string ReadCapture(int fd) {
  struct stat status {};
  if (fstat(fd, &status) != 0 || status.st_size <= 0) return {};
  std::string text(static_cast<std::size_t>(status.st_size), '\0');
  std::size_t have = 0;
  while (have < text.size()) {
    const ssize_t got = pread(fd, text.data() + have, text.size() - have, static_cast<off_t>(have));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    have += static_cast<std::size_t>(got);
  }
  text.resize(have);
  return text;
}

// An unnamed file for a worker's standard error.
int CreateCapture() {
  const char* tmpdir = std::getenv("TMPDIR");
  const std::string folder = tmpdir != nullptr && *tmpdir != '\0' ? tmpdir : "/tmp";
#if defined(O_TMPFILE)
  const int fd = open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (fd >= 0) return fd;
#endif
  std::FILE* file = std::tmpfile();
  if (file == nullptr) return -1;
  const int fd2 = dup(fileno(file));
  std::fclose(file);
  return fd2;
}

struct Worker {
  pid_t pid = -1;
  int jobPipe = -1;     // this end writes job numbers
  int resultPipe = -1;  // this end reads results
  int capture = -1;     // the worker's standard error
  bool busy = false;
  std::size_t job = 0;  // while busy
};

void CloseIfOpen(int& fd) {
  if (fd >= 0) close(fd);
  fd = -1;
}

void WaitForExit(pid_t pid) {
  while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
  }
}

}  // namespace

struct WorkerPool::Impl {
  int allowed = 1;
  WorkerJob job;
  std::function<void()> workerEnd;
  std::vector<Worker> workers;
  bool cannotStart = false;  // a worker could not be started: no further tries
  std::vector<std::pair<std::size_t, JobResult>> doneHere;  // jobs run in this process
  std::function<void()> waiting;  // called for each signal and each tick of a wait

  // The worker's life: jobs until the job pipe ends. Never returns.
  [[noreturn]] void Serve(int jobPipe, int resultPipe, int capture) {
    dup2(capture, STDERR_FILENO);
    close(capture);
    std::uint64_t number = 0;
    while (ReadWhole(jobPipe, &number, sizeof number)) {
      // The capture holds this job's messages only.
      (void)ftruncate(STDERR_FILENO, 0);
      (void)lseek(STDERR_FILENO, 0, SEEK_SET);
      std::string detail;
      const int outcome = job(static_cast<std::size_t>(number), detail);
      std::fflush(stdout);
      std::fflush(stderr);
      const ResultHeader header{number, outcome, static_cast<std::uint32_t>(detail.size())};
      if (!WriteWhole(resultPipe, &header, sizeof header) || !WriteWhole(resultPipe, detail.data(), detail.size())) {
        break;
      }
    }
    if (workerEnd) workerEnd();
    _exit(0);
  }

  // A new worker, or null when none can be started.
  Worker* StartWorker() {
    if (cannotStart || static_cast<int>(workers.size()) >= allowed) return nullptr;
    int jobs[2] = {-1, -1};
    int results[2] = {-1, -1};
    const int capture = CreateCapture();
    if (capture < 0 || pipe2(jobs, O_CLOEXEC) != 0 || pipe2(results, O_CLOEXEC) != 0) {
      for (int fd : {capture, jobs[0], jobs[1], results[0], results[1]}) {
        if (fd >= 0) close(fd);
      }
      cannotStart = true;
      return nullptr;
    }
    std::fflush(stdout);
    std::fflush(stderr);
    const pid_t pid = fork();
    if (pid < 0) {
      for (int fd : {capture, jobs[0], jobs[1], results[0], results[1]}) close(fd);
      cannotStart = true;
      return nullptr;
    }
    if (pid == 0) {
      // The other workers' pipes stay open only in this process, or their
      // workers would never see the end of their job pipes.
      for (Worker& other : workers) {
        CloseIfOpen(other.jobPipe);
        CloseIfOpen(other.resultPipe);
        CloseIfOpen(other.capture);
      }
      close(jobs[1]);
      close(results[0]);
      Serve(jobs[0], results[1], capture);
    }
    close(jobs[0]);
    close(results[1]);
    Worker worker;
    worker.pid = pid;
    worker.jobPipe = jobs[1];
    worker.resultPipe = results[0];
    worker.capture = capture;
    workers.push_back(worker);
    return &workers.back();
  }

  // The worker's pipes closed and its process reaped; it leaves the pool.
  void Retire(std::size_t index) {
    Worker& worker = workers[index];
    CloseIfOpen(worker.jobPipe);
    CloseIfOpen(worker.resultPipe);
    CloseIfOpen(worker.capture);
    WaitForExit(worker.pid);
    workers.erase(workers.begin() + static_cast<std::ptrdiff_t>(index));
  }

  // Reads the result of a busy worker whose pipe is readable.
  JobResult Collect(std::size_t index, bool& died) {
    Worker& worker = workers[index];
    JobResult result;
    ResultHeader header{};
    died = !ReadWhole(worker.resultPipe, &header, sizeof header);
    if (!died) {
      result.detail.resize(header.detailBytes);
      died = !ReadWhole(worker.resultPipe, result.detail.data(), result.detail.size());
    }
    result.outcome = died ? JobResult::kWorkerDied : header.outcome;
    if (died) result.detail.clear();
    result.messages = ReadCapture(worker.capture);
    worker.busy = false;
    return result;
  }
};

WorkerPool::WorkerPool(int workers, WorkerJob job, std::function<void()> workerEnd)
    : m_impl(std::make_unique<Impl>()) {
  m_impl->allowed = workers < 1 ? 1 : workers;
  m_impl->job = std::move(job);
  m_impl->workerEnd = std::move(workerEnd);
}

WorkerPool::~WorkerPool() {
  for (Worker& worker : m_impl->workers) CloseIfOpen(worker.jobPipe);
  while (!m_impl->workers.empty()) m_impl->Retire(m_impl->workers.size() - 1);
}

bool WorkerPool::Start(std::size_t job) {
  Impl& impl = *m_impl;
  for (;;) {
    Worker* idle = nullptr;
    for (Worker& worker : impl.workers) {
      if (!worker.busy) {
        idle = &worker;
        break;
      }
    }
    if (idle == nullptr) idle = impl.StartWorker();
    if (idle == nullptr) {
      if (!impl.workers.empty()) return false;  // all busy; one ends before the next try
      JobResult result;
      result.outcome = impl.job(job, result.detail);
      impl.doneHere.emplace_back(job, std::move(result));
      return true;
    }
    const std::uint64_t number = job;
    if (WriteWhole(idle->jobPipe, &number, sizeof number)) {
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
  std::vector<pollfd> waiting;
  std::vector<std::size_t> owners;
  for (std::size_t i = 0; i < impl.workers.size(); ++i) {
    if (!impl.workers[i].busy) continue;
    waiting.push_back(pollfd{impl.workers[i].resultPipe, POLLIN, 0});
    owners.push_back(i);
  }
  if (waiting.empty()) return false;
  for (;;) {
    const int ready = poll(waiting.data(), waiting.size(), kWaitTickMs);
    if (ready == 0 || (ready < 0 && errno == EINTR)) {
      if (impl.waiting) impl.waiting();
      continue;
    }
    if (ready < 0) return false;
    for (std::size_t k = 0; k < waiting.size(); ++k) {
      if (waiting[k].revents == 0) continue;
      const std::size_t index = owners[k];
      job = impl.workers[index].job;
      bool died = false;
      result = impl.Collect(index, died);
      if (died) impl.Retire(index);
      return true;
    }
  }
}

void WorkerPool::OnWaiting(std::function<void()> waiting) { m_impl->waiting = std::move(waiting); }

void WorkerPool::AskBusyWorkersToStop() {
  for (const Worker& worker : m_impl->workers) {
    if (worker.busy) SendStopRequest(worker.pid);
  }
}
