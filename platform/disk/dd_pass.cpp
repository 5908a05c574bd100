// The full-device pass ("/bin/orvadd", our helper under the platform's libexec folder) tells of itself through its
// files in /run/orvadd: its progress, and a pid file that it keeps locked while it runs.
#include "disk/dd_pass.h"

#include <fcntl.h>
#include <signal.h>

#include <cerrno>
#include <optional>

#include <orva/platform/disk.h>

#include "base/file.h"
#include "base/log.h"
#include "base/no_memory.h"
#include "base/owned.h"
#include "base/syscall.h"

namespace {

using namespace orva::platform;

constexpr int kNoPass = 0;
constexpr int kPassRuns = 1;

// The pass over a device as its locked pid file tells: the open pid file (closed when there is none) and the pid
// holding its lock (none when no pass runs), or nothing when the lock cannot be tested (logged).
struct Pass {
  orva::Fd pidFile;
  std::optional<pid_t> holder;
};

std::optional<Pass> FindPass(const ddpass::Files& files) {
  Pass pass{orva::Fd(::open(files.pid.c_str(), O_RDONLY | O_CLOEXEC)), std::nullopt};
  if (!pass.pidFile) return pass;
  pass.holder = ddpass::HolderOf(pass.pidFile.Get());
  if (!pass.holder && errno != 0) {
    static_cast<void>(FAIL_WITH(OLIBC_ERR_READ, "Failed to test the lock of [%s]: %m", files.pid.c_str()));
    return std::nullopt;
  }
  return pass;
}

}  // namespace

int DiskDDStatusGet(const char* device, unsigned long long* done, unsigned long long* total) try {
  if (!device || !done || !total) return FAIL_WITH(OLIBC_ERR_BAD_PARAMETER, "Bad parameters");
  *done = 0;
  *total = 0;
  const auto files = ddpass::FilesOf(device);
  // The progress first: a pass that ends between the two looks is then one that has ended, never one at 0 of 0.
  const auto text = orva::ReadFile(files.progress);
  const auto pass = FindPass(files);
  if (!pass) return -1;
  if (!pass->holder) return kNoPass;
  // A pass that has only just started has written no progress yet.
  if (!text) return kPassRuns;
  const auto progress = ddpass::ParseProgress(*text);
  if (!progress) return FAIL_WITH(OLIBC_ERR_STATE_FILE, "Bad progress in [%s]", files.progress.c_str());
  *done = progress->done;
  *total = progress->total;
  return kPassRuns;
}
CATCH_NO_MEMORY(-1)

int DiskDDKill(const char* device) try {
  if (!device) return FAIL_WITH(OLIBC_ERR_BAD_PARAMETER, "Bad parameters");
  const auto files = ddpass::FilesOf(device);
  const auto pass = FindPass(files);
  if (!pass) return -1;
  if (!pass->holder) return 0;
  const pid_t pid = *pass->holder;
  // The lock's holder is unknown when it lives in a pid namespace not ours (0) or holds an open-file lock (-1); either
  // given to kill() would reach a whole group of processes.
  if (pid <= 0) {
    return FAIL_WITH(OLIBC_ERR_NOT_ALLOWED, "Failed to learn the pass holding [%s]: its holder is unknown",
                     files.pid.c_str());
  }
  if (::kill(pid, SIGTERM) != 0 && errno != ESRCH) {
    return FAIL_WITH(OLIBC_ERR_NOT_ALLOWED, "Failed to stop the pass %d over [%s]: %m", pid, device);
  }
  // The pass stops after the transfer under way; its lock goes with it. A pass caught in a device that never answers
  // would not end on SIGKILL either, so there is no deadline to fall back from.
  struct flock wait{};
  wait.l_type = F_RDLCK;
  wait.l_whence = SEEK_SET;
  if (orva::RetryOnInterrupt([&] { return ::fcntl(pass->pidFile.Get(), F_SETLKW, &wait); }) != 0) {
    return FAIL_WITH(OLIBC_ERR_LOCK, "Failed to wait for the pass %d over [%s]: %m", pid, device);
  }
  return 0;
}
CATCH_NO_MEMORY(-1)
