#include "util/fork_each.h"

#include <stdio.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>

#include <orva/platform/process.h>

#include "base/log.h"
#include "base/syscall.h"

namespace orva::util {

namespace {

constexpr int kSucceeded = 0;
constexpr int kFailed = 1;

[[noreturn]] void RunChild(const std::function<int(int)>& work, int index) {
  int answer = -1;
  try {
    answer = work(index);
  } catch (...) {
    answer = -1;
  }
  ::fflush(nullptr);
  _exit(answer < 0 ? kFailed : kSucceeded);
}

bool Succeeded(int status) { return status >= 0 && WIFEXITED(status) && WEXITSTATUS(status) == kSucceeded; }

}  // namespace

std::optional<std::vector<ForkedChild>> ForkEach(int count, const std::function<int(int)>& work,
                                                 const char* forkFailure) {
  std::vector<ForkedChild> children;
  children.reserve(static_cast<std::size_t>(std::max(count, 0)));
  bool forked = true;
  for (int index = 0; index < count; ++index) {
    const pid_t pid = OLIBCProcFork();
    if (pid == 0) RunChild(work, index);
    if (pid < 0) {
      LOG(LOG_ERR, "%s", forkFailure);
      forked = false;
      break;
    }
    children.push_back({pid, false});
  }
  for (ForkedChild& child : children) child.succeeded = Succeeded(WaitStatus(child.pid));
  if (!forked) return std::nullopt;
  return children;
}

bool AllSucceeded(const std::vector<ForkedChild>& children) {
  return std::ranges::all_of(children, [](const ForkedChild& child) { return child.succeeded; });
}

}  // namespace orva::util
