// Worker processes on POSIX systems: a fork of this process, which serves
// the pool's jobs with the state it had when it started.
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "tools/zelqmidi/system/retry.h"
#include "tools/zelqmidi/system/stop_signals.h"
#include "tools/zelqmidi/system/worker_process.h"

namespace {

bool WriteWhole(int fd, const void* data, std::size_t size) {
  const char* bytes = static_cast<const char*>(data);
  return TransferWhole(size, [&](std::size_t done, std::size_t left) { return write(fd, bytes + done, left); }).bytes ==
         size;
}

// The end of the pipe in the middle of an item counts as failure too: 3 bytes of 4 give false,
// though the buffer has been partly filled.
bool ReadWhole(int fd, void* data, std::size_t size) {
  char* bytes = static_cast<char*>(data);
  return TransferWhole(size, [&](std::size_t done, std::size_t left) { return read(fd, bytes + done, left); }).bytes ==
         size;
}

// An unnamed file for a worker's standard error.
int CreateCapture() {
  const char* tmpdir = std::getenv("TMPDIR");
  const std::string folder = tmpdir != nullptr && *tmpdir != '\0' ? tmpdir : "/tmp";
#if defined(O_TMPFILE)
  // The file never gets a name, so nothing has to be removed later. Not every file system supports
  // this; a failure falls through to tmpfile().
  const int fd = open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (fd >= 0) return fd;
#endif
  std::FILE* file = std::tmpfile();
  if (file == nullptr) return -1;
  // fclose() closes the stream's own descriptor; the duplicate keeps the unnamed file alive.
  const int fd2 = dup(fileno(file));
  std::fclose(file);
  return fd2;
}

// The -1 makes a second call harmless: CloseJobPipe() may come before the destructor's CloseAll(),
// and by then the old number could belong to another file.
void CloseIfOpen(int& fd) {
  if (fd >= 0) close(fd);
  fd = -1;
}

}  // namespace

struct WorkerProcess::State {
  pid_t pid = -1;
  int jobPipe = -1;     // this end writes job numbers
  int resultPipe = -1;  // this end reads results
  int capture = -1;     // the worker's standard error

  void CloseAll() {
    CloseIfOpen(jobPipe);
    CloseIfOpen(resultPipe);
    CloseIfOpen(capture);
  }
};

bool WorkerLink::TakeInherited() { return false; }  // a fork runs its link at once

bool WorkerLink::ReadJob(void* data, std::size_t size) { return ReadWhole(static_cast<int>(m_nJobs), data, size); }

bool WorkerLink::WriteResult(const void* data, std::size_t size) {
  return WriteWhole(static_cast<int>(m_nResults), data, size);
}

// Truncating alone would leave the offset where the last job ended: after 200 bytes of messages
// the next one would start at 200, behind a gap of zero bytes.
void WorkerLink::ClearCapture() {
  (void)ftruncate(STDERR_FILENO, 0);
  (void)lseek(STDERR_FILENO, 0, SEEK_SET);
}

// _exit() runs no atexit handlers and flushes no stdio buffers, which the worker merely copied
// from the parent.
void WorkerLink::End() { _exit(0); }

WorkerProcess::WorkerProcess(std::unique_ptr<State> state) : m_state(std::move(state)) {}

std::unique_ptr<WorkerProcess> WorkerProcess::Start(const std::vector<WorkerProcess*>& others,
                                                    const std::function<void(WorkerLink&)>& serve) {
  int jobs[2] = {-1, -1};
  int results[2] = {-1, -1};
  const int capture = CreateCapture();
  // The checks stop at the first failure, and what was not created yet is still -1, so the loop
  // closes just what exists.
  if (capture < 0 || pipe2(jobs, O_CLOEXEC) != 0 || pipe2(results, O_CLOEXEC) != 0) {
    for (int fd : {capture, jobs[0], jobs[1], results[0], results[1]}) {
      if (fd >= 0) close(fd);
    }
    return nullptr;
  }
  // Text still buffered at the fork would exist in both processes and could be written twice.
  std::fflush(stdout);
  std::fflush(stderr);
  const pid_t pid = fork();
  if (pid < 0) {
    for (int fd : {capture, jobs[0], jobs[1], results[0], results[1]}) close(fd);
    return nullptr;
  }
  if (pid == 0) {
    // The other workers' pipes stay open only in this process, or their
    // workers would never see the end of their job pipes.
    for (WorkerProcess* other : others) other->m_state->CloseAll();
    // The worker must drop its own copy of the writing end, or ReadJob() would wait forever
    // instead of seeing the end once the pool closes its side.
    close(jobs[1]);
    close(results[0]);
    // Both processes now share one open file and thus one offset, which is why Capture() reads by
    // position.
    dup2(capture, STDERR_FILENO);
    close(capture);
    WorkerLink link;
    link.m_nJobs = jobs[0];
    link.m_nResults = results[1];
    serve(link);
    // The child must not return from here, or it would carry on as a second copy of the caller.
    link.End();
  }
  // With the parent's copy of the writing end closed, the worker's exit shows up as the end of the
  // result pipe.
  close(jobs[0]);
  close(results[1]);
  auto state = std::make_unique<State>();
  state->pid = pid;
  state->jobPipe = jobs[1];
  state->resultPipe = results[0];
  state->capture = capture;
  return std::unique_ptr<WorkerProcess>(new WorkerProcess(std::move(state)));
}

WorkerProcess::~WorkerProcess() {
  // Closing comes before waiting: a worker blocked in ReadJob() leaves only when its job pipe
  // ends, so the other order could wait forever. The wait also reaps the process, leaving no
  // zombie.
  m_state->CloseAll();
  (void)RetryInterrupted([&] { return waitpid(m_state->pid, nullptr, 0); });
}

bool WorkerProcess::SendJob(const void* data, std::size_t size) { return WriteWhole(m_state->jobPipe, data, size); }

bool WorkerProcess::ReadResult(void* data, std::size_t size) { return ReadWhole(m_state->resultPipe, data, size); }

std::string WorkerProcess::Capture() const {
  // Everything in the file, read without moving its shared offset.
  struct stat status {};
  if (fstat(m_state->capture, &status) != 0 || status.st_size <= 0) return {};
  std::string text(static_cast<std::size_t>(status.st_size), '\0');
  const Transfer read = TransferWhole(text.size(), [&](std::size_t done, std::size_t left) {
    return pread(m_state->capture, text.data() + done, left, static_cast<off_t>(done));
  });
  // Fewer bytes than fstat() reported may have arrived; the zero padding behind them is cut off.
  text.resize(read.bytes);
  return text;
}

// The result pipe and the capture stay open, so the last job's result and messages can still be
// read.
void WorkerProcess::CloseJobPipe() { CloseIfOpen(m_state->jobPipe); }

void WorkerProcess::AskToStop() { SendStopRequest(m_state->pid); }

int WaitForResult(const std::vector<WorkerProcess*>& busy, int tickMs) {
  std::vector<pollfd> waiting;
  waiting.reserve(busy.size());
  // The entries keep the order of `busy`, so an index found here is also the worker's index there.
  for (const WorkerProcess* worker : busy) waiting.push_back(pollfd{worker->m_state->resultPipe, POLLIN, 0});
  const int ready = poll(waiting.data(), waiting.size(), tickMs);
  if (ready == 0 || (ready < 0 && errno == EINTR)) return -1;
  if (ready < 0) return -2;
  for (std::size_t k = 0; k < waiting.size(); ++k) {
    // Any event counts, not just POLLIN: a worker that ended raises POLLHUP, and ReadResult() then
    // returns false. When several are ready the lowest index wins, and the others are found by the
    // next call.
    if (waiting[k].revents != 0) return static_cast<int>(k);
  }
  return -1;
}
