/*
 * Waits for one child; the raw status still needs WIFEXITED and WEXITSTATUS.
 */
#include "base/syscall.h"

#include <sys/wait.h>

namespace orva {

int WaitStatus(pid_t pid) {
  int status = 0;
  if (RetryOnInterrupt([&] { return ::waitpid(pid, &status, 0); }) < 0) return -1;
  return status;
}

}  // namespace orva
