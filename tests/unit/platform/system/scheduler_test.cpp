// Removing a scheduler task: its cron entry and its task file go, an absent task is already removed, and a file that
// cannot be removed fails the call and stays for the next removal.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include <orva/platform/errors.h>
#include <orva/platform/scheduler.h>

#include "base/file.h"

namespace orva::test {
namespace {

namespace fs = std::filesystem;

constexpr const char* kTask = "/usr/orva/etc/schedule/17.task";
constexpr const char* kCron = "/etc/cron.d/orva-task-17";
constexpr const char* kOtherTask = "/usr/orva/etc/schedule/170.task";
constexpr const char* kOtherCron = "/etc/cron.d/orva-task-170";

class Scheduler : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories("/usr/orva/etc/schedule");
    fs::create_directories("/etc/cron.d");
    for (const char* path : {kTask, kCron, kOtherTask, kOtherCron}) {
      fs::remove_all(path);
      ASSERT_TRUE(ReplaceFile(path, "task\n")) << path;
    }
  }
};

TEST_F(Scheduler, RemovesTheTaskAndItsCronEntryOnly) {
  ASSERT_EQ(ORVASchedTaskRemove(17), 0);
  EXPECT_FALSE(Exists(kTask));
  EXPECT_FALSE(Exists(kCron));
  EXPECT_TRUE(Exists(kOtherTask));
  EXPECT_TRUE(Exists(kOtherCron));
  // Gone already, and never made.
  EXPECT_EQ(ORVASchedTaskRemove(17), 0);
  EXPECT_EQ(ORVASchedTaskRemove(99), 0);
}

TEST_F(Scheduler, RefusesIdsBelowOne) {
  for (const long id : {0L, -1L}) {
    EXPECT_EQ(ORVASchedTaskRemove(id), -1) << id;
    EXPECT_EQ(OLIBCErrGet(), OLIBC_ERR_BAD_PARAMETER) << id;
  }
}

TEST_F(Scheduler, AFileThatCannotBeRemovedFailsAndKeepsTheRest) {
  // A directory in the cron entry's place cannot be unlinked; the task file must stay for the next try.
  fs::remove(kCron);
  fs::create_directories(std::string(kCron) + "/held");
  EXPECT_EQ(ORVASchedTaskRemove(17), -1);
  EXPECT_EQ(OLIBCErrGet(), OLIBC_ERR_WRITE);
  EXPECT_TRUE(Exists(kTask));
  fs::remove_all(kCron);
  EXPECT_EQ(ORVASchedTaskRemove(17), 0);
  EXPECT_FALSE(Exists(kTask));
}

}  // namespace
}  // namespace orva::test
