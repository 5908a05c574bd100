#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <cerrno>

#include <orva/platform/process.h>

#include "base/log.h"
#include "base/owned.h"
#include "base/syscall.h"
#include "process/spawn.h"

pid_t OLIBCProcFork(void) { return OLIBCProcForkEx(0); }

pid_t OLIBCProcForkEx(int options) {
  // What the parent has buffered is written once, not a second time by the child.
  ::fflush(nullptr);
  const pid_t pid = ::fork();
  if (pid < 0) return FAIL_WITH(OLIBC_ERR_CREATE, "Failed to fork: %m");
  if (pid == 0 && (options & OLIBC_FORK_RESET_SIGNALS)) orva::platform::ResetSignals();
  return pid;
}

// The intermediate child forks the detached one, tells the parent its pid and exits at once; the parent reaps the
// intermediate, and the detached child, an orphan now, is reaped by init.
pid_t OLIBCProcForkChildNoWait(void) {
  int ends[2];
  if (::pipe2(ends, O_CLOEXEC) != 0) return FAIL_WITH(OLIBC_ERR_CREATE, "Failed to make a pipe: %m");
  orva::Fd readEnd(ends[0]);
  orva::Fd writeEnd(ends[1]);

  const pid_t middle = OLIBCProcFork();
  if (middle < 0) return -1;
  if (middle == 0) {
    const pid_t detached = ::fork();
    if (detached == 0) return 0;
    [[maybe_unused]] const ssize_t told = ::write(writeEnd.Get(), &detached, sizeof detached);
    _exit(detached > 0 ? EXIT_SUCCESS : EXIT_FAILURE);
  }

  writeEnd.Close();
  pid_t detached = -1;
  const ssize_t got = orva::RetryOnInterrupt([&] { return ::read(readEnd.Get(), &detached, sizeof detached); });
  orva::WaitStatus(middle);
  if (got != sizeof detached || detached <= 0) return FAIL_WITH(OLIBC_ERR_CREATE, "Failed to fork the detached child");
  return detached;
}
