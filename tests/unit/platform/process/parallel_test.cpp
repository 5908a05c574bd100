/*
 * Gives OLIBCProcParallelProcess workers that succeed, fail, die or finish late, and checks both
 * its answer and that no child outlives the call. The plan reaches each worker through the context
 * pointer. Mark files in /tmp carry the news back, since workers run in processes of their own.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include <orva/platform/errors.h>
#include <orva/platform/process.h>

#include "base/file.h"
#include "unit/platform/process/children.h"

namespace {

enum class Does { kAnswerZero, kAnswerOne, kAnswerMinusOne, kDie, kFinishLate };

// In microseconds, so 0.3 s: long enough that a call returning at the first failure would come
// back before the late workers left their marks.
constexpr useconds_t kLate = 300'000;

std::string MarkOf(int index) { return "/tmp/worker." + std::to_string(index); }

// Each worker does what the context says for its index, and leaves a mark when it finishes.
int Worker(int index, void* context) {
  const auto& plan = *static_cast<const std::vector<Does>*>(context);
  const Does does = plan.at(static_cast<std::size_t>(index));
  if (does == Does::kDie) raise(SIGKILL);
  if (does == Does::kFinishLate) usleep(kLate);
  if (!orva::ReplaceFile(MarkOf(index), "")) return -1;
  return does == Does::kAnswerOne ? 1 : does == Does::kAnswerMinusOne ? -1 : 0;
}

struct Case {
  const char* name;
  std::vector<Does> plan;
  int answer;
};

TEST(ParallelProcess, OnlyANegativeAnswerOrADeadChildFailsAndEveryChildIsWaitedFor) {
  using enum Does;
  const Case cases[] = {
      {"all answer 0", {kAnswerZero, kAnswerZero, kAnswerZero}, 0},
      {"1 means found", {kAnswerOne, kAnswerZero, kAnswerOne}, 0},
      {"one fails at once", {kAnswerMinusOne, kFinishLate, kFinishLate}, -1},
      {"one dies", {kFinishLate, kDie, kAnswerZero}, -1},
      {"none", {}, 0},
  };
  for (const auto& [name, plan, answer] : cases) {
    SCOPED_TRACE(name);
    // Marks from the case before would pass for this one's.
    for (std::size_t index = 0; index < plan.size(); ++index) ::unlink(MarkOf(static_cast<int>(index)).c_str());
    EXPECT_EQ(OLIBCProcParallelProcess(static_cast<int>(plan.size()), Worker, const_cast<std::vector<Does>*>(&plan)),
              answer);
    for (std::size_t index = 0; index < plan.size(); ++index) {
      // A worker answering -1 leaves its mark too, because it writes it before answering; only
      // kDie ends earlier. In "one fails at once", marks 1 and 2 appear 0.3 s after worker 0
      // failed and must still be there.
      EXPECT_EQ(orva::Exists(MarkOf(static_cast<int>(index))), plan[index] != kDie) << index;
    }
    EXPECT_EQ(orva::test::Zombies(), std::vector<pid_t>{});
  }
}

// In a child of its own, as another user, whose process limit stops the forks after a few.
TEST(ParallelProcess, AFailedForkFailsAfterTheStartedChildrenAreWaitedFor) {
  constexpr uid_t kUser = 4242;
  constexpr rlim_t kProcesses = 4;
  constexpr int kWorkers = 16;
  constexpr int kWaitedForAll = 0, kWrongAnswer = 1, kChildrenLeft = 2, kCannotLimit = 3;
  const pid_t helper = fork();
  if (helper == 0) {
    const rlimit limit{kProcesses, kProcesses};
    // The limit counts the processes of a user and does not hold root back, hence the change of
    // user. The group goes first, as the right to change it is lost with setuid. The helper counts
    // as one of the 4, so at most 3 of the 16 workers start.
    if (setgid(kUser) != 0 || setuid(kUser) != 0 || setrlimit(RLIMIT_NPROC, &limit) != 0) _exit(kCannotLimit);
    // The sleep keeps started workers alive so that the limit is reached, and its 0 means success,
    // which leaves the failed fork as the reason for -1.
    const auto lateSuccess = [](int, void*) { return usleep(kLate); };
    if (OLIBCProcParallelProcess(kWorkers, lateSuccess, nullptr) != -1) _exit(kWrongAnswer);
    // ECHILD means no child at all. A 0 would mean one still runs, a pid that one was left
    // unreaped.
    _exit(waitpid(-1, nullptr, WNOHANG) == -1 && errno == ECHILD ? kWaitedForAll : kChildrenLeft);
  }
  ASSERT_GT(helper, 0);
  int status = 0;
  ASSERT_EQ(waitpid(helper, &status, 0), helper);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), kWaitedForAll);
}

TEST(ParallelProcess, RefusesBadParameters) {
  OLIBCErrSetEx(0, nullptr, 0);
  EXPECT_EQ(OLIBCProcParallelProcess(1, nullptr, nullptr), -1);
  EXPECT_EQ(OLIBCErrGet(), OLIBC_ERR_BAD_PARAMETER);
  EXPECT_EQ(OLIBCProcParallelProcess(-1, Worker, nullptr), -1);
}

}  // namespace
