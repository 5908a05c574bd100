// The high-availability service: without its core library this unit is never part of a pair; with it, each question
// is the library's, when the library has an answer to it.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <orva/platform/ha.h>

#include "unit/ha/installed_core.h"

namespace orva::test {
namespace {

// Whether the core library is still loaded in this process.
bool Loaded() {
  void* handle = dlopen(ORVA_HA_CORE_LIBRARY, RTLD_NOW | RTLD_NOLOAD);
  if (handle) dlclose(handle);
  return handle != nullptr;
}

TEST(HighAvailability, NeitherRunningNorActiveWithoutTheService) {
  EXPECT_EQ(ORVAHAIsRunning(), 0);
  EXPECT_EQ(ORVAHAIsActive(), 0);
}

TEST(HighAvailability, WithoutTheLibraryNothingRunsAndNothingCanBeFound) {
  EXPECT_EQ(ORVAHAChkIfChangePriority(), 0);
  int a = 1, b = 2, c = 3, d = 4;
  EXPECT_EQ(ORVAHAGetPriority(&a, &b, &c, &d), 0);
  EXPECT_EQ(ORVAHASetPriority(-15, 8192, -900, -13), 0);
  void* function = &a;
  EXPECT_EQ(ORVAHADlGetFP("ORVAHASpaceCreate", &function), -1);
  EXPECT_EQ(function, &a);
  ORVAHADlClose();  // nothing was opened: nothing happens
}

TEST(HighAvailability, AsksTheLibraryWhatItCanAnswer) {
  const struct {
    const char* build;
    bool running, active, raise;
    int isRunning, isActive, changePriority;
  } cases[] = {
      {HA_CORE_FAKE, false, false, false, 0, 0, 0},
      {HA_CORE_FAKE, true, false, true, 1, 0, 1},
      {HA_CORE_FAKE, true, true, false, 1, 1, 0},
      // The older library cannot tell which unit is active: never this one.
      {HA_CORE_FAKE_OLD, true, true, true, 1, 0, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.build << " " << c.running << c.active << c.raise);
    const InstalledCore core(c.build);
    InstalledCore::Set(FAKE_CORE_RUNNING, c.running);
    InstalledCore::Set(FAKE_CORE_ACTIVE, c.active);
    InstalledCore::Set(FAKE_CORE_RAISE, c.raise);
    EXPECT_EQ(ORVAHAIsRunning(), c.isRunning);
    EXPECT_EQ(ORVAHAIsActive(), c.isActive);
    EXPECT_EQ(ORVAHAChkIfChangePriority(), c.changePriority);
    EXPECT_FALSE(Loaded());
  }
}

TEST(HighAvailability, PassesThePriorityThrough) {
  const InstalledCore core(HA_CORE_FAKE);
  EXPECT_EQ(ORVAHASetPriority(-15, 8192, -900, -13), 1);
  int a = 0, b = 0, c = 0, d = 0;
  EXPECT_EQ(ORVAHAGetPriority(&a, &b, &c, &d), 1);
  EXPECT_EQ(std::vector<int>({a, b, c, d}), std::vector<int>({-15, 8192, -900, -13}));
  EXPECT_EQ(InstalledCore::TakeCalls(), (std::vector<std::string>{"SetPriority -15 8192 -900 -13", "GetPriority"}));
}

TEST(HighAvailability, AnOperationFoundStaysLoadedUntilClosed) {
  const InstalledCore core(HA_CORE_FAKE);
  void* first = nullptr;
  void* second = nullptr;
  ASSERT_EQ(ORVAHADlGetFP("ORVAHASpaceCreate", &first), 0);
  ASSERT_EQ(ORVAHADlGetFP("ORVAHASpaceDelete", &second), 0);
  EXPECT_NE(first, nullptr);
  EXPECT_NE(second, nullptr);
  ORVAHADlClose();
  EXPECT_TRUE(Loaded());  // the second is still open
  ORVAHADlClose();
  EXPECT_FALSE(Loaded());
  ORVAHADlClose();  // one close too many does no harm

  int untouched = 0;
  void* missing = &untouched;
  EXPECT_EQ(ORVAHADlGetFP("ORVAHANoSuchOperation", &missing), -1);
  EXPECT_EQ(missing, &untouched);
  EXPECT_EQ(ORVAHADlGetFP(nullptr, &missing), -1);
  EXPECT_FALSE(Loaded());
}

// The older library has the name of its mount check with nothing behind it: found, NULL, and nothing left open.
TEST(HighAvailability, ANameWithoutAFunctionIsFoundAsNull) {
  const InstalledCore core(HA_CORE_FAKE_OLD);
  int untouched = 0;
  void* function = &untouched;
  EXPECT_EQ(ORVAHADlGetFP("ORVAHADrbdCanMountVolumeCheck", &function), 0);
  EXPECT_EQ(function, nullptr);
  EXPECT_FALSE(Loaded());
  EXPECT_EQ(ORVAHADlGetFP("ORVAHASpaceCreate", &function), -1);
}

// The older library depends on the platform, which has an ORVAHAIsActive of its own: found through the dependency, it
// would ask the library again without end. Only the library's own functions count.
TEST(HighAvailability, AFunctionOfALibraryItDependsOnIsNotTheLibrarys) {
  const InstalledCore core(HA_CORE_FAKE_OLD);
  InstalledCore::Set(FAKE_CORE_ACTIVE, true);
  EXPECT_EQ(ORVAHAIsActive(), 0);
  int untouched = 0;
  void* function = &untouched;
  EXPECT_EQ(ORVAHADlGetFP("ORVAHAIsActive", &function), -1);
  EXPECT_EQ(function, &untouched);
  EXPECT_EQ(ORVAHADlGetFP("ORVAHAIsRunning", &function), 0);
  EXPECT_NE(function, reinterpret_cast<void*>(&ORVAHAIsRunning));
  ORVAHADlClose();
  EXPECT_FALSE(Loaded());
}

}  // namespace
}  // namespace orva::test
