/*
 * Drives the auto-repair switch through its getter, setter and yes/no query against a real
 * settings file at a fixed path. SetUp removes that file and clears the log, so a test starts with
 * no file. The tests then write text or call the setter, and compare the answers, the file's exact
 * text and the logged lines.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <string>

#include <orva/storage/space_repair.h>

#include "base/file.h"
#include "unit/util/test_helpers.h"

namespace orva::test {
namespace {

constexpr const char* kSettings = "/usr/orva/etc/raid_setting.conf";

class AutoRepair : public ::testing::Test {
 protected:
  void SetUp() override {
    std::remove(kSettings);
    ClearSyslog();
  }
};

// On exactly when the section says "enable" is "yes".
TEST_F(AutoRepair, TheSwitchIsReadFromTheFilesText) {
  struct Case {
    const char* text;
    int enabled;
  };
  for (const Case& c : {Case{"", 0}, Case{"[AutoRepair]\n", 0}, Case{"[AutoRepair]\nenable=yes\n", 1},
                        Case{"[AutoRepair]\nenable=\"yes\"\n", 1}, Case{"[AutoRepair]\nenable=no\n", 0},
                        Case{"[AutoRepair]\nenable=YES\n", 0}, Case{"[FastRepair]\nenable=yes\n", 0}}) {
    ASSERT_TRUE(ReplaceFile(kSettings, c.text));
    // -1 is neither on nor off, so a getter that returns 0 without writing its output fails the
    // comparison below.
    int enabled = -1;
    ASSERT_EQ(ORVAStgCoreAutoRepairConfigGet(&enabled), 0) << c.text;
    EXPECT_EQ(enabled, c.enabled) << c.text;
    EXPECT_EQ(ORVAStgCoreAutoRepairIsEnabled(), c.enabled) << c.text;
  }
}

TEST_F(AutoRepair, TheAutoRepairSwitchIsStored) {
  int enabled = -1;
  ASSERT_EQ(ORVAStgCoreAutoRepairConfigGet(&enabled), 0);
  EXPECT_EQ(enabled, 0);
  EXPECT_EQ(ORVAStgCoreAutoRepairIsEnabled(), 0);
  ASSERT_TRUE(ReplaceFile(kSettings, "[FastRepair]\nfast_repair_enable=no\n"));
  // The 5 shows that a nonzero value counts as on and is stored as "yes"; the later rounds also
  // rewrite a section that already exists.
  for (const int on : {1, 0, 5}) {
    ASSERT_EQ(ORVAStgCoreAutoRepairConfigSet(on), 0) << on;
    ASSERT_EQ(ORVAStgCoreAutoRepairConfigGet(&enabled), 0) << on;
    EXPECT_EQ(enabled, on ? 1 : 0) << on;
    EXPECT_EQ(ORVAStgCoreAutoRepairIsEnabled(), on ? 1 : 0) << on;
    // The value is written quoted; the other sections stay as they were.
    EXPECT_EQ(ReadFile(kSettings), std::string("[FastRepair]\nfast_repair_enable=no\n[AutoRepair]\nenable=\"") +
                                       (on ? "yes" : "no") + "\"\n")
        << on;
  }
  EXPECT_EQ(ORVAStgCoreAutoRepairConfigGet(nullptr), -1);
  EXPECT_EQ(LinesWith("Bad parameters").size(), 1U);
}

// A settings file that cannot be read is no answer, and the switch counts as off.
TEST_F(AutoRepair, AnUnreadableFileFailsTheGetter) {
  // A directory at the file's path makes the read fail whatever rights the test runs with.
  ASSERT_EQ(::mkdir(kSettings, 0755), 0);
  int enabled = -1;
  EXPECT_EQ(ORVAStgCoreAutoRepairConfigGet(&enabled), -1);
  // A failing getter leaves the caller's value as it was.
  EXPECT_EQ(enabled, -1);
  EXPECT_EQ(ORVAStgCoreAutoRepairIsEnabled(), 0);
  EXPECT_EQ(ORVAStgCoreAutoRepairConfigSet(1), -1);
  EXPECT_EQ(LinesWith("Failed to set hash section").size(), 1U);
  // The fixture cleans up before a test, not after one, so the directory is taken away here.
  ASSERT_EQ(::rmdir(kSettings), 0);
}

}  // namespace
}  // namespace orva::test
