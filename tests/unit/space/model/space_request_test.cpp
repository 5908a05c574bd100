#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <tuple>
#include <vector>

#include <orva/platform/errors.h>
#include <orva/platform/flashcache.h>
#include <orva/storage/lvm.h>
#include <orva/storage/raid.h>
#include <orva/storage/space_block.h>
#include <orva/storage/space_build.h>
#include <orva/storage/space_meta.h>
#include <orva/storage/space_request.h>
#include <orva/storage/virtual_space.h>

#include "base/owned.h"
#include "base/text.h"
#include "unit/partition/layout_test_disks.h"
#include "unit/util/test_helpers.h"

namespace {

// One space as the listings show it.
struct SpaceSpec {
  uint32_t type;
  const char* path;
  const char* parent;
  const char* reference;
  uint64_t bytes;
};

// The spaces and arrays of the machine, as a test puts them; none unless it does.
std::vector<SpaceSpec> gSpaces;
std::vector<std::string> gArrays;

int ListSpaces(const std::function<bool(const SpaceSpec&)>& wanted, SpaceInfo** list) {
  if (!list || *list) return -1;
  int count = 0;
  for (const SpaceSpec& spec : gSpaces) {
    if (!wanted(spec)) continue;
    SpaceInfo* space = ORVASpaceInfoAlloc();
    space->type = spec.type;
    space->deviceType = SPACE_DEVICE_RAID_GROUPS;
    orva::CopyText(space->szPath, spec.path);
    orva::CopyText(space->szParent, spec.parent);
    orva::CopyText(space->szReference, spec.reference);
    space->ullSize = spec.bytes;
    ORVASpaceInfoPush(list, space);
    ++count;
  }
  return count;
}

}  // namespace

// The library's listings of spaces, arrays and layers answer what the test put in place.
extern "C" int ORVASpaceInfoEnum(unsigned int typeMask, SpaceInfo** list) {
  return ListSpaces([typeMask](const SpaceSpec& spec) { return (spec.type & typeMask) != 0; }, list);
}

extern "C" int ORVASpaceInfoGet(const char* szPath, SpaceInfo** ppList) {
  const int found = ListSpaces([szPath](const SpaceSpec& spec) { return std::strcmp(spec.path, szPath) == 0; }, ppList);
  return found < 0 ? -1 : (found > 0 ? 1 : 0);
}

extern "C" int RAIDPathEnum(OLIBCSzList** ppList) {
  for (const std::string& array : gArrays) OLIBCSzListPush(ppList, array.c_str());
  return 0;
}

// The flash-cache layer holds every stored flash-cache configuration.
extern "C" int ORVAVSpaceConfEnum(VSpaceConfList** ppList) {
  FlashCacheConfig* caches = nullptr;
  if (ORVAFlashCacheConfigGet(nullptr, &caches) < 0) return -1;
  auto* layers = static_cast<VSpaceConfList*>(calloc(2, sizeof(VSpaceConfList)));
  layers[0] = {1, caches};
  *ppList = layers;
  return 2;
}

extern "C" void ORVAVSpaceConfFree(VSpaceConfList* pList) {
  for (VSpaceConfList* layer = pList; layer && layer->type != 0; ++layer) {
    ORVAFlashCacheConfigFree(static_cast<FlashCacheConfig*>(layer->pConfig));
  }
  free(pList);
}

namespace orva::test {
namespace {

constexpr const char* kFlashCacheFile = "/usr/orva/etc/flashcache.conf";
constexpr const char* kModelFile = "/etc/orvainfo.conf";

namespace fs = std::filesystem;

std::vector<std::string> Items(const OLIBCSzList* list) {
  std::vector<std::string> items;
  for (int i = 0; list && i < list->count; ++i) items.emplace_back(list->items[i]);
  return items;
}

void Write(const std::string& path, const std::string& text) {
  fs::create_directories(fs::path(path).parent_path());
  std::ofstream(path) << text;
}

// Stores the flash-cache configuration of a cache and its target.
void StoreCache(const char* cacheUUID, const char* targetUUID, const char* cacheId) {
  FlashCacheConfig* raw = nullptr;
  ASSERT_EQ(ORVAFlashCacheConfigGen(&raw), 0);
  const Owned<FlashCacheConfig> config(raw);
  config->szCacheUUID = strdup(cacheUUID);
  config->szTargetUUID = strdup(targetUUID);
  config->szCacheId = cacheId ? strdup(cacheId) : nullptr;
  ASSERT_EQ(ORVAFlashCacheConfigSet(config.get()), 0);
}

// A machine whose listings show no space and no array until the test puts some.
class Listings : public testing::Test {
 protected:
  void SetUp() override { Clear(); }
  void TearDown() override { Clear(); }

 private:
  static void Clear() {
    gSpaces.clear();
    gArrays.clear();
  }
};

TEST(DiskGroupRecords, TargetsNameAnArrayOrANewOne) {
  const std::string tooLong(64, 'm');
  struct {
    const char* path;
    int isNew;
    bool made;
    const char* stored;
  } const cases[] = {
      {"/dev/md2", 0, true, "/dev/md2"}, {nullptr, 1, true, ""},  {"/dev/md2", 1, true, ""},
      {nullptr, 0, false, nullptr},      {"", 0, false, nullptr}, {tooLong.c_str(), 0, false, nullptr},
  };
  for (const auto& testCase : cases) {
    const Owned<SpaceMultiRAIDAddDiskIn> target(ORVASpaceMultiRAIDAddDiskInAlloc(testCase.path, testCase.isNew));
    ASSERT_EQ(target != nullptr, testCase.made) << (testCase.path ? testCase.path : "NULL") << testCase.isNew;
    if (!target) {
      EXPECT_EQ(OLIBCErrGet(), OLIBC_ERR_BAD_PARAMETER);
      continue;
    }
    EXPECT_EQ(target->isNew, testCase.isNew);
    EXPECT_STREQ(target->szPath, testCase.stored);
  }
}

TEST(DiskGroupRecords, PushAppendsAtTheTail) {
  SpaceMultiDiskGroupIn* head = nullptr;
  std::vector<SpaceMultiDiskGroupIn*> nodes;
  for (const char* path : {"/dev/md2", "/dev/md3", "/dev/md4"}) {
    SpaceMultiDiskGroupIn* node = ORVASpaceMultiDiskGroupInAlloc();
    ASSERT_TRUE(node && node->pDisks);
    node->pTarget = ORVASpaceMultiRAIDAddDiskInAlloc(path, 0);
    nodes.push_back(node);
    head = ORVASpaceMultiDiskGroupInPush(node, head);
  }
  EXPECT_EQ(head, nodes[0]);
  EXPECT_EQ(head->pNext, nodes[1]);
  EXPECT_EQ(head->pNext->pNext, nodes[2]);
  EXPECT_EQ(ORVASpaceMultiDiskGroupInPush(nullptr, head), nullptr);
  EXPECT_EQ(OLIBCErrGet(), OLIBC_ERR_BAD_PARAMETER);
  EXPECT_EQ(head->pNext->pNext->pNext, nullptr);

  // Without a free function the targets stay their owner's.
  std::vector<Owned<SpaceMultiRAIDAddDiskIn>> targets;
  targets.reserve(nodes.size());
  for (auto* node : nodes) targets.emplace_back(node->pTarget);
  ORVASpaceMultiDiskGroupInFree(head, nullptr);
  EXPECT_STREQ(targets[2]->szPath, "/dev/md4");
}

Owned<SpacePartitionList> PlanOf(const std::vector<std::pair<int, std::vector<std::string>>>& nodes) {
  SpacePartitionList* head = nullptr;
  for (const auto& [number, disks] : nodes) {
    SpacePartitionList* node = ORVASpacePartitionListAlloc();
    node->partNo = number;
    node->ullSectors = 1000u * static_cast<uint64_t>(number + 2);
    node->blUseRest = number == 3;
    for (const auto& disk : disks) OLIBCSzListPush(&node->pDisks, disk.c_str());
    EXPECT_EQ(ORVASpacePartitionListPush(&head, node), 0);
  }
  return Owned<SpacePartitionList>(head);
}

TEST(PartitionPlans, CloneIsDeepAndInOrder) {
  const auto plan = PlanOf({{SPACE_PARTITION_WHOLE_DISK, {"/dev/sda"}}, {3, {"/dev/sdb", "/dev/sdc"}}, {5, {}}});
  EXPECT_EQ(ORVASpacePartitionLayoutCount(plan.get()), 3);
  EXPECT_EQ(ORVASpacePartitionLayoutCount(nullptr), 0);
  const Owned<SpacePartitionList> copy(ORVASpacePartitionListClone(plan.get()));
  ASSERT_TRUE(copy);
  OLIBCSzListRemoveAll(plan->pNext->pDisks);
  plan->pNext->partNo = 9;
  const SpacePartitionList* node = copy.get();
  for (const auto& [number, sectors, rest, disks] :
       std::vector<std::tuple<int, uint64_t, int, std::vector<std::string>>>{
           {-1, 1000, 0, {"/dev/sda"}}, {3, 5000, 1, {"/dev/sdb", "/dev/sdc"}}, {5, 7000, 0, {}}}) {
    ASSERT_TRUE(node);
    EXPECT_EQ(node->partNo, number);
    EXPECT_EQ(node->ullSectors, sectors);
    EXPECT_EQ(node->blUseRest, rest);
    EXPECT_EQ(Items(node->pDisks), disks);
    node = node->pNext;
  }
  EXPECT_FALSE(node);
  EXPECT_FALSE(ORVASpacePartitionListClone(nullptr));
  EXPECT_EQ(OLIBCErrGet(), OLIBC_ERR_BAD_PARAMETER);
  EXPECT_EQ(ORVASpacePartitionListPush(nullptr, nullptr), -1);
}

TEST(PartitionPlans, DumpNamesWholeDisksAndPartitions) {
  const auto plan = PlanOf({{SPACE_PARTITION_WHOLE_DISK, {"/dev/sdaa", "sdb"}}, {3, {"sda", "nvme0n1"}}});
  auto list = ListOf({"first"});
  OLIBCSzList* raw = list.release();
  ASSERT_EQ(ORVASpacePartitionDump2List(plan.get(), &raw), 0);
  list.reset(raw);
  EXPECT_EQ(Items(list.get()), (std::vector<std::string>{"first", "/dev/sdaa", "sdb", "/dev/sda3", "/dev/nvme0n1p3"}));
  OLIBCSzList* none = nullptr;
  EXPECT_EQ(ORVASpacePartitionDump2List(plan.get(), &none), -1);
}

TEST(RaidLimits, FollowTheLevel) {
  struct {
    uint32_t level;
    SpaceDiskLimit limit;
  } const cases[] = {
      {RAID_LEVEL_RAID0, {-1, 2}},  {RAID_LEVEL_RAID1, {4, 1}},  {RAID_LEVEL_RAID5, {-1, 3}},
      {RAID_LEVEL_RAIDQ4, {-1, 3}}, {RAID_LEVEL_RAID6, {-1, 4}}, {RAID_LEVEL_RAID10, {-1, 4}},
      {RAID_LEVEL_LINEAR, {-1, 1}}, {RAID_LEVEL_NONE, {-1, 0}},  {RAID_LEVELS_PARITY, {-1, 0}},
  };
  for (const auto& testCase : cases) {
    SpaceDiskLimit limit{7, 7, 77};
    ORVASpaceRAIDLimitCount(testCase.level, &limit);
    EXPECT_EQ(limit.maxDisks, testCase.limit.maxDisks) << testCase.level;
    EXPECT_EQ(limit.minDisks, testCase.limit.minDisks) << testCase.level;
    EXPECT_EQ(limit.ullSize, 77U) << "the size is the checks' own";
  }
  ORVASpaceRAIDLimitCount(RAID_LEVEL_RAID1, nullptr);
}

// A space with arrays of these paths, statuses and crash reasons.
struct ArraySpec {
  const char* path;
  uint32_t status;
  uint32_t reason;
};
class SpaceWithArrays {
 public:
  explicit SpaceWithArrays(const std::vector<ArraySpec>& arrays) {
    for (const auto& spec : arrays) {
      auto* array = static_cast<RAIDInfo*>(calloc(1, sizeof(RAIDInfo)));
      strcpy(array->szPath, spec.path);
      array->status = spec.status;
      array->crashReason = spec.reason;
      RAIDList* head = list_.release();
      RAIDListPush(&head, array);
      list_.reset(head);
    }
    space_.pRaidList = list_.get();
    space_.deviceType = SPACE_DEVICE_JVX;
  }
  SpaceInfo& Space() { return space_; }

 private:
  Owned<RAIDList> list_;
  SpaceInfo space_{};
};

TEST(RaidQueries, TheFirstCrashReasonWins) {
  struct {
    std::vector<ArraySpec> arrays;
    int reason;
  } const cases[] = {
      {{}, 0},
      {{{"/dev/md2", RAID_STATUS_NORMAL, 1}, {"/dev/md3", RAID_STATUS_DEGRADED, 2}}, 0},
      {{{"/dev/md2", RAID_STATUS_CRASHED, 2}, {"/dev/md3", RAID_STATUS_NORMAL, 0}}, 2},
      {{{"/dev/md2", RAID_STATUS_CRASHED, 2}, {"/dev/md3", RAID_STATUS_CRASHED, 1}}, 1},
      {{{"/dev/md2", RAID_STATUS_CRASHED, 0}}, 0},
  };
  for (const auto& testCase : cases) {
    SpaceWithArrays space(testCase.arrays);
    EXPECT_EQ(ORVASpaceRAIDCrashedReasonGet(&space.Space()), testCase.reason);
  }
  EXPECT_EQ(ORVASpaceRAIDCrashedReasonGet(nullptr), 0);
}

TEST(RaidQueries, PathsAreAppendedAfterTheSortedList) {
  SpaceWithArrays space({{"/dev/md2", 1, 0}, {"/dev/md3", 1, 0}});
  OLIBCSzList* list = ListOf({"b", "a"}).release();
  EXPECT_EQ(ORVASpaceRAIDPathEnum(&space.Space(), &list), 2);
  const Owned<OLIBCSzList> owner(list);
  // The head comes first, pushed records right after it.
  EXPECT_EQ(Items(list), (std::vector<std::string>{"a", "b", "/dev/md2", "/dev/md3"}));
  space.Space().deviceType = SPACE_DEVICE_SINGLE;
  EXPECT_EQ(ORVASpaceRAIDPathEnum(&space.Space(), &list), 0);
  EXPECT_EQ(ORVASpaceRAIDPathEnum(nullptr, &list), -1);
}

TEST(RaidQueries, TheBlockComesFromTheFirstMemberThatHasOne) {
  FakeDisks disks;
  std::string ports;
  for (const char* name : {"sdb", "sdc", "sdd"}) {
    disks.Add(name, 24ULL << 21, {{1, 2048, 4980480}, {2, 4982528, 4194304}});
    ports += std::string(name) + "=\"internal\"\n";
  }
  fs::create_directories("/etc/orva");
  Write("/etc/orva/disk_port.conf", ports);
  const auto blockOf = [](const char* reference) {
    Owned<SpaceBlock> block(ORVASpaceBlockAlloc());
    strcpy(block->szMagic, "ORVANITE_SUPER_BLOCK");
    block->newVersion = SPACE_BLOCK_NEW_VERSION;
    block->spaceType = SPACE_TYPE_VOLUME;
    strcpy(block->szReference, reference);
    strcpy(block->szRaidGroupLimit, "ORVA_12");
    return block;
  };
  ASSERT_EQ(ORVASpaceDiskBlockSet(ListOf({"/dev/sdc3"}).get(), blockOf("/volume7").get()), 0);
  ASSERT_EQ(ORVASpaceDiskBlockSet(ListOf({"/dev/sdd3"}).get(), blockOf("/volume8").get()), 0);

  SpaceWithArrays space({{"/dev/md2", 1, 0}});
  RAIDInfo* array = space.Space().pRaidList->pInfo;
  for (const char* member : {"/dev/sdd3", "/dev/sdc3", "/dev/sdb3", "/dev/sdq3"}) {  // pushed at the head
    RAIDDisk* disk = RAIDDiskListAlloc();
    strcpy(disk->szPath, member);
    RAIDDiskListPush(&array->pDisks, disk);
  }
  ASSERT_STREQ(array->pDisks->szPath, "/dev/sdq3");
  Owned<SpaceBlock> read(ORVASpaceBlockAlloc());
  EXPECT_EQ(ORVASpaceRAIDBlockGet(array, read.get()), 1) << "a missing disk and one without a block are passed by";
  EXPECT_STREQ(read->szReference, "/volume7");

  RAIDDiskListFree(std::exchange(array->pDisks, nullptr));
  RAIDDisk* bare = RAIDDiskListAlloc();
  strcpy(bare->szPath, "/dev/sdb3");
  array->pDisks = bare;
  EXPECT_EQ(ORVASpaceRAIDBlockGet(array, read.get()), 0);
  EXPECT_EQ(ORVASpaceRAIDBlockGet(nullptr, read.get()), -1);
  unlink("/etc/orva/disk_port.conf");
}

class UnusedNames : public Listings {
 protected:
  void SetUp() override {
    Listings::SetUp();
    for (const char* path : {"/run/space", "/dev/mapper", "/dev/vg1", "/dev/vg1000", kFlashCacheFile, kModelFile}) {
      fs::remove_all(path);
    }
  }

  static std::vector<std::string> Names(int kind, int count) {
    OLIBCSzList* list = OLIBCSzListAlloc(8);
    EXPECT_EQ(ORVASpacePathUnusedGet(kind, count, &list), 0);
    const Owned<OLIBCSzList> owner(list);
    return Items(list);
  }

  // Writes a build file of a process.
  static void BuildFile(pid_t pid, int seq, int task, const char* path, const char* reuseId = "") {
    Owned<SpaceBuildFileObj> record(ORVASpaceBuildFileObjAlloc());
    ASSERT_EQ(ORVASpaceBuildFileObjInit(seq, task, 1, path, SPACE_TYPE_POOL, SPACE_DEVICE_JVX, record.get()), 0);
    record->pid = pid;
    strcpy(record->reuse_space_id, reuseId);
    ASSERT_EQ(ORVASpaceBuildFileSet(record.get()), 0);
  }
};

// A process that stays alive until the owner goes.
class Sleeper {
 public:
  Sleeper() : pid_(Spawn([] { return pause(); })) {}
  Sleeper(const Sleeper&) = delete;
  Sleeper& operator=(const Sleeper&) = delete;
  ~Sleeper() {
    kill(pid_, SIGKILL);
    Reap(pid_);
  }
  pid_t Pid() const { return pid_; }

 private:
  pid_t pid_;
};

TEST_F(UnusedNames, BadArgumentsAppendNothing) {
  OLIBCSzList* list = OLIBCSzListAlloc(8);
  const Owned<OLIBCSzList> owner(list);
  EXPECT_EQ(ORVASpacePathUnusedGet(0, 1, &list), -1);
  EXPECT_EQ(ORVASpacePathUnusedGet(7, 1, &list), -1);
  EXPECT_EQ(ORVASpacePathUnusedGet(SPACE_UNUSED_MD, 1, nullptr), -1);
  OLIBCSzList* none = nullptr;
  EXPECT_EQ(ORVASpacePathUnusedGet(SPACE_UNUSED_MD, 1, &none), -1);
  EXPECT_EQ(ORVASpacePathUnusedGet(SPACE_UNUSED_MD, 0, &list), 0);
  EXPECT_EQ(list->count, 0);
}

TEST_F(UnusedNames, EachKindStartsWhereItShould) {
  EXPECT_EQ(Names(SPACE_UNUSED_VOLUME, 2), (std::vector<std::string>{"/volume1", "/volume2"}));
  EXPECT_EQ(Names(SPACE_UNUSED_MD, 2), (std::vector<std::string>{"/dev/md2", "/dev/md3"}));
  EXPECT_EQ(Names(SPACE_UNUSED_VG, 1), std::vector<std::string>{"/dev/vg1"});
  EXPECT_EQ(Names(SPACE_UNUSED_POOL_VG, 1), std::vector<std::string>{"/dev/vg1000"});
  EXPECT_EQ(Names(SPACE_UNUSED_REUSE_ID, 1), std::vector<std::string>{"reuse_1"});
  EXPECT_EQ(Names(SPACE_UNUSED_SSD_ID, 1), std::vector<std::string>{"ssd_1"});
}

TEST_F(UnusedNames, AnotherProcessBuildingAnArrayTakesItsPath) {
  const Sleeper other;
  BuildFile(other.Pid(), 0, SPACE_TASK_CREATE, "/dev/md3");
  BuildFile(getpid(), 0, SPACE_TASK_CREATE, "/dev/md2");
  EXPECT_EQ(Names(SPACE_UNUSED_MD, 3), (std::vector<std::string>{"/dev/md2", "/dev/md4", "/dev/md5"}));
}

TEST_F(UnusedNames, ExistingArraysTakeTheirPathsWhateverTheCase) {
  gArrays = {"/dev/md2", "/dev/MD4"};
  EXPECT_EQ(Names(SPACE_UNUSED_MD, 3), (std::vector<std::string>{"/dev/md3", "/dev/md5", "/dev/md6"}));
}

TEST_F(UnusedNames, SpacesTakeVolumeAndGroupNames) {
  gSpaces = {
      {SPACE_TYPE_VOLUME, "/dev/vg1/volume_1", "/dev/vg1", "/volume1", 0},
      {SPACE_TYPE_VOLUME, "/dev/md3", "/dev/md3", "/volume3", 0},
      {SPACE_TYPE_LUN, "/dev/vg2/iscsi_1", "/dev/vg2", "/volume2", 0},  // a LUN's name is no volume's
      {SPACE_TYPE_POOL, "/dev/vg4", "/dev/vg4", "@storage_pool", 0},
      {SPACE_TYPE_VOLUME, "/dev/vg1000/lv", "/dev/vg1000/lv", "/volume5", 0},
      {SPACE_TYPE_POOL, "/dev/vg1001", "/dev/vg1001", "@storage_pool", 0},  // no "lv" of a pool's group
  };
  EXPECT_EQ(Names(SPACE_UNUSED_VOLUME, 3), (std::vector<std::string>{"/volume2", "/volume4", "/volume6"}));
  EXPECT_EQ(Names(SPACE_UNUSED_VG, 2), (std::vector<std::string>{"/dev/vg3", "/dev/vg5"}))
      << "a group is taken as a space's path or as its parent";
  EXPECT_EQ(Names(SPACE_UNUSED_POOL_VG, 2), (std::vector<std::string>{"/dev/vg1001", "/dev/vg1002"}));
}

TEST_F(UnusedNames, FlashCacheLayersTakeTheirIds) {
  StoreCache("cache-1", "target-1", "ssd_1");
  StoreCache("cache-3", "target-3", "ssd_3");
  EXPECT_EQ(Names(SPACE_UNUSED_SSD_ID, 2), (std::vector<std::string>{"ssd_2", "ssd_4"}));
}

TEST_F(UnusedNames, AModelWithoutArraysButWithAnExpansionBoxStartsAtVolumeTwo) {
  struct {
    const char* model;
    const char* first;
  } const cases[] = {
      {"support_raid=\"no\"\nsupport_ebox=\"yes\"\n", "/volume2"},
      {"support_raid=\"no\"\nsupport_ebox=\"no\"\n", "/volume1"},
      {"support_raid=\"yes\"\nsupport_ebox=\"yes\"\n", "/volume1"},
  };
  for (const auto& testCase : cases) {
    Write(kModelFile, testCase.model);
    EXPECT_EQ(Names(SPACE_UNUSED_VOLUME, 1), std::vector<std::string>{testCase.first}) << testCase.model;
  }
  fs::remove(kModelFile);
}

TEST_F(UnusedNames, NoNameIsHandedOutWhenBuildFilesCannotBeListed) {
  Write("/run/space", "a file where the folder belongs");
  EXPECT_TRUE(Names(SPACE_UNUSED_MD, 2).empty());
  EXPECT_TRUE(Names(SPACE_UNUSED_REUSE_ID, 2).empty());
  fs::remove("/run/space");
}

TEST_F(UnusedNames, LeftoverGroupNodesTakeTheirNumber) {
  fs::create_directories("/dev/vg1");
  Write("/dev/mapper/vg2-lv", "");
  Write("/dev/mapper/vg30-lv", "");  // not vg3's
  EXPECT_EQ(Names(SPACE_UNUSED_VG, 2), (std::vector<std::string>{"/dev/vg3", "/dev/vg4"}));
  fs::create_directories("/dev/vg1000");
  Write("/dev/mapper/vg1001-lv", "");
  EXPECT_EQ(Names(SPACE_UNUSED_POOL_VG, 1), std::vector<std::string>{"/dev/vg1002"});
}

TEST_F(UnusedNames, ReuseIdsOfTheRegistryAndOfCreationsAreTaken) {
  Write(SPACE_META_FILE, "[/dev/vg1]\n\treuse_space_id=\"reuse_1\"\n[/dev/vg2]\n\tdesc=\"no id\"\n");
  const Sleeper creator;
  BuildFile(creator.Pid(), 0, SPACE_TASK_CREATE, "/dev/vg3", "reuse_2");
  BuildFile(creator.Pid(), 1, SPACE_TASK_EXPAND_WITH_DISKS, "/dev/vg4", "reuse_3");  // only creations count
  EXPECT_EQ(Names(SPACE_UNUSED_REUSE_ID, 2), (std::vector<std::string>{"reuse_3", "reuse_4"}));
}

// SSD-cache ids come from the flash-cache configuration.
class CacheIds : public testing::Test {
 protected:
  void SetUp() override { fs::remove(kFlashCacheFile); }

  static SpaceInfo Space(uint32_t type, const char* uuid) {
    SpaceInfo space{};
    space.type = type;
    strcpy(space.szUUID, uuid);
    return space;
  }
};

TEST_F(CacheIds, AreFoundByCacheAndByTarget) {
  StoreCache("cache-1", "target-1", "ssd_3");
  StoreCache("cache-2", "target-2", "ssd_x");
  StoreCache("cache-3", "target-3", nullptr);
  char id[16] = "";
  const SpaceInfo cache = Space(SPACE_TYPE_SSD_CACHE, "cache-1");
  EXPECT_EQ(ORVASpaceSsdCacheIdGet(&cache, id, sizeof(id)), 3);
  EXPECT_STREQ(id, "ssd_3");
  const SpaceInfo volume = Space(SPACE_TYPE_VOLUME, "target-1");
  strcpy(id, "");
  EXPECT_EQ(ORVASpaceSsdCacheIdOnReferenceGet(&volume, id, sizeof(id)), 3);
  EXPECT_STREQ(id, "ssd_3");
  EXPECT_EQ(ORVASpaceSsdCacheIdOnVolumeGet(&volume, id, sizeof(id)), 3);

  struct {
    const char* name;
    SpaceInfo space;
    int (*get)(const SpaceInfo*, char*, size_t);
    int error;
  } const failures[] = {
      {"NotACache", Space(SPACE_TYPE_VOLUME, "cache-1"), ORVASpaceSsdCacheIdGet, OLIBC_ERR_NOT_SUPPORTED},
      {"NotAVolume", Space(SPACE_TYPE_LUN, "target-1"), ORVASpaceSsdCacheIdOnVolumeGet, OLIBC_ERR_NOT_SUPPORTED},
      {"NoConfiguration", Space(SPACE_TYPE_SSD_CACHE, "cache-9"), ORVASpaceSsdCacheIdGet, 0},
      {"BadName", Space(SPACE_TYPE_SSD_CACHE, "cache-2"), ORVASpaceSsdCacheIdGet, 0},
      {"NoName", Space(SPACE_TYPE_LUN, "target-3"), ORVASpaceSsdCacheIdOnReferenceGet, 0},
      {"NoTarget", Space(SPACE_TYPE_LUN, "target-9"), ORVASpaceSsdCacheIdOnReferenceGet, 0},
  };
  for (const auto& failure : failures) {
    strcpy(id, "kept");
    OLIBCErrSetEx(OLIBC_ERR_NONE, "", 0);
    EXPECT_EQ(failure.get(&failure.space, id, sizeof(id)), -1) << failure.name;
    EXPECT_STREQ(id, "kept") << failure.name;
    if (failure.error) {
      EXPECT_EQ(OLIBCErrGet(), failure.error) << failure.name;
    }
  }
  char tiny[4];
  EXPECT_EQ(ORVASpaceSsdCacheIdGet(&cache, tiny, sizeof(tiny)), -1) << "an id that does not fit";
}

class PoolIds : public Listings {
 protected:
  void SetUp() override {
    Listings::SetUp();
    fs::remove_all("/run/space");
  }

  static SpaceInfo Space(uint32_t type, uint32_t deviceType, const char* path) {
    SpaceInfo space{};
    space.type = type;
    space.deviceType = deviceType;
    strcpy(space.szPath, path);
    strcpy(space.szParent, path);
    return space;
  }
};

TEST_F(PoolIds, ComeFromTheRegistry) {
  Write(SPACE_META_FILE, "[/dev/vg4]\n\treuse_space_id=\"reuse_4\"\n[/dev/vg5]\n\treuse_space_id=\"garbage\"\n");
  struct {
    const char* name;
    SpaceInfo space;
    int answer;
    const char* id;
  } const cases[] = {
      {"Pool", Space(SPACE_TYPE_POOL, SPACE_DEVICE_JVX, "/dev/vg4"), 4, "reuse_4"},
      {"Unused", Space(SPACE_TYPE_UNUSED, SPACE_DEVICE_RAID_GROUP, "/dev/vg4"), 4, "reuse_4"},
      {"SingleDisk", Space(SPACE_TYPE_POOL, SPACE_DEVICE_SINGLE, "/dev/vg4"), 0, "kept"},
      {"SsdCache", Space(SPACE_TYPE_SSD_CACHE, SPACE_DEVICE_RAID_GROUP, "/dev/md9"), 0, "kept"},
      {"OtherType", Space(32, SPACE_DEVICE_RAID_GROUP, "/dev/vg4"), 0, "kept"},
      {"NoEntry", Space(SPACE_TYPE_POOL, SPACE_DEVICE_JVX, "/dev/vg6"), -1, "kept"},
      {"GarbledEntry", Space(SPACE_TYPE_POOL, SPACE_DEVICE_JVX, "/dev/vg5"), -1, "kept"},
  };
  for (const auto& testCase : cases) {
    char id[32] = "kept";
    EXPECT_EQ(ORVASpaceStoagePoolReuseIDGet(&testCase.space, id, sizeof(id)), testCase.answer) << testCase.name;
    EXPECT_STREQ(id, testCase.id) << testCase.name;
  }
  char ui[8] = "";
  EXPECT_EQ(ORVASpaceUIPoolIDGet(&cases[0].space, ui, sizeof(ui)), 0);
  EXPECT_STREQ(ui, "4");
  EXPECT_EQ(ORVASpaceUIPoolIDGet(&cases[2].space, ui, sizeof(ui)), -1) << "no id below 1";
  EXPECT_EQ(ORVASpaceStoagePoolReuseIDGet(nullptr, ui, sizeof(ui)), -1);
}

TEST_F(PoolIds, AChildAnswersTheIdOfItsPool) {
  Write(SPACE_META_FILE,
        "[/dev/vg4]\n\treuse_space_id=\"reuse_4\"\n[/dev/vg4/volume_1]\n\treuse_space_id=\"reuse_9\"\n");
  gSpaces = {{SPACE_TYPE_POOL, "/dev/vg4", "/dev/vg4", "@storage_pool", 0}};
  SpaceInfo child = Space(SPACE_TYPE_VOLUME, SPACE_DEVICE_RAID_GROUPS, "/dev/vg4/volume_1");
  strcpy(child.szParent, "/dev/vg4");
  char id[32] = "";
  EXPECT_EQ(ORVASpaceStoagePoolReuseIDGet(&child, id, sizeof(id)), 4);
  EXPECT_STREQ(id, "reuse_4");

  SpaceInfo orphan = Space(SPACE_TYPE_LUN, SPACE_DEVICE_RAID_GROUPS, "/dev/vg7/iscsi_1");
  strcpy(orphan.szParent, "/dev/vg7");
  strcpy(id, "kept");
  EXPECT_EQ(ORVASpaceStoagePoolReuseIDGet(&orphan, id, sizeof(id)), -1) << "a pool that is not there";
  EXPECT_STREQ(id, "kept");
}

TEST_F(Listings, TheTotalSizeCountsVolumesAndLunsOnly) {
  gSpaces = {
      {SPACE_TYPE_VOLUME, "/dev/vg1/volume_1", "/dev/vg1", "/volume1", 1000},
      {SPACE_TYPE_LUN, "/dev/md3", "/dev/md3", "lun-1", 200},
      {SPACE_TYPE_POOL, "/dev/vg1", "/dev/vg1", "@storage_pool", 50000},
      {SPACE_TYPE_SSD_CACHE, "/dev/md4", "/dev/md4", "cache", 7000},
  };
  uint64_t total = 0;
  EXPECT_EQ(ORVASpaceTotalVolLunSizeGet(&total), 0);
  EXPECT_EQ(total, 1200u);
}

TEST(VolumeIds, AreTheVolumeNumberOrTheLunName) {
  SpaceInfo volume{};
  volume.type = SPACE_TYPE_VOLUME;
  strcpy(volume.szReference, "/volume12");
  char number[8] = "";
  EXPECT_EQ(ORVASpaceUIVolumeIDGet(&volume, number, sizeof(number)), 0);
  EXPECT_STREQ(number, "12");
  strcpy(volume.szReference, "/volumeUSB1");
  EXPECT_EQ(ORVASpaceUIVolumeIDGet(&volume, number, sizeof(number)), -1);

  SpaceInfo lun{};
  lun.type = SPACE_TYPE_LUN;
  strcpy(lun.szReference, "iscsi-lun-7");
  char id[32] = "";
  EXPECT_EQ(ORVASpaceUIVolumeIDGet(&lun, id, sizeof(id)), 0);
  EXPECT_STREQ(id, "iscsi-lun-7");
  SpaceInfo pool{};
  pool.type = SPACE_TYPE_POOL;
  EXPECT_EQ(ORVASpaceUIVolumeIDGet(&pool, id, sizeof(id)), -1);
  char tiny[4];
  EXPECT_EQ(ORVASpaceUIVolumeIDGet(&lun, tiny, sizeof(tiny)), -1);

  uint64_t total = 7;
  EXPECT_EQ(ORVASpaceTotalVolLunSizeGet(&total), 0);
  EXPECT_EQ(total, 0u) << "no volumes or LUNs here";
  EXPECT_EQ(ORVASpaceTotalVolLunSizeGet(nullptr), -1);

  LVMPathInfo info{};
  EXPECT_EQ(ORVASpacePoolPathParse("/dev/vg3/lv", &info), 0);
  EXPECT_EQ(info.vgNumber, 3);
}

}  // namespace
}  // namespace orva::test
