// System calls that a signal may interrupt, and waiting for a child.
#pragma once

#include <sys/types.h>

#include <cerrno>

namespace orva {

// Makes the call again while it answers -1 with errno EINTR; its last answer, with the errno it left.
template <class Call>
auto RetryOnInterrupt(Call call) {
  decltype(call()) result;
  do {
    result = call();
  } while (result == -1 && errno == EINTR);
  return result;
}

// Waits for the child, through interruptions: its wait status, or -1 with errno from waitpid.
int WaitStatus(pid_t pid);

}  // namespace orva
