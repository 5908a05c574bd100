#include "util/fork_each.h"

#include <stdio.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <utility>

#include <orva/platform/process.h>

#include "base/log.h"
#include "base/syscall.h"

namespace orva::util {

namespace {

constexpr int kFailed = 1;

[[noreturn]] void RunChild(const std::function<int(int)>& work, int index) {
  int answer = -1;
  try {
    answer = work(index);
  } catch (...) {
    answer = -1;
  }
  ::fflush(nullptr);
  _exit(answer < 0 || answer > kLastWorkExitCode ? kFailed : answer);
}

int ExitCodeOf(int status) { return status >= 0 && WIFEXITED(status) ? WEXITSTATUS(status) : -1; }

}  // namespace

ForkedChildren ForkAll(int count, const std::function<int(int)>& work, const char* forkFailure) {
  ForkedChildren forked;
  forked.children.reserve(static_cast<std::size_t>(std::max(count, 0)));
  for (int index = 0; index < count; ++index) {
    const pid_t pid = OLIBCProcFork();
    if (pid == 0) RunChild(work, index);
    if (pid < 0) {
      LOG(LOG_ERR, "%s", forkFailure);
      forked.forkFailed = true;
      break;
    }
    forked.children.push_back({pid, false, -1});
  }
  for (ForkedChild& child : forked.children) {
    child.exitCode = ExitCodeOf(WaitStatus(child.pid));
    child.succeeded = child.exitCode == 0;
  }
  return forked;
}

std::optional<std::vector<ForkedChild>> ForkEach(int count, const std::function<int(int)>& work,
                                                 const char* forkFailure) {
  ForkedChildren forked = ForkAll(count, work, forkFailure);
  if (forked.forkFailed) return std::nullopt;
  return std::move(forked.children);
}

bool AllSucceeded(const std::vector<ForkedChild>& children) {
  return std::ranges::all_of(children, [](const ForkedChild& child) { return child.succeeded; });
}

}  // namespace orva::util
