#include <fcntl.h>
#include <sys/select.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>

#include <orva/platform/process.h>
#include <orva/storage/support.h>

#include "base/log.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kNoFd = -1;
constexpr std::size_t kDrainChunk = 4096;
// Between the polite and the final signal to a child that overran its time.
constexpr useconds_t kTermToKillMicroseconds = 500;
constexpr char kDoneByte = '\0';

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

static_assert(sizeof(struct sigaction) <= sizeof(ORVAStgCoreTimedForkContext::saChild));
static_assert(alignof(struct sigaction) <= alignof(decltype(ORVAStgCoreTimedForkContext::saChild)));

struct sigaction SavedAction(const ORVAStgCoreTimedForkContext& context) {
  struct sigaction action;
  std::memcpy(&action, context.saChild.abRecord, sizeof action);
  return action;
}

void RestoreChildAction(const ORVAStgCoreTimedForkContext& context) {
  struct sigaction saved = SavedAction(context);
  if (context.blNoCldWait) saved.sa_flags |= SA_NOCLDWAIT;
  sigaction(SIGCHLD, &saved, nullptr);
}

enum class Wakeup { kDone, kTimedOut, kFailed };

// Waits for the pipe to become readable until the deadline; a signal does not end the wait early.
Wakeup AwaitDone(Clock::time_point deadline) {
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::microseconds>(deadline - Clock::now());
    const auto micros = left.count() > 0 ? left.count() : 0;
    timeval timeout{.tv_sec = static_cast<time_t>(micros / 1000000),
                    .tv_usec = static_cast<suseconds_t>(micros % 1000000)};
    fd_set readable;
    FD_ZERO(&readable);
    FD_SET(gReadEnd, &readable);
    const int ready = select(gReadEnd + 1, &readable, nullptr, nullptr, &timeout);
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
  int status = 0;
  pid_t reaped;
  do {
    reaped = waitpid(pid, &status, 0);
  } while (reaped < 0 && errno == EINTR);
  if (reaped < 0) return errno == ECHILD ? 0 : -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

int ORVAStgCoreTimedForkPrepare(ORVAStgCoreTimedForkContext* pContext) {
  if (!pContext) return FAIL_WITH(OLIBC_ERR_BAD_PARAMETER, "Bad parameters");

  struct sigaction current;
  sigaction(SIGCHLD, nullptr, &current);
  std::memcpy(pContext->saChild.abRecord, &current, sizeof current);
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
  ssize_t written;
  do {
    written = write(gWriteEnd, &kDoneByte, sizeof kDoneByte);
  } while (written < 0 && errno == EINTR);
  return static_cast<int>(written);
}

int ORVAStgCoreTimedForkWait(int seconds, pid_t pid, int blKill) {
  OLIBCErrSetEx(OLIBC_ERR_NONE, nullptr, 0);
  if (seconds < 0 || pid < 1 || gReadEnd < 0) return FAIL_WITH(OLIBC_ERR_BAD_PARAMETER, "Bad parameters");

  switch (AwaitDone(Clock::now() + std::chrono::seconds(seconds))) {
    case Wakeup::kDone:
      Drain();
      break;
    case Wakeup::kTimedOut:
      if (blKill) {
        kill(pid, SIGTERM);
        usleep(kTermToKillMicroseconds);
        kill(pid, SIGKILL);
      }
      return FAIL_SILENT(OLIBC_ERR_TIMEOUT);
    case Wakeup::kFailed:
      break;
  }
  return Reap(pid);
}

int ORVAStgCoreTimedForkEndParent(ORVAStgCoreTimedForkContext* pContext) {
  if (!pContext) return FAIL_WITH(OLIBC_ERR_BAD_PARAMETER, "Bad parameters");

  RestoreChildAction(*pContext);
  ClosePipe();
  return 0;
}
