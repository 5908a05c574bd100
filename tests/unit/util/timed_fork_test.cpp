#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/time.h>
#include <unistd.h>

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <vector>

#include <orva/platform/errors.h>
#include <orva/storage/support.h>

#include "base/owned.h"
#include "base/text.h"
#include "unit/util/test_helpers.h"

namespace orva::test {
namespace {

using Clock = std::chrono::steady_clock;

constexpr int kExitCode = 3;
constexpr unsigned kLongSleep = 30;
constexpr useconds_t kShortWhileMicroseconds = 100000;

struct ForkCase {
  const char* name;
  std::function<void()> child;  // runs in the child, which then exits with kExitCode
  int seconds;
  int kill;
  int expected;
  int error;
  double atMostSeconds;
  bool leftUnreaped;
};

class TimedFork : public testing::TestWithParam<ForkCase> {};

TEST_P(TimedFork, WaitsForTheChildWithinItsTime) {
  const ForkCase& c = GetParam();
  ORVAStgCoreTimedForkContext context;
  ASSERT_EQ(ORVAStgCoreTimedForkPrepare(&context), 0);
  const pid_t pid = ORVAStgCoreTimedForkDoFork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    c.child();
    _exit(kExitCode);
  }
  const auto start = Clock::now();
  EXPECT_EQ(ORVAStgCoreTimedForkWait(c.seconds, pid, c.kill), c.expected);
  EXPECT_LE(SecondsSince(start), c.atMostSeconds);
  EXPECT_EQ(OLIBCErrGet(), c.error);
  EXPECT_EQ(ORVAStgCoreTimedForkEndParent(&context), 0);
  if (c.leftUnreaped) {
    if (!c.kill) kill(pid, SIGKILL);
    const int status = Reap(pid);
    EXPECT_TRUE(WIFSIGNALED(status));
    if (c.kill) {
      EXPECT_EQ(WTERMSIG(status), SIGTERM);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Children, TimedFork,
                         testing::Values(ForkCase{"DoneWithItsCode", [] { ORVAStgCoreTimedForkEndChild(); }, 5, 0,
                                                  kExitCode, OLIBC_ERR_NONE, 4, false},
                                         ForkCase{"KilledAfterItWasDone",
                                                  [] {
                                                    ORVAStgCoreTimedForkEndChild();
                                                    raise(SIGKILL);
                                                  },
                                                  5, 0, -1, OLIBC_ERR_NONE, 4, false},
                                         ForkCase{"NotDoneInNoTime", [] { sleep(kLongSleep); }, 0, 0, -1,
                                                  OLIBC_ERR_TIMEOUT, 0.5, true},
                                         ForkCase{"NotDoneAndTerminated", [] { sleep(kLongSleep); }, 1, 1, -1,
                                                  OLIBC_ERR_TIMEOUT, 1.9, true}),
                         [](const auto& testCase) { return testCase.param.name; });

void OnAlarm(int) {}

// A signal that interrupts the wait must not send it into a wait without a bound.
TEST(TimedForkWait, GoesOnWaitingAfterASignal) {
  struct sigaction onAlarm{};
  onAlarm.sa_handler = OnAlarm;  // without SA_RESTART, so the signal interrupts the wait
  struct sigaction before;
  ASSERT_EQ(sigaction(SIGALRM, &onAlarm, &before), 0);
  ORVAStgCoreTimedForkContext context;
  ASSERT_EQ(ORVAStgCoreTimedForkPrepare(&context), 0);
  const pid_t pid = ORVAStgCoreTimedForkDoFork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    sleep(4);
    _exit(0);
  }
  const itimerval soon{.it_interval = {0, 0}, .it_value = {0, 200000}};
  setitimer(ITIMER_REAL, &soon, nullptr);
  const auto start = Clock::now();
  EXPECT_EQ(ORVAStgCoreTimedForkWait(2, pid, 1), -1);
  EXPECT_EQ(OLIBCErrGet(), OLIBC_ERR_TIMEOUT);
  EXPECT_GE(SecondsSince(start), 1.9);
  EXPECT_LT(SecondsSince(start), 3.5);
  ORVAStgCoreTimedForkEndParent(&context);
  Reap(pid);
  sigaction(SIGALRM, &before, nullptr);
}

// A wait that cannot watch the pipe answers as a time-out at once rather than wait for the child without a bound.
TEST(TimedForkWait, AnswersATimeOutWhenThePipeCannotBeWatched) {
  ORVAStgCoreTimedForkContext context;
  ASSERT_EQ(ORVAStgCoreTimedForkPrepare(&context), 0);
  const pid_t pid = ORVAStgCoreTimedForkDoFork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    sleep(kLongSleep);
    _exit(kExitCode);
  }
  rlimit limit{};
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &limit), 0);
  const rlimit before = limit;
  limit.rlim_cur = 0;  // poll() refuses more descriptors than the limit: EINVAL
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &limit), 0);
  const auto start = Clock::now();
  const int answer = ORVAStgCoreTimedForkWait(5, pid, 0);
  const double took = SecondsSince(start);
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &before), 0);
  EXPECT_EQ(answer, -1);
  EXPECT_EQ(OLIBCErrGet(), OLIBC_ERR_TIMEOUT);
  EXPECT_LT(took, 1.0);
  EXPECT_EQ(ORVAStgCoreTimedForkEndParent(&context), 0);
  kill(pid, SIGKILL);
  EXPECT_TRUE(WIFSIGNALED(Reap(pid)));  // still there to be reaped: the wait did not take it
}

// A process that lets the kernel reap its children still gets the exit code, and keeps its setting afterwards.
TEST(TimedForkWait, ReapsUnderNoChildWait) {
  struct sigaction noWait{};
  noWait.sa_handler = SIG_DFL;
  noWait.sa_flags = SA_NOCLDWAIT;
  struct sigaction before;
  ASSERT_EQ(sigaction(SIGCHLD, &noWait, &before), 0);
  ORVAStgCoreTimedForkContext context;
  ASSERT_EQ(ORVAStgCoreTimedForkPrepare(&context), 0);
  EXPECT_EQ(context.blNoCldWait, 1);
  const pid_t pid = ORVAStgCoreTimedForkDoFork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    ORVAStgCoreTimedForkEndChild();
    _exit(kExitCode);
  }
  EXPECT_EQ(ORVAStgCoreTimedForkWait(5, pid, 0), kExitCode);
  EXPECT_EQ(ORVAStgCoreTimedForkEndParent(&context), 0);
  struct sigaction after;
  sigaction(SIGCHLD, nullptr, &after);
  EXPECT_TRUE(after.sa_flags & SA_NOCLDWAIT);
  sigaction(SIGCHLD, &before, nullptr);
}

// The context is the caller's: exactly the system's record and the flag, as a C caller would lay them out itself.
struct CallersContext {
  struct sigaction action;
  int flag;
};
static_assert(sizeof(ORVAStgCoreTimedForkContext) == sizeof(CallersContext));
static_assert(offsetof(ORVAStgCoreTimedForkContext, blNoCldWait) == offsetof(CallersContext, flag));

constexpr int kHighDescriptor = 1100;
constexpr rlim_t kRoomForHighDescriptors = 2048;

// Whether a descriptor above the number is a pipe.
bool PipeAbove(int number) {
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    const auto fd = ParseInt(entry.path().filename().string());
    std::error_code error;
    if (fd && *fd > number && std::filesystem::read_symlink(entry.path(), error).string().starts_with("pipe:")) {
      return true;
    }
  }
  return false;
}

// A pipe numbered beyond what an fd_set can hold is waited on all the same.
TEST(TimedForkWait, WaitsOnAPipeAboveTheSelectLimit) {
  rlimit limit{};
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &limit), 0);
  const rlimit before = limit;
  if (limit.rlim_max != RLIM_INFINITY && limit.rlim_max < kRoomForHighDescriptors) GTEST_SKIP() << "too few files";
  limit.rlim_cur = kRoomForHighDescriptors;
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &limit), 0);
  std::vector<Fd> fillers;
  while (fillers.empty() || fillers.back().Get() < kHighDescriptor) fillers.emplace_back(dup(STDERR_FILENO));
  ASSERT_TRUE(fillers.back());

  ORVAStgCoreTimedForkContext context;
  ASSERT_EQ(ORVAStgCoreTimedForkPrepare(&context), 0);
  fillers.clear();
  EXPECT_TRUE(PipeAbove(kHighDescriptor));
  const pid_t pid = ORVAStgCoreTimedForkDoFork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    usleep(kShortWhileMicroseconds);
    ORVAStgCoreTimedForkEndChild();
    _exit(kExitCode);
  }
  EXPECT_EQ(ORVAStgCoreTimedForkWait(5, pid, 0), kExitCode);
  EXPECT_EQ(ORVAStgCoreTimedForkEndParent(&context), 0);
  EXPECT_EQ(setrlimit(RLIMIT_NOFILE, &before), 0);
}

// A child that the caller reaped itself has nothing left to tell.
TEST(TimedForkWait, AnswersZeroForAChildReapedAlready) {
  ORVAStgCoreTimedForkContext context;
  ASSERT_EQ(ORVAStgCoreTimedForkPrepare(&context), 0);
  const pid_t pid = ORVAStgCoreTimedForkDoFork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    ORVAStgCoreTimedForkEndChild();
    _exit(kExitCode);
  }
  EXPECT_EQ(WEXITSTATUS(Reap(pid)), kExitCode);
  EXPECT_EQ(ORVAStgCoreTimedForkWait(5, pid, 0), 0);
  EXPECT_EQ(OLIBCErrGet(), OLIBC_ERR_NONE);
  EXPECT_EQ(ORVAStgCoreTimedForkEndParent(&context), 0);
}

TEST(TimedForkWait, RefusesWhatWasNotPrepared) {
  EXPECT_EQ(ORVAStgCoreTimedForkPrepare(nullptr), -1);
  EXPECT_EQ(OLIBCErrGet(), OLIBC_ERR_BAD_PARAMETER);
  EXPECT_EQ(ORVAStgCoreTimedForkEndParent(nullptr), -1);
  EXPECT_EQ(ORVAStgCoreTimedForkWait(1, getpid(), 0), -1);
  EXPECT_EQ(OLIBCErrGet(), OLIBC_ERR_BAD_PARAMETER);
}

}  // namespace
}  // namespace orva::test
