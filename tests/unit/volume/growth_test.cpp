// The growth of volumes: the maximum size of a volume path or device, from the facts cache or worked out; growing
// between the expand hook's actions; whether a file system can grow; and the cache dump that the answers come from.
#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include <orva/platform/disk.h>
#include <orva/platform/errors.h>
#include <orva/platform/fs.h>
#include <orva/platform/hooks.h>
#include <orva/platform/locks.h>
#include <orva/platform/volume.h>
#include <orva/storage/fs.h>
#include <orva/storage/space.h>
#include <orva/storage/volume.h>
#include <orva/storage/volume_hooks.h>

#include "base/file.h"
#include "base/text.h"
#include "unit/fs/tool_answers.h"
#include "unit/util/test_helpers.h"
#include "unit/volume/volume_table.h"

namespace {

std::map<std::string, int> gTypes;
std::map<std::string, unsigned long long> gSectors;
std::map<std::string, std::string> gDevices;  // volume path to device
std::vector<std::string> gHookCalls;
bool gHookOpens = true;
int gPrepareAnswer = 0;
int gSetAnswer = 0;
int gPreAnswer = 0;
constexpr OLIBPluginHandle kHook = 77;

}  // namespace

// Devices and the expand hook of the platform and the hook layer, in place of the machine's.
int ORVAFSTypeGetFromDisk(const char* device) {
  const auto found = gTypes.find(device);
  return found == gTypes.end() ? ORVA_FS_UNKNOWN : found->second;
}
int DiskSizeGet(const char* device, unsigned long long* sectors) {
  const auto found = gSectors.find(device);
  if (found == gSectors.end()) return -1;
  *sectors = found->second;
  return 1;
}
int ORVAVolPathToDevPath(const char* volumePath, char* buffer, size_t size) {
  if (orva::StartsWith(volumePath, "/dev/")) return orva::CopyText(buffer, size, volumePath) ? 0 : -1;
  const auto found = gDevices.find(volumePath);
  if (found == gDevices.end()) {
    OLIBCErrSetEx(OLIBC_ERR_NOT_FOUND, __FILE_NAME__, __LINE__);
    return -1;
  }
  return orva::CopyText(buffer, size, found->second) ? 0 : -1;
}
int OLIBVolumeExpandPluginInit(OLIBPluginHandle* pHandle) {
  gHookCalls.push_back("init");
  if (!gHookOpens) return -1;
  *pHandle = kHook;
  return 0;
}
int OLIBVolumePluginPrepareArgs(const char* szMountPath, VolumePluginArg** ppArg) {
  gHookCalls.push_back(std::string("prepare ") + szMountPath);
  if (gPrepareAnswer < 0) return gPrepareAnswer;
  auto* arg = static_cast<VolumePluginArg*>(std::calloc(1, sizeof(VolumePluginArg)));
  orva::CopyText(arg->mountpoint, szMountPath);
  *ppArg = arg;
  return 0;
}
int OLIBVolumePluginSetArgs(OLIBPluginHandle handle, const VolumePluginArg* pArg) {
  gHookCalls.push_back(orva::Format("set %lu %s", static_cast<unsigned long>(handle), pArg->mountpoint));
  return gSetAnswer;
}
int OLIBVolumePluginAction(int action, OLIBPluginHandle handle, int result) {
  gHookCalls.push_back(orva::Format("action %d %lu RESULT=%d", action, static_cast<unsigned long>(handle), result));
  return action == OLIBPLUGIN_ACTION_PRE ? gPreAnswer : 0;
}
void OLIBVolumePluginArgsFree(VolumePluginArg* pList) {
  while (pList) std::free(std::exchange(pList, pList->next));
}
void OLIBPluginExit(OLIBPluginHandle handle) {
  gHookCalls.push_back(orva::Format("exit %lu", static_cast<unsigned long>(handle)));
}

namespace orva::test {
namespace {

constexpr uint64_t kTiB = 1ULL << 40;
constexpr uint64_t kSectorsPerTiB = kTiB / 512;
constexpr const char* kCacheFile = "/run/space/cache_filesystem_info";

constexpr unsigned int kSpaceMapExclusive = unsigned{OLIBC_LOCK_SPACE_MAP} | OLIBC_LOCK_EXCLUSIVE;
constexpr int kDumpLockWaitSeconds = 10;

// Whether another process could take the space-map lock shared now, that is whether nobody holds it exclusive.
bool SharedElsewhere() {
  return Reap(Spawn(
             [] { return OLIBCFileLock(unsigned{OLIBC_LOCK_SPACE_MAP} | OLIBC_LOCK_SHARED, 0) >= 0 ? 0 : 1; })) == 0;
}

// A child that holds the space-map lock exclusive until the test lets go or the time is up.
class SpaceMapHolder {
 public:
  explicit SpaceMapHolder(int seconds) {
    int ready[2];
    if (pipe(ready) != 0 || pipe(release_) != 0) return;
    pid_ = Spawn([&] {
      ::close(release_[1]);
      const char held = OLIBCFileLock(kSpaceMapExclusive, 0) >= 0 ? 'y' : 'n';
      if (write(ready[1], &held, 1) != 1) return 1;
      struct pollfd until{.fd = release_[0], .events = POLLIN};
      return poll(&until, 1, seconds * 1000) >= 0 ? 0 : 1;
    });
    ::close(ready[1]);
    char held = 0;
    held_ = read(ready[0], &held, 1) == 1 && held == 'y';
    ::close(ready[0]);
  }
  SpaceMapHolder(const SpaceMapHolder&) = delete;
  SpaceMapHolder& operator=(const SpaceMapHolder&) = delete;
  ~SpaceMapHolder() {
    ::close(release_[0]);
    ::close(release_[1]);
    if (pid_ > 0) Reap(pid_);
  }
  bool Held() const { return held_; }

 private:
  int release_[2] = {-1, -1};
  pid_t pid_ = -1;
  bool held_ = false;
};

VolumeInfo VolumeOf(const char* device, const char* mountPath, int type, bool mounted = true) {
  VolumeInfo volume{.location = VOLUME_LOCATION_INTERNAL, .fsType = type, .blMounted = mounted ? 1 : 0};
  CopyText(volume.szDevName, device);
  CopyText(volume.szMountPath, mountPath);
  return volume;
}

class VolumeGrowth : public testing::Test {
 protected:
  void SetUp() override {
    ResetTools();
    gTypes.clear();
    gSectors.clear();
    gDevices.clear();
    gVolumes.clear();
    gHookCalls.clear();
    gHookOpens = true;
    gPrepareAnswer = 0;
    gSetAnswer = 0;
    gPreAnswer = 0;
    ASSERT_TRUE(MakeDirectory("/etc.defaults", 0755));
    ASSERT_TRUE(ReplaceFile("/etc.defaults/orvainfo.conf", "defaultfs=\"btrfs\"\n"));
    ASSERT_TRUE(MakeDirectory("/run/space", 0755));
    std::filesystem::remove(kCacheFile);
    ClearSyslog();
    OLIBCErrSetEx(OLIBC_ERR_NONE, nullptr, 0);
  }
  // An ext4 of 1 TiB with the 64bit feature on a 2 TiB device, the device of /volume1; a btrfs on /dev/md3 mounted
  // at /volume2 that cannot grow.
  static void TwoVolumes() {
    AnswerExtTools({{"/dev/vg1/volume_1", {.blocks = kTiB / 4096}}});
    AnswerTool("/sbin/btrfs",
               [](const std::vector<std::string>& argv) { return ToolAnswer{"", argv[3] == "+?128M" ? 27 : 0}; });
    gTypes = {{"/dev/vg1/volume_1", ORVA_FS_EXT4}, {"/dev/md3", ORVA_FS_BTRFS}};
    gSectors = {{"/dev/vg1/volume_1", 2 * kSectorsPerTiB}, {"/dev/md3", 2 * kSectorsPerTiB}};
    gDevices = {{"/volume1", "/dev/vg1/volume_1"}, {"/volume2", "/dev/md3"}};
    gVolumes = {VolumeOf("/dev/vg1/volume_1", "/volume1", ORVA_FS_EXT4),
                VolumeOf("/dev/md3", "/volume2", ORVA_FS_BTRFS)};
  }
};

TEST_F(VolumeGrowth, MaximumOfAVolumePathOrADevice) {
  TwoVolumes();
  uint64_t size = 0;
  EXPECT_EQ(ORVAVolMaxSizeGet("/volume1", &size, 0), 0);
  EXPECT_EQ(size, FS_SIZE_POLICY_STANDARD);
  // A device is its own device, whether or not the platform knows a volume of it.
  gTypes["/dev/md9"] = ORVA_FS_VFAT;
  size = 0;
  EXPECT_EQ(ORVAVolMaxSizeGet("/dev/md9", &size, 0), 0);
  EXPECT_EQ(size, FS_SIZE_32BIT_EXT);
  EXPECT_EQ(ORVAVolMaxSizeGet("/volume9", &size, 0), -1);
  EXPECT_EQ(LinesWith("Failed to get dev path: [/volume9]").size(), 1u);
  EXPECT_EQ(ORVAVolMaxSizeGet("/volume1", nullptr, 0), -1);
  EXPECT_EQ(FSGetDeviceExpansibleMaxSize("/dev/vg1/volume_1"), 2 * kTiB);
}

TEST_F(VolumeGrowth, CachedLimitIsTakenUnlessItIsZero) {
  TwoVolumes();
  gTypes["/dev/md2"] = ORVA_FS_BTRFS;
  ASSERT_TRUE(ReplaceFile(kCacheFile,
                          "[/dev/md2]\n\t is_expansible=1 \n\t is_64bit=0 \n\t expansible_size_limit=1099511627776 \n"
                          "[/dev/vg1/volume_1]\n\t is_expansible=1 \n\t is_64bit=1 \n\t expansible_size_limit=0 \n"));
  uint64_t size = 0;
  EXPECT_EQ(ORVAVolMaxSizeGet("/dev/md2", &size, 1), 0);
  EXPECT_EQ(size, kTiB);
  EXPECT_TRUE(ToolRuns().empty());
  EXPECT_EQ(ORVAVolMaxSizeGet("/dev/md2", &size, 0), 0);
  EXPECT_EQ(size, FS_SIZE_POLICY_STANDARD);
  // "could not be worked out" is no answer: the limit is worked out from the tools.
  EXPECT_EQ(ORVAVolMaxSizeGet("/volume1", &size, 1), 0);
  EXPECT_EQ(size, FS_SIZE_POLICY_STANDARD);
  EXPECT_EQ(ToolRuns(), std::vector<std::string>{"/sbin/resize2fs -L /dev/vg1/volume_1"});
}

TEST_F(VolumeGrowth, ExpansionRunsBetweenTheHookActions) {
  TwoVolumes();
  SpaceInfo space{};
  CopyText(space.szPath, "/dev/vg1/volume_1");
  CopyText(space.szReference, "/volume1");
  EXPECT_EQ(ORVAVolumeExpand(&space), 0);
  EXPECT_EQ(gHookCalls, (std::vector<std::string>{"init", "prepare /volume1", "set 77 /volume1", "action 4 77 RESULT=0",
                                                  "action 5 77 RESULT=0", "exit 77"}));
  EXPECT_EQ(ToolRuns().back(), "/sbin/resize2fs -fpF /dev/vg1/volume_1 2147483648K");

  // The top layer's device is grown; its failure is the answer and the after action's RESULT, whatever the before
  // action said.
  gHookCalls.clear();
  CopyText(space.szTopDev, "/dev/mapper/cachedev_0");
  CopyText(space.szReference, "/volume3");
  gPreAnswer = 1;
  EXPECT_EQ(ORVAVolumeExpand(&space), -1);
  EXPECT_EQ(gHookCalls, (std::vector<std::string>{"init", "prepare /volume3", "set 77 /volume3", "action 4 77 RESULT=0",
                                                  "action 5 77 RESULT=-1", "exit 77"}));
  EXPECT_EQ(LinesWith("Failed to do volume expand plugin pre-action: [/volume3]").size(), 1u);
  EXPECT_EQ(LinesWith("Failed to expand volume: [/dev/mapper/cachedev_0]").size(), 1u);

  EXPECT_EQ(ORVAVolumeExpand(nullptr), -1);
  EXPECT_EQ(OLIBCErrGet(), OLIBC_ERR_BAD_PARAMETER);
}

// A hook that cannot be opened or given its arguments fails the expansion before anything grows.
TEST_F(VolumeGrowth, AHookThatCannotBeSetUpGrowsNothing) {
  struct Case {
    bool opens;
    int prepared;
    int set;
    const char* logged;
    std::vector<std::string> calls;
  };
  const Case cases[] = {
      {false, 0, 0, "Failed to init volume expand plugin: [/volume1]", {"init", "exit 0"}},
      {true,
       -1,
       0,
       "Failed to prepare volume expand plugin arguments: [/volume1]",
       {"init", "prepare /volume1", "exit 77"}},
      {true,
       0,
       -1,
       "Failed to set volume expand plugin arguments: [/volume1]",
       {"init", "prepare /volume1", "set 77 /volume1", "exit 77"}},
  };
  SpaceInfo space{};
  CopyText(space.szPath, "/dev/vg1/volume_1");
  CopyText(space.szReference, "/volume1");
  for (const Case& c : cases) {
    SetUp();
    TwoVolumes();
    gHookOpens = c.opens;
    gPrepareAnswer = c.prepared;
    gSetAnswer = c.set;
    EXPECT_EQ(ORVAVolumeExpand(&space), -1) << c.logged;
    EXPECT_EQ(gHookCalls, c.calls) << c.logged;
    EXPECT_EQ(LinesWith(c.logged).size(), 1u);
    EXPECT_TRUE(ToolRuns().empty()) << c.logged;
  }
}

TEST_F(VolumeGrowth, WhetherAFileSystemCanGrow) {
  TwoVolumes();
  AnswerExtTools({{"/dev/vg1/volume_1", {.blocks = kTiB / 4096}}, {"/dev/md4", {.blocks = 2 * kTiB / 4096}}});
  gTypes["/dev/md4"] = ORVA_FS_EXT3;
  gSectors["/dev/md4"] = 2 * kSectorsPerTiB;
  gTypes["/dev/sdq1"] = ORVA_FS_VFAT;
  EXPECT_EQ(ORVAVolExpansible("/dev/vg1/volume_1"), 0);
  EXPECT_EQ(ORVAVolExpansible("/dev/md4"), -1);  // at its device's end
  EXPECT_EQ(ORVAVolExpansible("/dev/md3"), -1);  // the btrfs trial finds no room
  EXPECT_EQ(OLIBCErrGet(), OLIBC_ERR_NONE);
  EXPECT_EQ(ORVAVolExpansible("/dev/nothing"), -1);
  EXPECT_EQ(ORVAVolExpansible("/dev/sdq1"), -1);
  EXPECT_EQ(LinesWith("device /dev/sdq1 with fs 0 not support resize.").size(), 1u);
  std::vector<std::string> questions;
  for (const auto& run : ToolRuns()) {
    if (run.find(" -c ") != std::string::npos || run.find("+?128M") != std::string::npos) questions.push_back(run);
  }
  EXPECT_EQ(questions, (std::vector<std::string>{"/sbin/resize2fs -c /dev/vg1/volume_1 4294967296s",
                                                 "/sbin/resize2fs -c /dev/md4 4294967296s",
                                                 "/sbin/btrfs filesystem resize +?128M /dev/md3"}));
}

TEST_F(VolumeGrowth, CacheDumpWritesEveryVolumeAndIsReadBack) {
  TwoVolumes();
  EXPECT_EQ(ORVAVolFSCacheDump(), 0);
  EXPECT_EQ(ReadFile(kCacheFile),
            "[/dev/vg1/volume_1]\n\t is_expansible=1 \n\t is_64bit=1 \n\t expansible_size_limit=1152921504606846976 \n"
            "[/dev/md3]\n\t is_expansible=0 \n\t is_64bit=0 \n\t expansible_size_limit=1152921504606846976 \n");
  ResetTools();
  uint64_t size = 0;
  EXPECT_EQ(ORVAVolMaxSizeGet("/volume2", &size, 1), 0);
  EXPECT_EQ(size, FS_SIZE_POLICY_STANDARD);
  EXPECT_TRUE(ToolRuns().empty());

  gVolumes.clear();
  EXPECT_EQ(ORVAVolFSCacheDump(), -1);
  EXPECT_EQ(ReadFile(kCacheFile), "");
  const auto warned = LinesWith("[Info] NO volume exists, skip generate fstab");
  ASSERT_EQ(warned.size(), 1u);
  EXPECT_EQ(warned[0].priority, "<12>");

  // A cache that cannot be opened costs no query of the tools.
  ResetTools();
  TwoVolumes();
  std::filesystem::remove_all("/run/space");
  EXPECT_EQ(ORVAVolFSCacheDump(), -1);
  EXPECT_EQ(LinesWith("failed to fopen /run/space/cache_filesystem_info").size(), 1u);
  EXPECT_TRUE(ToolRuns().empty());
}

// The dump holds the space-map lock exclusive while it asks the tools, and lets it go when done.
TEST_F(VolumeGrowth, CacheDumpHoldsTheSpaceMapLock) {
  TwoVolumes();
  std::vector<bool> sharedDuringTrial;
  AnswerTool("/sbin/btrfs", [&](const std::vector<std::string>& argv) {
    sharedDuringTrial.push_back(SharedElsewhere());
    return ToolAnswer{"", argv[3] == "+?128M" ? 27 : 0};
  });
  ASSERT_TRUE(SharedElsewhere());
  EXPECT_EQ(ORVAVolFSCacheDump(), 0);
  EXPECT_EQ(sharedDuringTrial, std::vector<bool>{false});
  EXPECT_EQ(OLIBCFileUnlock(OLIBC_LOCK_SPACE_MAP), -1);  // not held here any more
  EXPECT_TRUE(SharedElsewhere());
  EXPECT_TRUE(LinesWith("lock 'storage manager failed").empty());
}

// The dump waits for another holder of the lock up to its bound; past it, the failure is logged and the dump is
// written all the same.
TEST_F(VolumeGrowth, CacheDumpWaitsForTheLockAndGoesOnWithoutIt) {
  TwoVolumes();
  const std::string dumped =
      "[/dev/vg1/volume_1]\n\t is_expansible=1 \n\t is_64bit=1 \n\t expansible_size_limit=1152921504606846976 \n"
      "[/dev/md3]\n\t is_expansible=0 \n\t is_64bit=0 \n\t expansible_size_limit=1152921504606846976 \n";
  {
    const SpaceMapHolder briefly(1);
    ASSERT_TRUE(briefly.Held());
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(ORVAVolFSCacheDump(), 0);
    EXPECT_GE(SecondsSince(start), 0.5);
    EXPECT_TRUE(LinesWith("lock 'storage manager failed").empty());
    EXPECT_EQ(ReadFile(kCacheFile), dumped);
  }
  std::filesystem::remove(kCacheFile);
  const SpaceMapHolder throughout(3 * kDumpLockWaitSeconds);
  ASSERT_TRUE(throughout.Held());
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(ORVAVolFSCacheDump(), 0);
  EXPECT_GE(SecondsSince(start), kDumpLockWaitSeconds - 0.5);
  EXPECT_LT(SecondsSince(start), kDumpLockWaitSeconds + 3.0);
  EXPECT_EQ(LinesWith("lock 'storage manager failed, orvaerr=[0x0400 ").size(), 1u);
  EXPECT_EQ(ReadFile(kCacheFile), dumped);
  EXPECT_FALSE(SharedElsewhere());  // the other holder's lock is left alone
}

}  // namespace
}  // namespace orva::test
