// The bridge against the fake core library (fake_core.c), and without any library, as on a unit without the package.
#include <dlfcn.h>

#include <climits>
#include <functional>

#include <orva/platform/errors.h>
#include <orva/storage/ha.h>
#include <orva/storage/space_add_disk.h>

#include "base/text.h"
#include "unit/ha/installed_core.h"
#include "unit/util/test_helpers.h"

namespace orva::test {
namespace {

constexpr const char* kRaisedLine = "SetPriority -15 8192 -900 -13";
constexpr const char* kRestoredLine = "SetPriority " FAKE_CORE_FIRST_PRIORITY;
constexpr const char* kFirstPriority = " @" FAKE_CORE_FIRST_PRIORITY;
constexpr const char* kRaisedPriority = " @-15 8192 -900 -13";

// One wrapper: how it is called here, what the library answers, what it answers without the library, and the call
// that the library sees (before the priority it ran at).
struct Wrapper {
  const char* name;
  std::function<long long()> call;
  long long answer;
  long long fallback;
  std::string seen;
};

class Bridge : public ::testing::Test {
 protected:
  std::vector<Wrapper> Wrappers() {
    const auto at = [](const void* pointer) { return Format("%p", pointer); };
    return {
        {"CanMountVolumeCheck", [&] { return ORVAHACanMountVolumeCheckDL(&space_, 5); }, 1, 0,
         "ORVAHADrbdCanMountVolumeCheck " + at(&space_) + " 5"},
        {"CheckRemoteHdd", [&] { return ORVAHACheckRemoteHddDL(disks_.get(), 6, &result_); }, 11, -1,
         "HACheckRemoteHdd " + at(disks_.get()) + " 6 " + at(&result_)},
        {"CheckRemoteMemorySize", [] { return ORVAHACheckRemoteMemorySizeDL(0); }, 12, -1, "HACheckRemoteMemorySize 0"},
        {"CheckRemoteSpace", [&] { return ORVAHACheckRemoteSpaceDL(&space_, 7); }, 13, -1,
         "HACheckRemoteSpace " + at(&space_) + " 7"},
        {"DataScrubbingReq", [&] { return ORVAHADataScrubbingReqDL(-8, &result_, 2); }, 14, -1,
         "HADataScrubbingReq -8 " + at(&result_) + " 2"},
        {"DrbdNameGet", [&] { return ORVADrbdNameGetDL(&space_, out_, sizeof out_); }, 15, -1,
         "ORVADrbdNameGet " + at(&space_) + " " + at(out_) + " 128"},
        {"DrbdLoad", [&] { return ORVAHADrbdLoadDL(&space_, "/dev/md2", out_, sizeof out_); }, 16, -1,
         "ORVAHADrbdLoad " + at(&space_) + " /dev/md2 " + at(out_) + " 128"},
        {"DrbdUnload", [&] { return ORVAHADrbdUnloadDL(&space_); }, 17, -1, "ORVAHADrbdUnload " + at(&space_)},
        {"DrbdWaitConnect", [] { return ORVAHADrbdWaitConnectDL("/dev/md3"); }, 18, -1,
         "ORVAHADrbdWaitConnect /dev/md3"},
        // The short form adds the empty disk list itself; both forms reach the same operation.
        {"DumpDiskConf", [] { return ORVAHADumpDiskConfDL(9); }, 19, -1, "ORVAHADumpDiskConf 9 (nil)"},
        {"DumpDiskConfEx", [&] { return ORVAHADumpDiskConfExDL(0, disks_.get()); }, 19, -1,
         "ORVAHADumpDiskConf 0 " + at(disks_.get())},
        {"FlashcacheCreate", [&] { return ORVAHAFlashcacheCreateDL(&space_, "/dev/sdb3"); }, 20, -1,
         "ORVAHAFlashcacheCreate " + at(&space_) + " /dev/sdb3"},
        {"FlashcacheRepair", [] { return ORVAHAFlashcacheRepairDL("sdb,sdc"); }, 21, -1,
         "ORVAHAFlashcacheRepair sdb,sdc"},
        {"GetPartitionSize", [] { return ORVAHAGetPartitionSizeDL("/dev/sda", ORVA_HA_PARTITION_DATA); }, 0x123456789A,
         0, "ORVAHAGetPartitionSize /dev/sda 3"},
        {"GetRemoteSSDCachePartOffset", [] { return ORVAHAGetRemoteSSDCachePartOffsetDL("/dev/sdd"); }, 0xABCDEF01234,
         0, "ORVAHAGetRemoteSSDCachePartOffset /dev/sdd"},
        {"SpaceCreate", [&] { return ORVAHASpaceCreateDL(&space_, "/dev/md4"); }, 22, -1,
         "ORVAHASpaceCreate " + at(&space_) + " /dev/md4"},
        {"SpaceDelete", [&] { return ORVAHASpaceDeleteDL(&space_); }, 23, -1, "ORVAHASpaceDelete " + at(&space_)},
        {"SpaceExpandAdddisk", [&] { return ORVAHASpaceExpandAdddiskDL(&input_); }, 24, -1,
         "ORVAHASpaceExpandAdddisk " + at(&input_)},
        {"SpaceMetaSet", [&] { return ORVAHASpaceMetaSetDL(&space_); }, 25, -1, "ORVAHASpaceMetaSet " + at(&space_)},
        {"SpaceRepair", [&] { return ORVAHASpaceRepairDL(&space_, 1); }, 26, -1,
         "ORVAHASpaceRepair " + at(&space_) + " 1"},
        {"SpaceRepairRes", [] { return ORVAHASpaceRepairResDL(-1); }, 27, -1, "ORVAHASpaceRepairRes -1"},
        {"ResizeDrbdMD", [] { return ORVAResizeDrbdMDDL("/dev/md5"); }, 28, -1, "ORVAResizeDrbdMD /dev/md5"},
        {"SpaceResizeDRBD", [] { return ORVAHASpaceResizeDRBDDL("/dev/md6"); }, 29, -1,
         "ORVAHASpaceResizeDRBD /dev/md6"},
        {"SpaceUnusedUndeploy", [&] { return ORVAHASpaceUnusedUndeployDL(&space_); }, 30, -1,
         "ORVAHASpaceUnusedUndeploy " + at(&space_)},
    };
  }

  SpaceInfo space_{};
  AddDiskInput input_{};
  Owned<OLIBCSzList> disks_ = ListOf({"/dev/sdb"});
  int result_ = 0;
  char out_[128] = "";
};

TEST_F(Bridge, WithoutTheLibraryEveryWrapperAnswersItsFallbackAndSetsNoError) {
  ClearSyslog();
  for (const auto& wrapper : Wrappers()) {
    SCOPED_TRACE(wrapper.name);
    OLIBCErrSetEx(OLIBC_ERR_NONE, nullptr, 0);
    EXPECT_EQ(wrapper.call(), wrapper.fallback);
    EXPECT_EQ(OLIBCErrGet(), OLIBC_ERR_NONE);
  }
  EXPECT_EQ(LinesWith("Failed to get fp").size(), 1U);
}

TEST_F(Bridge, ForwardsEachCallAsGivenAndAnswersTheLibrarysAnswer) {
  const InstalledCore core(HA_CORE_FAKE);
  for (const bool raise : {false, true}) {
    InstalledCore::Set(FAKE_CORE_RAISE, raise);
    for (const auto& wrapper : Wrappers()) {
      SCOPED_TRACE(std::string(wrapper.name) + (raise ? " raised" : ""));
      EXPECT_EQ(wrapper.call(), wrapper.answer);
      const std::vector<std::string> unraised{wrapper.seen + kFirstPriority};
      const std::vector<std::string> raised{"GetPriority", kRaisedLine, wrapper.seen + kRaisedPriority, kRestoredLine};
      EXPECT_EQ(InstalledCore::TakeCalls(), raise ? raised : unraised);
      // The operation found is closed once it has answered: nothing keeps the library loaded.
      void* loaded = dlopen(ORVA_HA_CORE_LIBRARY, RTLD_NOW | RTLD_NOLOAD);
      EXPECT_EQ(loaded, nullptr);
      if (loaded) dlclose(loaded);
    }
  }
}

// A priority that cannot be read is neither raised nor "restored" to values never read.
TEST_F(Bridge, LeavesAPriorityThatCannotBeReadAlone) {
  const InstalledCore core(HA_CORE_FAKE);
  InstalledCore::Set(FAKE_CORE_RAISE, true);
  std::ofstream(FAKE_CORE_PRIORITY) << "unreadable\n";
  EXPECT_EQ(ORVAHASpaceRepairResDL(-1), 27);
  EXPECT_EQ(InstalledCore::TakeCalls(), (std::vector<std::string>{"GetPriority", "ORVAHASpaceRepairRes -1 @0 0 0 0"}));
}

TEST_F(Bridge, AnOperationMissingFromTheLibraryAnswersItsFallbackAtTheRestoredPriority) {
  const InstalledCore core(HA_CORE_FAKE_OLD);
  InstalledCore::Set(FAKE_CORE_RAISE, true);
  ClearSyslog();
  const std::vector<std::string> bracket{"GetPriority", kRaisedLine, kRestoredLine};

  EXPECT_EQ(ORVAHASpaceCreateDL(&space_, "/dev/md4"), -1);
  EXPECT_EQ(InstalledCore::TakeCalls(), bracket);
  // Found, but with nothing to call: not mounted, and said so.
  EXPECT_EQ(ORVAHACanMountVolumeCheckDL(&space_, 1), 0);
  EXPECT_EQ(InstalledCore::TakeCalls(), bracket);
  EXPECT_EQ(LinesWith("Get invalid fp").size(), 1U);
  EXPECT_EQ(LinesWith("Failed to get fp").size(), 0U);
  // What the older library has still works.
  EXPECT_EQ(ORVAHASpaceDeleteDL(&space_), 23);
}

TEST_F(Bridge, AScrubbingRequestWithBadArgumentsReachesNoLibrary) {
  const InstalledCore core(HA_CORE_FAKE);
  InstalledCore::Set(FAKE_CORE_RAISE, true);
  const struct {
    void* data;
    uint32_t kind;
  } cases[] = {{nullptr, 0}, {&result_, 3}, {&result_, UINT32_MAX}, {nullptr, 3}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.kind);
    OLIBCErrSetEx(OLIBC_ERR_NONE, nullptr, 0);
    EXPECT_EQ(ORVAHADataScrubbingReqDL(1, c.data, c.kind), -1);
    EXPECT_EQ(OLIBCErrGet(), OLIBC_ERR_BAD_PARAMETER);
    EXPECT_EQ(InstalledCore::TakeCalls(), (std::vector<std::string>{"GetPriority", kRaisedLine, kRestoredLine}));
  }
  EXPECT_EQ(ORVAHADataScrubbingReqDL(1, &result_, 0), 14);
}

}  // namespace
}  // namespace orva::test
