/*
 * Forks through the OLIBC calls and lets the child report on itself. In the first test the parent
 * blocks one signal and ignores another, and the child's exit code says what it inherited. A
 * detached child cannot be waited for, so the second test hears from it through a pipe.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include <orva/platform/process.h>

#include "base/guard.h"
#include "base/owned.h"
#include "unit/platform/process/children.h"

namespace {

constexpr int kKept = 0;
constexpr int kReset = 1;
constexpr int kOther = 2;

// A failed wait or a death by signal gives -1, which no exit code (0 to 255) can equal.
int ExitCodeOf(pid_t pid) {
  int status = 0;
  if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

// In the child: whether it kept the parent's blocked SIGUSR1 and ignored SIGUSR2, or has neither.
[[noreturn]] void TellSignals() {
  sigset_t blocked;
  struct sigaction usr2{};
  // With a null new set the mask is only read, and SIG_BLOCK has no effect.
  sigprocmask(SIG_BLOCK, nullptr, &blocked);
  sigaction(SIGUSR2, nullptr, &usr2);
  const bool isBlocked = sigismember(&blocked, SIGUSR1), isIgnored = usr2.sa_handler == SIG_IGN;
  // A mixed state, such as SIGUSR1 blocked but SIGUSR2 at its default, gives kOther, which no case
  // expects.
  _exit(isBlocked && isIgnored ? kKept : !isBlocked && usr2.sa_handler == SIG_DFL ? kReset : kOther);
}

TEST(Fork, ResetSignalsGivesTheChildDefaultActionsAndAnEmptyMask) {
  sigset_t usr1, before;
  sigemptyset(&usr1);
  sigaddset(&usr1, SIGUSR1);
  ASSERT_EQ(sigprocmask(SIG_BLOCK, &usr1, &before), 0);
  struct sigaction ignore{}, previous{};
  ignore.sa_handler = SIG_IGN;
  ASSERT_EQ(sigaction(SIGUSR2, &ignore, &previous), 0);
  // The loop's ASSERT_GT can leave the test early, so the restoring is tied to the scope.
  orva::Guard restore([&] {
    sigaction(SIGUSR2, &previous, nullptr);
    sigprocmask(SIG_SETMASK, &before, nullptr);
  });

  const std::pair<pid_t (*)(), int> cases[] = {{OLIBCProcFork, kKept},
                                               {[] { return OLIBCProcForkEx(0); }, kKept},
                                               {[] { return OLIBCProcForkEx(OLIBC_FORK_RESET_SIGNALS); }, kReset}};
  for (const auto& [fork, expected] : cases) {
    const pid_t pid = fork();
    if (pid == 0) TellSignals();
    ASSERT_GT(pid, 0);
    EXPECT_EQ(ExitCodeOf(pid), expected);
  }
}

TEST(Fork, ADetachedChildLeavesNothingToReap) {
  int ends[2];
  ASSERT_EQ(pipe(ends), 0);
  orva::Fd readEnd(ends[0]), writeEnd(ends[1]);

  const pid_t detached = OLIBCProcForkChildNoWait();
  if (detached == 0) {
    const pid_t self = getpid();
    _exit(write(writeEnd.Get(), &self, sizeof self) == sizeof self ? 0 : 1);
  }
  ASSERT_GT(detached, 0);
  // With the parent's write end closed, a child that dies without writing makes the read below end
  // at once instead of blocking forever.
  writeEnd.Close();
  pid_t told = 0;
  ASSERT_EQ(read(readEnd.Get(), &told, sizeof told), static_cast<ssize_t>(sizeof told));
  EXPECT_EQ(told, detached) << "the answer is the detached child's pid";
  errno = 0;
  EXPECT_EQ(waitpid(detached, nullptr, WNOHANG), -1) << "it is not our child";
  EXPECT_EQ(errno, ECHILD);
  EXPECT_EQ(orva::test::Zombies(), std::vector<pid_t>{}) << "the intermediate child was reaped";
}

}  // namespace
