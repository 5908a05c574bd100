// Forking one child per item and waiting for them all: the space operations' parallel workers.
#pragma once

#include <sys/types.h>

#include <functional>
#include <optional>
#include <vector>

namespace orva::util {

// One forked child: its pid, the code it exited with (-1 when it did not exit, as when a signal killed it), and
// whether that code is 0.
struct ForkedChild {
  pid_t pid = -1;
  bool succeeded = false;
  int exitCode = -1;
};

// What ForkAll started: every child that was forked, in fork order, and whether a fork failed, which ended the
// forking there.
struct ForkedChildren {
  std::vector<ForkedChild> children;
  bool forkFailed = false;
};

// The highest answer of a child's work that becomes its exit code as it stands.
constexpr int kLastWorkExitCode = 125;

// Forks one child per index from 0 to count - 1, in order, until a fork fails (logged with forkFailure). Each child
// runs work(index) and exits with its answer when that is 0 to kLastWorkExitCode, else 1: 0 is success, and a work
// may tell its parent more through codes of its own. Every child started is waited for, in fork order, before this
// answers.
ForkedChildren ForkAll(int count, const std::function<int(int)>& work, const char* forkFailure);

// ForkAll for callers that need nothing of the children once a fork failed: nothing then (every child started was
// waited for), else one entry per child in fork order.
std::optional<std::vector<ForkedChild>> ForkEach(int count, const std::function<int(int)>& work,
                                                 const char* forkFailure);

// Whether every child succeeded.
bool AllSucceeded(const std::vector<ForkedChild>& children);

}  // namespace orva::util
