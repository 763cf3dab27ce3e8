// Worker processes on Windows, which has no fork: a worker is this program
// started once more with the same command line, so it builds the same job;
// it finds its pipes in ZELQMIDI_WORKER_HANDLES and serves jobs from the pool
// constructor on, never returning from it. Jobs go down a pipe as numbers,
// results come back up another; each worker's standard error is a temporary
// file of the pool's, emptied at the start of every job. A thread per worker
// waits for its results, so WaitForAny can wait for any of them.
#include "tools/zelqmidi/common/worker_pool.h"

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <list>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

constexpr const char* kWorkerVariable = "ZELQMIDI_WORKER_HANDLES";  // "<job pipe>:<result pipe>"

struct ResultHeader {
  std::uint64_t job;
  std::int32_t outcome;
  std::uint32_t detailBytes;
};

bool WriteWhole(HANDLE handle, const void* data, std::size_t size) {
  const char* bytes = static_cast<const char*>(data);
  while (size > 0) {
    DWORD wrote = 0;
    if (WriteFile(handle, bytes, static_cast<DWORD>(size), &wrote, nullptr) == 0 || wrote == 0) return false;
    bytes += wrote;
    size -= wrote;
  }
  return true;
}

// False at the end of the pipe or on an error; a read cut short by a stop
// request (the console's handler cancels blocking reads) is taken up again.
bool ReadWhole(HANDLE handle, void* data, std::size_t size) {
  char* bytes = static_cast<char*>(data);
  while (size > 0) {
    DWORD got = 0;
    if (ReadFile(handle, bytes, static_cast<DWORD>(size), &got, nullptr) == 0) {
      if (GetLastError() == ERROR_OPERATION_ABORTED) continue;
      return false;
    }
    if (got == 0) return false;
    bytes += got;
    size -= got;
  }
  return true;
}

std::string ReadCapture(HANDLE capture) {
  LARGE_INTEGER size{};
  if (GetFileSizeEx(capture, &size) == 0 || size.QuadPart <= 0) return {};
  std::string text(static_cast<std::size_t>(size.QuadPart), '\0');
  OVERLAPPED from{};
  DWORD got = 0;
  if (ReadFile(capture, text.data(), static_cast<DWORD>(text.size()), &got, &from) == 0) return {};
  text.resize(got);
  return text;
}

// An inheritable temporary file; `name` is removed with it when the worker
// leaves the pool.
HANDLE CreateCapture(std::string& name) {
  char folder[MAX_PATH + 1];
  char file[MAX_PATH + 1];
  if (GetTempPathA(sizeof folder, folder) == 0 || GetTempFileNameA(folder, "zqm", 0, file) == 0) {
    return INVALID_HANDLE_VALUE;
  }
  name = file;
  SECURITY_ATTRIBUTES inherited{sizeof inherited, nullptr, TRUE};
  const HANDLE capture = CreateFileA(file, GENERIC_READ | GENERIC_WRITE,
                                     FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, &inherited,
                                     CREATE_ALWAYS, FILE_ATTRIBUTE_TEMPORARY, nullptr);
  if (capture == INVALID_HANDLE_VALUE) DeleteFileA(file);
  return capture;
}

void CloseIfOpen(HANDLE& handle) {
  if (handle != nullptr && handle != INVALID_HANDLE_VALUE) CloseHandle(handle);
  handle = nullptr;
}

struct Worker {
  HANDLE process = nullptr;
  HANDLE jobPipe = nullptr;     // this end writes job numbers
  HANDLE resultPipe = nullptr;  // this end reads results (in `reader`)
  HANDLE capture = nullptr;     // the worker's standard error
  std::string captureName;
  std::thread reader;
  bool busy = false;
  std::size_t job = 0;  // while busy
};

// A result as the reader thread hands it over.
struct Arrival {
  Worker* worker;
  bool died;
  ResultHeader header;
  std::string detail;
};

}  // namespace

struct WorkerPool::Impl {
  int allowed = 1;
  WorkerJob job;
  std::function<void()> workerEnd;
  std::list<Worker> workers;  // a list: the reader threads keep pointers to them
  bool cannotStart = false;
  std::vector<std::pair<std::size_t, JobResult>> doneHere;

  std::mutex lock;
  std::condition_variable arrived;
  std::deque<Arrival> arrivals;

  // The worker's life: jobs until the job pipe ends. Never returns.
  [[noreturn]] void Serve(HANDLE jobPipe, HANDLE resultPipe) {
    const HANDLE capture = GetStdHandle(STD_ERROR_HANDLE);
    std::uint64_t number = 0;
    while (ReadWhole(jobPipe, &number, sizeof number)) {
      // The capture holds this job's messages only.
      std::fflush(stderr);
      LARGE_INTEGER start{};
      (void)SetFilePointerEx(capture, start, nullptr, FILE_BEGIN);
      (void)SetEndOfFile(capture);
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
    std::fflush(nullptr);
    ExitProcess(0);
  }

  void ReadResults(Worker* worker) {
    for (;;) {
      Arrival arrival{worker, false, {}, {}};
      arrival.died = !ReadWhole(worker->resultPipe, &arrival.header, sizeof arrival.header);
      if (!arrival.died) {
        arrival.detail.resize(arrival.header.detailBytes);
        arrival.died = !ReadWhole(worker->resultPipe, arrival.detail.data(), arrival.detail.size());
      }
      const bool died = arrival.died;
      {
        std::lock_guard<std::mutex> guard(lock);
        arrivals.push_back(std::move(arrival));
      }
      arrived.notify_one();
      if (died) return;
    }
  }

  // A new worker, or null when none can be started.
  Worker* StartWorker() {
    if (cannotStart || static_cast<int>(workers.size()) >= allowed) return nullptr;
    char program[MAX_PATH + 1];
    const DWORD programLength = GetModuleFileNameA(nullptr, program, sizeof program);
    HANDLE jobRead = nullptr, jobWrite = nullptr, resultRead = nullptr, resultWrite = nullptr;
    std::string captureName;
    HANDLE capture = CreateCapture(captureName);
    // Only this worker's ends are inheritable, and only while it starts, so
    // no worker holds another's pipe open.
    SECURITY_ATTRIBUTES inherited{sizeof inherited, nullptr, TRUE};
    if (programLength == 0 || programLength >= sizeof program || capture == INVALID_HANDLE_VALUE ||
        CreatePipe(&jobRead, &jobWrite, &inherited, 0) == 0 || CreatePipe(&resultRead, &resultWrite, &inherited, 0) == 0) {
      for (HANDLE* handle : {&capture, &jobRead, &jobWrite, &resultRead, &resultWrite}) CloseIfOpen(*handle);
      if (!captureName.empty()) DeleteFileA(captureName.c_str());
      cannotStart = true;
      return nullptr;
    }
    SetHandleInformation(jobWrite, HANDLE_FLAG_INHERIT, 0);
    SetHandleInformation(resultRead, HANDLE_FLAG_INHERIT, 0);

    char handles[64];
    std::snprintf(handles, sizeof handles, "%llu:%llu",
                  static_cast<unsigned long long>(reinterpret_cast<std::uintptr_t>(jobRead)),
                  static_cast<unsigned long long>(reinterpret_cast<std::uintptr_t>(resultWrite)));
    SetEnvironmentVariableA(kWorkerVariable, handles);
    std::string commandLine = GetCommandLineA();
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE);
    startup.hStdError = capture;
    PROCESS_INFORMATION started{};
    std::fflush(stdout);
    std::fflush(stderr);
    const bool made = CreateProcessA(program, commandLine.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                                     &startup, &started) != 0;
    SetEnvironmentVariableA(kWorkerVariable, nullptr);
    SetHandleInformation(capture, HANDLE_FLAG_INHERIT, 0);
    CloseIfOpen(jobRead);
    CloseIfOpen(resultWrite);
    if (!made) {
      for (HANDLE* handle : {&capture, &jobWrite, &resultRead}) CloseIfOpen(*handle);
      DeleteFileA(captureName.c_str());
      cannotStart = true;
      return nullptr;
    }
    CloseHandle(started.hThread);
    Worker& worker = workers.emplace_back();
    worker.process = started.hProcess;
    worker.jobPipe = jobWrite;
    worker.resultPipe = resultRead;
    worker.capture = capture;
    worker.captureName = captureName;
    worker.reader = std::thread([this, &worker] { ReadResults(&worker); });
    return &worker;
  }

  // Ends the worker's pipes, waits for it, and lets it leave the pool with
  // whatever its reader still left behind.
  void Retire(Worker& worker) {
    CloseIfOpen(worker.jobPipe);
    if (worker.reader.joinable()) worker.reader.join();
    {
      std::lock_guard<std::mutex> guard(lock);
      for (auto it = arrivals.begin(); it != arrivals.end();) {
        it = it->worker == &worker ? arrivals.erase(it) : it + 1;
      }
    }
    WaitForSingleObject(worker.process, INFINITE);
    CloseIfOpen(worker.process);
    CloseIfOpen(worker.resultPipe);
    CloseIfOpen(worker.capture);
    DeleteFileA(worker.captureName.c_str());
    for (auto it = workers.begin(); it != workers.end(); ++it) {
      if (&*it == &worker) {
        workers.erase(it);
        break;
      }
    }
  }
};

WorkerPool::WorkerPool(int workers, WorkerJob job, std::function<void()> workerEnd)
    : m_impl(std::make_unique<Impl>()) {
  m_impl->allowed = workers < 1 ? 1 : workers;
  m_impl->job = std::move(job);
  m_impl->workerEnd = std::move(workerEnd);
  if (const char* handles = std::getenv(kWorkerVariable)) {
    unsigned long long jobPipe = 0;
    unsigned long long resultPipe = 0;
    if (std::sscanf(handles, "%llu:%llu", &jobPipe, &resultPipe) == 2) {
      SetEnvironmentVariableA(kWorkerVariable, nullptr);
      m_impl->Serve(reinterpret_cast<HANDLE>(static_cast<std::uintptr_t>(jobPipe)),
                    reinterpret_cast<HANDLE>(static_cast<std::uintptr_t>(resultPipe)));
    }
  }
}

WorkerPool::~WorkerPool() {
  for (Worker& worker : m_impl->workers) CloseIfOpen(worker.jobPipe);
  while (!m_impl->workers.empty()) m_impl->Retire(m_impl->workers.back());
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
    impl.Retire(*idle);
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
  for (;;) {
    bool anyBusy = false;
    for (const Worker& worker : impl.workers) anyBusy = anyBusy || worker.busy;
    if (!anyBusy) return false;
    Arrival arrival{nullptr, true, {}, {}};
    {
      std::unique_lock<std::mutex> guard(impl.lock);
      impl.arrived.wait(guard, [&impl] { return !impl.arrivals.empty(); });
      arrival = std::move(impl.arrivals.front());
      impl.arrivals.pop_front();
    }
    Worker& worker = *arrival.worker;
    if (!worker.busy) {
      // An idle worker ended: it only leaves the pool.
      if (arrival.died) impl.Retire(worker);
      continue;
    }
    job = worker.job;
    result = JobResult{};
    result.outcome = arrival.died ? JobResult::kWorkerDied : arrival.header.outcome;
    if (!arrival.died) result.detail = std::move(arrival.detail);
    result.messages = ReadCapture(worker.capture);
    worker.busy = false;
    if (arrival.died) impl.Retire(worker);
    return true;
  }
}

// The jobs run in this process, where a stop request is seen directly.
void WorkerPool::OnWaiting(std::function<void()> waiting) { (void)waiting; }

void WorkerPool::AskBusyWorkersToStop() {}
