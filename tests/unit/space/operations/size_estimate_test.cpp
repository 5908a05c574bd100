// The size estimate: its arithmetic as tables over values, then each task's branch over hand-made spaces, plans and
// arrays, with the facts of disks, arrays, volume groups and file systems standing in for the library's.
#include "space/operations/size_estimate.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <orva/platform/disk.h>
#include <orva/platform/ha.h>
#include <orva/storage/ha.h>
#include <orva/storage/lvm.h>
#include <orva/storage/partition.h>
#include <orva/storage/raid.h>
#include <orva/storage/raid_array.h>
#include <orva/storage/space.h>
#include <orva/storage/space_action.h>
#include <orva/storage/space_add_disk.h>
#include <orva/storage/space_disk.h>
#include <orva/storage/space_disk_init.h>
#include <orva/storage/space_jvx.h>
#include <orva/storage/space_request.h>
#include <orva/storage/space_size.h>
#include <orva/storage/volume.h>

#include "base/file.h"
#include "base/list.h"
#include "base/owned.h"
#include "base/text.h"
#include "unit/space/model/member_records.h"
#include "unit/util/test_helpers.h"

namespace orva::test {
namespace {

using space::estimate::ArrayReach;
using space::estimate::Estimate;
using space::estimate::kNoCap;
using space::estimate::Reach;

// Disk sizes are in 512-byte sectors, so 2^21 of them make 1 GiB. Inputs given in this unit have
// expected results in kGiB, which is why {kGiBSectors, 3} on RAID5 expects 2 * kGiB.
constexpr uint64_t kGiBSectors = 1ULL << 21;
constexpr uint64_t kGiB = 1ULL << 30;
constexpr uint64_t kMember = kMemberBytes;  // the member size of every hand-made array
// 0x900000 sectors are 9437184 * 512 bytes, or 4.5 GiB. A 100 GiB disk therefore leaves 95.5 GiB
// for members, a 15 GiB disk 10.5 GiB, and a disk below 4.5 GiB would wrap an unsigned
// subtraction.
constexpr uint64_t kReserved = 0x900000;    // the system area of the current layout, in sectors

// A planned node: its sectors over that many disks.
struct Node {
  uint64_t sectors;
  int disks;
};

// What the disks, arrays, plans, volume groups and file systems answer; every test starts with nothing.
struct World {
  std::map<std::string, uint64_t> diskSectors;  // a disk missing here cannot be read
  std::map<std::string, ArraySpec> arrays;      // what RAIDInfoGet reads, by md path
  std::map<std::string, uint64_t> arrayBytes;   // and their sizes
  std::optional<std::vector<Node>> plan;        // none: the planner fails
  int expansible = 0;                           // RAIDExpansible's answer
  uint64_t expansibleKiB = 0;
  std::string expansibleReplaced;                           // the replaced disk it was asked about
  // The first of the pair is the return value, 1 for can grow, 0 for cannot and -1 for a failure;
  // the second is the size in bytes that the array could reach.
  std::map<std::string, std::pair<int, uint64_t>> unalloc;  // RAIDSizeUnallocGet by md path
  int fsLimited = 0;                                        // CheckRAIDMaxExpansibleSizeByFsLimit's answer
  uint64_t fsLimit = 0;
  int vgExpansible = 0;
  uint64_t vgExpansibleKiB = 0;
  uint64_t volumeMax = 0;
  // A function and not a stored list: each decision needs freshly allocated steps, because
  // ORVASpaceRAIDActionFree releases the nodes and a second run on the same list would read freed
  // memory.
  std::vector<RAIDAction*> (*actions)() = nullptr;  // the planner's steps; NULL: it fails
  // Builders rather than records, so each lookup hands out a new SpaceInfo that the caller can own
  // and release.
  std::map<std::string, std::function<SpaceInfo*()>> spaces;
  int haRunning = 0;
  uint64_t haLimit = 0;
  uint64_t volumeBytes = 0;               // of all volumes and LUNs
  std::map<std::string, int> containers;  // where each disk sits; a disk missing here cannot be told
  // The disk that the partition planner leaves out and the one the step planner replaces; empty: not asked.
  std::string plannedWithout;
  std::string decidedReplacing;
};
// Internal linkage keeps this World and gWorld apart from the ones that repair_world.h declares in
// orva::test. The SizeEstimate fixture resets it before each of its tests; the SizeArithmetic
// tests pass plain values and do not touch it.
World gWorld;

// A disk named to a planner, or "(none)".
std::string NameOf(const char* disk) { return disk ? disk : "(none)"; }

// Builds a new record on each call, which the caller owns. A path missing in arrays makes at()
// throw, so RAIDInfoGet checks for it first; a path missing in arrayBytes reads as size 0.
RAIDInfo* ArrayOf(const std::string& path) {
  RAIDInfo* array = MakeArray(gWorld.arrays.at(path));
  array->ullArraySize = gWorld.arrayBytes[path];
  return array;
}

}  // namespace
}  // namespace orva::test

using orva::test::gWorld;

// The facts, in place of the library's and the platform's.
int DiskSizeGet(const char* device, unsigned long long* sectors) {
  // An unknown disk answers -1 and leaves *sectors as the caller set it, so a caller that ignores
  // the return value computes with its own initial value.
  const auto found = gWorld.diskSectors.find(device);
  if (found == gWorld.diskSectors.end()) return -1;
  *sectors = found->second;
  return 1;
}
int RAIDInfoGet(const char* szPath, RAIDInfo** ppInfo) {
  // Erasing a path from gWorld.arrays makes this lookup fail while the space under test still
  // lists the array. The tests use that to tell a fresh read of md from a use of the space's own
  // record.
  if (!gWorld.arrays.contains(szPath)) return -1;
  *ppInfo = orva::test::ArrayOf(szPath);
  return 1;
}
int RAIDExpansible(const RAIDInfo*, uint64_t* pullNewSizeKiB) {
  *pullNewSizeKiB = gWorld.expansibleKiB;
  // The size is written even when the answer is 0. The repair case where md cannot grow relies on
  // it: the 20 GiB stay in place, and a caller that used them without looking at the answer would
  // report growth.
  return gWorld.expansible;
}
int RAIDExpansibleWithOutReplacedDisk(const RAIDInfo*, uint64_t* pullNewSizeKiB, const char* szReplacedDisk) {
  // Only this variant records a name, so a test that finds expansibleReplaced filled knows that
  // the estimate asked about the array without that disk. The name has to be non-null, since it is
  // copied into a std::string.
  gWorld.expansibleReplaced = szReplacedDisk;
  *pullNewSizeKiB = gWorld.expansibleKiB;
  return gWorld.expansible;
}
int RAIDSizeUnallocGet(const RAIDInfo* info, uint64_t* pullBytes) {
  // Every array that is asked about needs an entry, because at() throws on a missing one; a
  // failing lookup is scripted as {-1, 0} instead.
  const auto [answer, bytes] = gWorld.unalloc.at(info->szPath);
  *pullBytes = bytes;
  return answer;
}
int CheckRAIDMaxExpansibleSizeByFsLimit(const SpaceInfo*, uint64_t* pullSize, int) {
  // The limit is written only when the answer is 1, so without a limit the caller's variable keeps
  // its old value.
  if (gWorld.fsLimited == 1) *pullSize = gWorld.fsLimit;
  return gWorld.fsLimited;
}
int LVMVgExpansible(const LVMVgInfo*, uint64_t* pullSizeKB) {
  *pullSizeKB = gWorld.vgExpansibleKiB;
  return gWorld.vgExpansible;
}
int ORVAVolMaxSizeGet(const char*, uint64_t* pullSize, int) {
  *pullSize = gWorld.volumeMax;
  return 0;
}
int ORVASpaceDiskDataPartitionPlan(const SpaceDataPartitionPlanIn* pInput, SpacePartitionList** ppList, int*) {
  // Recorded before the plan can fail. An empty string then means that the planner was never
  // called, while a call with a null disk leaves "(none)".
  gWorld.plannedWithout = orva::test::NameOf(pInput->szExcludeDisk);
  if (!gWorld.plan) return -1;
  // Counts on across the nodes and wraps at the number of disks, so a node can have more members
  // than there are disks left. With sda to sdd and nodes of 3 and 2 disks, the first node gets
  // sda, sdb and sdc, the second sdd and sda. The disk list must not be empty when a node has
  // disks, as the count is the divisor.
  int next = 0;
  for (const auto& node : *gWorld.plan) {
    SpacePartitionList* planned = ORVASpacePartitionListAlloc();
    planned->ullSectors = node.sectors;
    for (int i = 0; i < node.disks; ++i)
      OLIBCSzListPush(&planned->pDisks, pInput->pslDisks->items[next++ % pInput->pslDisks->count]);
    ORVASpacePartitionListPush(ppList, planned);
  }
  return 0;
}
uint64_t ORVASpaceDiskReservedSizeGet(const SpaceDiskReservedSizeInput* pInput) {
  // Reserved room exists only for a request for exactly the system area; other flags, and
  // combinations with further bits, get 0. Disks that go whole into an expansion unit's linear
  // array depend on that 0.
  return pInput->flags == SPACE_DISK_RESERVE_SYSTEM_AREA ? orva::test::kReserved : 0;
}
int OLIBSpaceDiskPartitionGet(const SpaceInfo*, int* pLayoutVersion) {
  *pLayoutVersion = 8;
  return 0;
}
int ORVASpaceRAIDActionDecide(SpaceTaskType, const SpaceInfo*, SpacePartitionList* pGroups, RAIDAction** ppList, int,
                              const char* szReplacedDisk) {
  gWorld.decidedReplacing = orva::test::NameOf(szReplacedDisk);
  // Null groups count as a failure too, so a caller that loses its partition plan on the way here
  // cannot pass by getting the scripted steps anyway.
  if (!gWorld.actions || !pGroups) return -1;
  // Each step is put at the head, so the list comes out in reverse: create, expand, convert,
  // repair from HybridSteps is read as repair, convert, expand, create. The total must not depend
  // on this order. The list grows from whatever *ppList holds, so the caller has to start with a
  // null or valid list.
  for (RAIDAction* action : gWorld.actions()) {
    action->pNext = *ppList;
    *ppList = action;
  }
  return 0;
}
void ORVASpaceRAIDActionFree(RAIDAction* pList) {
  while (pList) {
    // The successor is read before its node is freed. std::free matches the calloc in ActionOf,
    // and a null list is a no-op.
    RAIDAction* next = pList->pNext;
    OLIBCSzListFree(pList->pslParts);
    std::free(pList);
    pList = next;
  }
}
// The one partition that enumeration finds. ORVASpaceJVXUnusedPartitionGet below takes the first
// entry of the list it is given, so this must put at least one there.
int PartitionPathEnum(const PartitionPathFilter*, OLIBCSzList** ppList) { return OLIBCSzListPush(ppList, "/dev/sdc5"); }
int ORVASpaceJVXUnusedPartitionGet(const SpaceInfo*, const OLIBCSzList*, const OLIBCSzList* pslPartitions,
                                   SpacePartitionList** ppOut) {
  // Turns the enumerated partition into one group with a single disk. The group being non-null is
  // what lets ORVASpaceRAIDActionDecide go on to the scripted steps.
  SpacePartitionList* group = ORVASpacePartitionListAlloc();
  group->partNo = 5;
  OLIBCSzListPush(&group->pDisks, pslPartitions->items[0]);
  *ppOut = group;
  return 0;
}
int DiskContainerGet(const char* path, int* container) {
  // A disk without a container is a failure and not a default place; the case with /dev/sdz uses
  // it to make the split into internal and expansion-unit disks fail.
  const auto found = gWorld.containers.find(path);
  if (found == gWorld.containers.end()) return -1;
  *container = found->second;
  return 0;
}
int ORVAHAIsRunning(void) { return gWorld.haRunning; }
uint64_t ORVAHASpaceSizeLimit(void) { return gWorld.haLimit; }
int ORVASpaceTotalVolLunSizeGet(uint64_t* pullBytes) {
  *pullBytes = gWorld.volumeBytes;
  return 0;
}
int ORVASpaceInfoGet(const char* szPath, SpaceInfo** ppList) {
  const auto found = gWorld.spaces.find(szPath);
  // Not found is 0 here, not the -1 of the disk and array lookups, so a caller that only tests for
  // a negative answer would go on without a space.
  if (found == gWorld.spaces.end()) return 0;
  *ppList = found->second();
  return 1;
}

namespace orva::test {
namespace {

// The arithmetic.

TEST(SizeArithmetic, UsableSizeCountsDataDisksUnderTheCap) {
  // Data disks times the member size after the cap: RAID6 over 5 keeps 3, RAID10 over 4 keeps 2,
  // RAID1 keeps 1 for 1 or 3 devices alike. A cap of 2^20 KiB brings 4 GiB members down to 1 GiB,
  // so RAID5 over 3 gives 2 GiB, but it leaves half-GiB members alone and gives 1 GiB.
  struct Case {
    uint64_t sectors;
    int devices;
    uint32_t level;
    uint64_t capKiB;
    // No value and 0 differ: an unknown level has no answer, while a known level over no devices
    // is a valid size of 0.
    std::optional<uint64_t> bytes;
  } const cases[] = {
      {kGiBSectors, 1, RAID_LEVEL_RAID1, kNoCap, kGiB},
      {kGiBSectors, 3, RAID_LEVEL_RAID1, kNoCap, kGiB},
      {kGiBSectors, 3, RAID_LEVEL_RAID5, kNoCap, 2 * kGiB},
      {kGiBSectors, 5, RAID_LEVEL_RAID6, kNoCap, 3 * kGiB},
      {kGiBSectors, 4, RAID_LEVEL_RAID10, kNoCap, 2 * kGiB},
      {kGiBSectors, 2, RAID_LEVEL_RAID0, kNoCap, 2 * kGiB},
      // /tmp/volume.1: 1 GiB in KiB caps each member at 2^21 sectors.
      {4 * kGiBSectors, 3, RAID_LEVEL_RAID5, 1ULL << 20, 2 * kGiB},
      {kGiBSectors / 2, 3, RAID_LEVEL_RAID5, 1ULL << 20, kGiB},
      {kGiBSectors, 0, RAID_LEVEL_RAID5, kNoCap, 0},
      // An unknown level has no parity count: n disks must not count as n + 1.
      {kGiBSectors, 3, RAID_LEVEL_NONE, kNoCap, std::nullopt},
      {kGiBSectors, 3, 0x80, kNoCap, std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(space::estimate::RaidUsableBytes(c.sectors, c.devices, c.level, c.capKiB), c.bytes)
        << c.devices << " x level " << c.level;
  }
}

// A plan of nodes, each on its own disks.
Owned<SpacePartitionList> PlanOf(const std::vector<Node>& nodes) {
  SpacePartitionList* head = nullptr;
  // Runs on across the nodes so that no disk is in two of them: nodes of 1 and 2 disks become sda,
  // then sdb and sdc. The planner stub wraps around its input instead, as it has real disk names
  // to hand out.
  int disk = 0;
  for (const Node& node : nodes) {
    SpacePartitionList* planned = ORVASpacePartitionListAlloc();
    planned->ullSectors = node.sectors;
    for (int i = 0; i < node.disks; ++i) OLIBCSzListPush(&planned->pDisks, Format("/dev/sd%c", 'a' + disk++).c_str());
    ORVASpacePartitionListPush(&head, planned);
  }
  return Owned<SpacePartitionList>(head);
}

TEST(SizeArithmetic, PlannedArrays) {
  // One 2 GiB and two 1 GiB partitions. Striping without parity adds them all, 2 + 1 + 1 = 4 GiB;
  // RAID5 cuts each of the three to the smallest, 1 GiB, and keeps two for data, which gives 2
  // GiB.
  const std::vector<Node> unequal = {{2 * kGiBSectors, 1}, {kGiBSectors, 2}};
  struct Case {
    const char* what;
    uint32_t level;
    std::vector<Node> plan;
    std::optional<uint64_t> bytes;
  } const cases[] = {
      {"RAID0 adds every node in full", RAID_LEVEL_RAID0, unequal, 4 * kGiB},
      {"linear too", RAID_LEVEL_LINEAR, unequal, 4 * kGiB},
      {"RAID5 takes the smallest node over all disks", RAID_LEVEL_RAID5, unequal, 2 * kGiB},
      {"an empty plan", RAID_LEVEL_RAID5, {}, 0},
      {"an unknown level", RAID_LEVEL_NONE, unequal, std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(space::estimate::PartitionListBytes(c.level, PlanOf(c.plan).get(), kNoCap), c.bytes) << c.what;
  }
}

TEST(SizeArithmetic, HybridCreation) {
  // Each node is a tier with an array of its own. Three 1 GiB partitions give 2 GiB as RAID5 and
  // two of 2 GiB give 2 GiB as RAID1; the lone 4 GiB one beside them adds nothing, so the sum is 4
  // GiB. A lone partition does count when it is the whole plan, as in the one-disk case.
  struct Case {
    const char* what;
    std::vector<Node> plan;
    int redundancy;
    // An empty plan is an answer of 0 bytes, while a redundancy outside 0 to 2 gives no answer at
    // all.
    std::optional<uint64_t> bytes;
  } const cases[] = {
      {"one disk is a one-member RAID1 over its whole partition", {{3 * kGiBSectors, 1}}, 1, 3 * kGiB},
      {"a RAID5 tier, a RAID1 tier and a lone tier left out",
       {{kGiBSectors, 3}, {2 * kGiBSectors, 2}, {4 * kGiBSectors, 1}},
       1,
       4 * kGiB},
      {"no protection builds the same levels", {{kGiBSectors, 2}}, 0, kGiB},
      {"two-disk protection is RAID6", {{kGiBSectors, 4}}, 2, 2 * kGiB},
      {"a redundancy outside 0 to 2", {{kGiBSectors, 3}}, 3, std::nullopt},
      {"a plan where no tier fits", {}, 1, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(space::estimate::HybridCreateBytes(PlanOf(c.plan).get(), c.redundancy, kNoCap), c.bytes) << c.what;
  }
}

RAIDAction* ActionOf(SpaceTaskType kind, const char* md, int parts, uint64_t sectors = kGiBSectors) {
  // Zeroed memory gives the step a null pNext, so a single step is already a complete list. It
  // comes from calloc because ORVASpaceRAIDActionFree above releases it with std::free.
  auto* action = static_cast<RAIDAction*>(std::calloc(1, sizeof(RAIDAction)));
  action->kind = kind;
  CopyText(action->szMdPath, md);
  action->ullSectors = sectors;
  action->pslParts = OLIBCSzListAlloc(parts + 1);
  for (int i = 0; i < parts; ++i) OLIBCSzListPush(&action->pslParts, Format("/dev/sd%c5", 'e' + i).c_str());
  return action;
}

TEST(SizeArithmetic, WhatEachPlannedStepAdds) {
  // Two outcomes look alike and are not: Estimate{} says that a repair, a replacement or a mirror
  // step adds 0 bytes, no value says that the kind cannot be estimated. Creation sizes come from
  // the step's own 1 GiB partitions, 3 of them at redundancy 1 giving 2 GiB, while expansion uses
  // the member size passed in, so 2 parts add 2 * kMember.
  struct Case {
    SpaceTaskType kind;
    int parts;
    int redundancy;
    std::optional<Estimate> gain;
  } const cases[] = {
      {SPACE_TASK_CREATE, 3, 1, Estimate{2 * kGiB, SIZE_ESTIMATE_GROWS}},
      {SPACE_TASK_CREATE, 2, 0, Estimate{kGiB, SIZE_ESTIMATE_GROWS}},
      {SPACE_TASK_CREATE, 4, 2, Estimate{2 * kGiB, SIZE_ESTIMATE_GROWS}},
      {SPACE_TASK_CREATE, 3, -1, std::nullopt},
      {SPACE_TASK_EXPAND_WITH_DISKS, 2, 1, Estimate{2 * kMember, SIZE_ESTIMATE_GROWS}},
      {SPACE_TASK_RAID1_TO_RAID5, 2, 1, Estimate{kMember, SIZE_ESTIMATE_RAID1_TO_RAID5}},
      {SPACE_TASK_REPAIR, 1, 1, Estimate{}},
      {SPACE_TASK_DISK_REPLACE, 1, 1, Estimate{}},
      {SPACE_TASK_DISK_REPLACE_COLD, 1, 1, Estimate{}},
      {SPACE_TASK_TO_RAID1, 1, 1, Estimate{}},
      {SPACE_TASK_RAID5_TO_RAID6, 1, 1, Estimate{}},
      {SPACE_TASK_ADD_MIRROR, 1, 1, std::nullopt},
      {SPACE_TASK_CONVERT_JVX_TO_POOL, 1, 1, std::nullopt},
  };
  for (const Case& c : cases) {
    const Owned<RAIDAction> action(ActionOf(c.kind, "/dev/md2", c.parts));
    EXPECT_EQ(space::estimate::ActionGain(*action, c.redundancy, kMember, kNoCap), c.gain)
        << "kind " << c.kind << " redundancy " << c.redundancy;
  }
}

TEST(SizeArithmetic, GrowthOntoNewDisksIsCappedByTheSmallest) {
  // Three RAID5 members, so two data disks: each expected size below is twice the member size that
  // the smaller of the two caps allows.
  const Owned<RAIDInfo> raid5(MakeArray({.members = {{"/dev/sda3"}, {"/dev/sdb3"}, {"/dev/sdc3"}}}));
  raid5->ullArraySize = 2 * kMember;
  // Two caps compete. A 100 GiB disk less 4.5 GiB reserved leaves 95.5 GiB, so md's 20 GiB win and
  // the array reaches 40 GiB; a disk with 15 GiB beyond the reserved room is below md's size and
  // brings it to 30 GiB.
  const uint64_t mdKiB = 20 * kGiB / 1024;
  struct Case {
    const char* what;
    bool expansible;
    uint64_t smallest;
    Estimate estimate;
  } const cases[] = {
      {"md cannot grow it", false, 100 * kGiBSectors, {2 * kMember, 0}},
      {"md's member size is the cap", true, 100 * kGiBSectors, {2 * mdKiB * 1024, SIZE_ESTIMATE_GROWS}},
      {"the smallest disk less its reserved room is the cap",
       true,
       15 * kGiBSectors + kReserved,
       {2 * 15 * kGiB, SIZE_ESTIMATE_GROWS}},
      // A disk no larger than its reserved room, or one that cannot be read (0), must not wrap into a huge cap.
      {"a disk no larger than the reserved room", true, kReserved, {2 * kMember, 0}},
      {"a tiny disk", true, kReserved / 2, {2 * kMember, 0}},
      {"an unreadable disk", true, 0, {2 * kMember, 0}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(space::estimate::ExpansibleBytes(*raid5, c.expansible, mdKiB, c.smallest, kReserved), c.estimate)
        << c.what;
  }
  // The cases in the loop share this record, so its level may only change after them. Room to grow
  // does not help then: a level without a data disk count has no estimate.
  raid5->level = RAID_LEVEL_NONE;
  EXPECT_EQ(space::estimate::ExpansibleBytes(*raid5, true, mdKiB, 100 * kGiBSectors, kReserved), std::nullopt);
}

TEST(SizeArithmetic, LevelChanges) {
  // The new size is the data disks of the target level over all members, spares and new disks. A
  // RAID5 of four with a spare and one new disk has 6 disks, so RAID6 holds 4 members' worth. A
  // RAID5 of three with one new disk has 4, so RAID6 holds 2, the same as before, and the growth
  // flag stays off.
  struct Case {
    const char* what;
    ArraySpec array;
    int newDisks;
    uint32_t target;
    std::optional<Estimate> estimate;
  } const cases[] = {
      {"a two-member RAID1 with one new disk to RAID5",
       {.level = RAID_LEVEL_RAID1, .members = {{"/dev/sda3"}, {"/dev/sdb3"}}},
       1,
       RAID_LEVEL_RAID5,
       Estimate{2 * kMember, SIZE_ESTIMATE_GROWS | SIZE_ESTIMATE_RAID1_TO_RAID5}},
      {"a RAID5 of four with a hot spare and one new disk to RAID6",
       {.members = {{"/dev/sda3"}, {"/dev/sdb3"}, {"/dev/sdc3"}, {"/dev/sdd3"}, {"/dev/sde3", RAID_DISK_HOT_SPARE}}},
       1,
       RAID_LEVEL_RAID6,
       Estimate{4 * kMember, SIZE_ESTIMATE_GROWS}},
      {"a RAID5 of three to RAID6 with one new disk keeps its data disks",
       {},
       1,
       RAID_LEVEL_RAID6,
       Estimate{2 * kMember, 0}},
      {"an array of an unknown level", {.level = RAID_LEVEL_NONE}, 1, RAID_LEVEL_RAID6, std::nullopt},
  };
  for (const Case& c : cases) {
    const Owned<RAIDInfo> array(MakeArray(c.array));
    EXPECT_EQ(space::estimate::LevelChangeBytes(*array, c.newDisks, c.target), c.estimate) << c.what;
  }
}

TEST(SizeArithmetic, SpareConversion) {
  // One disk of the result is kept as the spare. Two members and one new disk make a RAID5 of two
  // plus the spare, which holds 1 member; with three new disks it is a RAID5 of four plus the
  // spare, which holds 3.
  const Owned<RAIDInfo> raid1(MakeArray({.level = RAID_LEVEL_RAID1, .members = {{"/dev/sda3"}, {"/dev/sdb3"}}}));
  EXPECT_EQ(space::estimate::SpareConversionBytes(*raid1, 1, 7), (Estimate{kMember, 3}));
  EXPECT_EQ(space::estimate::SpareConversionBytes(*raid1, 3, 7), (Estimate{3 * kMember, 3}));
  // The 7 is the current size passed in. An array that is RAID5 already hands it back unchanged
  // with no flags, so the small odd number shows that nothing was computed from the members.
  const Owned<RAIDInfo> raid5(MakeArray({}));
  EXPECT_EQ(space::estimate::SpareConversionBytes(*raid5, 1, 7), (Estimate{7, 0}));
  const Owned<RAIDInfo> raid6(MakeArray({.level = RAID_LEVEL_RAID6}));
  EXPECT_EQ(space::estimate::SpareConversionBytes(*raid6, 1, 7), std::nullopt);
}

TEST(SizeArithmetic, NewDisksAddedToAnArray) {
  // Room beyond the reserved area, in order: 4 GiB, less than none, and unreadable. The linear
  // array takes the first two whole, 8.5 + 2.25 = 10.75 GiB. RAID5 and RAID6 go by the number of
  // entries and not by their sizes, so even the 0 counts as a member.
  const std::vector<uint64_t> disks = {kReserved + 4 * kGiBSectors, kReserved / 2, 0};
  struct Case {
    const char* what;
    ArraySpec array;
    uint64_t bytes;
  } const cases[] = {
      // The tiny disk adds nothing instead of a wrapped difference; the unreadable one counts 0.
      {"RAID0 inside the unit gains each disk less its reserved room",
       {.path = "/dev/md2", .level = RAID_LEVEL_RAID0},
       4 * kGiB},
      {"linear of an expansion unit gains whole disks",
       {.path = "/dev/md101", .level = RAID_LEVEL_LINEAR},
       (kReserved + 4 * kGiBSectors + kReserved / 2) * 512},
      {"RAID5 gains a member per disk", {}, 3 * kMember},
      {"RAID6 too", {.level = RAID_LEVEL_RAID6}, 3 * kMember},
      {"RAID1 gains mirrors only", {.level = RAID_LEVEL_RAID1}, 0},
  };
  for (const Case& c : cases) {
    const Owned<RAIDInfo> array(MakeArray(c.array));
    EXPECT_EQ(space::estimate::DiskUsableBytes(*array, disks, kReserved), c.bytes) << c.what;
  }
}

TEST(SizeArithmetic, GrowthIntoUnallocatedRoomUnderTheFileSystemLimit) {
  // An array of size 10 that can grow to 30.
  const std::vector<ArrayReach> one = {{10, true, 30}};
  // The limit decides whether an array may grow, not how far. At 20, between 10 and 30, the reach
  // is still the full 30; at 10 growth is off; at 5 the result is the limit itself, below the
  // current size. The totals add up over the arrays, and one that grows is enough to set the flag.
  struct Case {
    const char* what;
    std::vector<ArrayReach> arrays;
    std::optional<uint64_t> limit;
    Reach reach;
  } const cases[] = {
      {"no limit", one, std::nullopt, {30, true}},
      {"a limit above the reachable size", one, 40, {30, true}},
      {"a limit between the current and the reachable size", one, 20, {30, true}},
      {"a limit at the current size", one, 10, {10, false}},
      {"a limit below the current size", one, 5, {5, false}},
      {"arrays that cannot grow keep their sizes", {{10, false, 10}, {7, false, 7}}, std::nullopt, {17, false}},
      {"one that grows beside one that cannot", {{10, false, 10}, {7, true, 9}}, std::nullopt, {19, true}},
  };
  for (const Case& c : cases) EXPECT_EQ(space::estimate::ReachableBytes(c.arrays, c.limit), c.reach) << c.what;
}

// The tasks.

class SizeEstimate : public ::testing::Test {
 protected:
  void SetUp() override {
    // Must come before a test scripts anything, since the stubs read this one global object and
    // would otherwise answer with the previous test's disks and plans.
    gWorld = World{};
    ClearSyslog();
    // The mere presence of this file caps member sizes at 1 GiB. The test of the cap creates it
    // and leaves it behind, so without this line a later creation test would see capped sizes.
    // When the file does not exist the call fails without consequence.
    unlink("/tmp/volume.1");
  }

  // A space over hand-made arrays, whose records RAIDInfoGet also reads, each of its member size times its data
  // disks.
  Owned<SpaceInfo> Space(uint32_t deviceType, const std::vector<ArraySpec>& arrays, uint32_t type = SPACE_TYPE_VOLUME) {
    Owned<SpaceInfo> made = MakeSpace("/dev/vg1", type, deviceType, arrays);
    uint64_t total = 0;
    for (RAIDList& node : Each(made->pRaidList)) {
      // The nodes are matched to their specs by path. The result is dereferenced without a check,
      // which holds as long as MakeSpace names its arrays after the specs given.
      const ArraySpec& spec = *std::find_if(
          arrays.begin(), arrays.end(), [&](const ArraySpec& a) { return node.pInfo->szPath == std::string(a.path); });
      // A level without a data disk count gets size 0 instead of failing here, so a test can still
      // hand such an array to the estimate.
      node.pInfo->ullArraySize =
          spec.devSize *
          static_cast<uint64_t>(space::estimate::DataDisks(spec.level, node.pInfo->raidDisks).value_or(0));
      // The same spec and size go into the world, so that an estimate reading an array through
      // RAIDInfoGet and one reading the space's own record start from equal numbers. Two specs
      // with the same path would overwrite each other.
      gWorld.arrays[spec.path] = spec;
      gWorld.arrayBytes[spec.path] = node.pInfo->ullArraySize;
      total += node.pInfo->ullArraySize;
    }
    // The sum over the arrays; a space without arrays has size 0.
    made->ullSize = total;
    return made;
  }

  // Answers the estimate, or nothing when it fails; a failure must leave the size unwritten.
  std::optional<Estimate> Run(SizeEstimateInput& input) {
    uint64_t size = kUnwritten;
    // Starts at a value that no case expects, so a successful call that forgets to write the flags
    // fails the comparison.
    uint32_t flags = 99;
    if (ORVASpaceSizeEstimate(&input, &size, &flags) < 0) {
      EXPECT_EQ(size, kUnwritten);
      return std::nullopt;
    }
    return Estimate{size, flags};
  }

  SizeEstimateInput Input(int task, SpaceInfo* target, const std::vector<std::string>& disks = {}) {
    // Value initialisation leaves the fields not set here at null, 0 or an empty string, so a test
    // sets only what its task needs.
    SizeEstimateInput input{};
    input.task = task;
    input.pSpace = target;
    // The fixture owns the list and input only borrows it. Each further call frees the previous
    // list, so an input has to be run before the next one is built.
    disks_ = ListOf(disks);
    input.pslDisks = disks_.get();
    return input;
  }

  static constexpr uint64_t kUnwritten = 12345;
  Owned<OLIBCSzList> disks_;
};

TEST_F(SizeEstimate, RefusesTasksWithoutAnEstimateAndMissingArguments) {
  Owned<SpaceInfo> raid5 = Space(SPACE_DEVICE_RAID_GROUP, {{}});
  // This list and the one in the next test cover -1 to 29 with the exception of 1. Creation is in
  // neither, since it has an estimate and needs no space.
  for (const int task : {0, 2, 3, 13, 14, 15, 16, 17, 18, 19, 20, 21, 24, 25, 28, 29, -1}) {
    SizeEstimateInput input = Input(task, raid5.get());
    EXPECT_EQ(Run(input), std::nullopt) << task;
    EXPECT_FALSE(LinesWith(Format("bad task type: %d", task)).empty()) << task;
  }
  SizeEstimateInput input = Input(SPACE_TASK_ADD_MIRROR, raid5.get());
  uint64_t size = 0;
  // The flags pointer is null as well, so each refusal has to come without a write through it.
  EXPECT_EQ(ORVASpaceSizeEstimate(nullptr, &size, nullptr), -1);
  EXPECT_EQ(ORVASpaceSizeEstimate(&input, nullptr, nullptr), -1);
}

TEST_F(SizeEstimate, EveryTaskOnASpaceFailsWithoutOne) {
  for (const int task : {4, 5, 6, 7, 8, 9, 10, 11, 12, 22, 23, 26, 27}) {
    SizeEstimateInput input = Input(task, nullptr, {"/dev/sdd"});
    uint64_t size = kUnwritten;
    // On failure the two outputs behave differently: the flags are cleared to 0, while the size
    // keeps the caller's value. Starting at 99 is what makes the clearing visible.
    uint32_t flags = 99;
    EXPECT_EQ(ORVASpaceSizeEstimate(&input, &size, &flags), -1) << task;
    EXPECT_EQ(size, kUnwritten) << task;
    EXPECT_EQ(flags, 0u) << task;
  }
}

TEST_F(SizeEstimate, LooksTheSpaceUpAndWritesTheRequestedDeviceTypeIntoIt) {
  gWorld.spaces["/dev/vg1"] = [] {
    SpaceInfo* found = ORVASpaceInfoAlloc();
    found->ullSize = 77;
    return found;
  };
  // Scrubbing changes no size, so the answer is the 77 of the space that was looked up, with no
  // flags. A path that finds nothing makes the estimate fail.
  SizeEstimateInput input = Input(SPACE_TASK_DATA_SCRUBBING, nullptr);
  CopyText(input.szSpacePath, "/dev/vg1");
  EXPECT_EQ(Run(input), (Estimate{77, 0}));
  CopyText(input.szSpacePath, "/dev/vg9");
  EXPECT_EQ(Run(input), std::nullopt);

  Owned<SpaceInfo> given = Space(SPACE_DEVICE_RAID_GROUP, {{}});
  // A RAID5 of three with no new disks keeps its two data disks. The conversion flag therefore
  // stands alone, without the growth flag, because the size stays equal to the current one.
  SizeEstimateInput retyped = Input(SPACE_TASK_RAID1_TO_RAID5, given.get());
  retyped.devType = SPACE_DEVICE_EUNIT_OLD_2;
  EXPECT_EQ(Run(retyped), (Estimate{2 * orva::test::kMemberBytes, SIZE_ESTIMATE_RAID1_TO_RAID5}));
  // The override is written into the caller's own record and outlives the call, so a space used
  // again afterwards has the new device type.
  EXPECT_EQ(given->deviceType, static_cast<uint32_t>(SPACE_DEVICE_EUNIT_OLD_2));
}

TEST_F(SizeEstimate, Creation) {
  // The disks are far larger than the planned partitions, so the expected sizes can only come from
  // the plan.
  for (const char* disk : {"/dev/sda", "/dev/sdb", "/dev/sdc", "/dev/sdd"})
    gWorld.diskSectors[disk] = 100 * kGiBSectors;
  const std::vector<std::string> four = {"/dev/sda", "/dev/sdb", "/dev/sdc", "/dev/sdd"};
  struct Case {
    const char* what;
    int devType;
    uint32_t level;
    int redundancy;
    std::vector<Node> plan;
    std::optional<uint64_t> bytes;
  } const cases[] = {
      {"a hybrid space on one disk", SPACE_DEVICE_JVX, 0, 1, {{9 * kGiBSectors, 1}}, 9 * kGiB},
      {"a hybrid space of a RAID5 and a RAID1 tier",
       SPACE_DEVICE_JVX,
       0,
       1,
       {{kGiBSectors, 3}, {kGiBSectors, 2}},
       3 * kGiB},
      {"a hybrid space of a redundancy outside 0 to 2", SPACE_DEVICE_JVX, 0, 5, {{kGiBSectors, 3}}, std::nullopt},
      {"a RAID group", SPACE_DEVICE_RAID_GROUP, RAID_LEVEL_RAID5, 0, {{kGiBSectors, 4}}, 3 * kGiB},
      {"a RAID group of an unknown level", SPACE_DEVICE_RAID_GROUP, 0x80, 0, {{kGiBSectors, 4}}, std::nullopt},
      {"a single disk", SPACE_DEVICE_SINGLE, 0, 0, {{5 * kGiBSectors, 1}}, 5 * kGiB},
      {"a plan that fails", SPACE_DEVICE_SINGLE, 0, 0, {}, std::nullopt},
      {"another device type", 7, RAID_LEVEL_RAID5, 0, {{kGiBSectors, 4}}, std::nullopt},
  };
  for (const Case& c : cases) {
    SizeEstimateInput input = Input(SPACE_TASK_CREATE, nullptr, four);
    input.devType = c.devType;
    input.raidLevel = static_cast<int>(c.level);
    input.redundancy = c.redundancy;
    // An empty plan in the table stands for a planner that fails, since the stub answers -1
    // without a plan. That differs from PlanOf({}) in the arithmetic tests, which is a valid plan
    // of 0 bytes.
    gWorld.plan = c.plan.empty() ? std::nullopt : std::optional(c.plan);
    const auto estimate = Run(input);
    EXPECT_EQ(estimate ? std::optional(estimate->bytes) : std::nullopt, c.bytes) << c.what;
  }
  // The world still holds the four-disk plan of the last case, so this failure cannot come from
  // the planner. Three disks are too few for RAID6, and the log line confirms that the disk count
  // was the reason.
  SizeEstimateInput input = Input(SPACE_TASK_CREATE, nullptr, {"/dev/sda", "/dev/sdb", "/dev/sdc"});
  input.devType = SPACE_DEVICE_RAID_GROUP;
  input.raidLevel = RAID_LEVEL_RAID6;
  EXPECT_EQ(Run(input), std::nullopt);
  EXPECT_FALSE(LinesWith("bad disk count for creating RAID [8] ").empty());
}

TEST_F(SizeEstimate, CreationOfGroupsAndUnderTheTestCap) {
  for (const char* disk : {"/dev/sda", "/dev/sdb", "/dev/sdc", "/dev/sdd"})
    gWorld.diskSectors[disk] = 100 * kGiBSectors;
  // The stub returns this plan for each group: a RAID1 over two 4 GiB partitions gives 4 GiB, and
  // two groups give 8 GiB.
  gWorld.plan = std::vector<Node>{{4 * kGiBSectors, 2}};
  auto first = ListOf({"/dev/sda", "/dev/sdb"});
  auto second = ListOf({"/dev/sdc", "/dev/sdd"});
  // The second group is built first because the first one points to it. Both groups, like their
  // disk lists, live on the test's stack and have to outlast the calls to Run.
  SpaceMultiDiskGroupIn groupB{second.get(), nullptr, nullptr};
  SpaceMultiDiskGroupIn groupA{first.get(), nullptr, &groupB};
  SizeEstimateInput input = Input(SPACE_TASK_CREATE, nullptr);
  input.devType = SPACE_DEVICE_RAID_GROUPS;
  input.raidLevel = RAID_LEVEL_RAID1;
  input.pDiskGroups = &groupA;
  EXPECT_EQ(Run(input), (Estimate{8 * kGiB, 0}));

  // An empty file is enough to switch the cap on. Each group's 4 GiB members drop to 1 GiB, so two
  // RAID1 groups give 2 GiB.
  ASSERT_TRUE(ReplaceFile("/tmp/volume.1", ""));
  EXPECT_EQ(Run(input), (Estimate{2 * kGiB, 0}));

  gWorld.plan.reset();
  EXPECT_EQ(Run(input), std::nullopt);
  EXPECT_FALSE(LinesWith("bad parameters").empty());
}

TEST_F(SizeEstimate, RepairAndReplacementOfARaidGroup) {
  // Three kinds of disk: sdd leaves 95.5 GiB, so md's 20 GiB limit it; sde leaves 10.5 GiB and
  // becomes the limit, giving 2 * 10.5 = 21 GiB; sdf, with 10 sectors, is below the reserved room.
  // /dev/sdz is missing here on purpose, to be unreadable.
  gWorld.diskSectors = {{"/dev/sdd", 100 * kGiBSectors}, {"/dev/sde", 15 * kGiBSectors}, {"/dev/sdf", 10}};
  gWorld.expansible = 1;
  gWorld.expansibleKiB = 20 * kGiB / 1024;
  const uint64_t current = 2 * orva::test::kMemberBytes;
  struct Case {
    const char* what;
    int task;
    std::vector<std::string> disks;
    int expansible;
    std::optional<Estimate> estimate;
  } const cases[] = {
      {"repair, md's size the cap", SPACE_TASK_REPAIR, {"/dev/sdd"}, 1, Estimate{2 * 20 * kGiB, SIZE_ESTIMATE_GROWS}},
      {"repair, the smaller disk the cap",
       SPACE_TASK_REPAIR,
       {"/dev/sdd", "/dev/sde"},
       1,
       Estimate{2 * (15 * kGiBSectors - kReserved) * 512, SIZE_ESTIMATE_GROWS}},
      {"repair onto a tiny disk keeps the size", SPACE_TASK_REPAIR, {"/dev/sdd", "/dev/sdf"}, 1, Estimate{current, 0}},
      {"repair onto an unreadable disk keeps the size", SPACE_TASK_REPAIR, {"/dev/sdz"}, 1, Estimate{current, 0}},
      {"repair when md cannot grow", SPACE_TASK_REPAIR, {"/dev/sdd"}, 0, Estimate{current, 0}},
      {"replacement",
       SPACE_TASK_DISK_REPLACE,
       {"/dev/sdd"},
       1,
       Estimate{2 * 20 * kGiB, SIZE_ESTIMATE_GROWS | SIZE_ESTIMATE_REPLACES_DISK}},
      {"replacement onto a tiny disk",
       SPACE_TASK_DISK_REPLACE,
       {"/dev/sdf"},
       1,
       Estimate{current, SIZE_ESTIMATE_GROWS | SIZE_ESTIMATE_REPLACES_DISK}},
  };
  for (const Case& c : cases) {
    Owned<SpaceInfo> raid5 = Space(SPACE_DEVICE_RAID_GROUP, {{}});
    gWorld.expansible = c.expansible;
    SizeEstimateInput input = Input(c.task, raid5.get(), c.disks);
    // Set for the repair cases as well, whose results carry no replacement flag: the task, not a
    // filled name, decides that. A replacement reports growth together with the replacement flag
    // even when a tiny disk leaves the size as it is.
    CopyText(input.szReplacedDisk, "/dev/sdb");
    EXPECT_EQ(Run(input), c.estimate) << c.what;
  }
  // Shows that the replacement asked md about the array without this disk, as only
  // RAIDExpansibleWithOutReplacedDisk records a name.
  EXPECT_EQ(gWorld.expansibleReplaced, "/dev/sdb");

  Owned<SpaceInfo> raid5 = Space(SPACE_DEVICE_RAID_GROUP, {{}});
  SizeEstimateInput stranger = Input(SPACE_TASK_DISK_REPLACE, raid5.get(), {"/dev/sdd"});
  CopyText(stranger.szReplacedDisk, "/dev/sdx");
  EXPECT_EQ(Run(stranger), std::nullopt);
  EXPECT_FALSE(LinesWith("disk (/dev/sdx) doest not belong to any raid").empty());
  // An empty name must fail like a stranger's and not match a member by accident.
  stranger.szReplacedDisk[0] = '\0';
  EXPECT_EQ(Run(stranger), std::nullopt);
  Owned<SpaceInfo> single = Space(SPACE_DEVICE_SINGLE, {});
  SizeEstimateInput onSingle = Input(SPACE_TASK_REPAIR, single.get(), {"/dev/sdd"});
  EXPECT_EQ(Run(onSingle), std::nullopt);
}

// Two arrays under one volume group, md2 on sda to sdc and md3 on sdd to sdf.
std::vector<ArraySpec> TwoGroups() {
  // The first entry relies on the defaults, a RAID5 of three, and the second is a RAID6 of four.
  // Both have two data disks, so each starts at 2 * kMemberBytes.
  return {{.path = "/dev/md2"},
          {.path = "/dev/md3",
           .level = RAID_LEVEL_RAID6,
           .members = {{"/dev/sdd3"}, {"/dev/sde3"}, {"/dev/sdf3"}, {"/dev/sdg3"}}}};
}

TEST_F(SizeEstimate, RepairOfGroups) {
  gWorld.diskSectors = {{"/dev/sdh", 100 * kGiBSectors}};
  gWorld.expansible = 1;
  gWorld.expansibleKiB = 20 * kGiB / 1024;
  Owned<SpaceInfo> groups = Space(SPACE_DEVICE_RAID_GROUPS, TwoGroups());
  auto disks = ListOf({"/dev/sdh"});
  // The leading number chooses the case: 0 names an existing array that the disks join, 1 asks for
  // a new array and has no path.
  SpaceMultiRAIDAddDiskIn md3{0, "/dev/md3"};
  SpaceMultiRAIDAddDiskIn fresh{1, ""};
  SpaceMultiDiskGroupIn asksNew{disks.get(), &fresh, nullptr};
  SpaceMultiDiskGroupIn repairs{disks.get(), &md3, &asksNew};
  SizeEstimateInput input = Input(SPACE_TASK_REPAIR, groups.get());
  input.pDiskGroups = &repairs;
  // md2 stays as it is; md3 grows to 20 GiB members over its two data disks; the group for a new array adds nothing.
  EXPECT_EQ(Run(input), (Estimate{2 * orva::test::kMemberBytes + 2 * 20 * kGiB, SIZE_ESTIMATE_GROWS}));
  EXPECT_FALSE(LinesWith("Error!!! Create RAID when repairing RAID ?").empty());

  // The space still lists md3, so the failure shows that a group's array is read anew through
  // RAIDInfoGet.
  gWorld.arrays.erase("/dev/md3");
  EXPECT_EQ(Run(input), std::nullopt);
  EXPECT_FALSE(LinesWith("Failed to get RAID info [/dev/md3]").empty());
}

TEST_F(SizeEstimate, AddingDisksToRaidGroups) {
  gWorld.diskSectors = {{"/dev/sdh", 100 * kGiBSectors}, {"/dev/sdi", 100 * kGiBSectors}};
  const uint64_t member = orva::test::kMemberBytes;
  // Two disks take a RAID5 from 2 to 4 members' worth. The RAID1 stays at 1 member, yet the growth
  // flag is set, so for this task the flag does not prove a larger size.
  struct Case {
    const char* what;
    ArraySpec array;
    std::optional<Estimate> estimate;
  } const cases[] = {
      {"RAID5 gains a member per disk", {}, Estimate{4 * member, SIZE_ESTIMATE_GROWS}},
      {"RAID1 gains nothing",
       {.level = RAID_LEVEL_RAID1, .members = {{"/dev/sda3"}, {"/dev/sdb3"}}},
       Estimate{member, SIZE_ESTIMATE_GROWS}},
  };
  for (const Case& c : cases) {
    Owned<SpaceInfo> group = Space(SPACE_DEVICE_RAID_GROUP, {c.array});
    SizeEstimateInput input = Input(SPACE_TASK_EXPAND_WITH_DISKS, group.get(), {"/dev/sdh", "/dev/sdi"});
    EXPECT_EQ(Run(input), c.estimate) << c.what;
  }
  Owned<SpaceInfo> empty = Space(SPACE_DEVICE_RAID_GROUP, {});
  SizeEstimateInput input = Input(SPACE_TASK_EXPAND_WITH_DISKS, empty.get(), {"/dev/sdh"});
  EXPECT_EQ(Run(input), std::nullopt);
}

TEST_F(SizeEstimate, AddingDisksToAnOldExpansionUnitSplitsThemByWhereTheySit) {
  // A RAID0 inside the unit takes internal disks less their reserved room, a linear array of the expansion unit
  // takes its disks whole.
  gWorld.diskSectors = {{"/dev/sdh", kReserved + 4 * kGiBSectors}, {"/dev/sdi", 8 * kGiBSectors}};
  // /dev/sdz has neither a place nor a size, which makes the split fail before an array can gain
  // from it.
  gWorld.containers = {{"/dev/sdh", ORVA_DISK_CONTAINER_INTERNAL}, {"/dev/sdi", ORVA_DISK_CONTAINER_EUNIT}};
  const std::vector<ArraySpec> arrays = {{.path = "/dev/md2", .level = RAID_LEVEL_RAID0, .members = {{"/dev/sda3"}}},
                                         {.path = "/dev/md101", .level = RAID_LEVEL_LINEAR, .members = {{"/dev/sdd"}}}};
  // One member in the RAID0 and one in the linear array, each a single data disk. The internal
  // disk then adds 4 GiB, its size less the reserved 4.5 GiB, and the unit's disk adds its full 8
  // GiB.
  const uint64_t current = 2 * orva::test::kMemberBytes;
  struct Case {
    const char* what;
    std::vector<std::string> disks;
    std::optional<Estimate> estimate;
  } const cases[] = {
      {"both kinds", {"/dev/sdh", "/dev/sdi"}, Estimate{current + 4 * kGiB + 8 * kGiB, SIZE_ESTIMATE_GROWS}},
      {"an expansion-unit disk alone", {"/dev/sdi"}, Estimate{current + 8 * kGiB, SIZE_ESTIMATE_GROWS}},
      {"an internal disk alone", {"/dev/sdh"}, Estimate{current + 4 * kGiB, SIZE_ESTIMATE_GROWS}},
      {"a disk whose place cannot be told", {"/dev/sdh", "/dev/sdz"}, std::nullopt},
  };
  for (const Case& c : cases) {
    Owned<SpaceInfo> unit = Space(SPACE_DEVICE_EUNIT_OLD_2, arrays);
    SizeEstimateInput input = Input(SPACE_TASK_EXPAND_WITH_DISKS, unit.get(), c.disks);
    EXPECT_EQ(Run(input), c.estimate) << c.what;
  }
  EXPECT_FALSE(LinesWith("Failed to split disk list").empty());
}

TEST_F(SizeEstimate, AddingDiskGroups) {
  gWorld.diskSectors = {{"/dev/sdh", 100 * kGiBSectors},
                        {"/dev/sdi", 100 * kGiBSectors},
                        {"/dev/sdj", 100 * kGiBSectors},
                        {"/dev/sdk", 100 * kGiBSectors}};
  // Used for the new array only: a RAID6 over four 1 GiB partitions holds 2 GiB. md3 goes from 4
  // to 5 members, so from 2 to 3 members' worth.
  gWorld.plan = std::vector<Node>{{kGiBSectors, 4}};
  Owned<SpaceInfo> groups = Space(SPACE_DEVICE_RAID_GROUPS, TwoGroups());
  auto grown = ListOf({"/dev/sdh"});
  auto fresh = ListOf({"/dev/sdh", "/dev/sdi", "/dev/sdj", "/dev/sdk"});
  SpaceMultiRAIDAddDiskIn md3{0, "/dev/md3"};
  SpaceMultiRAIDAddDiskIn newArray{1, ""};
  SpaceMultiDiskGroupIn created{fresh.get(), &newArray, nullptr};
  SpaceMultiDiskGroupIn joined{grown.get(), &md3, &created};
  SizeEstimateInput input = Input(SPACE_TASK_EXPAND_WITH_DISKS, groups.get());
  input.pDiskGroups = &joined;
  // md2 as it is, md3 with one more member, and a new array of md3's level (the last array listed) over four disks.
  const uint64_t member = orva::test::kMemberBytes;
  EXPECT_EQ(Run(input), (Estimate{2 * member + 3 * member + 2 * kGiB, SIZE_ESTIMATE_GROWS}));

  gWorld.plan.reset();
  EXPECT_EQ(Run(input), std::nullopt);
  EXPECT_FALSE(LinesWith("Failed to plan partitions of creating RAID").empty());

  // The plan is restored first, so that the missing md3 is the only thing left that can fail.
  gWorld.plan = std::vector<Node>{{kGiBSectors, 4}};
  gWorld.arrays.erase("/dev/md3");
  EXPECT_EQ(Run(input), std::nullopt);
  EXPECT_FALSE(LinesWith("Failed to get RAID info [/dev/md3]").empty());

  // Without groups there is nothing to add: the answer is the current 2 + 2 members with no flags.
  // md3 is still gone from the world, so this path does not need to read it.
  input.pDiskGroups = nullptr;
  EXPECT_EQ(Run(input), (Estimate{2 * member + 2 * member, 0}));
}

TEST_F(SizeEstimate, GrowthIntoUnallocatedRoom) {
  const uint64_t member = orva::test::kMemberBytes;
  Owned<SpaceInfo> pool = Space(SPACE_DEVICE_RAID_GROUPS, TwoGroups(), SPACE_TYPE_POOL);
  pool->pVgInfo = LVMVgInfoAlloc();
  OLIBCSzListPush(&pool->pVgInfo->pPvList, "/dev/md2");
  // 100 in total with 10 free leaves 90 in use, the number that the volume checks further down
  // turn on.
  pool->pVgInfo->ullTotal = 100;
  pool->pVgInfo->ullFree = 10;
  SizeEstimateInput input = Input(SPACE_TASK_EXPAND_UNALLOCATED, pool.get());

  // md2 can go from 2 to 5 members' worth while md3 stays at 2, so the sum counts the reach of the
  // one and the current size of the other.
  gWorld.unalloc = {{"/dev/md2", {1, 5 * member}}, {"/dev/md3", {0, 2 * member}}};
  EXPECT_EQ(Run(input), (Estimate{5 * member + 2 * member, SIZE_ESTIMATE_GROWS}));
  gWorld.fsLimited = 1;
  // The limit of 3 lies between md2's current 2 and its reach of 5. It does not clip the result,
  // which stays at 5 + 2.
  gWorld.fsLimit = 3 * member;
  EXPECT_EQ(Run(input), (Estimate{5 * member + 2 * member, SIZE_ESTIMATE_GROWS}));
  // A limit at or below md2's size: no array counts as growing, and a pool's volume group without room gives 0.
  gWorld.fsLimit = member;
  EXPECT_EQ(Run(input), (Estimate{0, 0}));

  // The arrays cannot grow; the volume group decides.
  gWorld.unalloc = {{"/dev/md2", {0, 2 * member}}, {"/dev/md3", {0, 2 * member}}};
  gWorld.vgExpansible = 1;
  // In KiB, while the estimate is in bytes: 3 becomes 3 * 1024. This is now the volume group's
  // figure alone, no longer a sum over the arrays.
  gWorld.vgExpansibleKiB = 3;
  EXPECT_EQ(Run(input), (Estimate{3 * 1024, SIZE_ESTIMATE_GROWS}));
  gWorld.vgExpansible = 0;
  EXPECT_EQ(Run(input), (Estimate{0, 0}));
  // The volume group still answers 0, which gave a pool no room just above; an unused space
  // reports the 3 KiB all the same, so its type decides how that answer counts.
  pool->type = SPACE_TYPE_UNUSED;
  EXPECT_EQ(Run(input), (Estimate{3 * 1024, SIZE_ESTIMATE_GROWS}));
  pool->type = SPACE_TYPE_VOLUME;
  // The boundary for a volume: a largest size of 91 is above the 90 in use and leaves room, 90 is
  // not above it and gives 0 without a flag.
  gWorld.volumeMax = 91;
  EXPECT_EQ(Run(input), (Estimate{3 * 1024, SIZE_ESTIMATE_GROWS}));
  gWorld.volumeMax = 90;
  EXPECT_EQ(Run(input), (Estimate{0, 0}));
  // A single array that cannot be read fails the whole estimate, even though md2 still answers.
  gWorld.unalloc["/dev/md3"] = {-1, 0};
  EXPECT_EQ(Run(input), std::nullopt);
}

TEST_F(SizeEstimate, LevelChangesAndTheSpareConversion) {
  const uint64_t member = orva::test::kMemberBytes;
  const ArraySpec raid1{.level = RAID_LEVEL_RAID1, .members = {{"/dev/sda3"}, {"/dev/sdb3"}}};
  struct Case {
    const char* what;
    int task;
    uint32_t deviceType;
    std::vector<ArraySpec> arrays;
    std::optional<Estimate> estimate;
  } const cases[] = {
      {"RAID1 to RAID5", SPACE_TASK_RAID1_TO_RAID5, SPACE_DEVICE_RAID_GROUP, {raid1}, Estimate{2 * member, 3}},
      {"RAID5 to RAID6", SPACE_TASK_RAID5_TO_RAID6, SPACE_DEVICE_RAID_GROUP, {{}}, Estimate{2 * member, 0}},
      {"to RAID6 on an old expansion unit",
       SPACE_TASK_RAID5_TO_RAID6,
       SPACE_DEVICE_EUNIT_OLD_2,
       {{}},
       Estimate{2 * member, 0}},
      {"a level change without an array", SPACE_TASK_RAID5_TO_RAID6, SPACE_DEVICE_RAID_GROUP, {}, std::nullopt},
      {"a level change of a hybrid space", SPACE_TASK_RAID1_TO_RAID5, SPACE_DEVICE_JVX, {raid1}, std::nullopt},
      {"RAID1 to RAID5 with a spare", SPACE_TASK_TO_RAID5_SPARE, SPACE_DEVICE_RAID_GROUP, {raid1}, Estimate{member, 3}},
      {"RAID5 with a spare already", SPACE_TASK_TO_RAID5_SPARE, SPACE_DEVICE_RAID_GROUP, {{}}, Estimate{2 * member, 0}},
      {"the spare conversion of RAID6",
       SPACE_TASK_TO_RAID5_SPARE,
       SPACE_DEVICE_RAID_GROUP,
       {{.level = RAID_LEVEL_RAID6, .members = {{"/dev/sda3"}, {"/dev/sdb3"}, {"/dev/sdc3"}, {"/dev/sdd3"}}}},
       std::nullopt},
      {"the spare conversion of groups", SPACE_TASK_TO_RAID5_SPARE, SPACE_DEVICE_RAID_GROUPS, {raid1}, std::nullopt},
  };
  for (const Case& c : cases) {
    Owned<SpaceInfo> group = Space(c.deviceType, c.arrays);
    // /dev/sdh has no size in this world, so reading it would fail. The cases still succeed, which
    // shows that level changes count new disks and do not measure them.
    SizeEstimateInput input = Input(c.task, group.get(), {"/dev/sdh"});
    EXPECT_EQ(Run(input), c.estimate) << c.what;
  }
}

std::vector<RAIDAction*> HybridSteps() {
  // The new array has no md path yet. Its three 1 GiB partitions make a RAID5 of 2 GiB, the
  // expansion and the conversion add one member each, and the repair adds 0.
  return {ActionOf(SPACE_TASK_CREATE, "", 3), ActionOf(SPACE_TASK_EXPAND_WITH_DISKS, "/dev/md2", 1),
          ActionOf(SPACE_TASK_RAID1_TO_RAID5, "/dev/md3", 1), ActionOf(SPACE_TASK_REPAIR, "/dev/md2", 1)};
}
std::vector<RAIDAction*> UnknownStep() { return {ActionOf(SPACE_TASK_ADD_MIRROR, "/dev/md2", 1)}; }

TEST_F(SizeEstimate, HybridSpacesAreSizedByTheirPlannedSteps) {
  const uint64_t member = orva::test::kMemberBytes;
  Owned<SpaceInfo> hybrid = Space(
      SPACE_DEVICE_JVX, {{.path = "/dev/md2"},
                         {.path = "/dev/md3", .level = RAID_LEVEL_RAID1, .members = {{"/dev/sda6"}, {"/dev/sdb6"}}}});
  gWorld.plan = std::vector<Node>{{kGiBSectors, 1}};
  gWorld.actions = HybridSteps;
  // The arrays as they are (2 and 1 members' worth), a new RAID5 of three 1 GiB partitions, one member more for md2
  // and one for md3 turning into RAID5.
  const Estimate expected{3 * member + 2 * kGiB + member + member, SIZE_ESTIMATE_GROWS | SIZE_ESTIMATE_RAID1_TO_RAID5};
  // These tasks reach the steps by different routes, some by planning partitions on the new disk
  // and the last by collecting unused ones, but the same steps have to give the same size.
  for (const int task : {SPACE_TASK_EXPAND_WITH_DISKS, SPACE_TASK_REPAIR, SPACE_TASK_CONVERT_JVX_TO_POOL,
                         SPACE_TASK_FINISH_JVX_EXPAND}) {
    SizeEstimateInput input = Input(task, hybrid.get(), {"/dev/sdc"});
    EXPECT_EQ(Run(input), expected) << task;
  }

  SizeEstimateInput input = Input(SPACE_TASK_EXPAND_WITH_DISKS, hybrid.get(), {"/dev/sdc"});
  // A redundancy above 2 is refused although the scripted steps would succeed. It is set back to 1
  // afterwards because the checks below share this space.
  hybrid->minRedundancy = 3;
  EXPECT_EQ(Run(input), std::nullopt);
  EXPECT_FALSE(LinesWith("redundant disk count (3) should be 0, 1 or 2").empty());
  hybrid->minRedundancy = 1;

  gWorld.actions = UnknownStep;
  EXPECT_EQ(Run(input), std::nullopt);
  EXPECT_FALSE(LinesWith("Not support this task type: 11").empty());

  gWorld.actions = HybridSteps;
  // The conversion step names md3, whose member size is needed, so its loss fails the estimate
  // even though the space lists the array.
  gWorld.arrays.erase("/dev/md3");
  EXPECT_EQ(Run(input), std::nullopt);
  EXPECT_FALSE(LinesWith("Failed to get RAID info: /dev/md3").empty());

  // The same failing decision is logged differently by the two routes, so each message also tells
  // which route the task took.
  gWorld.actions = nullptr;
  EXPECT_EQ(Run(input), std::nullopt);
  EXPECT_FALSE(LinesWith("Failed to create partition: 6").empty());
  SizeEstimateInput finish = Input(SPACE_TASK_FINISH_JVX_EXPAND, hybrid.get());
  EXPECT_EQ(Run(finish), std::nullopt);
  EXPECT_FALSE(LinesWith("Failed to decide action").empty());
}

TEST_F(SizeEstimate, OnlyAHybridReplacementNamesTheReplacedDiskToThePlanners) {
  const uint64_t member = orva::test::kMemberBytes;
  Owned<SpaceInfo> hybrid = Space(
      SPACE_DEVICE_JVX, {{.path = "/dev/md2"},
                         {.path = "/dev/md3", .level = RAID_LEVEL_RAID1, .members = {{"/dev/sda6"}, {"/dev/sdb6"}}}});
  gWorld.plan = std::vector<Node>{{kGiBSectors, 1}};
  gWorld.actions = HybridSteps;
  const Estimate planned{3 * member + 2 * kGiB + member + member, SIZE_ESTIMATE_GROWS | SIZE_ESTIMATE_RAID1_TO_RAID5};
  struct Case {
    int task;
    const char* named;
  } const cases[] = {
      {SPACE_TASK_DISK_REPLACE, "/dev/sdb"},          {SPACE_TASK_REPAIR, "(none)"},
      {SPACE_TASK_EXPAND_WITH_DISKS, "(none)"},       {SPACE_TASK_CONVERT_JVX_TO_POOL, "(none)"},
      {SPACE_TASK_JVX_TWO_DISK_REDUNDANCY, "(none)"},
  };
  for (const Case& c : cases) {
    // Cleared for each case, so a name left by the previous one cannot satisfy the checks; a
    // planner that is not called leaves an empty string, which matches neither expected value.
    gWorld.plannedWithout.clear();
    gWorld.decidedReplacing.clear();
    SizeEstimateInput input = Input(c.task, hybrid.get(), {"/dev/sdc"});
    // The name is given to every task, so "(none)" proves that it was held back and not that it
    // was absent.
    CopyText(input.szReplacedDisk, "/dev/sdb");
    EXPECT_EQ(Run(input), planned) << c.task;
    EXPECT_EQ(gWorld.plannedWithout, c.named) << c.task;
    EXPECT_EQ(gWorld.decidedReplacing, c.named) << c.task;
  }
}

TEST_F(SizeEstimate, CacheOfWholeSsds) {
  // /dev/sdz is left out, so it cannot be read and has to be skipped. Counted as 0 it would pull
  // the RAID1 down to 0; skipped, RAID1 takes the smaller of 2 and 3 GiB, and RAID0 and linear
  // take the sum of 5.
  gWorld.diskSectors = {{"/dev/sda", 2 * kGiBSectors}, {"/dev/sdb", 3 * kGiBSectors}};
  const auto ssds = ListOf({"/dev/sda", "/dev/sdz", "/dev/sdb"});
  struct Case {
    uint32_t level;
    uint64_t bytes;
  } const cases[] = {
      {RAID_LEVEL_RAID1, 2 * kGiB},
      {RAID_LEVEL_RAID0, 5 * kGiB},
      {RAID_LEVEL_LINEAR, 5 * kGiB},
      // Two SSDs of an unknown level must not count three data disks.
      {RAID_LEVEL_NONE, 0},
  };
  for (const Case& c : cases) {
    uint64_t size = kUnwritten;
    EXPECT_EQ(ORVASpaceCacheSizeEstimate(ssds.get(), static_cast<RAIDLevelMask>(c.level), &size), 0) << c.level;
    EXPECT_EQ(size, c.bytes) << c.level;
  }
  EXPECT_FALSE(LinesWith("Fail to get size of [/dev/sdz]. ").empty());
  uint64_t size = kUnwritten;
  // A null list is a success of size 0, and the size is written, unlike a failing
  // ORVASpaceSizeEstimate, which leaves it alone.
  EXPECT_EQ(ORVASpaceCacheSizeEstimate(nullptr, RAID_LEVEL_RAID1, &size), 0);
  EXPECT_EQ(size, 0u);
}

TEST_F(SizeEstimate, TheHighAvailabilityLimitAndWhetherItIsUsedUp) {
  // A limit of 0 means that none applies, so the first row is not full in spite of its 100 bytes
  // of volumes. With high availability running, reaching the limit already counts as full: 40 of
  // 100 is not, 100 of 100 and 140 of 100 are.
  struct Case {
    int running;
    uint64_t volumes;
    uint64_t limit;
    int full;
  } const cases[] = {
      {0, 100, 0, 0},
      {1, 40, 100, 0},
      {1, 100, 100, 1},
      {1, 140, 100, 1},
  };
  for (const Case& c : cases) {
    gWorld.haRunning = c.running;
    // Stays at 100 in the row where high availability is off, so the 0 expected there has to come
    // from the running check.
    gWorld.haLimit = 100;
    gWorld.volumeBytes = c.volumes;
    EXPECT_EQ(ORVASpaceSizeLimitGet(), c.limit) << c.running << " " << c.volumes;
    EXPECT_EQ(ORVASpaceIsSpaceSizeFull(), c.full) << c.running << " " << c.volumes;
  }
}

}  // namespace
}  // namespace orva::test
