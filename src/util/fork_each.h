// Forking one child per item and waiting for them all: the space operations' parallel workers.
#pragma once

#include <sys/types.h>

#include <functional>
#include <optional>
#include <vector>

namespace orva::util {

// One child of ForkEach: its pid, and whether it exited 0 (its work answered 0 or more).
struct ForkedChild {
  pid_t pid = -1;
  bool succeeded = false;
};

// Forks one child per index from 0 to count - 1, in order; each child runs work(index) and exits 0 when it answered
// 0 or more, else 1. Every child started is waited for, in fork order, before this answers. Nothing when a fork
// failed (logged with forkFailure), else one entry per child in fork order.
std::optional<std::vector<ForkedChild>> ForkEach(int count, const std::function<int(int)>& work,
                                                 const char* forkFailure);

// Whether every child succeeded.
bool AllSucceeded(const std::vector<ForkedChild>& children);

}  // namespace orva::util
