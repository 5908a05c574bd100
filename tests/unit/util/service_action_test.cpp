#include "util/service_action.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "base/text.h"

namespace orva {
namespace {

struct ParseCase {
  const char* name;
  std::string text;
  std::set<pid_t> alive;
  int status;
  std::vector<pid_t> pids;
};

TEST(ServiceActionParse, KeepsTheLastWholeSectionAndTheLivePids) {
  const ParseCase cases[] = {
      {"as written", "[ALL]\nstatus=stopped \npid_list=10,20 \n\n", {10, 20}, kServiceStopped, {10, 20}},
      {"dead pids dropped", "[ALL]\nstatus=stopped \npid_list=10,20 \n\n", {20}, kServiceStopped, {20}},
      {"no pids", "[ALL]\nstatus=stopping \npid_list= \n\n", {}, kServiceStopping, {}},
      {"bad pids dropped", "[ALL]\nstatus=starting\npid_list=0,-5,abc,30\n", {0, -5, 30}, kServiceStarting, {30}},
      {"unknown status", "[ALL]\nstatus=paused \npid_list=10 \n", {10}, kServiceStarted, {10}},
      {"last whole section",
       "[ALL]\nstatus=stopped\npid_list=1\n[ALL]\nstatus=stopping\npid_list=2\n",
       {1, 2},
       kServiceStopping,
       {2}},
      {"half section skipped",
       "[ALL]\nstatus=stopped\npid_list=1\n[ALL]\nstatus=stopping\n",
       {1, 2},
       kServiceStopped,
       {1}},
      {"keys outside a section", "status=stopped\npid_list=1\n", {1}, kServiceStarted, {}},
      {"empty", "", {}, kServiceStarted, {}},
  };
  for (const ParseCase& c : cases) {
    SCOPED_TRACE(c.name);
    const ServiceAction action = ParseServiceAction(c.text, [&](pid_t pid) { return c.alive.contains(pid); });
    EXPECT_EQ(action.status, c.status);
    EXPECT_EQ(action.pids, c.pids);
  }
}

TEST(ServiceActionParse, KeepsAtMostTheRecordsRoom) {
  std::string list;
  for (int pid = 1; pid <= 1100; ++pid) list += std::to_string(pid) + ",";
  const ServiceAction action =
      ParseServiceAction("[ALL]\nstatus=stopped\npid_list=" + list + "\n", [](pid_t) { return true; });
  ASSERT_EQ(action.pids.size(), kServiceActionPidMax);
  EXPECT_EQ(action.pids.back(), static_cast<pid_t>(kServiceActionPidMax));
}

TEST(ServiceActionFormat, WritesTheFourLines) {
  const struct {
    ServiceAction action;
    const char* text;
  } cases[] = {
      {{kServiceStopping, {4, 5}}, "[ALL]\nstatus=stopping \npid_list=4,5 \n\n"},
      {{kServiceStarted, {}}, "[ALL]\nstatus=started \npid_list= \n\n"},
      {{7, {9}}, "[ALL]\nstatus= \npid_list=9 \n\n"},
  };
  for (const auto& c : cases) {
    const ServiceActionText file = FormatServiceAction(c.action);
    EXPECT_EQ(file.text, c.text);
    EXPECT_EQ(file.droppedPids, 0u);
  }
}

TEST(ServiceActionFormat, WritesOnlyWholePidsThatFit) {
  constexpr pid_t kSevenDigits = 1234567;
  ServiceAction action{kServiceStopped, std::vector<pid_t>(100, kSevenDigits)};
  const ServiceActionText file = FormatServiceAction(action);
  // 64 pids of 7 digits and their 63 commas fill the 511 characters exactly.
  const std::string prefix = "[ALL]\nstatus=stopped \npid_list=";
  ASSERT_TRUE(StartsWith(file.text, prefix));
  const std::string list = file.text.substr(prefix.size(), file.text.size() - prefix.size() - 3);
  EXPECT_EQ(list.size(), kServicePidListTextMax);
  for (const std::string& pid : Split(list, ',')) EXPECT_EQ(pid, "1234567");
  EXPECT_EQ(Split(list, ',').size(), 64u);
  EXPECT_EQ(file.droppedPids, 36u);

  action.pids.push_back(1);  // a short one after the cut is not squeezed in: the list keeps its order
  EXPECT_EQ(FormatServiceAction(action).droppedPids, 37u);
}

}  // namespace
}  // namespace orva
