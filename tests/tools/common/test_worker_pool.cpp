// Worker processes that run numbered jobs one after another: every job's
// result and messages come back with it, also from a worker that dies.
#include "tools/zelqmidi/common/worker_pool.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <set>
#include <string>

namespace {

// Waits for every job started; its results by job number.
std::map<std::size_t, JobResult> CollectAll(WorkerPool& pool) {
  // Ends when WaitForAny returns false, meaning no started job is left to report. A job number
  // that comes back twice is a failure, as the map alone would hide it.
  std::map<std::size_t, JobResult> results;
  std::size_t job = 0;
  JobResult result;
  while (pool.WaitForAny(job, result)) {
    EXPECT_EQ(results.count(job), 0u) << "job " << job << " reported twice";
    results[job] = result;
  }
  return results;
}

// Starts jobs 0 .. count-1 in order, collecting results while every worker is busy.
std::map<std::size_t, JobResult> RunJobs(WorkerPool& pool, std::size_t count) {
  std::map<std::size_t, JobResult> results;
  for (std::size_t job = 0; job < count; ++job) {
    // Start refuses a job while every worker is busy. The loop then waits for one result, which
    // frees a worker, and offers the same job again, so no job number is skipped.
    while (!pool.Start(job)) {
      std::size_t done = 0;
      JobResult result;
      EXPECT_TRUE(pool.WaitForAny(done, result));
      results[done] = result;
    }
  }
  // The last jobs are still running when the loop above ends, so their results are fetched here.
  for (auto& [job, result] : CollectAll(pool)) results[job] = result;
  return results;
}

// With 20 jobs on 3 workers, processes are used repeatedly and run side by side, so text left over
// from an earlier job or mixed in from a neighbour would break the exact comparison. The outcomes
// run from 0 to 3 to show that a non-zero value comes back unchanged.
TEST(WorkerPoolTest, EveryJobComesBackWithItsOwnMessagesAndDetail) {
  WorkerPool pool(3, [](std::size_t job, std::string& detail) {
    std::fprintf(stderr, "job %zu says hello\n", job);
    detail = "detail of " + std::to_string(job);
    return static_cast<int>(job % 4);
  });
  const std::map<std::size_t, JobResult> results = RunJobs(pool, 20);
  ASSERT_EQ(results.size(), 20u);
  for (const auto& [job, result] : results) {
    EXPECT_EQ(result.outcome, static_cast<int>(job % 4)) << job;
    EXPECT_EQ(result.messages, "job " + std::to_string(job) + " says hello\n") << job;
    EXPECT_EQ(result.detail, "detail of " + std::to_string(job)) << job;
  }
}

TEST(WorkerPoolTest, JobsShareTheProcessesOneAfterAnother) {
  WorkerPool pool(2, [](std::size_t, std::string& detail) {
    detail = std::to_string(getpid());
    return 0;
  });
  std::set<std::string> processes;
  for (const auto& [job, result] : RunJobs(pool, 12)) processes.insert(result.detail);
  // At most two, not exactly two: one quick worker may happen to run all twelve jobs.
  EXPECT_LE(processes.size(), 2u);
  EXPECT_EQ(processes.count(std::to_string(getpid())), 0u) << "a job ran in the caller's process";
}

// Job 3 aborts after writing its message, which must still arrive along with the outcome
// kWorkerDied. The later jobs must come back with 0, so the pool has to keep working after the
// loss of one of its two processes.
TEST(WorkerPoolTest, AWorkerThatDiesFailsOnlyItsJob) {
  WorkerPool pool(2, [](std::size_t job, std::string&) {
    std::fprintf(stderr, "job %zu began\n", job);
    if (job == 3) std::abort();
    return 0;
  });
  const std::map<std::size_t, JobResult> results = RunJobs(pool, 8);
  ASSERT_EQ(results.size(), 8u);
  for (const auto& [job, result] : results) {
    EXPECT_EQ(result.outcome, job == 3 ? JobResult::kWorkerDied : 0) << job;
    EXPECT_EQ(result.messages, "job " + std::to_string(job) + " began\n") << job;
  }
}

TEST(WorkerPoolTest, NothingStartedNothingToWaitFor) {
  WorkerPool pool(4, [](std::size_t, std::string&) { return 0; });
  std::size_t job = 0;
  JobResult result;
  // With no job started the call must return false instead of blocking; CollectAll relies on the
  // same answer to end its loop.
  EXPECT_FALSE(pool.WaitForAny(job, result));
}

}  // namespace
