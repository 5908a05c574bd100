// The checks and shared steps of the operations that add disks: the request checks against stand-in capability
// answers, membership and replacement checks on hand-built arrays, the undo of a replacement, the writer of a
// space's descriptions on the real registry file, and the small getters.
#include <gtest/gtest.h>

#include <cstdarg>
#include <cstring>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <orva/platform/containers.h>
#include <orva/platform/errors.h>
#include <orva/platform/ha.h>
#include <orva/platform/system.h>
#include <orva/storage/ha.h>
#include <orva/storage/lvm.h>
#include <orva/storage/pool_meta.h>
#include <orva/storage/pool_volume.h>
#include <orva/storage/raid.h>
#include <orva/storage/space.h>
#include <orva/storage/space_add_disk.h>
#include <orva/storage/space_block.h>
#include <orva/storage/space_capability.h>
#include <orva/storage/space_disk.h>
#include <orva/storage/space_disk_init.h>
#include <orva/storage/space_meta.h>
#include <orva/storage/space_names.h>
#include <orva/storage/space_repair.h>
#include <orva/storage/space_request.h>
#include <orva/storage/ssd_cache.h>
#include <orva/storage/support.h>
#include <orva/storage/volume.h>

#include "base/file.h"
#include "base/owned.h"
#include "base/text.h"
#include "support/syslog_capture.h"
#include "unit/space/model/member_records.h"
#include "unit/util/test_helpers.h"
#include "util/sz_list.h"

namespace orva::test {
namespace {

// The defaults give an in-sync member at slot 0, so rows that do not care about slots can list
// several members that share it; the slot matters to the replacement checks.
struct Slotted {
  std::string path;
  uint32_t state = RAID_DISK_IN_SYNC;
  int slot = 0;
};

// What the capability checks, the arrays, the names, the pool metadata, the space block and the peer show and answer
// in place of the library's; every test starts with nothing.
struct World {
  std::set<std::string> disksInUse;
  bool inUseUnknown = false;  // the disk-use query cannot tell
  bool sizeShort = false;
  int canDo = 1;
  // No upper bound and at least one disk, so an ordinary request passes until a test narrows the
  // limit.
  SpaceDiskLimit spaceLimit{SPACE_DISK_COUNT_UNLIMITED, 1, 0};
  // A path that is not in the map is answered with 1, so a test names just the arrays that must
  // refuse.
  std::map<std::string, int> arrayCanDo;  // md path to ORVASpaceIsRAIDCanDo's answer
  SpaceDiskLimit arrayLimit{SPACE_DISK_COUNT_UNLIMITED, 1, 0};
  bool limitDirty = false;  // a capability check was handed a record that was not zeroed

  std::map<std::string, std::vector<Slotted>> arrays;  // md path to members; a missing path cannot be read
  std::vector<std::string> sysfsWrites;
  std::vector<std::string> commands;
  std::vector<std::string> notifications;  // the tag, then key=value pairs

  std::vector<std::string> poolMeta;  // "delete <key>", "add <key>=<value>"
  // The return value of ORVASpaceBlockGet: 1 lets the description writer go on, while 0 and -1 are
  // the answers on which it must leave the block alone.
  int blockFound = 1;
  std::optional<SpaceBlock> blockWritten;
  bool haActive = false;
  int peerCalls = 0;

  uint64_t volumeMax = 0;
  ORVASysMemInfo memory{};
  uint64_t groupBytes = 0;

  std::vector<std::string> inits;  // how the disks were prepared
  int initAnswer = 0;
  std::vector<std::string> children;  // the volumes the listing shows under the asked parent
};
World gWorld;

std::string Joined(const OLIBCSzList* list) { return Join(ItemsOf(list), ' '); }

// Compares the fields one by one, so padding bytes in the record cannot affect the answer.
bool Zeroed(const SpaceDiskLimit* limit) { return limit->maxDisks == 0 && limit->minDisks == 0 && limit->ullSize == 0; }

}  // namespace
}  // namespace orva::test

using orva::test::gWorld;

// Has three answers: -1 when use cannot be told, 1 as soon as one listed disk is in use, 0
// otherwise. The request check has to treat -1 like 1, which the "disk use unknown" row holds it
// to.
int ORVASpaceDiskIsInUse(const OLIBCSzList* pDisks) {
  if (gWorld.inUseUnknown) return -1;
  for (const auto& disk : orva::ItemsOf(pDisks)) {
    if (gWorld.disksInUse.contains(disk)) return 1;
  }
  return 0;
}
// The sense is the reverse of the capability queries: 1 means too small and 0 means large enough.
int ORVASpaceDiskIsSizeEnoughForAction(SpaceTaskType, const SpaceInfo*, const OLIBCSzList*) {
  return gWorld.sizeShort ? 1 : 0;
}
int ORVASpaceCanDo(SpaceTaskType, const SpaceInfo*, SpaceDiskLimit* pLimit) {
  // Has to look at the record before the next line overwrites it. The flag is only ever raised
  // here, so one unclean record among several calls is still seen at the end.
  if (!orva::test::Zeroed(pLimit)) gWorld.limitDirty = true;
  *pLimit = gWorld.spaceLimit;
  return gWorld.canDo;
}
int ORVASpaceIsRAIDCanDo(SpaceTaskType, const RAIDInfo* pRaid, SpaceDiskLimit* pLimit) {
  if (!orva::test::Zeroed(pLimit)) gWorld.limitDirty = true;
  *pLimit = gWorld.arrayLimit;
  // Uses find rather than the index operator, which would insert a 0 for an unknown path and turn
  // the default yes into a no on the next call.
  const auto answer = gWorld.arrayCanDo.find(pRaid->szPath);
  return answer == gWorld.arrayCanDo.end() ? 1 : answer->second;
}
// Counts only: every disk is large enough.
int ORVASpaceDiskLimitCheck(const OLIBCSzList* pslDisks, const SpaceDiskLimit* pLimit) {
  // A null list counts as no disks and so fails a minimum of 1.
  const int count = pslDisks ? pslDisks->count : 0;
  // A negative bound is no bound. With minimum 1 and maximum 1, one disk passes and two return -1.
  if (pLimit->minDisks >= 0 && count < pLimit->minDisks) return -1;
  if (pLimit->maxDisks >= 0 && count > pLimit->maxDisks) return -1;
  return 0;
}

// Answers -1 for a path that is not in the world and leaves *ppInfo alone, which is how a vanished
// array is played. On success the caller owns the new record and its member list.
int RAIDInfoGet(const char* szPath, RAIDInfo** ppInfo) {
  const auto found = gWorld.arrays.find(szPath);
  if (found == gWorld.arrays.end()) return -1;
  RAIDInfo* info = RAIDInfoAlloc();
  orva::CopyText(info->szPath, szPath);
  for (auto it = found->second.rbegin(); it != found->second.rend(); ++it) {
    RAIDDisk* disk = RAIDDiskListAlloc();
    orva::CopyText(disk->szPath, it->path);
    disk->state = it->state;
    disk->slot = it->slot;
    RAIDDiskListPush(&info->pDisks, disk);
  }
  *ppInfo = info;
  return 1;
}
int RAIDDevSysfsSet(const char* szMdPath, const char* szMember, const char* szAttr, const char* szValue) {
  gWorld.sysfsWrites.push_back(orva::Format("%s %s %s=%s", szMdPath, szMember, szAttr, szValue));
  return 0;
}
int ORVAStgCoreSpaceExecl(const char* szPath, ...) {
  std::string line = szPath;
  va_list args;
  // The arguments have to end with a null pointer of type const char*, which ends the loop;
  // without it va_arg would read past the last argument. The command is recorded and not run.
  va_start(args, szPath);
  while (const char* arg = va_arg(args, const char*)) line += std::string(" ") + arg;
  va_end(args);
  gWorld.commands.push_back(line);
  return 0;
}

int ORVASpaceInfoFilter(const SpaceFilter* pFilter, SpaceInfo** ppList) {
  // Refuses a filter without a parent or with any type mask other than volumes, so a wrong filter
  // fails the listing test. The value of the parent is not compared, and with no children *ppList
  // stays as the caller set it.
  if (!pFilter->szParent || !pFilter->pTypeMask || *pFilter->pTypeMask != SPACE_TYPE_VOLUME) return -1;
  for (const auto& path : gWorld.children) {
    SpaceInfo* child = ORVASpaceInfoAlloc();
    orva::CopyText(child->szPath, path);
    ORVASpaceInfoPush(ppList, child);
  }
  return static_cast<int>(gWorld.children.size());
}
// Succeeds for any path and returns a record that holds just that path, enough to recognise which
// space was asked for.
int ORVASpaceInfoGet(const char* szPath, SpaceInfo** ppList) {
  *ppList = ORVASpaceInfoAlloc();
  orva::CopyText((*ppList)->szPath, szPath);
  return 1;
}
int ORVASpaceL10nPoolNameGet(const SpaceInfo* pSpace, char* szBuffer, size_t cbBuffer) {
  return orva::CopyOut(szBuffer, cbBuffer, std::string("Pool of ") + pSpace->szPath);
}
int ORVASpaceL10nDriveNameGet(const char* szDisk, char* szBuffer, size_t cbBuffer) {
  return orva::CopyOut(szBuffer, cbBuffer, std::string("Drive ") + szDisk);
}
int ORVASpaceL10nSendNotification(const char* szTag, ...) {
  std::string line = szTag;
  va_list args;
  // The arguments come in pairs: the loop condition reads a key and the body its value, until a
  // null key ends the list. An odd number of strings would take the terminator as a value.
  va_start(args, szTag);
  while (const char* key = va_arg(args, const char*)) line += orva::Format(" %s=%s", key, va_arg(args, const char*));
  va_end(args);
  gWorld.notifications.push_back(line);
  return 0;
}

int ORVASpacePoolLvNameGet(const SpacePoolLvNameInput* pInput, char* szBuffer, size_t cbBuffer) {
  const std::string reference = pInput->szReference;
  // "/volume" has seven characters, so substr(7) leaves the number: /volume3 becomes volume_3. Any
  // other reference, such as that of a LUN, becomes iscsi_0.
  const std::string name = orva::StartsWith(reference, "/volume") ? "volume_" + reference.substr(7) : "iscsi_0";
  return orva::CopyOut(szBuffer, cbBuffer, name);
}
int ORVASpacePoolMetaDelete(const char* szVgPath, const char* szKey) {
  gWorld.poolMeta.push_back(orva::Format("delete %s %s", szVgPath, szKey));
  return 0;
}
int ORVASpacePoolMetaAdd(const char* szVgPath, const char* szKey, const char* szValue) {
  gWorld.poolMeta.push_back(orva::Format("add %s %s=%s", szVgPath, szKey, szValue));
  return 0;
}
// Fills in the record even when blockFound says 0 or -1, so a test cannot rely on the content to
// tell the cases apart; the return value is what counts. "old" must be replaced by the writer and
// "/volume1" must survive it.
int ORVASpaceBlockGet(const SpaceInfo*, SpaceBlock* pBlock) {
  orva::CopyText(pBlock->szDesc, "old");
  orva::CopyText(pBlock->szReference, "/volume1");
  return gWorld.blockFound;
}
int ORVASpaceBlockSet(const SpaceInfo*, const SpaceBlock* pBlock) {
  gWorld.blockWritten = *pBlock;
  // The copy above is shallow and the list belongs to the caller, so the pointer is dropped rather
  // than kept past the lifetime of what it points to.
  gWorld.blockWritten->pCacheList = nullptr;
  return 0;
}
int ORVAHAIsActive(void) { return gWorld.haActive ? 1 : 0; }
int ORVAHASpaceMetaSetDL(const SpaceInfo*) {
  ++gWorld.peerCalls;
  return 0;
}

// Hands out a list even when initAnswer is a failure, so the caller owns *ppNames in both cases.
// The partition list is not touched. The recorded line shows device type, disks and array, with
// "-" for no array.
int ORVASpaceDiskInit(SpaceDataPartitionPlanIn* pInput, OLIBCSzList** ppNames, SpacePartitionList**) {
  gWorld.inits.push_back(orva::Format("data %u %s %s", pInput->devType,
                                      orva::Join(orva::ItemsOf(pInput->pslDisks), ' ').c_str(),
                                      pInput->pRAIDInfo ? pInput->pRAIDInfo->szPath : "-"));
  *ppNames = orva::ListOf({"/dev/sdd3"}).release();
  return gWorld.initAnswer;
}
int ORVASpaceSSDCacheDiskInit(const OLIBCSzList* pslDisks, OLIBCSzList** ppParts) {
  gWorld.inits.push_back("cache " + orva::Join(orva::ItemsOf(pslDisks), ' '));
  *ppParts = orva::ListOf({"/dev/sdd1"}).release();
  return gWorld.initAnswer;
}
int LVMVgSBGet(const char*, LVMVgSB** ppVgSB) {
  *ppVgSB = LVMVgSBAlloc();
  (*ppVgSB)->ullSize = gWorld.groupBytes;
  return 1;
}
int ORVAVolMaxSizeGet(const char*, uint64_t* pullSize, int) {
  *pullSize = gWorld.volumeMax;
  return 0;
}
int ORVASysMemInfoGet(ORVASysMemInfo* info) {
  *info = gWorld.memory;
  return 0;
}

namespace orva::test {
namespace {

// The table tests below call SetUp again for each row, so a row sees neither the world nor the log
// lines of the one before.
class AddDisk : public testing::Test {
 protected:
  void SetUp() override {
    gWorld = World{};
    ClearSyslog();
  }
};

// The request checks: the plain check of most spaces and the group check of device types 2 (with groups) and 6.
TEST_F(AddDisk, RequestsAreCheckedByTheSpaceOrByEachGroup) {
  // One requested group: its disks go to the array named by target.
  struct Group {
    std::vector<std::string> disks;
    const char* target;  // nullptr: a new array
  };
  struct Case {
    const char* name;
    uint32_t deviceType;
    std::vector<std::string> disks;
    std::vector<Group> groups;
    // A plain function pointer is enough: the lambdas capture nothing and work on the global
    // world.
    void (*setUp)();
    int valid;
    uint32_t error;  // 0: not checked
    const char* logged;
  };
  // The rows pair the two checks. Device type 6 looks at the groups and is valid with none; type 2
  // does so when groups are given, and any other type looks at the plain list. In "group of an
  // array elsewhere" md9 would refuse, yet the request is valid, because the space holds md2 and
  // md3 and md9 is not one of its arrays.
  const Case kCases[] = {
      {"plain", SPACE_DEVICE_JVX, {"/dev/sdd"}, {}, [] {}, 1, 0, nullptr},
      {"no disks", SPACE_DEVICE_JVX, {}, {}, [] {}, 0, 0, "bad parameters"},
      {"disk in use",
       SPACE_DEVICE_RAID_GROUP,
       {"/dev/sdd", "/dev/sde"},
       {},
       [] { gWorld.disksInUse = {"/dev/sde"}; },
       0,
       OLIBC_ERR_DISK_IN_USE,
       "stop expanding space, because 1 of disk is in used."},
      {"disk use unknown",
       SPACE_DEVICE_JVX,
       {"/dev/sdd"},
       {},
       [] { gWorld.inUseUnknown = true; },
       0,
       OLIBC_ERR_DISK_IN_USE,
       "stop expanding space, because 1 of disk is in used."},
      {"too small",
       SPACE_DEVICE_JVX,
       {"/dev/sdd"},
       {},
       [] { gWorld.sizeShort = true; },
       0,
       0,
       "disk size is not enough."},
      {"space cannot",
       SPACE_DEVICE_JVX,
       {"/dev/sdd"},
       {},
       [] { gWorld.canDo = 0; },
       0,
       OLIBC_ERR_NOT_SUPPORTED,
       nullptr},
      {"too many",
       SPACE_DEVICE_JVX,
       {"/dev/sdd", "/dev/sde"},
       {},
       [] { gWorld.spaceLimit.maxDisks = 1; },
       0,
       0,
       "disk count is not enough."},
      {"type 6 without groups", SPACE_DEVICE_RAID_GROUPS, {}, {}, [] {}, 1, 0, nullptr},
      {"groups, plain list free",
       SPACE_DEVICE_RAID_GROUP,
       {"/dev/sdd"},
       {{{"/dev/sde"}, "/dev/md2"}},
       [] {},
       1,
       0,
       nullptr},
      // With groups, the space's own answers do not count for device type 2.
      {"type 2, groups valid where the plain check fails",
       SPACE_DEVICE_RAID_GROUP,
       {"/dev/sdd"},
       {{{"/dev/sde"}, "/dev/md2"}},
       [] {
         gWorld.sizeShort = true;
         gWorld.canDo = 0;
       },
       1,
       0,
       nullptr},
      {"type 2, group array cannot",
       SPACE_DEVICE_RAID_GROUP,
       {"/dev/sdd"},
       {{{"/dev/sde"}, "/dev/md3"}},
       [] { gWorld.arrayCanDo["/dev/md3"] = 0; },
       0,
       0,
       "RAID [/dev/md3] can NOT be [6]"},
      // Any other device type takes the plain check, groups or not.
      {"JVX with groups",
       SPACE_DEVICE_JVX,
       {"/dev/sdd"},
       {{{"/dev/sde"}, "/dev/md3"}},
       [] {
         gWorld.arrayCanDo["/dev/md3"] = 0;
         gWorld.sizeShort = true;
       },
       0,
       0,
       "disk size is not enough."},
      // Repair and one-array expansion repartition the plain list even when groups are given.
      {"groups, plain list of another space",
       SPACE_DEVICE_RAID_GROUP,
       {"/dev/sdf"},
       {{{"/dev/sde"}, "/dev/md2"}},
       [] { gWorld.disksInUse = {"/dev/sdf"}; },
       0,
       OLIBC_ERR_DISK_IN_USE,
       "stop expanding space, because 1 of disk is in used."},
      {"group disk in use",
       SPACE_DEVICE_RAID_GROUPS,
       {},
       {{{"/dev/sde"}, "/dev/md2"}},
       [] { gWorld.disksInUse = {"/dev/sde"}; },
       0,
       OLIBC_ERR_DISK_IN_USE,
       "stop repairing space, because 1 of disk is in used."},
      {"group array cannot",
       SPACE_DEVICE_RAID_GROUPS,
       {},
       {{{"/dev/sde"}, "/dev/md3"}},
       [] { gWorld.arrayCanDo["/dev/md3"] = 0; },
       0,
       0,
       "RAID [/dev/md3] can NOT be [6]"},
      {"group too large for its array",
       SPACE_DEVICE_RAID_GROUPS,
       {},
       {{{"/dev/sde", "/dev/sdf"}, "/dev/md2"}},
       [] { gWorld.arrayLimit.maxDisks = 1; },
       0,
       0,
       "disk size or count is not enough."},
      {"group of an array elsewhere",
       SPACE_DEVICE_RAID_GROUPS,
       {},
       {{{"/dev/sde"}, "/dev/md9"}},
       [] { gWorld.arrayCanDo["/dev/md9"] = 0; },
       1,
       0,
       nullptr},
      // A new array takes the level of the first one: RAID5 needs three members.
      {"new group too small for the level",
       SPACE_DEVICE_RAID_GROUPS,
       {},
       {{{"/dev/sde", "/dev/sdf"}, nullptr}},
       [] {},
       0,
       0,
       "disk count does not meet specification."},
      {"groups that fit",
       SPACE_DEVICE_RAID_GROUPS,
       {},
       {{{"/dev/sde", "/dev/sdf", "/dev/sdg"}, nullptr}, {{"/dev/sdh"}, "/dev/md2"}, {{"/dev/sdi"}, "/dev/md3"}},
       [] {},
       1,
       0,
       nullptr},
  };
  for (const Case& c : kCases) {
    // Has to come before the row's own setUp, whose settings it would otherwise wipe.
    SetUp();
    c.setUp();
    auto space = MakeSpace("/dev/vg1", SPACE_TYPE_POOL, c.deviceType, {{.path = "/dev/md2"}, {.path = "/dev/md3"}});
    auto disks = ListOf(c.disks);
    SpaceMultiDiskGroupIn* groups = nullptr;
    // Owns the targets, since a group node only points to its target; they have to outlive the
    // call to IsAddDiskInputValid. Growth of the vector moves the owners but not the records, so
    // the pointers already stored stay valid.
    std::vector<Owned<SpaceMultiRAIDAddDiskIn>> targets;
    for (const Group& group : c.groups) {
      SpaceMultiDiskGroupIn* node = ORVASpaceMultiDiskGroupInAlloc();
      for (const auto& disk : group.disks) OLIBCSzListPush(&node->pDisks, disk.c_str());
      // The second argument marks a new array and is set just when there is no path to name an
      // existing one.
      targets.emplace_back(ORVASpaceMultiRAIDAddDiskInAlloc(group.target, group.target ? 0 : 1));
      node->pTarget = targets.back().get();
      // Returns the new head of the list, which has to be stored or the node would be lost.
      groups = ORVASpaceMultiDiskGroupInPush(node, groups);
    }
    AddDiskInput input{};
    input.pSpace = space.get();
    input.pslDisks = disks.get();
    input.pDiskGroups = groups;
    // Clears the error first, so one left by an earlier row cannot satisfy the expectation below.
    OLIBCErrSetEx(OLIBC_ERR_NONE, __FILE__, __LINE__);
    EXPECT_EQ(IsAddDiskInputValid(SPACE_TASK_EXPAND_WITH_DISKS, &input), c.valid) << c.name;
    if (c.error) {
      EXPECT_EQ(OLIBCErrGet(), c.error) << c.name;
    }
    if (c.logged) {
      // Exactly one line: a check that logs the same refusal twice fails as well.
      EXPECT_EQ(LinesWith(c.logged).size(), 1u) << c.name;
    }
    // Holds for each row: the limit handed to a capability check must be zeroed, also when several
    // arrays are asked in turn and a record could be reused.
    EXPECT_FALSE(gWorld.limitDirty) << c.name;
    ORVASpaceMultiDiskGroupInFree(groups, nullptr);
  }
  EXPECT_EQ(IsAddDiskInputValid(SPACE_TASK_REPAIR, nullptr), 0);
}

// Members are matched by disk, so whole disks and partitions are both accepted.
TEST_F(AddDisk, OnlyInSyncMembersPassAndAnArrayThatCannotBeReadFails) {
  // sda3 and sdb3 are in sync and sdc3 is a member that still rebuilds, so the rows can tell "not
  // in the array" from "in it but not normal".
  gWorld.arrays["/dev/md2"] = {{"/dev/sda3"}, {"/dev/sdb3"}, {"/dev/sdc3", RAID_DISK_REBUILDING, 2}};
  struct Case {
    const char* md;
    std::vector<std::string> parts;
    int result;
    const char* logged;
  };
  const Case kCases[] = {
      {"/dev/md2", {"/dev/sda3", "/dev/sdb3"}, 0, nullptr},
      {"/dev/md2", {"/dev/sda", "/dev/sdb"}, 0, nullptr},
      {"/dev/md2", {"/dev/sda3", "/dev/sdd3"}, -1, "Check fail: [/dev/sdd3] is not in [/dev/md2]"},
      {"/dev/md2", {"/dev/sdc3"}, -1, "Check fail: [/dev/sdc3] is not normal in [/dev/md2]"},
      // A vanished array confirms nothing; only a group that has no array yet passes.
      {"/dev/md7", {"/dev/sda3"}, -1, "Fail to get RAID info: [/dev/md7]"},
      {"", {"/dev/sda3"}, 0, nullptr},
  };
  for (const Case& c : kCases) {
    ClearSyslog();
    EXPECT_EQ(CheckDiskWithinMD(c.md, ListOf(c.parts).get()), c.result) << c.md << " " << Join(c.parts, ' ');
    if (c.logged) {
      EXPECT_EQ(LinesWith(c.logged).size(), 1u) << c.logged;
    }
  }
  EXPECT_EQ(CheckOneDiskWithinMD("/dev/md2", "/dev/sdb3"), 0);
  EXPECT_EQ(CheckOneDiskWithinMD("/dev/md2", "/dev/sdc3"), -1);
  // A null array path is an error, unlike the empty path in the table, which stands for a group
  // without an array and passes.
  EXPECT_EQ(CheckDiskWithinMD(nullptr, ListOf({"/dev/sda3"}).get()), -1);
}

TEST_F(AddDisk, AReplacementSucceedsInSyncAndInItsSlot) {
  struct Case {
    const char* name;
    std::vector<Slotted> members;
    // When 0 the slot is ignored, even with an expectedSlot that does not match: "no slot check"
    // finds the disk at 3 instead of 1 and passes.
    int slotCheck;
    int expectedSlot;
    int result;
    bool notified;
  };
  // An expected slot of -1 accepts any slot, and 2 has to be the slot of the new disk sdd5. An
  // expected slot of 0 is judged by the kept disk sda5 instead: with sda5 at 0 and sdd5 at 1 the
  // check passes, and once sda5 sits at 1 or is gone it fails, though sdd5 itself is at 0.
  const Case kCases[] = {
      {"not in sync", {{"/dev/sdd5", RAID_DISK_REBUILDING, 1}}, 0, -1, -1, false},
      {"not a member", {{"/dev/sda5", RAID_DISK_IN_SYNC, 0}}, 0, -1, -1, false},
      {"no slot check", {{"/dev/sdd5", RAID_DISK_IN_SYNC, 3}}, 0, 1, 0, false},
      {"any slot", {{"/dev/sdd5", RAID_DISK_IN_SYNC, 3}}, 1, -1, 0, false},
      {"its slot", {{"/dev/sdd5", RAID_DISK_IN_SYNC, 2}}, 1, 2, 0, false},
      {"another slot", {{"/dev/sdd5", RAID_DISK_IN_SYNC, 3}}, 1, 2, -1, false},
      {"kept disk at slot 0",
       {{"/dev/sdd5", RAID_DISK_IN_SYNC, 1}, {"/dev/sda5", RAID_DISK_IN_SYNC, 0}},
       1,
       0,
       0,
       false},
      {"kept disk moved", {{"/dev/sdd5", RAID_DISK_IN_SYNC, 0}, {"/dev/sda5", RAID_DISK_IN_SYNC, 1}}, 1, 0, -1, true},
      {"kept disk gone", {{"/dev/sdd5", RAID_DISK_IN_SYNC, 0}}, 1, 0, -1, true},
  };
  for (const Case& c : kCases) {
    SetUp();
    gWorld.arrays["/dev/md3"] = c.members;
    EXPECT_EQ(CheckMDReplaceSuccess("/dev/md3", "/dev/sdd5", c.slotCheck, c.expectedSlot, "/dev/sdb5", "/dev/sda5",
                                    "/dev/vg1"),
              c.result)
        << c.name;
    // Of the failures just the two about the kept disk send a notification; a new disk that is out
    // of sync, missing or in the wrong slot fails without one.
    EXPECT_EQ(gWorld.notifications.size(), c.notified ? 1u : 0u) << c.name;
  }
  // Looks at the world left by the last row, "kept disk gone", because SetUp runs at the start of
  // a round and not at its end.
  ASSERT_EQ(gWorld.notifications.size(), 1u);
  // The call passed partitions, and the text names disks: /dev/sdb5 is reported as the drive
  // /dev/sdb and /dev/sda5 as /dev/sda.
  EXPECT_EQ(gWorld.notifications[0],
            "RaidQ4ReplaceFailed %POOL_NAME%=Pool of /dev/vg1 %REPLACED_DISK_NAME%=Drive /dev/sdb "
            "%AGE_DISK_NAME%=Drive /dev/sda");
  // md9 is not in the world, so an array that cannot be read counts as a failed replacement even
  // with the slot check off.
  EXPECT_EQ(CheckMDReplaceSuccess("/dev/md9", "/dev/sdd5", 0, 0, nullptr, nullptr, nullptr), -1);
  EXPECT_EQ(CheckMDReplaceSuccess("/dev/md3", nullptr, 0, 0, nullptr, nullptr, nullptr), -1);
}

TEST_F(AddDisk, AFailedReplacementIsWithdrawnAndAFailedNewMemberRemoved) {
  struct Case {
    const char* replaced;
    const char* added;
    // Decides whether the new member is removed: faulty and error lead to mdadm -r, in sync and
    // rebuilding do not. The request for replacement is withdrawn in all four states.
    uint32_t addedState;
    std::vector<std::string> writes;
    std::vector<std::string> commands;
  };
  // Either path may be null, and the half it belongs to is then skipped: without a replaced member
  // there is no sysfs write, and without an added one no mdadm command.
  const Case kCases[] = {
      {"/dev/sda5",
       "/dev/sdd5",
       RAID_DISK_FAULTY,
       {"/dev/md3 /dev/sda5 state=-want_replacement"},
       {"/sbin/mdadm /dev/md3 -r /dev/sdd5"}},
      {"/dev/sda5",
       "/dev/sdd5",
       RAID_DISK_ERROR,
       {"/dev/md3 /dev/sda5 state=-want_replacement"},
       {"/sbin/mdadm /dev/md3 -r /dev/sdd5"}},
      // md finishes a replacement once it copies: a new member still syncing or in sync stays.
      {"/dev/sda5", "/dev/sdd5", RAID_DISK_IN_SYNC, {"/dev/md3 /dev/sda5 state=-want_replacement"}, {}},
      {"/dev/sda5", "/dev/sdd5", RAID_DISK_REBUILDING, {"/dev/md3 /dev/sda5 state=-want_replacement"}, {}},
      {nullptr, "/dev/sdd5", RAID_DISK_FAULTY, {}, {"/sbin/mdadm /dev/md3 -r /dev/sdd5"}},
      {"/dev/sda5", nullptr, RAID_DISK_FAULTY, {"/dev/md3 /dev/sda5 state=-want_replacement"}, {}},
  };
  for (const Case& c : kCases) {
    SetUp();
    // Both members carry slot 0, as md keeps a replacement in the slot of the member it takes over
    // from.
    gWorld.arrays["/dev/md3"] = {{"/dev/sda5", RAID_DISK_IN_SYNC, 0}, {"/dev/sdd5", c.addedState, 0}};
    RevertFromReplaceFail("/dev/md3", c.replaced, c.added);
    // Writes and commands are recorded in separate lists, so the test does not fix which of the
    // two comes first.
    EXPECT_EQ(gWorld.sysfsWrites, c.writes);
    EXPECT_EQ(gWorld.commands, c.commands);
  }
}

TEST_F(AddDisk, FailedDisksLeaveTheGroups) {
  PartInfo failedPart{"/dev/sdb5", 5, 2, nullptr};
  PartInfo normalPart{"/dev/sdc5", 5, 1, nullptr};
  // Listed among the failed disks although its one partition is normal, to show that being on the
  // list is not enough to be dropped: sdc has to stay in the first group. These records live on
  // the stack and are linked by hand, so nothing may free them.
  FailedDiskInfo healthyToo{"/dev/sdc", 1, 0, 0, 0, &normalPart, nullptr};
  FailedDiskInfo failed{"/dev/sdb", 0, 0, 1, 0, &failedPart, &healthyToo};
  Owned<SpacePartitionList> groups(ORVASpacePartitionListAlloc());
  SpacePartitionList* second = ORVASpacePartitionListAlloc();
  groups->pNext = second;
  for (const char* disk : {"/dev/sda", "/dev/sdb", "/dev/sdc"}) OLIBCSzListPush(&groups->pDisks, disk);
  for (const char* disk : {"/dev/sdb", "/dev/sdd"}) OLIBCSzListPush(&second->pDisks, disk);
  ASSERT_EQ(FilterFailedDiskPart(&failed, groups.get()), 0);
  EXPECT_EQ(Joined(groups->pDisks), "/dev/sda /dev/sdc");
  // sdb is taken out of the second group as well, so the filter has to walk the whole chain and
  // not stop at the first match.
  EXPECT_EQ(Joined(second->pDisks), "/dev/sdd");

  // std::exchange leaves a null pointer behind, so the list is not freed again when groups goes
  // out of scope. A group without a disk list then makes the filter fail.
  OLIBCSzListFree(std::exchange(second->pDisks, nullptr));
  EXPECT_EQ(FilterFailedDiskPart(&failed, groups.get()), -1);
}

// The registry and the places that keep the texts for good; the registry file is real.
class SpaceMetaWriter : public AddDisk {
 protected:
  void SetUp() override {
    // The base has to run too, or the world and the log would carry over. Because SetUp is
    // virtual, a row that calls it again also gets an empty registry; removing a file that is not
    // there is no error.
    AddDisk::SetUp();
    std::filesystem::create_directories("/run/space");
    std::filesystem::remove(SPACE_META_FILE);
  }

  // Sets no path, so the paths seen in the registry below can come only from the space that is
  // passed along.
  static Owned<SpaceMeta> Entry(const char* desc, const char* volDesc, const char* reuseId) {
    Owned<SpaceMeta> entry(ORVASpaceMetaAlloc());
    CopyText(entry->szDesc, desc);
    CopyText(entry->szVolDesc, volDesc);
    CopyText(entry->szReuseId, reuseId);
    return entry;
  }

  static std::vector<std::string> Registry() {
    Owned<SpaceMeta> list;
    std::vector<std::string> entries;
    // A failed read gives a marker entry, so it cannot be mistaken for the empty registry that
    // several tests expect.
    if (ORVASpaceMetaEnum(nullptr, Out(list)) < 0) return {"unreadable"};
    for (const SpaceMeta* entry = list.get(); entry; entry = entry->pNext) {
      // The bars keep empty fields visible: "/dev/vg1|second||reuse_1" has no volume description.
      entries.push_back(Format("%s|%s|%s|%s", entry->szPath, entry->szDesc, entry->szVolDesc, entry->szReuseId));
    }
    return entries;
  }
};

TEST_F(SpaceMetaWriter, ALineBreakInADescriptionForgesNoKeyNorSection) {
  auto space = MakeSpace("/dev/vg1", SPACE_TYPE_POOL, SPACE_DEVICE_RAID_GROUP, {{}});
  // Each line break becomes one space: "\r\n" is two characters, so "vol\r\nume" is stored as "vol
  // ume" with two spaces. Kept as given, the second line of the description would start a section
  // for /dev/vg9 in the registry file.
  auto entry = Entry("first\n[/dev/vg9]\nreuse_space_id=reuse_9", "vol\r\nume", "reuse_1");
  ASSERT_EQ(SpaceMetaSetEx(space.get(), entry.get()), 0);
  EXPECT_EQ(Registry(),
            (std::vector<std::string>{"/dev/vg1|first [/dev/vg9] reuse_space_id=reuse_9|vol  ume|reuse_1"}));
  // The block keeps the texts as given, with what the members recorded besides.
  ASSERT_TRUE(gWorld.blockWritten);
  // szDesc was "old" in the block that was read and szReference "/volume1": the writer changes the
  // texts and carries the rest over, so it has to read the block before it sets it.
  EXPECT_STREQ(gWorld.blockWritten->szDesc, entry->szDesc);
  EXPECT_STREQ(gWorld.blockWritten->szReuseSpaceId, "reuse_1");
  EXPECT_STREQ(gWorld.blockWritten->szReference, "/volume1");

  // A second store replaces the section.
  ASSERT_EQ(SpaceMetaSetEx(space.get(), Entry("second", "", "reuse_1").get()), 0);
  EXPECT_EQ(Registry(), (std::vector<std::string>{"/dev/vg1|second||reuse_1"}));
  // A null entry removes the section.
  ASSERT_EQ(SpaceMetaSetEx(space.get(), nullptr), 0);
  EXPECT_EQ(Registry(), std::vector<std::string>{});
}

// An empty block written back would wipe the members' record of the space.
TEST_F(SpaceMetaWriter, ABlockThatCannotBeReadIsNotWritten) {
  auto space = MakeSpace("/dev/md2", SPACE_TYPE_VOLUME, SPACE_DEVICE_RAID_GROUP, {{}});
  // Not found and failed are treated alike: the call returns -1, the block is not written, and the
  // registry has no entry afterwards.
  for (const int found : {0, -1}) {
    gWorld.blockFound = found;
    EXPECT_EQ(SpaceMetaSetEx(space.get(), Entry("d", "v", "").get()), -1) << found;
    EXPECT_FALSE(gWorld.blockWritten) << found;
    EXPECT_EQ(Registry(), std::vector<std::string>{}) << found;
  }
}

TEST_F(SpaceMetaWriter, APoolVolumeKeepsItsDescriptionInThePoolAndALunItsPath) {
  struct Case {
    uint32_t type;
    const char* reference;
    bool withEntry;
    std::vector<std::string> poolMeta;
    std::vector<std::string> registry;
  };
  const Case kCases[] = {
      {SPACE_TYPE_VOLUME,
       "/volume3",
       true,
       {"delete /dev/vg1 volume_3", "add /dev/vg1 volume_3=vol"},
       {"/dev/vg1/volume_3|d|vol|"}},
      // The LUN's record holds its path, its only one: a description never replaces it.
      {SPACE_TYPE_LUN, "lun-a", true, {}, {"/dev/vg1/iscsi_0|d|vol|"}},
      {SPACE_TYPE_VOLUME, "/volume3", false, {"delete /dev/vg1 volume_3"}, {}},
      {SPACE_TYPE_LUN, "lun-a", false, {"delete /dev/vg1 iscsi_0"}, {}},
  };
  for (const Case& c : kCases) {
    SetUp();
    auto space = MakeSpace("/dev/vg1/x", c.type, SPACE_DEVICE_RAID_GROUP, {{}});
    // Replaces the path given to MakeSpace, since the registry section is named after szPath;
    // szParent is the group that the pool metadata goes to.
    CopyText(space->szPath, c.type == SPACE_TYPE_LUN ? "/dev/vg1/iscsi_0" : "/dev/vg1/volume_3");
    CopyText(space->szParent, "/dev/vg1");
    CopyText(space->szReference, c.reference);
    // Stores once beforehand, so the second call has a section to replace or remove.
    ASSERT_EQ(SpaceMetaSetEx(space.get(), Entry("d", "", "").get()), 0);
    ASSERT_EQ(SpaceMetaSetEx(space.get(), c.withEntry ? Entry("d", "vol", "").get() : nullptr), 0);
    // Drops what the first store logged, which for a volume is a delete and an add. A LUN's first
    // store logs nothing, so nothing is erased; erasing two there would run past the end.
    gWorld.poolMeta.erase(gWorld.poolMeta.begin(), gWorld.poolMeta.begin() + (c.type == SPACE_TYPE_LUN ? 0 : 2));
    EXPECT_EQ(gWorld.poolMeta, c.poolMeta) << c.reference << c.withEntry;
    EXPECT_EQ(Registry(), c.registry) << c.reference << c.withEntry;
    // Volumes and LUNs on a pool have no space block written, unlike the pool and the stand-alone
    // volume in the other tests.
    EXPECT_FALSE(gWorld.blockWritten);
  }
}

TEST_F(SpaceMetaWriter, SpacesWithoutTextsAreRefusedAndTheActivePeerIsTold) {
  for (const auto& [type, deviceType] :
       std::initializer_list<std::pair<uint32_t, uint32_t>>{{SPACE_TYPE_VOLUME, SPACE_DEVICE_EUNIT_OLD},
                                                            {SPACE_TYPE_VOLUME, SPACE_DEVICE_EUNIT_OLD_2},
                                                            {SPACE_TYPE_SSD_CACHE, SPACE_DEVICE_RAID_GROUP}}) {
    auto space = MakeSpace("/dev/md2", type, deviceType, {{}});
    // Reset in each round, so the bad-parameter error has to come from this call and not from the
    // one before.
    OLIBCErrSetEx(OLIBC_ERR_NONE, __FILE__, __LINE__);
    EXPECT_EQ(SpaceMetaSetEx(space.get(), Entry("d", "", "").get()), -1);
    EXPECT_EQ(OLIBCErrGet(), OLIBC_ERR_BAD_PARAMETER);
  }
  EXPECT_EQ(SpaceMetaSetEx(nullptr, nullptr), -1);
  EXPECT_EQ(Registry(), std::vector<std::string>{});

  // Same path and type as the refused spaces, with a device type that is accepted; so it is the
  // device type that decides.
  auto space = MakeSpace("/dev/md2", SPACE_TYPE_VOLUME, SPACE_DEVICE_RAID_GROUP, {{}});
  ASSERT_EQ(SpaceMetaSetEx(space.get(), Entry("d", "", "").get()), 0);
  EXPECT_EQ(gWorld.peerCalls, 0);
  gWorld.haActive = true;
  // Removal is passed on as well: the peer is called once for it, while the store above, made with
  // HA inactive, called nobody.
  ASSERT_EQ(SpaceMetaSetEx(space.get(), nullptr), 0);
  EXPECT_EQ(gWorld.peerCalls, 1);
}

TEST_F(AddDisk, TheProgressCallbackHearsTheStepAndItsDevices) {
  // Static because the callback is a plain function pointer and its lambda cannot capture a local.
  // It outlives the test, so it is cleared first in case the test is repeated.
  static std::vector<std::string> heard;
  heard.clear();
  AddDiskInput input{};
  input.pfnProgress = [](AddDiskProgress* progress) {
    heard.push_back(Format("%d [%s] %p", progress->step, Joined(progress->pslDevices).c_str(), progress->pExtra));
  };
  NotifyAddDiskProgress(&input, SPACE_PROGRESS_PARITY_SYNC, "/dev/md2");
  NotifyAddDiskProgress(&input, SPACE_PROGRESS_START, nullptr);
  NotifyAddDiskProgressMultiDev(&input, SPACE_PROGRESS_RESHAPE, ListOf({"/dev/md2", "/dev/md3"}).get());
  // Without a callback the call has to do nothing; the expected list ends at three entries
  // although four calls are made.
  input.pfnProgress = nullptr;
  NotifyAddDiskProgress(&input, SPACE_PROGRESS_START, "/dev/md2");
  // A null device gives an empty list instead of failing. "(nil)" is how glibc prints a null
  // pointer for %p, so pExtra is expected to be null.
  EXPECT_EQ(heard, (std::vector<std::string>{"4 [/dev/md2] (nil)", "1 [] (nil)", "5 [/dev/md2 /dev/md3] (nil)"}));
}

TEST_F(AddDisk, TheFileSystemLimitIsSharedByTheDataMembersOfTheFirstArray) {
  gWorld.volumeMax = 10;
  struct Case {
    uint32_t type;
    uint32_t deviceType;
    uint32_t level;
    int members;
    int perMember;
    int result;
    uint64_t size;  // 7: left alone
  };
  // The limit of 10 is divided by the data members and rounded down. RAID5 of four has three: 10 /
  // 3 = 3 for each, and 3 * 3 = 9 for the array. RAID6 of four has two, so 5 each, and a mirror
  // counts as one, so 10. Result 0 means that no such limit applies, and size is not written.
  const Case kCases[] = {
      {SPACE_TYPE_VOLUME, SPACE_DEVICE_RAID_GROUP, RAID_LEVEL_RAID5, 4, 1, 1, 3},
      {SPACE_TYPE_VOLUME, SPACE_DEVICE_RAID_GROUP, RAID_LEVEL_RAID5, 4, 0, 1, 9},
      {SPACE_TYPE_VOLUME, SPACE_DEVICE_RAID_GROUP, RAID_LEVEL_RAID6, 4, 1, 1, 5},
      {SPACE_TYPE_VOLUME, SPACE_DEVICE_RAID_GROUP, RAID_LEVEL_RAID1, 2, 0, 1, 10},
      {SPACE_TYPE_VOLUME, SPACE_DEVICE_JVX, RAID_LEVEL_RAID5, 4, 1, 0, 7},
      {SPACE_TYPE_POOL, SPACE_DEVICE_RAID_GROUP, RAID_LEVEL_RAID5, 4, 1, 0, 7},
  };
  for (const Case& c : kCases) {
    std::vector<Member> members;
    // The same path for each member will do, since it is their number that enters the result.
    for (int i = 0; i < c.members; ++i) members.push_back({"/dev/sda3"});
    auto space = MakeSpace("/dev/md2", c.type, c.deviceType, {{.level = c.level, .members = members}});
    uint64_t size = 7;
    EXPECT_EQ(CheckRAIDMaxExpansibleSizeByFsLimit(space.get(), &size, c.perMember), c.result) << c.level;
    EXPECT_EQ(size, c.size) << c.level << " " << c.perMember;
  }
  uint64_t size = 0;
  // A space without an array has no first one to take level and members from, so the call fails
  // with -1 rather than returning 0.
  auto bare = MakeSpace("/dev/md2", SPACE_TYPE_VOLUME, SPACE_DEVICE_RAID_GROUP, {});
  EXPECT_EQ(CheckRAIDMaxExpansibleSizeByFsLimit(bare.get(), &size, 1), -1);
}

TEST_F(AddDisk, DisksArePreparedByTheSpaceType) {
  struct Case {
    uint32_t type;
    const char* prepared;  // nullptr: nothing is done
    const char* parts;
  };
  // The SSD cache has its own preparation, and the other four types share the one for data
  // partitions. SPACE_TYPES_ALL matches neither: the call still succeeds, but prepares nothing and
  // leaves the list null.
  const Case kCases[] = {
      {SPACE_TYPE_VOLUME, "data 2 /dev/sdd /dev/md2", "/dev/sdd3"},
      {SPACE_TYPE_LUN, "data 2 /dev/sdd /dev/md2", "/dev/sdd3"},
      {SPACE_TYPE_POOL, "data 2 /dev/sdd /dev/md2", "/dev/sdd3"},
      {SPACE_TYPE_UNUSED, "data 2 /dev/sdd /dev/md2", "/dev/sdd3"},
      {SPACE_TYPE_SSD_CACHE, "cache /dev/sdd", "/dev/sdd1"},
      {SPACE_TYPES_ALL, nullptr, nullptr},
  };
  for (const Case& c : kCases) {
    SetUp();
    auto space = MakeSpace("/dev/md2", c.type, SPACE_DEVICE_RAID_GROUP, {{}});
    Owned<OLIBCSzList> parts;
    ASSERT_EQ(InitDisks(space.get(), space->pRaidList->pInfo, ListOf({"/dev/sdd"}).get(), Out(parts)), 0) << c.type;
    EXPECT_EQ(Join(gWorld.inits, ';'), c.prepared ? c.prepared : "") << c.type;
    EXPECT_EQ(parts ? Joined(parts.get()) : "none", c.parts ? c.parts : "none") << c.type;
  }
  gWorld.initAnswer = -1;
  auto space = MakeSpace("/dev/md2", SPACE_TYPE_VOLUME, SPACE_DEVICE_RAID_GROUP, {{}});
  Owned<OLIBCSzList> parts;
  EXPECT_EQ(InitDisks(space.get(), nullptr, ListOf({"/dev/sdd"}).get(), Out(parts)), -1);
  EXPECT_EQ(LinesWith("failed to init disks").size(), 1u);
}

TEST_F(AddDisk, APoolListsItsVolumesAndAVolumeGroupItsOwnVolume) {
  struct Case {
    uint32_t type;
    std::vector<std::string> children;
    std::vector<std::string> listed;
  };
  // A pool with no volumes gives an empty list and still succeeds. The last row is no pool: it has
  // no children in the world and lists itself.
  const Case kCases[] = {
      {SPACE_TYPE_POOL, {"/dev/vg1/volume_1", "/dev/vg1/volume_2"}, {"/dev/vg1/volume_1", "/dev/vg1/volume_2"}},
      {SPACE_TYPE_POOL, {}, {}},
      {SPACE_TYPE_VOLUME, {}, {"/dev/vg1"}},
  };
  for (const Case& c : kCases) {
    gWorld.children = c.children;
    auto space = MakeSpace("/dev/vg1", c.type, SPACE_DEVICE_RAID_GROUP, {{}});
    // Has to start null, because the listing leaves the pointer alone when there are no children
    // and it is walked and freed afterwards.
    SpaceInfo* list = nullptr;
    ASSERT_EQ(GetVolumesOnPool(space.get(), &list), 0);
    const Owned<SpaceInfo> owner(list);
    std::vector<std::string> listed;
    for (const SpaceInfo* node = list; node; node = node->pNext) listed.emplace_back(node->szPath);
    EXPECT_EQ(listed, c.listed) << c.type;
  }
}

TEST_F(AddDisk, ALogicalVolumeGrowsUpToWhatItsFileSystemTakes) {
  gWorld.volumeMax = 100;
  // A group of 150 is cut to the 100 the file system takes. At 100 and 60 the whole group fits,
  // and the answer is 0 for no cap. Starting size at 7 shows that this 0 is really written.
  for (const auto& [groupBytes, cap] :
       std::initializer_list<std::pair<uint64_t, uint64_t>>{{150, 100}, {100, 0}, {60, 0}}) {
    gWorld.groupBytes = groupBytes;
    uint64_t size = 7;
    ASSERT_EQ(GetLvExpandedSize("/dev/vg1", "/volume1", &size), 0);
    EXPECT_EQ(size, cap) << groupBytes;
  }
}

TEST_F(AddDisk, MemoryIsCountedInBytesWithBuffersAndCacheAvailable) {
  // The values are in KiB. Available is the sum of the last three, 700 + 60 + 500 = 1260, and
  // total is the first alone, 8000; both are multiplied by 1024.
  gWorld.memory = {8000, 700, 60, 500};
  uint64_t total = 0, available = 0;
  ASSERT_EQ(GetSysMemInfo(&total, &available), 0);
  EXPECT_EQ(total, 8000u * 1024);
  EXPECT_EQ(available, 1260u * 1024);
  EXPECT_EQ(GetSysMemInfo(nullptr, &available), -1);
}

}  // namespace
}  // namespace orva::test
