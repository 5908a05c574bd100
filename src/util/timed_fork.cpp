#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>

#include <orva/platform/process.h>
#include <orva/storage/support.h>

#include "base/log.h"
#include "base/syscall.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kNoFd = -1;
constexpr std::size_t kDrainChunk = 4096;
// Between the polite and the final signal to a child that overran its time.
constexpr useconds_t kTermToKillMicroseconds = 500;
constexpr char kDoneByte = '\0';
constexpr nfds_t kOneDescriptor = 1;

// The completion pipe: one per process, so a process runs one timed fork at a time.
int gReadEnd = kNoFd;
int gWriteEnd = kNoFd;

void ClosePipe() {
  for (int* end : {&gReadEnd, &gWriteEnd}) {
    if (*end >= 0) close(*end);
    *end = kNoFd;
  }
}

// The wait empties the pipe with reads that must not block.
bool MakeNonBlocking(int fd) {
  const int flags = fcntl(fd, F_GETFL);
  return flags >= 0 && fcntl(fd, F_SETFL, flags | O_NONBLOCK) == 0;
}

void RestoreChildAction(const ORVAStgCoreTimedForkContext& context) {
  struct sigaction saved = context.saChild;
  if (context.blNoCldWait) saved.sa_flags |= SA_NOCLDWAIT;
  sigaction(SIGCHLD, &saved, nullptr);
}

enum class Wakeup { kDone, kTimedOut, kFailed };

// Waits for the pipe to become readable until the deadline; a signal does not end the wait early. poll() rather than
// select(): the read end may be any descriptor number, and an fd_set holds only those below FD_SETSIZE.
Wakeup AwaitDone(Clock::time_point deadline) {
  for (;;) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
    const int timeout = static_cast<int>(std::max<std::chrono::milliseconds::rep>(left.count(), 0));
    pollfd readable{.fd = gReadEnd, .events = POLLIN, .revents = 0};
    const int ready = poll(&readable, kOneDescriptor, timeout);
    if (ready > 0) return Wakeup::kDone;
    if (ready == 0) return Wakeup::kTimedOut;
    if (errno != EINTR) return Wakeup::kFailed;
  }
}

void Drain() {
  char chunk[kDrainChunk];
  while (read(gReadEnd, chunk, sizeof chunk) > 0) {
  }
}

int Reap(pid_t pid) {
  const int status = orva::WaitStatus(pid);
  if (status < 0) return errno == ECHILD ? 0 : -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

int ORVAStgCoreTimedForkPrepare(ORVAStgCoreTimedForkContext* pContext) {
  if (!pContext) return FAIL_WITH(OLIBC_ERR_BAD_PARAMETER, "Bad parameters");

  struct sigaction current;
  sigaction(SIGCHLD, nullptr, &current);
  pContext->saChild = current;
  pContext->blNoCldWait = (current.sa_flags & SA_NOCLDWAIT) ? 1 : 0;
  if (pContext->blNoCldWait) {
    struct sigaction reapable = current;
    reapable.sa_flags &= ~SA_NOCLDWAIT;
    sigaction(SIGCHLD, &reapable, nullptr);
  }

  ClosePipe();
  int ends[2];
  if (pipe2(ends, O_CLOEXEC) != 0) {
    RestoreChildAction(*pContext);
    return -1;
  }
  gReadEnd = ends[0];
  gWriteEnd = ends[1];
  if (!MakeNonBlocking(gReadEnd) || !MakeNonBlocking(gWriteEnd)) {
    LOG(LOG_ERR, "Set flag on pipe fd failed (%m)");
    ClosePipe();
    RestoreChildAction(*pContext);
    return -1;
  }
  return 0;
}

pid_t ORVAStgCoreTimedForkDoFork(void) { return OLIBCProcForkEx(OLIBC_FORK_RESET_SIGNALS); }

int ORVAStgCoreTimedForkEndChild(void) {
  return static_cast<int>(orva::RetryOnInterrupt([] { return write(gWriteEnd, &kDoneByte, sizeof kDoneByte); }));
}

int ORVAStgCoreTimedForkWait(int seconds, pid_t pid, int blKill) {
  OLIBCErrSetEx(OLIBC_ERR_NONE, nullptr, 0);
  if (seconds < 0 || pid < 1 || gReadEnd < 0) return FAIL_WITH(OLIBC_ERR_BAD_PARAMETER, "Bad parameters");

  switch (AwaitDone(Clock::now() + std::chrono::seconds(seconds))) {
    case Wakeup::kDone:
      Drain();
      break;
    case Wakeup::kTimedOut:
    case Wakeup::kFailed:  // nothing tells whether the child is done; a wait without a deadline could last forever
      if (blKill) {
        kill(pid, SIGTERM);
        usleep(kTermToKillMicroseconds);
        kill(pid, SIGKILL);
      }
      return FAIL_SILENT(OLIBC_ERR_TIMEOUT);
  }
  return Reap(pid);
}

int ORVAStgCoreTimedForkEndParent(ORVAStgCoreTimedForkContext* pContext) {
  if (!pContext) return FAIL_WITH(OLIBC_ERR_BAD_PARAMETER, "Bad parameters");

  RestoreChildAction(*pContext);
  ClosePipe();
  return 0;
}
