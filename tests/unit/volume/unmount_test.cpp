// Unmounting volumes: the volume-available lock and its semaphore, the unmount between its hook actions, the command
// and its tries, unmounting every volume, and the group unmount with call-backs.
#include <gtest/gtest.h>
#include <sys/ipc.h>
#include <sys/sem.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <orva/platform/errors.h>
#include <orva/platform/flashcache.h>
#include <orva/platform/hooks.h>
#include <orva/platform/system.h>
#include <orva/platform/volume.h>
#include <orva/storage/fs.h>
#include <orva/storage/volume.h>
#include <orva/storage/volume_hooks.h>

#include "base/file.h"
#include "base/text.h"
#include "support/scripted_tool.h"
#include "unit/util/test_helpers.h"

namespace {

// The volumes the platform knows, each mounted or not; a path outside the map is no volume at all.
std::map<std::string, bool> gVolumes;
// Mount points that are mounted although the platform's volume information says the volume is not.
std::set<std::string> gStrayMountPoints;
// What the hooks did, in order: "pre /volume1", "post /volume1 -1", "pre all", "post all 0".
std::vector<std::string> gEvents;
// These sets hold the mount paths whose hook step fails. The before and after sets also take
// "all", the name of the hook that covers all volumes at once.
std::set<std::string> gPrepareFails;
std::set<std::string> gBeforeFails;
std::set<std::string> gAfterFails;
// Makes both hook initialisers fail, the one for a single volume and the one for all.
bool gInitFails = false;
// What the preparation of the all-volumes hook lists, in this order.
std::vector<std::string> gAllVolumes;
// An action is given nothing but the handle, so the name it writes into gEvents is looked up here.
std::map<OLIBPluginHandle, std::string> gHookOf;
int gDumpAnswer = 0;
int gDumps = 0;
// Lists attempts: a path is noted even when gFstabFails then makes its removal fail.
std::vector<std::string> gFstabRemoved;
std::set<std::string> gFstabFails;
// What the service manager was handed, and what it answers when the call-back succeeded.
std::vector<std::string> gGroup;
// Tells a call with an empty list from no call at all.
bool gGroupCalled = false;
// Set to 0, the service manager fails although the call-back succeeded.
int gGroupAnswerOnSuccess = 1;
bool gPinSupport = false;
int gPinActive = 0;
int gPinAnswer = 0;
std::vector<std::string> gPinTold;

}  // namespace

// The platform's volume facts, status dump and service manager, in place of the platform's.
int ORVAMountVolInfoGet(const char* path, VolumeInfo* info) {
  // Reads gVolumes alone and knows nothing of stray mount points. With the function below this
  // allows a path that is a mount point while its volume counts as not mounted.
  const auto found = gVolumes.find(path);
  if (found == gVolumes.end()) {
    OLIBCErrSetEx(OLIBC_ERR_NOT_FOUND, nullptr, 0);
    return -1;
  }
  *info = VolumeInfo{};
  orva::CopyText(info->szMountPath, path);
  info->blMounted = found->second ? 1 : 0;
  return 0;
}
// True for a mounted volume or a stray mount point, so it can contradict the volume information
// above on purpose.
int ORVAFSHasMountPoint(const char* path) {
  const auto found = gVolumes.find(path);
  return (found != gVolumes.end() && found->second) || gStrayMountPoints.count(path) ? 1 : 0;
}
int ORVASysStatusDump(void) {
  ++gDumps;
  return gDumpAnswer;
}
int ORVACSystemdActiveStatusGet(const char* unit) {
  return std::strcmp(unit, "orvacachepinfiletool") == 0 ? gPinActive : 0;
}
int ORVACSystemdVolumeGroupUnmountAction(const OLIBCSzList* mountPaths, ORVACSystemdUnmountCallback callback,
                                         void* context) {
  gGroupCalled = true;
  gGroup = orva::ItemsOf(mountPaths);
  // Success is 1 here, not 0. The call-back runs in any case, and its failure always becomes 0.
  return callback(context) == 1 ? gGroupAnswerOnSuccess : 0;
}
int ORVAFlashCachePinIsVolumeSupport(const char*) { return gPinSupport ? 1 : 0; }
int ORVAFlashCachePinHandleVolumeUmount(const char* szMountPath) {
  gPinTold.emplace_back(szMountPath);
  return gPinAnswer;
}

// The fstab edit and the volume hooks, in place of the library's. The handles are the platform's own.
int ORVAFstabRemove(const char* szMountPath) {
  gFstabRemoved.emplace_back(szMountPath);
  return gFstabFails.count(szMountPath) ? -1 : 0;
}
int OLIBVolumeUnmountPluginInit(OLIBPluginHandle* pHandle) {
  // The handle has no name yet; setting the arguments gives it the mount path.
  return gInitFails ? -1 : OLIBPluginSDKInit("volume", "volume/unmount", pHandle);
}
int OLIBVolumeUnmountAllPluginInit(OLIBPluginHandle* pHandle) {
  if (gInitFails || OLIBPluginSDKInit("volume", "volume/unmount_all", pHandle) < 0) return -1;
  // Named here because the hook for all volumes has no single mount path, and setting its
  // arguments below does nothing.
  gHookOf[*pHandle] = "all";
  return 0;
}
int OLIBVolumePluginPrepareArgs(const char* szMountPath, VolumePluginArg** ppArg) {
  if (gPrepareFails.count(szMountPath)) return -1;
  // Allocated with calloc, since the list is released with free, and so that next starts as NULL.
  auto* arg = static_cast<VolumePluginArg*>(std::calloc(1, sizeof(VolumePluginArg)));
  orva::CopyText(arg->mountpoint, szMountPath);
  *ppArg = arg;
  return 0;
}
int OLIBVolumePluginPrepareAllArgs(VolumePluginArg** ppList) {
  VolumePluginArg* head = nullptr;
  // Walks backwards because each element is put at the head: /volume2 goes in first and /volume1
  // ends up in front of it, in the order of gAllVolumes.
  for (auto it = gAllVolumes.rbegin(); it != gAllVolumes.rend(); ++it) {
    auto* arg = static_cast<VolumePluginArg*>(std::calloc(1, sizeof(VolumePluginArg)));
    orva::CopyText(arg->mountpoint, *it);
    arg->next = head;
    head = arg;
  }
  *ppList = head;
  // Answers the number of volumes; with none, the list is NULL and the answer 0.
  return static_cast<int>(gAllVolumes.size());
}
int OLIBVolumePluginSetArgs(OLIBPluginHandle handle, const VolumePluginArg* pArg) {
  gHookOf[handle] = pArg->mountpoint;
  return 0;
}
int OLIBVolumePluginSetAllArgs(OLIBPluginHandle, const VolumePluginArg*) { return 0; }
// The event is noted before the failure is answered, so a refused action still appears in gEvents.
// A failure is 1 here, not -1, and the result matters to the after action only.
int OLIBVolumePluginAction(int action, OLIBPluginHandle handle, int result) {
  const std::string& hook = gHookOf[handle];
  if (action == OLIBPLUGIN_ACTION_PRE) {
    gEvents.push_back("pre " + hook);
    return gBeforeFails.count(hook) ? 1 : 0;
  }
  gEvents.push_back("post " + hook + " " + std::to_string(result));
  return gAfterFails.count(hook) ? 1 : 0;
}
// The exchange moves on to the next element before the current one is freed.
void OLIBVolumePluginArgsFree(VolumePluginArg* pList) {
  while (pList) std::free(std::exchange(pList, pList->next));
}

namespace orva::test {
namespace {

namespace fs = std::filesystem;
using Events = std::vector<std::string>;

// The scripted umount appends its arguments to the first file and takes the number of runs that
// still have to fail from the second.
constexpr const char* kUmountArgs = "/tmp/umount.args";
constexpr const char* kUmountFailures = "/tmp/umount.failures";
const char* const kPaths[] = {"/volume1", "/volume2"};

// The mount path brings its own slash, so /volume1 gives /run/space/lock/volume1.available.lock.
std::string LockFile(const std::string& mountPath) { return "/run/space/lock" + mountPath + ".available.lock"; }

// The semaphore behind a volume's lock file, -1 when there is none.
int SemaphoreOf(const std::string& mountPath) {
  // The key is derived from the lock file, so the file must exist and the id 0 must match the
  // library's. semget without the create flag only looks and never makes a semaphore.
  const key_t key = ftok(LockFile(mountPath).c_str(), 0);
  return key == -1 ? -1 : semget(key, 1, 0);
}
// 1 is a free lock, 0 a held one and -1 no semaphore at all.
int ValueOf(const std::string& mountPath) {
  const int semaphore = SemaphoreOf(mountPath);
  return semaphore < 0 ? -1 : semctl(semaphore, 0, GETVAL);
}

// The umount lines that were run, as umount saw them.
std::vector<std::string> UmountRuns() { return Split(TrimLine(ReadFile(kUmountArgs).value_or("")), '\n'); }
// A missing or empty file is counted as no runs before its text is split, so the count does not
// depend on how an empty text splits.
std::size_t UmountCount() { return ReadFile(kUmountArgs).value_or("").empty() ? 0 : UmountRuns().size(); }

// The real lock code and a scripted umount run here, while the functions above decide what the
// platform answers and note what they were asked.
class Unmount : public testing::Test {
 protected:
  // Table tests call this again for each row, so whatever a row arranges must be reset here.
  void SetUp() override {
    gVolumes = {{"/volume1", true}, {"/volume2", true}};
    gStrayMountPoints.clear();
    gEvents.clear();
    gPrepareFails.clear();
    gBeforeFails.clear();
    gAfterFails.clear();
    gInitFails = false;
    gAllVolumes.clear();
    gHookOf.clear();
    gDumpAnswer = 0;
    gDumps = 0;
    gFstabRemoved.clear();
    gFstabFails.clear();
    gGroup.clear();
    gGroupCalled = false;
    gGroupAnswerOnSuccess = 1;
    gPinSupport = false;
    gPinActive = 0;
    gPinAnswer = 0;
    gPinTold.clear();
    // A lock held by an earlier test of this process would make the next unmount wait.
    for (const char* path : kPaths) {
      // The semaphore goes before the file: once the file is gone its key cannot be computed, and
      // the semaphore would stay behind.
      if (const int semaphore = SemaphoreOf(path); semaphore >= 0) semctl(semaphore, 0, IPC_RMID);
      fs::remove(LockFile(path));
    }
    fs::remove(kUmountArgs);
    FailUmount(0);
    OLIBCErrSetEx(OLIBC_ERR_NONE, nullptr, 0);
    ClearSyslog();
  }
  // The next count runs of umount fail as a busy volume does.
  static void FailUmount(int count) { ASSERT_TRUE(ReplaceFile(kUmountFailures, std::to_string(count))); }

  // Unmounting every volume runs umount in workers side by side: the count is read and lowered under a lock, so that
  // each failure is used by one run alone.
  const ScriptedTool umount_ = ScriptTool("/bin/umount", R"(echo "$@" >>/tmp/umount.args
exec 9>>/tmp/umount.failures.lock
flock 9
left=$(cat /tmp/umount.failures)
[ "$left" -gt 0 ] || exit 0
echo $((left - 1)) >/tmp/umount.failures
echo "umount: target is busy." >&2
exit 32)");
};

TEST_F(Unmount, LockFileNames) {
  // The full name would take 331 characters and fit the buffer of 512, so this row is refused for
  // the length of the path and not for the size given.
  const std::string longPath = "/" + std::string(300, 'v');
  struct Case {
    uint32_t type;
    const char* mountPath;
    int size;
    int answer;
    const char* name;
  } cases[] = {
      {VOLUME_LOCK_AVAILABLE, "/volume1", 256, 0, "/run/space/lock/volume1.available.lock"},
      {VOLUME_LOCK_AVAILABLE, "/volume12", 256, 0, "/run/space/lock/volume12.available.lock"},
      // The table's end row is no type.
      {0, "/volume1", 256, -1, ""},
      {2, "/volume1", 256, -1, ""},
      {VOLUME_LOCK_AVAILABLE, nullptr, 256, -1, ""},
      {VOLUME_LOCK_AVAILABLE, "/volume1", 0, -1, ""},
      // Never cut: a cut name could be another volume's.
      {VOLUME_LOCK_AVAILABLE, "/volume1", 20, -1, ""},
      {VOLUME_LOCK_AVAILABLE, longPath.c_str(), 512, -1, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.type) + " " + (c.mountPath ? c.mountPath : "NULL") + " " + std::to_string(c.size));
    // Empty at the start, so the refused rows also show that no part of a name was written.
    char buffer[512] = "";
    EXPECT_EQ(ORVAStgCoreVolumeLockFileGet(c.type, c.mountPath, buffer, c.size), c.answer);
    EXPECT_STREQ(buffer, c.name);
  }
}

TEST_F(Unmount, LockIsOneUnitGivenBackWhenTheHolderExits) {
  // The answer is the semaphore itself, which unlocking takes back.
  const int semaphore = ORVAStgCoreVolumeLock(VOLUME_LOCK_AVAILABLE, 0, "/volume1");
  ASSERT_GE(semaphore, 0);
  EXPECT_EQ(ValueOf("/volume1"), 0);
  const auto start = std::chrono::steady_clock::now();
  // The lock does not know its holder: a second request from the same process waits as well, here
  // for its limit of one second.
  EXPECT_EQ(ORVAStgCoreVolumeLock(VOLUME_LOCK_AVAILABLE, 1, "/volume1"), -1);
  EXPECT_EQ(OLIBCErrGet(), OLIBC_ERR_TIMEOUT);
  EXPECT_GE(SecondsSince(start), 0.9);
  ORVAStgCoreVolumeUnLock(semaphore);
  EXPECT_EQ(ValueOf("/volume1"), 1);

  // A holder that ends without giving the lock back still frees it.
  const pid_t holder = Spawn([] { return ORVAStgCoreVolumeLock(VOLUME_LOCK_AVAILABLE, 0, "/volume1") >= 0 ? 0 : 1; });
  // Waiting for the child's end matters, because its unit comes back only when it exits.
  ASSERT_EQ(Reap(holder), 0);
  EXPECT_EQ(ValueOf("/volume1"), 1);

  EXPECT_EQ(ORVAStgCoreVolumeLockDel("/volume1"), 0);
  EXPECT_EQ(SemaphoreOf("/volume1"), -1);
  // Only the semaphore is deleted. The file stays, and a later lock can derive its key from it
  // again.
  EXPECT_TRUE(Exists(LockFile("/volume1")));
  EXPECT_EQ(ORVAStgCoreVolumeLockDel(nullptr), -1);
}

// A volume that is not mounted, a path that is no volume and an unknown lock type are refused in
// different ways, and none of them may create a semaphore.
TEST_F(Unmount, OnlyAMountedVolumeCanBeLocked) {
  gVolumes["/volume2"] = false;
  EXPECT_EQ(ORVAStgCoreVolumeLock(VOLUME_LOCK_AVAILABLE, 0, "/volume2"), -1);
  EXPECT_EQ(OLIBCErrGet(), OLIBC_ERR_NOT_MOUNTED);
  EXPECT_EQ(LinesWith("Unable to acquire lock since volume not mounted [/volume2]").size(), 1u);
  EXPECT_EQ(ORVAStgCoreVolumeLock(VOLUME_LOCK_AVAILABLE, 0, "/volume9"), -1);
  EXPECT_EQ(LinesWith("Failed to get volume info /volume9[0x0600").size(), 1u);
  EXPECT_EQ(ORVAStgCoreVolumeLock(2, 0, "/volume1"), -1);
  EXPECT_EQ(LinesWith("Bad parameters [0x0D00").size(), 1u);
  for (const char* path : {"/volume1", "/volume2", "/volume9"}) EXPECT_EQ(SemaphoreOf(path), -1) << path;
}

TEST_F(Unmount, UnmountsBetweenTheHookActionsAndKeepsTheLock) {
  ASSERT_EQ(VolumeUnmount("/volume1"), 0);
  EXPECT_EQ(gEvents, (Events{"pre /volume1", "post /volume1 0"}));
  // Without a time limit the command carries no -T option.
  EXPECT_EQ(LinesWith("SpaceCommand:command=\"/bin/umount -R -A -k -f /volume1\"").size(), 1u);
  EXPECT_EQ(UmountCount(), 1u);
  EXPECT_EQ(gFstabRemoved, (Events{"/volume1"}));
  // Held by this process until it ends; the next mount deletes it.
  EXPECT_EQ(ValueOf("/volume1"), 0);

  // The second volume is used because this process still holds the lock of the first.
  const VolumeUnmountOpts deleteLock{.flags = VOLUME_UNMOUNT_DELETE_LOCK, .timeout = 0, .skip_hooks = 0};
  ASSERT_EQ(VolumeUnmountEx("/volume2", &deleteLock), 0);
  EXPECT_EQ(SemaphoreOf("/volume2"), -1);
  EXPECT_TRUE(Exists(LockFile("/volume2")));
}

TEST_F(Unmount, FailuresAndWhatTheyLeave) {
  // kNone means that the lock was never taken, so its file does not exist. kDeleted means that it
  // was taken and its semaphore removed again after the failure, which leaves the file.
  enum Lock { kNone, kDeleted };
  struct Case {
    const char* name;
    VolumeUnmountOpts opts;
    void (*arrange)();
    Events events;
    std::size_t umountRuns;
    Lock lock;
    // 0 leaves the error unchecked in that row.
    int error;
    const char* logged;
  } cases[] = {
      {"not a mount point", {}, [] { gVolumes["/volume1"] = false; }, {}, 0, kNone, OLIBC_ERR_NOT_MOUNTED, nullptr},
      {"lock refused",
       {},
       [] {
         gVolumes["/volume1"] = false;
         gStrayMountPoints.insert("/volume1");
       },
       {},
       0,
       kNone,
       OLIBC_ERR_NOT_MOUNTED,
       "Unable to acquire volume available lock: [/volume1][0xF500"},
      {"busy",
       {},
       [] { FailUmount(1); },
       {"pre /volume1", "post /volume1 -1"},
       1,
       kDeleted,
       0,
       "Failed to unmount '/volume1', errno=-1"},
      {"before action refuses",
       {},
       [] { gBeforeFails.insert("/volume1"); },
       {"pre /volume1"},
       0,
       kDeleted,
       0,
       "Faied to do volume umount plugin preaction: [/volume1]"},
      {"no hook arguments",
       {},
       [] { gPrepareFails.insert("/volume1"); },
       {},
       0,
       kDeleted,
       0,
       "Failed to prepare volume umount plugin arguments: [/volume1]"},
      {"no hook", {}, [] { gInitFails = true; }, {}, 0, kDeleted, 0, "Failed to init volume umount plugin: [/volume1]"},
      {"without hooks",
       {.flags = 0, .timeout = 0, .skip_hooks = 1},
       [] { FailUmount(1); },
       {},
       1,
       kDeleted,
       0,
       "Failed to unmount '/volume1', errno=-1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    // Has to follow SetUp, which would undo it.
    c.arrange();
    EXPECT_EQ(VolumeUnmountEx("/volume1", &c.opts), -1);
    if (c.error) {
      EXPECT_EQ(OLIBCErrGet(), c.error);
    }
    // After a refused before action no after action follows. A busy umount does get one, with -1
    // as its result.
    EXPECT_EQ(gEvents, c.events);
    EXPECT_EQ(UmountCount(), c.umountRuns);
    // The fstab line goes only after an unmount that worked, so a volume that stayed mounted keeps
    // its line.
    EXPECT_TRUE(gFstabRemoved.empty());
    // Holds in each row: a failed unmount must not leave a lock on which the next try would wait.
    EXPECT_EQ(SemaphoreOf("/volume1"), -1);
    // The lock file is made by the lock alone and outlives the semaphore.
    EXPECT_EQ(Exists(LockFile("/volume1")), c.lock == kDeleted);
    if (c.logged) {
      EXPECT_EQ(LinesWith(c.logged).size(), 1u);
    }
  }
  EXPECT_EQ(VolumeUnmountEx(nullptr, nullptr), -1);
  EXPECT_EQ(VolumeUnmountNoPlugin(nullptr), -1);
}

TEST_F(Unmount, ACallerThatHoldsTheLockIsNotMadeToWait) {
  ASSERT_GE(ORVAStgCoreVolumeLock(VOLUME_LOCK_AVAILABLE, 0, "/volume1"), 0);
  const auto start = std::chrono::steady_clock::now();
  // The flag says that the caller already has the lock. Without it the call would wait for a unit
  // that this very process holds.
  const VolumeUnmountOpts held{.flags = VOLUME_UNMOUNT_LOCK_HELD, .timeout = 0, .skip_hooks = 1};
  EXPECT_EQ(VolumeUnmountEx("/volume1", &held), 0);
  EXPECT_LT(SecondsSince(start), 5.0);
  // Still held after the unmount: the lock is neither given back nor deleted for a caller that
  // brought it.
  EXPECT_EQ(ValueOf("/volume1"), 0);
  EXPECT_TRUE(gEvents.empty());
}

// A call-back that notes its volume and answers what its argument holds.
std::vector<std::string> gWorkedOn;
// The answer follows the group unmount's rule, where 1 is success and 0 is failure.
int Work(const char* szMountPath, void* pArg) {
  gWorkedOn.emplace_back(szMountPath);
  return *static_cast<int*>(pArg);
}

// The space model's unmount: no hook, one try without a limit, and still the lock.
TEST_F(Unmount, WithoutHooksStillTakesTheLock) {
  ASSERT_EQ(VolumeUnmountNoPlugin("/volume1"), 0);
  EXPECT_EQ(ValueOf("/volume1"), 0);
  // A single failure is enough, because without a time limit there is no second try that could
  // succeed.
  FailUmount(1);
  EXPECT_EQ(VolumeUnmountNoPlugin("/volume2"), -1);
  EXPECT_EQ(SemaphoreOf("/volume2"), -1);
  EXPECT_TRUE(Exists(LockFile("/volume2")));  // made by the lock, so it was taken

  EXPECT_TRUE(gEvents.empty());
  // No handle was ever given a name, so hook arguments were not even set.
  EXPECT_TRUE(gHookOf.empty());
  // One run for each volume; a repeated try would make it three.
  EXPECT_EQ(UmountCount(), 2u);
  for (const char* path : kPaths) {
    EXPECT_EQ(LinesWith(std::string("SpaceCommand:command=\"/bin/umount -R -A -k -f ") + path + "\"").size(), 1u);
  }
  EXPECT_EQ(gFstabRemoved, (Events{"/volume1"}));
  EXPECT_EQ(LinesWith("Failed to unmount '/volume2', errno=-1").size(), 1u);
}

// What fails after the unmount itself is logged and leaves the answer as the unmount made it.
TEST_F(Unmount, FailuresAfterTheUnmountLeaveTheResult) {
  int succeed = 1;
  static const VolumeUnmountActionItem group[] = {{"/volume1", Work, &succeed}, {"/volume2", Work, &succeed}};
  struct Case {
    const char* name;
    void (*arrange)();
    // A plain function pointer, so that ORVAVolumeUnmountAll can stand in a row without a wrapper.
    int (*run)();
    int answer;
    const char* logged;
  } cases[] = {
      {"after action", [] { gAfterFails.insert("/volume1"); }, [] { return VolumeUnmount("/volume1"); }, 0,
       "Faied to do volume umount plugin postaction: [/volume1]"},
      {"after action of a busy volume",
       [] {
         gAfterFails.insert("/volume1");
         FailUmount(1);
       },
       [] { return VolumeUnmount("/volume1"); }, -1, "Faied to do volume umount plugin postaction: [/volume1]"},
      {"fstab", [] { gFstabFails.insert("/volume1"); }, [] { return VolumeUnmount("/volume1"); }, 0,
       "Faied to do VolumeUnmountAfterPostHook: [/volume1]"},
      {"after action of all",
       [] {
         gAllVolumes = {"/volume1", "/volume2"};
         gAfterFails.insert("all");
       },
       ORVAVolumeUnmountAll, 0, "Faied to do volume umount all plugin postaction"},
      {"fstab of one of all",
       [] {
         gAllVolumes = {"/volume1", "/volume2"};
         gFstabFails.insert("/volume1");
       },
       ORVAVolumeUnmountAll, 0, "Faied to do VolumeUnmountAllAfterPostHook"},
      {"after action of a group", [] { gAfterFails.insert("/volume2"); },
       [] { return VolumeUnmountActionWrapper(group, 2); }, 0, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    c.arrange();
    // Just the row with the busy volume answers -1, and that comes from umount and not from the
    // after action.
    EXPECT_EQ(c.run(), c.answer);
    if (c.logged) {
      EXPECT_EQ(LinesWith(c.logged).size(), 1u);
    }
  }
}

// With a limit there are up to three tries, with a pause of 3 seconds after the first failure and
// 6 after the second. Three failures therefore take at least 3 + 6 = 9 seconds, and no pause
// follows the last.
TEST_F(Unmount, TimedTriesPauseLongerEachTime) {
  struct Case {
    int timeout;
    int failures;
    int dumpAnswer;
    int answer;
    std::size_t runs;
    const char* line;
    double atLeast, below;
  } cases[] = {
      {0, 1, 0, -1, 1, "/bin/umount -R -A -k -f /volume1\"", 0, 2},
      {30, 1, 0, 0, 2, "/bin/umount -R -A -k -f -T 30 /volume1\"", 3, 5},
      {30, 3, 0, -1, 3, "/bin/umount -R -A -k -f -T 30 /volume1\"", 9, 12},
      // Without the record of why, trying again is not worth it.
      {30, 3, -1, -1, 1, "/bin/umount -R -A -k -f -T 30 /volume1\"", 0, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.timeout) + " " + std::to_string(c.failures) + " " + std::to_string(c.dumpAnswer));
    SetUp();
    FailUmount(c.failures);
    gDumpAnswer = c.dumpAnswer;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(_VolumeUnmount("/volume1", c.timeout), c.answer);
    const double seconds = SecondsSince(start);
    EXPECT_GE(seconds, c.atLeast);
    EXPECT_LT(seconds, c.below);
    EXPECT_EQ(UmountCount(), c.runs);
    EXPECT_EQ(LinesWith(std::string("SpaceCommand:command=\"") + c.line).size(), c.runs);
    // One dump for each failed run: with 1 failure in 2 runs it is 1, and with 3 failures cut
    // short after 1 run it is 1 too.
    EXPECT_EQ(gDumps, std::min(c.failures, static_cast<int>(c.runs)));
    // The second retry is the third run, so the line appears only in the row with three runs.
    EXPECT_EQ(LinesWith("Sleep for a while, then retry(2) again.").size(), c.runs == 3 ? 1u : 0u);
  }
  // SetUp cleared the log before the last row, so this and the next check see only the row whose
  // dump failed.
  EXPECT_EQ(LinesWith("ORVASysStatusDump() failed").size(), 1u);
  EXPECT_EQ(LinesWith("Failed to exec [unmount -RAkf -T 30 /volume1], refer /var/log/orva_sys_status.log").size(), 1u);

  gVolumes["/volume1"] = false;
  // The missing mount point is noticed before umount is tried.
  EXPECT_EQ(_VolumeUnmount("/volume1", 0), -1);
  EXPECT_EQ(OLIBCErrGet(), OLIBC_ERR_NOT_MOUNTED);
  EXPECT_EQ(_VolumeUnmount(nullptr, 0), -1);
}

// The service is told only when the volume supports pinning and the service is active; either one
// missing is enough to skip it.
TEST_F(Unmount, ThePinServiceIsToldWhileItRuns) {
  struct Case {
    bool support;
    int active;
    int answer;
    std::size_t told;
    const char* logged;
  } cases[] = {
      {false, 1, 0, 0, nullptr},
      {true, 0, 0, 0, "Service (orvacachepinfiletool) is not running, no need to handle umount event"},
      {true, 1, 0, 1, nullptr},
      {true, 1, -1, 1, "SSD cache handle space umount failed"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.support) + " " + std::to_string(c.active) + " " + std::to_string(c.answer));
    SetUp();
    gPinSupport = c.support;
    gPinActive = c.active;
    gPinAnswer = c.answer;
    // The unmount succeeds in all rows, even when the service reports a failure, which is merely
    // logged.
    EXPECT_EQ(_VolumeUnmount("/volume1", 0), 0);
    EXPECT_EQ(gPinTold.size(), c.told);
    if (c.logged) {
      EXPECT_EQ(LinesWith(c.logged).size(), 1u);
    }
  }
}

TEST_F(Unmount, TimeReportAfterFifteenWholeSeconds) {
  struct Case {
    int secondsAgo;
    std::size_t reports;
  } cases[] = {{5, 0}, {15, 0}, {16, 1}, {40, 1}};
  // The limit itself does not count: 15 seconds give no report and 16 give one.
  for (const Case& c : cases) {
    ClearSyslog();
    timespec start{};
    clock_gettime(CLOCK_MONOTONIC, &start);
    // Moves the start back by whole seconds instead of waiting. The little time that passes until
    // the call is dropped when the report cuts to whole seconds.
    start.tv_sec -= c.secondsAgo;
    RecordTimeReport(&start, "umount volume");
    EXPECT_EQ(LinesWith("SpaceCommand:Time of umount volume: " + std::to_string(c.secondsAgo) + " sec").size(),
              c.reports)
        << c.secondsAgo;
  }
  // A missing start time has to be tolerated.
  RecordTimeReport(nullptr, "umount volume");
}

TEST_F(Unmount, AllVolumesAtOnceWithoutLocks) {
  // With no volumes to unmount the call succeeds without running either hook action.
  EXPECT_EQ(ORVAVolumeUnmountAll(), 0);
  EXPECT_TRUE(gEvents.empty());

  gAllVolumes = {"/volume1", "/volume2"};
  gVolumes["/volume2"] = false;
  gBeforeFails.insert("all");
  // Unlike the unmount of a single volume, this one goes on after a refused before action and only
  // logs it.
  EXPECT_EQ(ORVAVolumeUnmountAll(), 0);
  EXPECT_EQ(gEvents, (Events{"pre all", "post all 0"}));
  EXPECT_EQ(LinesWith("Faied to do volume umount all plugin preaction").size(), 1u);
  // Unmounting all volumes uses a limit of 600 seconds for umount.
  EXPECT_EQ(LinesWith("SpaceCommand:command=\"/bin/umount -R -A -k -f -T 600 /volume1\"").size(), 1u);
  ASSERT_EQ(UmountCount(), 1u);
  EXPECT_TRUE(EndsWith(UmountRuns()[0], " /volume1"));
  // /volume2 was not mounted and got no umount run, but its fstab line is removed too.
  EXPECT_EQ(gFstabRemoved, (Events{"/volume1", "/volume2"}));
  // No lock file was made, so no lock was taken at any time.
  for (const char* path : kPaths) EXPECT_FALSE(Exists(LockFile(path))) << path;

  SetUp();
  gAllVolumes = {"/volume1", "/volume2"};
  FailUmount(1);
  // A failing dump prevents further tries. The one failure therefore stays final, and the test
  // does not sit through a pause.
  gDumpAnswer = -1;
  EXPECT_EQ(ORVAVolumeUnmountAll(), -1);
  EXPECT_EQ(gEvents, (Events{"pre all", "post all -1"}));
  EXPECT_EQ(LinesWith("Fail to unmount all volumes").size(), 1u);
  // The match stops before the path, since the workers run side by side and either volume may meet
  // the failure.
  EXPECT_EQ(LinesWith("Fail to unmount volume [").size(), 1u);
  // One volume that fails keeps the fstab lines of both, also that of the volume that was
  // unmounted.
  EXPECT_TRUE(gFstabRemoved.empty());

  gInitFails = true;
  EXPECT_EQ(ORVAVolumeUnmountAll(), -1);
  EXPECT_EQ(LinesWith("Failed to init volume umount all plugin").size(), 1u);
}

TEST_F(Unmount, GroupRunsEachCallBackBetweenTheHookActions) {
  int succeed = 1, fail = 0;
  struct Case {
    const char* name;
    void (*arrange)();
    int* second;  // the second item's argument; NULL: it has no call-back
    int answer;
    Events events;
    Events workedOn;
    const char* logged = nullptr;
  } cases[] = {
      {"all done",
       [] {},
       &succeed,
       0,
       {"pre /volume1", "pre /volume2", "post /volume1 0", "post /volume2 0"},
       {"/volume1", "/volume2"}},
      {"a call-back fails",
       [] {},
       &fail,
       -1,
       {"pre /volume1", "pre /volume2", "post /volume1 0", "post /volume2 -1"},
       {"/volume1", "/volume2"}},
      {"no call-back",
       [] {},
       nullptr,
       -1,
       {"pre /volume1", "pre /volume2", "post /volume1 0", "post /volume2 -1"},
       {"/volume1"},
       "no call back to exec for [/volume2]"},
      {"a before action refuses",
       [] { gBeforeFails.insert("/volume2"); },
       &succeed,
       -1,
       {"pre /volume1", "pre /volume2", "post /volume1 -1", "post /volume2 -1"},
       {},
       "Faied to do volume umount volume preaction for [/volume2]"},
      {"the service manager fails",
       [] { gGroupAnswerOnSuccess = 0; },
       &succeed,
       -1,
       {"pre /volume1", "pre /volume2", "post /volume1 0", "post /volume2 0"},
       {"/volume1", "/volume2"}},
      {"no hook arguments",
       [] { gPrepareFails.insert("/volume2"); },
       &succeed,
       -1,
       {},
       {},
       "Failed to prepare volume umount plugin arguments: [/volume2]"},
      {"no hook",
       [] { gInitFails = true; },
       &succeed,
       -1,
       {},
       {},
       "Failed to init volume umount plugin for [/volume1]"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    // SetUp does not clear this record, so it is done here.
    gWorkedOn.clear();
    c.arrange();
    const VolumeUnmountActionItem items[] = {{"/volume1", Work, &succeed},
                                             {"/volume2", c.second ? Work : nullptr, c.second}};
    EXPECT_EQ(VolumeUnmountActionWrapper(items, 2), c.answer);
    // The after actions carry each volume's own call-back result, unless a before action refused:
    // then no call-back runs and both get -1. A failure of the service manager changes the overall
    // answer but not these results.
    EXPECT_EQ(gEvents, c.events);
    EXPECT_EQ(gWorkedOn, c.workedOn);
    // The service manager is reached only after all before actions have passed, so in these rows
    // it was called exactly when a call-back did some work.
    EXPECT_EQ(gGroupCalled, !c.workedOn.empty());
    if (gGroupCalled) {
      // Both volumes are handed over in one call, in the order of the items.
      EXPECT_EQ(gGroup, (Events{"/volume1", "/volume2"}));
    }
    // The wrapper itself neither unmounts nor takes a lock.
    EXPECT_EQ(UmountCount(), 0u);
    EXPECT_EQ(SemaphoreOf("/volume1"), -1);
    if (c.logged) {
      EXPECT_EQ(LinesWith(c.logged).size(), 1u);
    }
  }

  const VolumeUnmountActionItem item{"/volume1", Work, &succeed};
  const VolumeUnmountActionItem noPath{nullptr, Work, &succeed};
  // A count of 0, a missing array and an item without a path are refused as bad parameters.
  for (const auto& [items, count] :
       {std::pair{&item, 0}, std::pair{static_cast<const VolumeUnmountActionItem*>(nullptr), 1},
        std::pair{&noPath, 1}}) {
    // Reset so that each refusal has to set the error itself.
    OLIBCErrSetEx(OLIBC_ERR_NONE, nullptr, 0);
    EXPECT_EQ(VolumeUnmountActionWrapper(items, count), -1);
    EXPECT_EQ(OLIBCErrGet(), OLIBC_ERR_BAD_PARAMETER);
  }
}

}  // namespace
}  // namespace orva::test
