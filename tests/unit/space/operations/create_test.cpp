#include <dlfcn.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <orva/platform/containers.h>
#include <orva/platform/disk.h>
#include <orva/platform/errors.h>
#include <orva/platform/ha.h>
#include <orva/platform/hooks.h>
#include <orva/storage/data_scrubbing.h>
#include <orva/storage/ha.h>
#include <orva/storage/lvm.h>
#include <orva/storage/pool_meta.h>
#include <orva/storage/pool_volume.h>
#include <orva/storage/raid.h>
#include <orva/storage/raid_array.h>
#include <orva/storage/raid_wait.h>
#include <orva/storage/resource.h>
#include <orva/storage/space.h>
#include <orva/storage/space_add_disk.h>
#include <orva/storage/space_block.h>
#include <orva/storage/space_create.h>
#include <orva/storage/space_hooks.h>
#include <orva/storage/space_map.h>
#include <orva/storage/space_request.h>

#include "base/file.h"
#include "base/list.h"
#include "base/owned.h"
#include "base/text.h"
#include "space/operations/create_plan.h"
#include "space/operations/create_workers.h"
#include "unit/util/test_helpers.h"
#include "util/sz_list.h"

namespace orva::test {
namespace {

// A listed space: its path, type, the action its build file announces (-1 none) and the disks of its members.
struct Listed {
  std::string path;
  uint32_t type = SPACE_TYPE_VOLUME;
  int32_t action = -1;
  std::vector<std::string> members;
};

// What the devices, the listings and the workers answer in place of the real ones; every test starts with a system
// on which every step succeeds.
struct Model {
  std::vector<Listed> listed;
  std::set<std::string> mapped;  // paths that the space map holds
  bool listingFails = false;
  bool mapFails = false;
  bool ha = false;                   // high availability runs
  std::set<std::string> unrecorded;  // space paths without a space record
  std::string firstDataDevice = "/dev/sda3";
  bool lvm = true;
  int tiers = 1;  // device type 1: the arrays that partitioning plans
  uint32_t firstLevel = RAID_LEVEL_RAID1;
  std::set<std::string> failing;  // the steps that fail, by the name they record
  std::set<std::string> goneDisks;
  std::set<std::string> running;  // md paths that hold an array already
  int nextMd = 2;
  int nextVg = 1;
};
Model gModel;
std::vector<std::string> gCalls;  // what the creation did, in order
std::optional<SpaceBlockInitInput> gBlock;
std::vector<std::string> gBlockMdPaths;

// Records a step; answers -1 when the model makes it fail.
int Step(const std::string& name, const std::string& detail = "") {
  gCalls.push_back(detail.empty() ? name : name + " " + detail);
  return gModel.failing.count(name) ? -1 : 0;
}

std::string Joined(const OLIBCSzList* list) { return Join(ItemsOf(list), ','); }

SpaceInfo* RecordOf(const Listed& listed) {
  SpaceInfo* space = ORVASpaceInfoAlloc();
  CopyText(space->szPath, listed.path);
  CopyText(space->szParent, listed.path);
  space->type = listed.type;
  space->status.action = listed.action;
  space->status.activity = listed.action >= 0 ? SPACE_ACTIVITY_ACTING : SPACE_ACTIVITY_IDLE;
  RAIDInfo* array = RAIDInfoAlloc();
  for (const auto& member : listed.members) {
    RAIDDisk* disk = RAIDDiskListAlloc();
    CopyText(disk->szPath, member);
    RAIDDiskListPush(&array->pDisks, disk);
  }
  RAIDListPush(&space->pRaidList, array);
  return space;
}

SpacePartitionList* NodeOf(int partNo, const std::vector<std::string>& disks) {
  SpacePartitionList* node = ORVASpacePartitionListAlloc();
  node->partNo = partNo;
  node->ullSectors = 1 << 20;
  for (const auto& disk : disks) OLIBCSzListPush(&node->pDisks, disk.c_str());
  return node;
}

}  // namespace
}  // namespace orva::test

using orva::test::gCalls;
using orva::test::gModel;
using orva::test::Step;

// The creation workers.
namespace orva::space {

int PreparePartitions(const SpaceCreateInput& input, Owned<SpacePartitionList>& list) {
  if (Step("partition", test::Joined(input.pslDisks)) < 0) return -1;
  const auto disks = ItemsOf(input.pslDisks);
  const int nodes = input.devType == SPACE_DEVICE_JVX ? gModel.tiers : 1;
  SpacePartitionList* head = nullptr;
  for (int i = 0; i < nodes; ++i) ORVASpacePartitionListPush(&head, test::NodeOf(3 + i, disks));
  list.reset(head);
  return 0;
}
int PrepareGroupPartitions(const SpaceCreateInput& input, Owned<SpacePartitionList>& list) {
  std::vector<std::string> groups;
  SpacePartitionList* head = nullptr;
  for (const auto& group : Each(input.pDiskGroups)) {
    groups.push_back(test::Joined(group.pDisks));
    ORVASpacePartitionListPush(&head, test::NodeOf(3, ItemsOf(group.pDisks)));
  }
  list.reset(head);
  return Step("partition", Join(groups, '|'));
}
bool MdPathTaken(const std::string& mdPath) { return test::gModel.running.count(mdPath) > 0; }
int CreateArrays(const SpaceCreateInput&, const OLIBCSzList& mdPaths, const SpacePartitionList&) {
  return Step("arrays", test::Joined(&mdPaths));
}
int WriteSpaceBlocks(const OLIBCSzList& disks, const SpaceBlockInitInput& input) {
  test::gBlock = input;
  test::gBlockMdPaths = ItemsOf(input.pslRAIDPaths);
  return Step("blocks", test::Joined(&disks));
}
int ToggleBadSectorRemap(const OLIBCSzList* mdPaths, bool on) {
  return Step(on ? "remap-on" : "remap-off", test::Joined(mdPaths));
}
// As the real check: a level without limits takes any list, also none.
bool DiskCountFits(uint32_t level, const OLIBCSzList* disks) {
  return level == RAID_LEVEL_NONE || (disks && disks->count >= 2);
}
void SendProgress(const SpaceCreateInput&, int step, const char* device, const OLIBCSzList* devices) {
  Step("progress", std::to_string(step) + " " + (device ? device : test::Joined(devices)));
}
int CreateSingleDiskVolume(const SpaceCreateInput&, const SpacePartitionList&, std::string& path) {
  path = gModel.firstDataDevice;
  return Step("single-disk");
}

}  // namespace orva::space

// The listings, devices, registry and tools.
int ORVASpaceInfoEnum(unsigned int, SpaceInfo** list) {
  if (gModel.listingFails) return -1;
  for (const auto& listed : gModel.listed) ORVASpaceInfoPush(list, orva::test::RecordOf(listed));
  return static_cast<int>(gModel.listed.size());
}
int ORVASpaceMapFileParse(const char*, SpaceInfo** ppList) {
  if (gModel.mapFails) return -1;
  for (const auto& path : gModel.mapped) ORVASpaceInfoPush(ppList, orva::test::RecordOf({path}));
  return static_cast<int>(gModel.mapped.size());
}
// After building, the new space is listed top level under its path; a pool's logical volume under its pool.
int ORVASpaceInfoGet(const char* szPath, SpaceInfo** ppList) {
  if (gModel.unrecorded.count(szPath)) return 0;
  SpaceInfo* space = ORVASpaceInfoAlloc();
  orva::CopyText(space->szPath, szPath);
  const std::string path(szPath);
  orva::CopyText(space->szParent, orva::StartsWith(path, "/dev/vg1/") ? "/dev/vg1" : path);
  orva::CopyText(space->szUUID, "uuid-of-" + path);
  *ppList = space;
  return 1;
}
int ORVADiskFirstDataDevicePathGet(char* buffer, size_t size) {
  return orva::CopyText(buffer, size, gModel.firstDataDevice) ? 0 : -1;
}
int DiskIsExist(const char* disk) { return gModel.goneDisks.count(disk) ? 0 : 1; }
int LVMIsSupport() { return gModel.lvm ? 1 : 0; }
int LVMPvScan() { return 0; }
int LVMPvRemove(const char*) { return 0; }
int ORVAStgCoreResourceAcquire(int type, int, const char*, char* szBuffer, size_t cbBuffer) {
  if (Step(type == STG_RES_TYPE_MD ? "acquire-md" : "acquire-vg", std::to_string(type)) < 0) return -1;
  const std::string id =
      type == STG_RES_TYPE_MD
          ? "/dev/md" + std::to_string(gModel.nextMd++)
          : "/dev/vg" + std::to_string(type == STG_RES_TYPE_POOL_VG ? gModel.nextVg++ : 1000 + gModel.nextVg++);
  return orva::CopyText(szBuffer, cbBuffer, id) ? 0 : -1;
}
int ORVAStgCoreResourceRegister(int type, const char* szValue, const char* szOwner) {
  return Step("register", std::to_string(type) + " " + szValue + " " + szOwner);
}
int GetUnusedReuseSpaceID(char* szBuffer, int cbBuffer) {
  return orva::CopyText(szBuffer, static_cast<size_t>(cbBuffer), "reuse_7") ? 0 : -1;
}
int RAIDCreate(const RAIDCreateArgs* args) {
  return Step("raid-create", std::string(args->szMdPath) + " " + orva::test::Joined(args->pMembers));
}
int OLIBRaidCheckActive(const char*) { return gModel.failing.count("raid-active") ? 0 : 1; }
int RAIDInfoGet(const char* szPath, RAIDInfo** ppInfo) {
  *ppInfo = RAIDInfoAlloc();
  orva::CopyText((*ppInfo)->szPath, szPath);
  (*ppInfo)->level = gModel.firstLevel;
  return 1;
}
int RAIDRemove(const RAIDInfo* info) { return Step("raid-remove", info->szPath); }
int RAIDRemoveMultiple(const OLIBCSzList* pMdPaths) { return Step("remove-arrays", orva::test::Joined(pMdPaths)); }
int RAIDRebuildingMultiWait(const OLIBCSzList* mdPaths) { return Step("wait", orva::test::Joined(mdPaths)); }
int ORVASpaceDD(const char* szDevice, int blRead) { return Step("dd", std::string(szDevice) + (blRead ? " r" : " w")); }
int LVMCreate(const OLIBCSzList* pPvList, const char* szVgPath, const char*, char* szUUID, size_t cbUUID) {
  orva::CopyText(szUUID, cbUUID, "vg-uuid");
  return Step("vg-create", std::string(szVgPath) + " " + orva::test::Joined(pPvList));
}
int LVMRemove(const char* szVgPath, const OLIBCSzList* pPvList) {
  return Step("vg-remove", std::string(szVgPath) + " " + orva::test::Joined(pPvList));
}
int ORVASpacePoolMetaCreate(const char* szVgPath) { return Step("pool-meta", szVgPath); }
int ORVASpaceDiskBlockRemove(const OLIBCSzList* disks) { return Step("remove-blocks", orva::test::Joined(disks)); }
int ORVASpaceMapFileDump() {
  // The first dump is the creation's own; the model fails only that one.
  const bool first = std::count(gCalls.begin(), gCalls.end(), "dump") == 0;
  gCalls.push_back("dump");
  return first && gModel.failing.count("dump") ? -1 : 0;
}
int ORVASpacePoolLvAdd(const SpacePoolLvAddInput* pInput, char* szBuffer, size_t cbBuffer) {
  const std::string name = std::string(pInput->szReference) == POOL_LV_SINGLE ? "lv" : "volume_1";
  const std::string path = std::string(pInput->szVgPath) + "/" + name;
  if (Step("lv-add", path + (pInput->noRecord ? " unrecorded" : " recorded")) < 0) return -1;
  return orva::CopyText(szBuffer, cbBuffer, path) ? 0 : -1;
}
int ORVASpaceDataScrubbingSetSection(const char* szSection, const OLIBCSzHash* pHash) {
  std::vector<std::string> pairs;
  for (const char* key : {"uuid", "scrubbingtimestamp", "scrubbingstatus", "scrubbingscheduled"}) {
    const char* value = OLIBCSzHashGetValue(pHash, key);
    pairs.push_back(std::string(key) + "=" + (value ? value : "(none)"));
  }
  return Step("scrubbing", std::string(szSection) + " " + orva::Join(pairs, ','));
}
int SpacePluginCreateInit(OLIBPluginHandle* pHandle) {
  *pHandle = 1;
  return Step("hook-open");
}
int SpacePluginSetSpaceArgs(OLIBPluginHandle, const SpaceInfo* pSpace) { return Step("hook-args", pSpace->szPath); }
int SpacePluginAction(int action, OLIBPluginHandle, int result, int) {
  return Step("hook-action", std::to_string(action) + " " + std::to_string(result));
}
void OLIBPluginExit(OLIBPluginHandle) { Step("hook-close"); }
int ORVAHAIsRunning() { return gModel.ha ? 1 : 0; }
int ORVAHASpaceCreateDL(const SpaceInfo* pSpace, const char* szUnder) {
  return Step("ha-create", std::string(pSpace->szPath) + " " + szUnder);
}
int ORVAHADrbdAdjustCMinRate() { return Step("ha-rate"); }
// The platform's hash, unless the model makes its allocation fail.
OLIBCSzHash* OLIBCSzHashAlloc(int buckets) {
  using Alloc = OLIBCSzHash* (*)(int);
  static const auto library = reinterpret_cast<Alloc>(dlsym(RTLD_NEXT, "OLIBCSzHashAlloc"));
  return gModel.failing.count("hash") ? nullptr : library(buckets);
}

namespace orva::test {
namespace {

namespace creation = space::creation;

class SpaceCreateTest : public ::testing::Test {
 protected:
  void SetUp() override {
    gModel = Model{};
    gCalls.clear();
    gBlock.reset();
    gBlockMdPaths.clear();
    groups_.reset();
    OLIBCErrSetEx(0, __FILE__, __LINE__);
  }

  // A request of a space type and device type over the disks.
  SpaceCreateInput Request(uint32_t spaceType, uint32_t devType, const std::vector<std::string>& disks) {
    SpaceCreateInput input{};
    input.spaceType = spaceType;
    input.devType = devType;
    input.raidLevel = RAID_LEVEL_RAID5;
    input.redundancy = 1;
    CopyText(input.szReferencePath, "/volume1");
    CopyText(input.szVolDesc, "volume one");
    lists_.push_back(ListOf(disks));
    input.pslDisks = disks.empty() ? nullptr : lists_.back().get();
    return input;
  }

  // Adds a disk group (and its target path, when not empty) to a request.
  // A list that lives as long as the test.
  OLIBCSzList* KeptList(const std::vector<std::string>& items) {
    lists_.push_back(ListOf(items));
    return lists_.back().get();
  }

  void AddGroup(SpaceCreateInput& input, const std::vector<std::string>& disks, const std::string& target = "") {
    SpaceMultiDiskGroupIn* group = ORVASpaceMultiDiskGroupInAlloc();
    for (const auto& disk : disks) OLIBCSzListPush(&group->pDisks, disk.c_str());
    if (!target.empty()) group->pTarget = ORVASpaceMultiRAIDAddDiskInAlloc(target.c_str(), 0);
    if (!groups_)
      groups_ = GroupList(group, Free);
    else
      ORVASpaceMultiDiskGroupInPush(group, groups_.get());
    input.devType = SPACE_DEVICE_RAID_GROUPS;
    input.pDiskGroups = groups_.get();
    input.pslDisks = nullptr;
  }

  int Create(const SpaceCreateInput& input) { return ORVASpaceCreate(&input, out_, sizeof out_); }
  std::string Out() const { return out_; }

  bool Called(const std::string& prefix) const {
    return std::any_of(gCalls.begin(), gCalls.end(), [&](const std::string& call) { return StartsWith(call, prefix); });
  }
  // The calls that begin with one of the prefixes, in order.
  std::vector<std::string> CallsOf(const std::vector<std::string>& prefixes) const {
    std::vector<std::string> found;
    for (const auto& call : gCalls) {
      for (const auto& prefix : prefixes) {
        if (StartsWith(call, prefix)) {
          found.push_back(call);
          break;
        }
      }
    }
    return found;
  }

 private:
  static void Free(SpaceMultiDiskGroupIn* head) {
    ORVASpaceMultiDiskGroupInFree(head, ORVASpaceMultiRAIDAddDiskInFree);
  }
  using GroupList = std::unique_ptr<SpaceMultiDiskGroupIn, decltype(&Free)>;

  std::vector<Owned<OLIBCSzList>> lists_;
  GroupList groups_{nullptr, Free};
  char out_[256] = "";
};

const std::vector<std::string> kTwoDisks = {"/dev/sdb", "/dev/sdc"};

TEST_F(SpaceCreateTest, RefusesBadRequestsBeforeTouchingADisk) {
  char out[64];
  EXPECT_EQ(ORVASpaceCreate(nullptr, out, sizeof out), -1);
  EXPECT_EQ(OLIBCErrGet(), OLIBC_ERR_BAD_PARAMETER);
  const auto good = Request(SPACE_TYPE_POOL, SPACE_DEVICE_RAID_GROUP, kTwoDisks);
  EXPECT_EQ(ORVASpaceCreate(&good, nullptr, 64), -1);
  EXPECT_EQ(ORVASpaceCreate(&good, out, 0), -1);

  struct Case {
    const char* name;
    uint32_t devType;
    std::vector<std::string> disks;
    uint32_t redundancy;
  };
  const Case cases[] = {
      {"one group, too few disks", SPACE_DEVICE_RAID_GROUP, {"/dev/sdb"}, 1},
      {"hybrid without disks", SPACE_DEVICE_JVX, {}, 1},
      {"hybrid without redundancy", SPACE_DEVICE_JVX, kTwoDisks, 0},
      {"single disk given two", SPACE_DEVICE_SINGLE, kTwoDisks, 1},
      {"groups without groups", SPACE_DEVICE_RAID_GROUPS, kTwoDisks, 1},
      {"unknown device type", 5, kTwoDisks, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    gCalls.clear();
    auto input = Request(SPACE_TYPE_POOL, c.devType, c.disks);
    input.redundancy = c.redundancy;
    OLIBCErrSetEx(0, __FILE__, __LINE__);
    EXPECT_EQ(Create(input), -1);
    EXPECT_EQ(OLIBCErrGet(), OLIBC_ERR_BAD_PARAMETER);
    EXPECT_FALSE(Called("partition"));
  }

  auto groups = Request(SPACE_TYPE_POOL, SPACE_DEVICE_RAID_GROUPS, {});
  AddGroup(groups, kTwoDisks);
  AddGroup(groups, {"/dev/sdd"});
  gCalls.clear();
  EXPECT_EQ(Create(groups), -1);
  EXPECT_EQ(OLIBCErrGet(), OLIBC_ERR_BAD_PARAMETER);
  EXPECT_FALSE(Called("partition"));

  // A level without limits passes any disk count, but a disk group needs its disks.
  auto noDisks = Request(SPACE_TYPE_VOLUME, SPACE_DEVICE_RAID_GROUP, {});
  noDisks.raidLevel = RAID_LEVEL_NONE;
  EXPECT_EQ(Create(noDisks), -1);
  EXPECT_EQ(OLIBCErrGet(), OLIBC_ERR_BAD_PARAMETER);
  EXPECT_FALSE(Called("partition"));

  // Without the scrubbing hash the creation does not start, nor opens the hook; without the hook it does not start.
  for (const char* failing : {"hash", "hook-open"}) {
    SCOPED_TRACE(failing);
    SetUp();
    gModel.failing = {failing};
    EXPECT_EQ(Create(good), -1);
    EXPECT_EQ(gCalls,
              std::string(failing) == "hash" ? std::vector<std::string>{} : std::vector<std::string>{"hook-open"});
  }
}

TEST_F(SpaceCreateTest, RefusesTheDisksOfAListedSpace) {
  struct Case {
    const char* name;
    std::vector<Listed> listed;
    std::set<std::string> mapped;
    bool refused;
  };
  const Case cases[] = {
      {"a member of a listed pool", {{"/dev/vg1", SPACE_TYPE_POOL, -1, {"/dev/sdc3"}}}, {"/dev/vg1"}, true},
      {"an unused space", {{"/dev/md4", SPACE_TYPE_UNUSED, -1, {"/dev/sdb5"}}}, {"/dev/md4"}, true},
      // A mapped space stays live while a build file announces a transient task on it.
      {"a mapped space in a transient state",
       {{"/dev/md2", SPACE_TYPE_VOLUME, SPACE_TASK_TRANSIENT_DELETE, {"/dev/sdb3"}}},
       {"/dev/md2"},
       true},
      // The caller's own build file lists the new space with its disks.
      {"the record under construction",
       {{"", SPACE_TYPE_VOLUME, SPACE_TASK_CREATE, {"/dev/sdb", "/dev/sdc"}}},
       {},
       false},
      {"other disks only", {{"/dev/vg1", SPACE_TYPE_POOL, -1, {"/dev/sdd3", "/dev/sde3"}}}, {"/dev/vg1"}, false},
  };
  for (const uint32_t devType : {SPACE_DEVICE_RAID_GROUP, SPACE_DEVICE_JVX, SPACE_DEVICE_RAID_GROUPS}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.name) + ", device type " + std::to_string(devType));
      SetUp();
      gModel.listed = c.listed;
      gModel.mapped = c.mapped;
      auto input = Request(SPACE_TYPE_POOL, devType, kTwoDisks);
      if (devType == SPACE_DEVICE_RAID_GROUPS) {
        AddGroup(input, {"/dev/sdf", "/dev/sdg"});
        AddGroup(input, kTwoDisks);
      }
      const int answer = Create(input);
      if (c.refused) {
        EXPECT_EQ(answer, -1);
        EXPECT_EQ(OLIBCErrGet(), OLIBC_ERR_DISK_IN_USE);
        EXPECT_FALSE(Called("partition"));
      } else {
        EXPECT_EQ(answer, 0);
        EXPECT_TRUE(Called("partition"));
      }
    }
  }

  // A listing or a space map that cannot be read tells nothing about the disks.
  for (const bool mapFails : {false, true}) {
    SCOPED_TRACE(mapFails ? "the map" : "the listing");
    SetUp();
    gModel.listingFails = !mapFails;
    gModel.mapFails = mapFails;
    EXPECT_EQ(Create(Request(SPACE_TYPE_POOL, SPACE_DEVICE_RAID_GROUP, kTwoDisks)), -1);
    EXPECT_NE(OLIBCErrGet(), OLIBC_ERR_DISK_IN_USE);
    EXPECT_FALSE(Called("partition"));
  }
}

TEST_F(SpaceCreateTest, TellsRecordsUnderConstructionFromLiveSpaces) {
  struct Case {
    const char* name;
    int32_t action;
    bool mapped;
    bool underConstruction;
  };
  const Case cases[] = {
      {"a creation not in the map yet", SPACE_TASK_CREATE, false, true},
      {"a transient task on a mapped space", SPACE_TASK_TRANSIENT, true, false},
      {"an idle space missing from the map", -1, false, false},
      {"a mapped space that is being deleted", SPACE_TASK_DELETE, true, false},
      {"a deletion not in the map", SPACE_TASK_DELETE, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Owned<SpaceInfo> space(RecordOf({"/dev/vg1", SPACE_TYPE_POOL, c.action, {}}));
    const std::set<std::string> mapped = c.mapped ? std::set<std::string>{"/dev/vg1"} : std::set<std::string>{};
    EXPECT_EQ(creation::IsUnderConstruction(*space, mapped), c.underConstruction);
  }
}

TEST_F(SpaceCreateTest, BuildsASingleDiskVolumeOnlyOnTheDiskOfTheDataDevice) {
  // The data device lives on the first internal disk; another disk would lose its data to the new volume.
  EXPECT_EQ(Create(Request(SPACE_TYPE_VOLUME, SPACE_DEVICE_SINGLE, {"/dev/sdb"})), -1);
  EXPECT_EQ(OLIBCErrGet(), OLIBC_ERR_BAD_PARAMETER);
  EXPECT_FALSE(Called("partition"));

  SetUp();
  ASSERT_EQ(Create(Request(SPACE_TYPE_VOLUME, SPACE_DEVICE_SINGLE, {"/dev/sda"})), 0);
  EXPECT_EQ(Out(), "/dev/sda3");
  EXPECT_TRUE(Called("single-disk"));
  EXPECT_FALSE(Called("arrays"));
  EXPECT_FALSE(Called("register"));
  // A single disk is its own top level: it gets its scrubbing section.
  EXPECT_TRUE(Called("scrubbing /dev/sda3 uuid=uuid-of-/dev/sda3,"));

  // Only a volume lives on a single disk: any other space is refused before the disk is repartitioned.
  SetUp();
  EXPECT_EQ(Create(Request(SPACE_TYPE_POOL, SPACE_DEVICE_SINGLE, {"/dev/sda"})), -1);
  EXPECT_FALSE(Called("partition"));
  EXPECT_FALSE(Called("single-disk"));

  // Without a record it still gets its scrubbing section, with no UUID, and the hook does not run.
  SetUp();
  gModel.unrecorded = {"/dev/sda3"};
  ASSERT_EQ(Create(Request(SPACE_TYPE_VOLUME, SPACE_DEVICE_SINGLE, {"/dev/sda"})), 0);
  EXPECT_EQ(CallsOf({"hook-args", "hook-action", "scrubbing"}),
            std::vector<std::string>{
                "scrubbing /dev/sda3 uuid=,scrubbingtimestamp=0,scrubbingstatus=0,scrubbingscheduled=0"});

  // A disk gone by the time the volume stands fails the creation before its tail.
  SetUp();
  gModel.goneDisks = {"/dev/sda"};
  EXPECT_EQ(Create(Request(SPACE_TYPE_VOLUME, SPACE_DEVICE_SINGLE, {"/dev/sda"})), -1);
  EXPECT_TRUE(Called("single-disk"));
  EXPECT_FALSE(Called("dump"));
  EXPECT_FALSE(Called("scrubbing"));
}

TEST_F(SpaceCreateTest, PlansOneMdPathPerArray) {
  struct Case {
    const char* name;
    creation::MdPathRequest request;
    std::vector<std::string> paths;  // empty entries come from the registry
  };
  const Case cases[] = {
      {"the caller's list, one per array", {2, {"/dev/md5", "/dev/md6"}, "", true, {}}, {"/dev/md5", "/dev/md6"}},
      {"a list of the wrong length", {2, {"/dev/md5"}, "", true, {}}, {"", ""}},
      {"the device path of a plain array", {1, {}, "/dev/md9", false, {}}, {"/dev/md9"}},
      {"a device path under a volume group", {1, {}, "/dev/vg3", true, {}}, {""}},
      {"group targets", {3, {}, "", true, {"/dev/md7", "", "/dev/md8"}}, {"/dev/md7", "", "/dev/md8"}},
      {"a target over the caller's list",
       {2, {"/dev/md5", "/dev/md6"}, "", true, {"", "/dev/md7"}},
       {"/dev/md5", "/dev/md7"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(creation::PlanMdPaths(c.request), c.paths);
  }
}

// The arrays of disk groups with targets are built at the targets; the volume group, the space blocks and the
// rollback must name those same arrays, or the creation fails and leaves them running.
TEST_F(SpaceCreateTest, UsesGroupTargetsForEveryStepOnTheArrays) {
  auto input = Request(SPACE_TYPE_POOL, SPACE_DEVICE_RAID_GROUPS, {});
  AddGroup(input, kTwoDisks, "/dev/md7");
  AddGroup(input, {"/dev/sdd", "/dev/sde"});
  gModel.failing = {"dump"};
  EXPECT_EQ(Create(input), -1);
  EXPECT_EQ(CallsOf({"partition", "arrays", "vg-create", "blocks", "remove-arrays", "remove-blocks"}),
            (std::vector<std::string>{"partition /dev/sdb,/dev/sdc|/dev/sdd,/dev/sde", "arrays /dev/md7,/dev/md2",
                                      "vg-create /dev/vg1 /dev/md7,/dev/md2",
                                      "blocks /dev/sdb,/dev/sdc,/dev/sdd,/dev/sde", "remove-arrays /dev/md7,/dev/md2",
                                      "remove-blocks /dev/sdb,/dev/sdc,/dev/sdd,/dev/sde"}));
  EXPECT_EQ(gBlockMdPaths, (std::vector<std::string>{"/dev/md7", "/dev/md2"}));
}

// An md path that another space's array runs on refuses the creation before a disk is partitioned, whichever way the
// caller names it.
TEST_F(SpaceCreateTest, RefusesAnMdPathInUseBeforePartitioning) {
  gModel.running = {"/dev/md2"};
  auto listed = Request(SPACE_TYPE_VOLUME, SPACE_DEVICE_RAID_GROUP, kTwoDisks);
  listed.pslRAIDPaths = KeptList({"/dev/md2"});
  auto plain = Request(SPACE_TYPE_VOLUME, SPACE_DEVICE_RAID_GROUP, kTwoDisks);
  CopyText(plain.szDevPath, "/dev/md2");
  auto target = Request(SPACE_TYPE_POOL, SPACE_DEVICE_RAID_GROUPS, {});
  AddGroup(target, kTwoDisks, "/dev/md2");
  for (const auto* input : {&listed, &plain, &target}) {
    gCalls.clear();
    EXPECT_EQ(Create(*input), -1);
    EXPECT_TRUE(CallsOf({"partition", "arrays"}).empty());
  }
  gModel.running.clear();
  gCalls.clear();
  EXPECT_EQ(Create(listed), 0);
  EXPECT_EQ(CallsOf({"arrays"}), (std::vector<std::string>{"arrays /dev/md2"}));
}

TEST_F(SpaceCreateTest, GivesEachSpaceTypeItsReference) {
  struct Case {
    uint32_t type;
    const char* reference;
  };
  const Case cases[] = {
      {SPACE_TYPE_VOLUME, "/volume1"},
      {SPACE_TYPE_LUN, "/volume1"},
      {SPACE_TYPE_POOL, SPACE_MAP_REFERENCE_POOL},
      {SPACE_TYPE_UNUSED, SPACE_MAP_REFERENCE_UNUSED},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.type);
    SetUp();
    gModel.lvm = false;  // a plain array, whose device the unused-space magic needs
    const std::string md = "/dev/md2";
    ASSERT_TRUE(ReplaceFile(md, std::string(4096, 'x')));
    ASSERT_EQ(Create(Request(c.type, SPACE_DEVICE_RAID_GROUP, kTwoDisks)), 0);
    ASSERT_TRUE(gBlock.has_value());
    const SpaceBlockInitInput block = gBlock.value_or(SpaceBlockInitInput{});
    EXPECT_STREQ(block.szReference, c.reference);
    EXPECT_STREQ(block.szReuseSpaceId, "reuse_7");
    EXPECT_EQ(block.blHasLVM, 0);
    EXPECT_EQ(Out(), md);
    // The reuse id that the block took is bound to the new space.
    EXPECT_TRUE(Called("register 2 reuse_7 /dev/md2"));
  }

  // The caller's reuse id wins over a new one.
  SetUp();
  auto pool = Request(SPACE_TYPE_POOL, SPACE_DEVICE_RAID_GROUP, kTwoDisks);
  pool.szReuseId = "reuse_3";
  ASSERT_EQ(Create(pool), 0);
  EXPECT_STREQ(gBlock.value_or(SpaceBlockInitInput{}).szReuseSpaceId, "reuse_3");
  EXPECT_EQ(CallsOf({"register"}), std::vector<std::string>{"register 2 reuse_3 /dev/vg1"});

  SetUp();
  gModel.lvm = false;
  EXPECT_EQ(Create(Request(SPACE_TYPE_SSD_CACHE, SPACE_DEVICE_RAID_GROUP, kTwoDisks)), -1);
  EXPECT_FALSE(Called("blocks"));
  EXPECT_TRUE(Called("remove-arrays /dev/md2"));
}

TEST_F(SpaceCreateTest, TakesBackWhatWasBuiltBeforeTheSpaceStands) {
  const std::vector<std::string> undo = {"vg-remove", "remove-arrays", "remove-blocks", "dump"};
  const std::vector<std::string> all = {"vg-remove /dev/vg1 /dev/md2", "remove-arrays /dev/md2",
                                        "remove-blocks /dev/sdb,/dev/sdc", "dump"};
  struct Case {
    const char* failing;
    std::vector<std::string> undone;  // the undo steps after the failure, in order
  };
  const Case cases[] = {
      {"partition", {}},
      {"arrays", {}},
      {"vg-create", {"remove-arrays /dev/md2"}},
      {"pool-meta", {"vg-remove /dev/vg1 /dev/md2", "remove-arrays /dev/md2"}},
      {"blocks", {"vg-remove /dev/vg1 /dev/md2", "remove-arrays /dev/md2", "remove-blocks /dev/sdb,/dev/sdc"}},
      // A dump that failed left the previous map.
      {"dump", {"vg-remove /dev/vg1 /dev/md2", "remove-arrays /dev/md2", "remove-blocks /dev/sdb,/dev/sdc"}},
      {"wait", all},
      {"gone", all},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.failing);
    SetUp();
    gModel.failing = {c.failing};
    if (std::string(c.failing) == "gone") gModel.goneDisks = {"/dev/sdb", "/dev/sdc"};
    auto input = Request(SPACE_TYPE_POOL, SPACE_DEVICE_RAID_GROUP, kTwoDisks);
    input.blWaitSync = 1;
    EXPECT_EQ(Create(input), -1);
    auto undone = CallsOf(undo);
    // The creation's own dump is not an undo.
    if (!undone.empty() && undone.front() == "dump") undone.erase(undone.begin());
    EXPECT_EQ(undone, c.undone);
    EXPECT_FALSE(Called("register"));
    EXPECT_FALSE(Called("scrubbing"));
  }

  // Several arrays make one space only under a volume group: without LVM they go again.
  SetUp();
  gModel.lvm = false;
  gModel.tiers = 2;
  EXPECT_EQ(Create(Request(SPACE_TYPE_VOLUME, SPACE_DEVICE_JVX, kTwoDisks)), -1);
  EXPECT_EQ(CallsOf({"arrays", "vg-", "blocks", "remove-"}),
            (std::vector<std::string>{"arrays /dev/md2,/dev/md3", "remove-arrays /dev/md2,/dev/md3"}));

  // Once the space stands, a failure leaves it for the caller to delete.
  SetUp();
  gModel.failing = {"lv-add"};
  EXPECT_EQ(Create(Request(SPACE_TYPE_VOLUME, SPACE_DEVICE_JVX, kTwoDisks)), -1);
  EXPECT_TRUE(CallsOf({"vg-remove", "remove-arrays", "remove-blocks"}).empty());
}

TEST_F(SpaceCreateTest, FailsWithoutAPathFromTheRegistry) {
  const std::vector<std::string> built = {"arrays", "raid-create", "vg-", "blocks", "remove-"};
  // No md path: nothing was built, nothing is undone.
  ClearSyslog();
  gModel.failing = {"acquire-md"};
  EXPECT_EQ(Create(Request(SPACE_TYPE_POOL, SPACE_DEVICE_RAID_GROUP, kTwoDisks)), -1);
  EXPECT_TRUE(CallsOf(built).empty());
  EXPECT_EQ(LinesWith("failed to find RAID path").size(), 1U);
  EXPECT_TRUE(LinesWith("failed to create RAID path list").empty());

  // No volume-group path: the arrays go again.
  SetUp();
  ClearSyslog();
  gModel.failing = {"acquire-vg"};
  EXPECT_EQ(Create(Request(SPACE_TYPE_POOL, SPACE_DEVICE_RAID_GROUP, kTwoDisks)), -1);
  EXPECT_EQ(CallsOf(built), (std::vector<std::string>{"arrays /dev/md2", "remove-arrays /dev/md2"}));
  EXPECT_EQ(LinesWith("failed to acquire LVM VG path for type [5]").size(), 1U);

  // A failed array is a failed path list.
  SetUp();
  ClearSyslog();
  gModel.failing = {"arrays"};
  EXPECT_EQ(Create(Request(SPACE_TYPE_POOL, SPACE_DEVICE_RAID_GROUP, kTwoDisks)), -1);
  EXPECT_EQ(LinesWith("failed to create RAID path list").size(), 1U);
}

TEST_F(SpaceCreateTest, BuildsAnArrayWithoutRedundancyInTheCallingProcess) {
  gModel.lvm = false;
  auto input = Request(SPACE_TYPE_VOLUME, SPACE_DEVICE_RAID_GROUP, kTwoDisks);
  input.raidLevel = RAID_LEVEL_RAID0;
  ASSERT_EQ(Create(input), 0);
  EXPECT_TRUE(Called("raid-create /dev/md2 /dev/sdb3,/dev/sdc3"));
  EXPECT_FALSE(Called("arrays"));

  // One that does not come up is removed again, and nothing is built on it.
  SetUp();
  gModel.lvm = false;
  gModel.failing = {"raid-active"};
  EXPECT_EQ(Create(input), -1);
  EXPECT_TRUE(Called("raid-remove /dev/md2"));
  EXPECT_FALSE(Called("blocks"));
  EXPECT_FALSE(Called("remove-arrays"));

  SetUp();
  input.raidLevel = RAID_LEVEL_RAID1;
  ASSERT_EQ(Create(input), 0);
  EXPECT_TRUE(Called("arrays /dev/md2"));
  EXPECT_FALSE(Called("raid-create"));

  // Any other level without redundancy is refused, and nothing is built.
  SetUp();
  gModel.lvm = false;
  input.raidLevel = RAID_LEVEL_NONE;
  EXPECT_EQ(Create(input), -1);
  EXPECT_TRUE(Called("partition"));
  EXPECT_TRUE(CallsOf({"raid-create", "arrays", "blocks", "remove-"}).empty());
}

TEST_F(SpaceCreateTest, WaitsForNewArraysByTheirLevel) {
  struct Case {
    const char* name;
    uint32_t devType;
    uint32_t level;  // the request's, or the first array's for a hybrid space
    std::vector<std::string> disks;
    std::vector<std::string> calls;
  };
  const std::string md = "/dev/md2";
  const Case cases[] = {
      {"RAID1", SPACE_DEVICE_RAID_GROUP, RAID_LEVEL_RAID1, kTwoDisks, {"progress 3 " + md, "wait " + md}},
      {"RAID6", SPACE_DEVICE_RAID_GROUP, RAID_LEVEL_RAID6, kTwoDisks, {"progress 4 " + md, "wait " + md}},
      {"RAID0",
       SPACE_DEVICE_RAID_GROUP,
       RAID_LEVEL_RAID0,
       kTwoDisks,
       {"progress 2 " + md, "remap-on " + md, "dd " + md + " r", "remap-off " + md}},
      {"RAID Q4",
       SPACE_DEVICE_RAID_GROUP,
       RAID_LEVEL_RAIDQ4,
       kTwoDisks,
       {"progress 2 " + md, "remap-on " + md, "dd " + md + " r", "remap-off " + md}},
      {"hybrid RAID5", SPACE_DEVICE_JVX, RAID_LEVEL_RAID5, kTwoDisks, {"progress 4 " + md, "wait " + md}},
      {"hybrid RAID1", SPACE_DEVICE_JVX, RAID_LEVEL_RAID1, kTwoDisks, {"progress 3 " + md, "wait " + md}},
      {"hybrid over one disk",
       SPACE_DEVICE_JVX,
       RAID_LEVEL_RAID1,
       {"/dev/sdb"},
       {"progress 2 " + md, "remap-on " + md, "dd " + md + " r", "remap-off " + md}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    gModel.firstLevel = c.level;
    auto input = Request(SPACE_TYPE_POOL, c.devType, c.disks);
    input.raidLevel = c.devType == SPACE_DEVICE_JVX ? uint32_t{RAID_LEVEL_NONE} : c.level;
    input.blWaitSync = 1;
    ASSERT_EQ(Create(input), 0);
    auto calls = CallsOf({"progress", "wait", "remap", "dd"});
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(calls.back(), "progress 13 /dev/vg1");
    calls.pop_back();
    EXPECT_EQ(calls, c.calls);
  }

  // A failed pass fails the creation, with remapping switched off again.
  SetUp();
  gModel.failing = {"dd"};
  auto input = Request(SPACE_TYPE_POOL, SPACE_DEVICE_RAID_GROUP, kTwoDisks);
  input.raidLevel = RAID_LEVEL_RAID0;
  input.blWaitSync = 1;
  EXPECT_EQ(Create(input), -1);
  EXPECT_TRUE(Called("remap-off /dev/md2"));

  // A single disk list of groups: the groups' disks count.
  SetUp();
  auto groups = Request(SPACE_TYPE_POOL, SPACE_DEVICE_RAID_GROUPS, {});
  AddGroup(groups, kTwoDisks);
  groups.raidLevel = RAID_LEVEL_RAID1;
  groups.blWaitSync = 1;
  ASSERT_EQ(Create(groups), 0);
  EXPECT_TRUE(Called("wait /dev/md2"));
}

TEST_F(SpaceCreateTest, GivesVolumesAndUnusedSpacesOfVolumeGroupsTheirOwnVolume) {
  struct Case {
    uint32_t type;
    uint32_t devType;
    std::string devPath;  // the request's
    std::string lv;       // the lv-add call, or empty for none
    std::string path;     // the space path
  };
  // A hybrid volume group always comes from the registry; a pool's may be given.
  const Case cases[] = {
      {SPACE_TYPE_VOLUME, SPACE_DEVICE_JVX, "", "lv-add /dev/vg1001/lv unrecorded", "/dev/vg1001/lv"},
      {SPACE_TYPE_VOLUME, SPACE_DEVICE_JVX, "/dev/vg5", "lv-add /dev/vg1001/lv unrecorded", "/dev/vg1001/lv"},
      {SPACE_TYPE_LUN, SPACE_DEVICE_JVX, "", "lv-add /dev/vg1001/lv recorded", "/dev/vg1001/lv"},
      {SPACE_TYPE_UNUSED, SPACE_DEVICE_JVX, "", "lv-add /dev/vg1001/lv recorded", "/dev/vg1001/lv"},
      {SPACE_TYPE_POOL, SPACE_DEVICE_JVX, "", "", "/dev/vg1"},
      {SPACE_TYPE_POOL, SPACE_DEVICE_RAID_GROUP, "", "", "/dev/vg1"},
      {SPACE_TYPE_POOL, SPACE_DEVICE_RAID_GROUP, "/dev/vg5", "", "/dev/vg5"},
      {SPACE_TYPE_VOLUME, SPACE_DEVICE_RAID_GROUPS, "", "lv-add /dev/vg1001/lv recorded", "/dev/vg1001/lv"},
      {SPACE_TYPE_LUN, SPACE_DEVICE_RAID_GROUPS, "", "lv-add /dev/vg1001/lv recorded", "/dev/vg1001/lv"},
      {SPACE_TYPE_POOL, SPACE_DEVICE_RAID_GROUPS, "", "", "/dev/vg1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path + " of type " + std::to_string(c.type));
    SetUp();
    ASSERT_TRUE(MakeDirectory("/dev/vg1001", 0755));
    ASSERT_TRUE(ReplaceFile("/dev/vg1001/lv", std::string(4096, 'x')));
    auto input = Request(c.type, c.devType, kTwoDisks);
    if (c.devType == SPACE_DEVICE_RAID_GROUPS) AddGroup(input, kTwoDisks);
    CopyText(input.szDevPath, c.devPath);
    ASSERT_EQ(Create(input), 0);
    EXPECT_EQ(Out(), c.path);
    EXPECT_EQ(CallsOf({"lv-add"}), c.lv.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.lv});
    EXPECT_EQ(CallsOf({"pool-meta"}).size(), c.type == SPACE_TYPE_POOL ? 1U : 0U);
    // The md path never comes from a device path that names a volume group.
    EXPECT_TRUE(Called("arrays /dev/md2"));
    const auto watched = CallsOf({"hook-args", "hook-action", "scrubbing"});
    if (c.type == SPACE_TYPE_LUN) {
      // A LUN has neither the hook's after action nor a scrubbing section.
      EXPECT_TRUE(watched.empty());
    } else {
      EXPECT_EQ(watched,
                (std::vector<std::string>{"hook-args " + c.path, "hook-action 5 0",
                                          "scrubbing " + c.path + " uuid=uuid-of-" + c.path +
                                              ",scrubbingtimestamp=0,scrubbingstatus=0,scrubbingscheduled=0"}));
    }
  }
}

// The magic goes to the space itself: with a volume group the device path is the group's folder.
TEST_F(SpaceCreateTest, MarksAnUnusedSpaceAtItsStart) {
  ASSERT_TRUE(MakeDirectory("/dev/vg1001", 0755));
  ASSERT_TRUE(ReplaceFile("/dev/vg1001/lv", std::string(4096, 'x')));
  ASSERT_EQ(Create(Request(SPACE_TYPE_UNUSED, SPACE_DEVICE_JVX, kTwoDisks)), 0);
  const std::string content = ReadFile("/dev/vg1001/lv").value_or("");
  ASSERT_EQ(content.size(), 4096U);
  std::string magic(64, '\0');
  magic.replace(0, std::strlen(SPACE_UNUSED_MAGIC), SPACE_UNUSED_MAGIC);
  EXPECT_EQ(content.substr(0, 64), magic);
  EXPECT_EQ(content.substr(64), std::string(4096 - 64, 'x'));

  // A mark that cannot be flushed to the device may never reach it: the creation fails, and the tail stops there.
  SetUp();
  gModel.lvm = false;
  const std::string md = "/dev/md2";
  ::unlink(md.c_str());
  ASSERT_EQ(::symlink("/dev/null", md.c_str()), 0);
  ClearSyslog();
  EXPECT_EQ(Create(Request(SPACE_TYPE_UNUSED, SPACE_DEVICE_RAID_GROUP, kTwoDisks)), -1);
  EXPECT_EQ(LinesWith("Fail to write unused space magic to [/dev/md2]").size(), 1U);
  EXPECT_FALSE(Called("scrubbing"));
  ::unlink(md.c_str());
}

TEST_F(SpaceCreateTest, LeavesTheSpaceMapAloneWhenTold) {
  auto input = Request(SPACE_TYPE_POOL, SPACE_DEVICE_RAID_GROUP, kTwoDisks);
  input.blNoMapDump = 1;
  ASSERT_EQ(Create(input), 0);
  EXPECT_FALSE(Called("dump"));

  // Nor when the creation is taken back.
  SetUp();
  gModel.failing = {"wait"};
  input.blWaitSync = 1;
  EXPECT_EQ(Create(input), -1);
  EXPECT_TRUE(Called("remove-blocks"));
  EXPECT_FALSE(Called("dump"));
}

TEST_F(SpaceCreateTest, HandsPoolsAndUnusedSpacesToHighAvailability) {
  struct Case {
    uint32_t type;
    std::vector<std::string> calls;
  };
  // Plain arrays, whose device the unused-space magic needs.
  const Case cases[] = {
      {SPACE_TYPE_POOL, {"ha-create /dev/md2 /dev/md2", "hook-action 5 0", "ha-rate"}},
      {SPACE_TYPE_UNUSED, {"ha-create /dev/md2 /dev/md2", "hook-action 5 0", "ha-rate"}},
      {SPACE_TYPE_VOLUME, {"hook-action 5 0", "ha-rate"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.type);
    SetUp();
    gModel.ha = true;
    gModel.lvm = false;
    ASSERT_TRUE(ReplaceFile("/dev/md2", std::string(4096, 'x')));
    ASSERT_EQ(Create(Request(c.type, SPACE_DEVICE_RAID_GROUP, kTwoDisks)), 0);
    EXPECT_EQ(CallsOf({"ha-", "hook-action"}), c.calls);
  }

  // A replication resource that cannot be made is only logged.
  SetUp();
  gModel.ha = true;
  gModel.failing = {"ha-create"};
  EXPECT_EQ(Create(Request(SPACE_TYPE_POOL, SPACE_DEVICE_RAID_GROUP, kTwoDisks)), 0);
  EXPECT_TRUE(Called("ha-create /dev/vg1 /dev/vg1"));

  // Without the space's record there is nothing to hand over: the creation fails and leaves the space.
  SetUp();
  gModel.ha = true;
  gModel.unrecorded = {"/dev/vg1"};
  EXPECT_EQ(Create(Request(SPACE_TYPE_POOL, SPACE_DEVICE_RAID_GROUP, kTwoDisks)), -1);
  EXPECT_TRUE(CallsOf({"ha-", "remove-", "vg-remove"}).empty());

  // Without high availability nothing is handed over.
  SetUp();
  EXPECT_EQ(Create(Request(SPACE_TYPE_POOL, SPACE_DEVICE_RAID_GROUP, kTwoDisks)), 0);
  EXPECT_TRUE(CallsOf({"ha-"}).empty());
}

TEST_F(SpaceCreateTest, AddsAVolumeToAPoolWithoutBuildingASpace) {
  auto input = Request(SPACE_TYPE_VOLUME, SPACE_DEVICE_RAID_GROUP, {});
  CopyText(input.szPoolPath, "/dev/vg1");
  ASSERT_EQ(Create(input), 0);
  EXPECT_EQ(Out(), "/dev/vg1/volume_1");
  // A pool's volume is not top level: it runs the hook, and has no scrubbing section of its own.
  EXPECT_EQ(gCalls, (std::vector<std::string>{"hook-open", "lv-add /dev/vg1/volume_1 recorded", "dump",
                                              "hook-args /dev/vg1/volume_1", "hook-action 5 0", "hook-close"}));
}

}  // namespace
}  // namespace orva::test
