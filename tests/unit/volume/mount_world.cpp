// The neighbours of the volume mount, standing in for the platform's and the library's own, answering from the
// test's world.
#include "unit/volume/mount_world.h"

#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>

#include <orva/platform/flashcache.h>
#include <orva/platform/fs.h>
#include <orva/platform/hooks.h>
#include <orva/platform/system.h>
#include <orva/platform/volume.h>
#include <orva/storage/fs.h>
#include <orva/storage/raid.h>
#include <orva/storage/virtual_space.h>
#include <orva/storage/volume.h>

#include "base/file.h"
#include "base/text.h"
#include "unit/util/test_helpers.h"

using orva::test::World;

namespace {

constexpr OLIBPluginHandle kOpenHook = 1;

// The record comes from calloc because the matching free functions below release it with
// std::free. It is a shallow copy, so T must be a plain C record, and pointers inside it stay
// shared with the source.
template <class T>
T* Copy(const T& record) {
  auto* copy = static_cast<T*>(std::calloc(1, sizeof(T)));
  *copy = record;
  return copy;
}

// A hook step that the test made fail answers -1 and is recorded all the same.
int HookStep(const std::string& step) {
  World().hook.push_back(step);
  // The size check matters because every string starts with the empty one, so without it each step
  // would fail by default. The match is by prefix: "prepare" fails both prepare steps, and "init
  // mount" fails "init mount_all" as well.
  return World().failingHook.size() && step.starts_with(World().failingHook) ? -1 : 0;
}

}  // namespace

int ORVAFSTypeGetFromDisk(const char* device) {
  const auto found = World().fsTypes.find(device);
  return found == World().fsTypes.end() ? ORVA_FS_UNKNOWN : found->second;
}
int ORVAKernelVersionCheck(int, int, int) { return World().newKernel ? 1 : 0; }

// Only the level is filled in and the rest of the record stays zero. Without an entry the answer
// is -1 and *ppInfo is not written.
int RAIDInfoGet(const char* szPath, RAIDInfo** ppInfo) {
  const auto found = World().raidLevels.find(szPath);
  if (found == World().raidLevels.end()) return -1;
  RAIDInfo array{};
  array.level = found->second;
  *ppInfo = Copy(array);
  return 1;
}
void RAIDInfoFree(RAIDInfo* info) { std::free(info); }

// There are three answers: 0 with the "relatime" defaults for a device without an entry, -1 with
// pConf untouched for an entry that holds nothing, and 1 with the stored settings otherwise.
int ORVAVolumeConfGet(const char* szDevice, VolumeConf* pConf) {
  const auto found = World().settings.find(szDevice);
  if (found == World().settings.end()) {
    *pConf = orva::test::Settings("relatime");
    return 0;
  }
  if (!found->second) return -1;
  *pConf = *found->second;
  return 1;
}

// The type mask is ignored, so a test puts in spaces just what the caller should see. An empty
// world gives a null list and 0.
int ORVASpaceInfoEnum(unsigned int, SpaceInfo** list) {
  if (World().spacesFail) return -1;
  SpaceInfo* head = nullptr;
  // Walking backwards while pushing at the head keeps the order of the vector: for {A, B}, B is
  // copied first and A is then put in front of it. The link is overwritten on each copy, so a
  // pNext set in the test's record has no effect.
  for (auto it = World().spaces.rbegin(); it != World().spaces.rend(); ++it) {
    SpaceInfo* copy = Copy(*it);
    copy->pNext = head;
    head = copy;
  }
  *list = head;
  return static_cast<int>(World().spaces.size());
}
// The exchange moves the list on to its next record before the old head is freed, so no freed
// record is read.
void ORVASpaceInfoFree(SpaceInfo* list) {
  while (list) std::free(std::exchange(list, list->pNext));
}
// The lookup is by reference path, not by the space's own path.
int ORVAVSpaceCanMountVolumeCheck(SpaceInfo* pSpace) { return World().notMountable.count(pSpace->szReference) ? 0 : 1; }

// A path without a device and a device name that CopyText cannot place in the buffer both answer
// -1.
int ORVAVolPathToDevPath(const char* volumePath, char* buffer, size_t size) {
  const auto found = World().volumeDevices.find(volumePath);
  if (found == World().volumeDevices.end()) return -1;
  return orva::CopyText(buffer, size, found->second) ? 0 : -1;
}

// The same value goes to every device, so a test can recognise it in readAheads whatever was
// mounted.
constexpr int kChosenReadAhead = 8192;
int VolumeReadaheadGet(const char*) { return kChosenReadAhead; }
int OLIBVolumeBlkDevReadAheadSet(const char* szDevice, int sectors) {
  World().readAheads.emplace_back(szDevice, sectors);
  return 0;
}

// Every line of the mount path goes, and finding none is a success too. The add below does not
// look for duplicates, so a caller that replaces a line has to remove it first.
int ORVAFstabRemove(const char* szMountPath) {
  std::erase_if(World().fstab, [&](const orva::test::FstabLine& line) { return line.mountPath == szMountPath; });
  return 0;
}
int ORVAFstabAddWithOpts(const char* szDevice, const char* szMountPath, const char* szFSName, const char* szOptions) {
  // A failing add leaves the table as it is, so a test can see what an earlier removal did to it.
  if (World().fstabAddFails) return -1;
  World().fstab.push_back({szDevice, szMountPath, szFSName, szOptions});
  return 0;
}

int ORVAFlashCachePinCleanUp(const char* szMountPath) {
  World().pin.push_back(std::string("clean-up ") + szMountPath);
  return World().pinCleanUpAnswer;
}
int ORVAFlashCachePinIsVolumeSupport(const char* szMountPath) {
  World().pin.push_back(std::string("support ") + szMountPath);
  return World().pinSupport;
}
int ORVAFlashCachePinSendVolumeBitmap(const char* szMountPath) {
  World().pin.push_back(std::string("bitmap ") + szMountPath);
  return World().pinBitmapAnswer;
}

int ORVAStgCoreVolumeLockDel(const char* szMountPath) {
  World().lockDeletions.push_back(szMountPath);
  return 0;
}

int OLIBVolumeMountPluginInit(OLIBPluginHandle* pHandle) {
  *pHandle = kOpenHook;
  return HookStep("init mount");
}
int OLIBVolumeRemountPluginInit(OLIBPluginHandle* pHandle) {
  *pHandle = kOpenHook;
  return HookStep("init remount");
}
int OLIBVolumeMountAllPluginInit(OLIBPluginHandle* pHandle) {
  *pHandle = kOpenHook;
  return HookStep("init mount_all");
}
// This does not go through HookStep, so failingHook cannot make it fail.
void OLIBPluginExit(OLIBPluginHandle handle) {
  if (handle) World().hook.push_back("exit");
}
// A failed prepare is recorded but leaves *ppArg unwritten. On success only the mount point is
// set; the zeroed next ends the list after one record for OLIBVolumePluginArgsFree.
int OLIBVolumePluginPrepareArgs(const char* szMountPath, VolumePluginArg** ppArg) {
  if (HookStep(std::string("prepare ") + szMountPath) < 0) return -1;
  VolumePluginArg arg{};
  orva::CopyText(arg.mountpoint, szMountPath);
  *ppArg = Copy(arg);
  return 0;
}
int OLIBVolumePluginPrepareAllArgs(VolumePluginArg** ppList) {
  if (HookStep("prepare all") < 0) return -1;
  VolumePluginArg* head = nullptr;
  for (auto it = World().allVolumes.rbegin(); it != World().allVolumes.rend(); ++it) {
    VolumePluginArg* copy = Copy(*it);
    copy->next = head;
    head = copy;
  }
  *ppList = head;
  return static_cast<int>(World().allVolumes.size());
}
void OLIBVolumePluginArgsFree(VolumePluginArg* pList) {
  while (pList) std::free(std::exchange(pList, pList->next));
}
int OLIBVolumeMountPluginSetArgs(OLIBPluginHandle, const VolumePluginArg* pArg, int mode) {
  return HookStep(orva::Format("args %s %d", pArg->mountpoint, mode));
}
int OLIBVolumeRemountPluginSetArgs(OLIBPluginHandle, const VolumePluginArg* pArg, int newMode) {
  return HookStep(orva::Format("args %s %d", pArg->mountpoint, newMode));
}
// The whole list becomes one step, such as "args /tmp/volume1 /tmp/volume2", and a null list gives
// plain "args".
int OLIBVolumePluginSetAllArgs(OLIBPluginHandle, const VolumePluginArg* pList) {
  std::string step = "args";
  for (const VolumePluginArg* arg = pList; arg; arg = arg->next) step += std::string(" ") + arg->mountpoint;
  return HookStep(step);
}
// Any action other than the PRE one is recorded as "post"; a mount that ended with 32 reads "post
// 32".
int OLIBVolumePluginAction(int action, OLIBPluginHandle, int result) {
  return HookStep(orva::Format("%s %d", action == OLIBPLUGIN_ACTION_PRE ? "pre" : "post", result));
}

// With nothing mounted the answer is 0 and *info is not written.
int FSInfoGet(const char* mountPath, FSInfo** info) {
  const auto found = World().mountedReadWrite.find(mountPath);
  if (found == World().mountedReadWrite.end()) return 0;
  FSInfo mounted{};
  mounted.readWrite = found->second;
  *info = Copy(mounted);
  return 1;
}
void FSInfoFree(FSInfo* info) { std::free(info); }

namespace orva::test {

MountWorld& World() {
  static MountWorld world;
  return world;
}

SpaceInfo VolumeSpace(const char* path, const char* reference, const char* topDevice, const char* uuid) {
  SpaceInfo space{};
  space.type = SPACE_TYPE_VOLUME;
  CopyText(space.szPath, path);
  CopyText(space.szReference, reference);
  CopyText(space.szTopDev, topDevice);
  CopyText(space.szUUID, uuid);
  return space;
}

VolumeConf Settings(const char* atime, int readOnly) {
  VolumeConf settings{};
  CopyText(settings.atime_opt, atime);
  settings.read_only = readOnly;
  return settings;
}

void MountTest::SetUp() {
  // Assigning a fresh world resets every answer and every record at once, so a field added to
  // MountWorld needs no line here.
  World() = MountWorld{};
  ClearSyslog();
  ASSERT_TRUE(ReplaceFile("/etc.defaults/orvainfo.conf", ""));
  ASSERT_TRUE(ReplaceFile("/etc/orvainfo.conf", ""));
}

// The mount script looks for "bad" in all its arguments joined, so a mount path with that word
// fails too. Each script writes its arguments before it exits or kills itself, so failed calls are
// counted by Calls as well.
ScriptedMountTest::ScriptedMountTest()
    : mount_(ScriptTool("/bin/mount", R"(echo "$@" >>/tmp/mount.args; case "$*" in *bad*) exit 32;; esac)")),
      quotacheck_(ScriptTool("/sbin/quotacheck", R"(echo "$@" >>/tmp/quotacheck.args; exit $(cat /tmp/quota.exit))")),
      btrfs_(ScriptTool("/bin/btrfs", R"sh(echo "$@" >>/tmp/btrfs.args
[ "$1" = "$(cat /tmp/btrfs.killed 2>/dev/null)" ] && kill -KILL $$
exit $(cat /tmp/quota.exit))sh")) {}

void ScriptedMountTest::SetUp() {
  // The base goes first because it replaces the whole world; file system types set before it would
  // be lost.
  MountTest::SetUp();
  // The scripts append to these files, so lines of an earlier test would otherwise be counted as
  // calls of this one.
  for (const char* tool : {"mount", "quotacheck", "btrfs"})
    std::filesystem::remove(std::string("/tmp/") + tool + ".args");
  std::filesystem::remove("/tmp/btrfs.killed");
  QuotaExits(0);
  World().fsTypes = {{"/dev/md2", ORVA_FS_EXT4}, {"/dev/md3", ORVA_FS_BTRFS}, {"/dev/md_bad", ORVA_FS_EXT4}};
}

void ScriptedMountTest::QuotaExits(int code) { ASSERT_TRUE(ReplaceFile("/tmp/quota.exit", std::to_string(code))); }

// Each call ends its line with a newline, so the split leaves an empty last piece that is dropped:
// "a\nb\n" gives "a", "b" and "", hence two calls. A missing file means that the tool was not
// called.
std::vector<std::string> Calls(const std::string& tool) {
  const auto text = ReadFile("/tmp/" + tool + ".args");
  if (!text || text->empty()) return {};
  auto lines = Split(*text, '\n');
  lines.pop_back();
  return lines;
}

// A symbolic link answers for itself because lstat does not follow it. The mask keeps the
// set-user-ID, set-group-ID and sticky bits along with the permissions.
unsigned ModeOf(const std::string& path) {
  struct stat status{};
  return ::lstat(path.c_str(), &status) == 0 ? status.st_mode & 07777 : 0;
}

// Removing a path that does not exist is no error here, so a test need not create all of them.
void MountTest::TearDown() {
  std::filesystem::remove("/usr/orva/etc/flashcache.conf");
  std::filesystem::remove_all("/tmp/volume1");
  std::filesystem::remove_all("/tmp/volume2");
  std::filesystem::remove_all("/tmp/volume3");
}

}  // namespace orva::test
