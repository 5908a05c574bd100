#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <string>
#include <vector>

#include <orva/platform/errors.h>
#include <orva/platform/process.h>

#include "base/file.h"
#include "unit/platform/process/children.h"

namespace {

enum class Does { kAnswerZero, kAnswerOne, kAnswerMinusOne, kDie, kFinishLate };

constexpr useconds_t kLate = 300'000;

std::string MarkOf(int index) { return "/tmp/worker." + std::to_string(index); }

// Each worker does what the context says for its index, and leaves a mark when it finishes.
int Worker(int index, void* context) {
  const auto& plan = *static_cast<const std::vector<Does>*>(context);
  const Does does = plan.at(static_cast<std::size_t>(index));
  if (does == Does::kDie) raise(SIGKILL);
  if (does == Does::kFinishLate) usleep(kLate);
  orva::ReplaceFile(MarkOf(index), "");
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
    for (std::size_t index = 0; index < plan.size(); ++index) ::unlink(MarkOf(static_cast<int>(index)).c_str());
    EXPECT_EQ(OLIBCProcParallelProcess(static_cast<int>(plan.size()), Worker, const_cast<std::vector<Does>*>(&plan)),
              answer);
    for (std::size_t index = 0; index < plan.size(); ++index) {
      EXPECT_EQ(orva::Exists(MarkOf(static_cast<int>(index))), plan[index] != kDie) << index;
    }
    EXPECT_EQ(orva::test::Zombies(), std::vector<pid_t>{});
  }
}

TEST(ParallelProcess, RefusesBadParameters) {
  OLIBCErrSetEx(0, nullptr, 0);
  EXPECT_EQ(OLIBCProcParallelProcess(1, nullptr, nullptr), -1);
  EXPECT_EQ(OLIBCErrGet(), OLIBC_ERR_BAD_PARAMETER);
  EXPECT_EQ(OLIBCProcParallelProcess(-1, Worker, nullptr), -1);
}

}  // namespace
