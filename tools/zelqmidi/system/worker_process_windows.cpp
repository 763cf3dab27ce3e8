// Worker processes on Windows, which has no fork: a worker is this program
// started once more with the same command line, so it builds the same job;
// it finds its pipes in ZELQMIDI_WORKER_HANDLES when the pool is made. Each
// worker's standard error is a temporary file of the pool's.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "tools/zelqmidi/system/retry.h"
#include "tools/zelqmidi/system/worker_process.h"

namespace {

constexpr const char* kWorkerVariable = "ZELQMIDI_WORKER_HANDLES";  // "<job pipe>:<result pipe>"
// Anonymous pipes cannot be waited on: a wait looks at them this often.
constexpr DWORD kLookPauseMs = 1;

HANDLE HandleOf(std::intptr_t value) { return reinterpret_cast<HANDLE>(value); }

bool WriteWhole(HANDLE handle, const void* data, std::size_t size) {
  const char* bytes = static_cast<const char*>(data);
  return TransferWhole(size, [&](std::size_t done, std::size_t left) -> std::int64_t {
           DWORD wrote = 0;
           return WriteFile(handle, bytes + done, static_cast<DWORD>(left), &wrote, nullptr) != 0 ? wrote : -1;
         }).bytes == size;
}

// A read cut short by a stop request (the console's handler cancels blocking
// reads) is taken up again, as a read cut short by a signal is elsewhere.
bool ReadWhole(HANDLE handle, void* data, std::size_t size) {
  char* bytes = static_cast<char*>(data);
  return TransferWhole(size, [&](std::size_t done, std::size_t left) -> std::int64_t {
           DWORD got = 0;
           if (ReadFile(handle, bytes + done, static_cast<DWORD>(left), &got, nullptr) != 0) return got;
           if (GetLastError() == ERROR_OPERATION_ABORTED) errno = EINTR;
           return -1;
         }).bytes == size;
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
                                     FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, &inherited, CREATE_ALWAYS,
                                     FILE_ATTRIBUTE_TEMPORARY, nullptr);
  if (capture == INVALID_HANDLE_VALUE) DeleteFileA(file);
  return capture;
}

void CloseIfOpen(HANDLE& handle) {
  if (handle != nullptr && handle != INVALID_HANDLE_VALUE) CloseHandle(handle);
  handle = nullptr;
}

}  // namespace

struct WorkerProcess::State {
  HANDLE process = nullptr;
  HANDLE jobPipe = nullptr;     // this end writes job numbers
  HANDLE resultPipe = nullptr;  // this end reads results
  HANDLE capture = nullptr;     // the worker's standard error
  std::string captureName;
};

bool WorkerLink::TakeInherited() {
  const char* handles = std::getenv(kWorkerVariable);
  unsigned long long jobs = 0;
  unsigned long long results = 0;
  if (handles == nullptr || std::sscanf(handles, "%llu:%llu", &jobs, &results) != 2) return false;
  SetEnvironmentVariableA(kWorkerVariable, nullptr);
  m_nJobs = static_cast<std::intptr_t>(jobs);
  m_nResults = static_cast<std::intptr_t>(results);
  return true;
}

bool WorkerLink::ReadJob(void* data, std::size_t size) { return ReadWhole(HandleOf(m_nJobs), data, size); }

bool WorkerLink::WriteResult(const void* data, std::size_t size) {
  return WriteWhole(HandleOf(m_nResults), data, size);
}

void WorkerLink::ClearCapture() {
  const HANDLE capture = GetStdHandle(STD_ERROR_HANDLE);
  LARGE_INTEGER start{};
  (void)SetFilePointerEx(capture, start, nullptr, FILE_BEGIN);
  (void)SetEndOfFile(capture);
}

void WorkerLink::End() {
  std::fflush(nullptr);
  ExitProcess(0);
}

WorkerProcess::WorkerProcess(std::unique_ptr<State> state) : m_state(std::move(state)) {}

std::unique_ptr<WorkerProcess> WorkerProcess::Start(const std::vector<WorkerProcess*>&,
                                                    const std::function<void(WorkerLink&)>&) {
  char program[MAX_PATH + 1];
  const DWORD programLength = GetModuleFileNameA(nullptr, program, sizeof program);
  HANDLE jobRead = nullptr, jobWrite = nullptr, resultRead = nullptr, resultWrite = nullptr;
  std::string captureName;
  HANDLE capture = CreateCapture(captureName);
  // Only this worker's ends are inheritable, and only while it starts, so
  // no worker holds another's pipe open.
  SECURITY_ATTRIBUTES inherited{sizeof inherited, nullptr, TRUE};
  if (programLength == 0 || programLength >= sizeof program || capture == INVALID_HANDLE_VALUE ||
      CreatePipe(&jobRead, &jobWrite, &inherited, 0) == 0 ||
      CreatePipe(&resultRead, &resultWrite, &inherited, 0) == 0) {
    for (HANDLE* handle : {&capture, &jobRead, &jobWrite, &resultRead, &resultWrite}) CloseIfOpen(*handle);
    if (!captureName.empty()) DeleteFileA(captureName.c_str());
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
  const bool made = CreateProcessA(program, commandLine.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup,
                                   &started) != 0;
  SetEnvironmentVariableA(kWorkerVariable, nullptr);
  SetHandleInformation(capture, HANDLE_FLAG_INHERIT, 0);
  CloseIfOpen(jobRead);
  CloseIfOpen(resultWrite);
  if (!made) {
    for (HANDLE* handle : {&capture, &jobWrite, &resultRead}) CloseIfOpen(*handle);
    DeleteFileA(captureName.c_str());
    return nullptr;
  }
  CloseHandle(started.hThread);
  auto state = std::make_unique<State>();
  state->process = started.hProcess;
  state->jobPipe = jobWrite;
  state->resultPipe = resultRead;
  state->capture = capture;
  state->captureName = captureName;
  return std::unique_ptr<WorkerProcess>(new WorkerProcess(std::move(state)));
}

WorkerProcess::~WorkerProcess() {
  CloseIfOpen(m_state->jobPipe);
  WaitForSingleObject(m_state->process, INFINITE);
  CloseIfOpen(m_state->process);
  CloseIfOpen(m_state->resultPipe);
  CloseIfOpen(m_state->capture);
  DeleteFileA(m_state->captureName.c_str());
}

bool WorkerProcess::SendJob(const void* data, std::size_t size) { return WriteWhole(m_state->jobPipe, data, size); }

bool WorkerProcess::ReadResult(void* data, std::size_t size) { return ReadWhole(m_state->resultPipe, data, size); }

std::string WorkerProcess::Capture() const {
  LARGE_INTEGER size{};
  if (GetFileSizeEx(m_state->capture, &size) == 0 || size.QuadPart <= 0) return {};
  std::string text(static_cast<std::size_t>(size.QuadPart), '\0');
  OVERLAPPED from{};
  DWORD got = 0;
  if (ReadFile(m_state->capture, text.data(), static_cast<DWORD>(text.size()), &got, &from) == 0) return {};
  text.resize(got);
  return text;
}

void WorkerProcess::CloseJobPipe() { CloseIfOpen(m_state->jobPipe); }

void WorkerProcess::AskToStop() {}  // the jobs see the console's stop request themselves

int WaitForResult(const std::vector<WorkerProcess*>& busy, int tickMs) {
  const ULONGLONG until = GetTickCount64() + static_cast<ULONGLONG>(tickMs);
  do {
    for (std::size_t k = 0; k < busy.size(); ++k) {
      DWORD waiting = 0;
      // A pipe whose writer has gone fails here: the worker has ended.
      if (PeekNamedPipe(busy[k]->m_state->resultPipe, nullptr, 0, nullptr, &waiting, nullptr) == 0 || waiting > 0) {
        return static_cast<int>(k);
      }
    }
    Sleep(kLookPauseMs);
  } while (GetTickCount64() < until);
  return -1;
}
