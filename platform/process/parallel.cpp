/*
 * Runs a worker count times in parallel, each call in its own forked child, and returns 0 if all
 * succeeded, else -1. The parent forks them all before it waits for the first. Ordinary memory
 * that a worker changes through context stays in its child.
 */
#include <stdio.h>
#include <sys/wait.h>
#include <unistd.h>

#include <vector>

#include <orva/platform/process.h>

#include "base/log.h"
#include "base/no_memory.h"
#include "base/syscall.h"
#include "process/spawn.h"

namespace {

// How a worker's child tells its answer: only a negative one is a failure.
constexpr int kWorkerSucceeded = 0;
constexpr int kWorkerFailed = 1;

[[noreturn]] void RunWorker(OLIBCParallelWorker worker, int index, void* context) {
  const int answer = worker(index, context);
  ::fflush(nullptr);
  _exit(answer < 0 ? kWorkerFailed : kWorkerSucceeded);
}

// A negative status means the wait itself failed, so it is ruled out before the macros decode it.
bool Succeeded(int status) { return status >= 0 && WIFEXITED(status) && WEXITSTATUS(status) == kWorkerSucceeded; }

}  // namespace

int OLIBCProcParallelProcess(int count, OLIBCParallelWorker worker, void* context) try {
  if (count < 0 || !worker) return FAIL_WITH(OLIBC_ERR_BAD_PARAMETER, "Bad parameters");
  std::vector<pid_t> children;
  // Reserved before the first fork, so that push_back cannot throw while children are unreaped.
  children.reserve(static_cast<std::size_t>(count));

  bool failed = false;
  for (int index = 0; index < count; ++index) {
    const pid_t pid = OLIBCProcFork();
    if (pid == 0) RunWorker(worker, index, context);
    if (pid < 0) {
      failed = true;
      // Children already started are still reaped below.
      break;
    }
    children.push_back(pid);
  }
  for (std::size_t index = 0; index < children.size(); ++index) {
    if (Succeeded(orva::WaitStatus(children[index]))) continue;
    LOG(LOG_ERR, "worker %zu (pid %d) failed", index, children[index]);
    failed = true;
  }
  return failed ? -1 : 0;
}
CATCH_NO_MEMORY(-1)
