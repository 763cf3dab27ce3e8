/* Times a command as a whole process, its start included:
 *   zelqmidi_command_timer RUNS COMMAND [ARG...]
 * runs COMMAND once unmeasured, then RUNS times, its output thrown away, and
 * prints a line per run: "wall_us=N maxrss_kib=N status=N". Written in C and
 * kept small because a child's peak memory counts from the memory of the
 * process that started it: this one's must lie below the command's. */
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

static long long NowMicroseconds(void) {
  struct timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return (long long)now.tv_sec * 1000000LL + now.tv_nsec / 1000;
}

static int RunOnce(char** command, long long* wallUs, long* maxRssKib) {
  const long long start = NowMicroseconds();
  const pid_t child = fork();
  if (child < 0) return -1;
  if (child == 0) {
    const int nothing = open("/dev/null", O_RDWR);
    if (nothing >= 0) {
      dup2(nothing, STDIN_FILENO);
      dup2(nothing, STDOUT_FILENO);
      dup2(nothing, STDERR_FILENO);
    }
    execvp(command[0], command);
    _exit(127);
  }
  int status = 0;
  struct rusage usage;
  if (wait4(child, &status, 0, &usage) != child) return -1;
  *wallUs = NowMicroseconds() - start;
  *maxRssKib = usage.ru_maxrss;
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

int main(int argc, char** argv) {
  if (argc < 3 || atoi(argv[1]) < 1) {
    fprintf(stderr, "usage: zelqmidi_command_timer RUNS COMMAND [ARG...]\n");
    return 2;
  }
  const int runs = atoi(argv[1]);
  long long wallUs = 0;
  long maxRssKib = 0;
  for (int run = 0; run <= runs; ++run) {
    const int status = RunOnce(argv + 2, &wallUs, &maxRssKib);
    if (status < 0) {
      perror("zelqmidi_command_timer");
      return 1;
    }
    if (run > 0) printf("wall_us=%lld maxrss_kib=%ld status=%d\n", wallUs, maxRssKib, status);
  }
  return 0;
}
