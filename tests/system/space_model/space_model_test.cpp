// Spaces made with the block-device functions and given space blocks are found by the dump and listed as normal,
// degraded, rebuilding and crashed; after a reboot, with /run empty, assembling and dumping lists them alike from the
// disks alone. The suite Before runs on the first boot of a kept machine, the suite After on the next.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <orva/platform/volume_table.h>
#include <orva/storage/lvm.h>
#include <orva/storage/pool_meta.h>
#include <orva/storage/pool_volume.h>
#include <orva/storage/raid_array.h>
#include <orva/storage/space.h>
#include <orva/storage/space_block.h>
#include <orva/storage/space_map.h>
#include <orva/storage/volume_table.h>

#include "base/file.h"
#include "base/list.h"
#include "base/owned.h"
#include "base/text.h"
#include "spaces.h"
#include "system/block_devices/devices.h"

namespace spacemodel {
namespace {

using blockdev::Output;
using blockdev::Shell;

// Kept across the reboot: /var survives it.
constexpr const char* kKeptFolder = "/var/lib/space-model-test";
constexpr const char* kKeptListing = "/var/lib/space-model-test/listing";
constexpr const char* kKeptHistory = "/var/lib/space-model-test/history";
// A rebuild of a 256 MiB member at this pace (KiB/s) outlasts both boots of the test.
constexpr const char* kSlowRebuild = "500";
constexpr uint64_t kLvMiB = 16;
constexpr const char* kLunName = "a&b\"<c";
constexpr const char* kLunInMap = "a&amp;b&quot;&lt;c";

const SpacePlan kPool{{"/dev/md2", RAID_LEVEL_RAID1, {"DISK2", "DISK3"}}, SPACE_TYPE_POOL, "@storage_pool", "/dev/vg1"};
const SpacePlan kDegraded{{"/dev/md3", RAID_LEVEL_RAID1, {"DISK4", "DISK5"}}, SPACE_TYPE_VOLUME, "/volume2", ""};
const SpacePlan kRebuilding{{"/dev/md4", RAID_LEVEL_RAID1, {"DISK6", "DISK7"}}, SPACE_TYPE_UNUSED, "@unused", ""};
const SpacePlan kCrashed{
    {"/dev/md5", RAID_LEVEL_RAID5, {"DISK8", "DISK9", "DISK10"}}, SPACE_TYPE_VOLUME, "/volume3", ""};
const SpacePlan* const kSpaces[] = {&kPool, &kDegraded, &kRebuilding, &kCrashed};

void ThrottleRebuilds() {
  ASSERT_EQ(Shell(std::string("echo 1 >/proc/sys/dev/raid/speed_limit_min; echo ") + kSlowRebuild +
                  " >/proc/sys/dev/raid/speed_limit_max"),
            0);
}

void CreateArray(const ArrayPlan& plan) {
  const auto members = MembersOf(plan.serials);
  const auto list = blockdev::ListOf(members);
  // Members of one size: the array takes the smallest, and neither level resyncs (RAID1 by request, RAID5 by the
  // /tmp/no_sync marker).
  auto args = blockdev::CreateArgs(plan.md, plan.level, list.get(), static_cast<int>(members.size()), 0, 0);
  ASSERT_EQ(RAIDCreate(&args), 0) << plan.md;
  ASSERT_TRUE(blockdev::Array(plan.md)) << plan.md;
}

std::string AddPoolLv(const char* reference, const char* description) {
  SpacePoolLvAddInput input{};
  std::string vg = kPool.vg;
  std::string ref = reference;
  std::string desc = description;
  std::string preferred;
  input.szVgPath = vg.data();
  input.szReference = ref.data();
  input.szDescription = desc.data();
  input.ullSizeMiB = kLvMiB;
  input.szPreferredName = preferred.data();
  char path[256] = "";
  EXPECT_EQ(ORVASpacePoolLvAdd(&input, path, sizeof path), 0) << reference;
  return path;
}

std::vector<std::string> ReadLines(const std::string& path) {
  std::ifstream file(path);
  std::vector<std::string> lines;
  for (std::string line; std::getline(file, line);) lines.push_back(line);
  return lines;
}

std::string Joined(const std::vector<std::string>& lines) {
  std::string text;
  for (const auto& line : lines) text += line + "\n";
  return text;
}

std::vector<std::string> HistoryCopies() {
  std::vector<std::string> names;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(SPACE_MAP_HISTORY_DIR, error)) {
    names.push_back(entry.path().filename());
  }
  return names;
}

// Checks one listed record against what the space was made as and the state it was brought into.
struct Expected {
  const char* path;
  uint32_t type;
  const char* reference;
  const char* parent;
  int32_t health;
  uint32_t activity;
  int32_t action;
};

void ExpectRecord(const SpaceInfo* list, const Expected& want) {
  SCOPED_TRACE(want.path);
  const SpaceInfo* space = Find(list, want.path);
  ASSERT_TRUE(space) << Joined(LinesOf(list));
  EXPECT_EQ(space->type, want.type);
  EXPECT_STREQ(space->szReference, want.reference);
  EXPECT_STREQ(space->szParent, want.parent);
  EXPECT_EQ(space->deviceType, static_cast<uint32_t>(SPACE_DEVICE_RAID_GROUP));
  EXPECT_EQ(space->status.health, want.health);
  EXPECT_EQ(space->status.activity, want.activity);
  EXPECT_EQ(space->status.action, want.action);
  EXPECT_EQ(space->containerType, 2u);
  ASSERT_TRUE(space->pRaidList);
  EXPECT_EQ(RAIDListCount(space->pRaidList), 1);
  EXPECT_NE(std::string(space->szUUID), "");
}

// What the listing must say of the four spaces in their states, on either boot.
void ExpectStates(const SpaceInfo* list) {
  ExpectRecord(list, {"/dev/vg1/volume_1", SPACE_TYPE_VOLUME, "/volume1", "/dev/vg1", 0, SPACE_ACTIVITY_IDLE, -1});
  ExpectRecord(list, {"/dev/vg1/iscsi_0", SPACE_TYPE_LUN, kLunName, "/dev/vg1", 0, SPACE_ACTIVITY_IDLE, -1});
  ExpectRecord(list, {"/dev/vg1", SPACE_TYPE_POOL, "/dev/vg1", "/dev/vg1", 0, SPACE_ACTIVITY_IDLE, -1});
  ExpectRecord(list,
               {"/dev/md3", SPACE_TYPE_VOLUME, "/volume2", "/dev/md3", SPACE_HEALTH_DEGRADED, SPACE_ACTIVITY_IDLE, -1});
  // A rebuilding array lacks a member in sync until the rebuild ends.
  ExpectRecord(list, {"/dev/md4", SPACE_TYPE_UNUSED, "@unused", "/dev/md4", SPACE_HEALTH_DEGRADED,
                      SPACE_ACTIVITY_BACKGROUND, SPACE_TASK_RAID1_SYNC});

  const SpaceInfo* volume = Find(list, "/dev/vg1/volume_1");
  const SpaceInfo* lun = Find(list, "/dev/vg1/iscsi_0");
  const SpaceInfo* pool = Find(list, "/dev/vg1");
  const SpaceInfo* degraded = Find(list, "/dev/md3");
  const SpaceInfo* rebuilding = Find(list, "/dev/md4");
  ASSERT_TRUE(volume && lun && pool && degraded && rebuilding);
  EXPECT_EQ(volume->ullSize, kLvMiB * blockdev::kMiB);
  EXPECT_EQ(lun->ullSize, kLvMiB * blockdev::kMiB);
  // The records of a pool carry its group and arrays.
  for (const SpaceInfo* child : {volume, lun, pool}) {
    ASSERT_TRUE(child->pVgInfo && child->pRaidList && child->pRaidList->pInfo) << child->szPath;
    EXPECT_STREQ(child->pVgInfo->szPath, "/dev/vg1");
    EXPECT_STREQ(child->pRaidList->pInfo->szPath, "/dev/md2");
  }
  EXPECT_EQ(degraded->ullSize, blockdev::SectorsOf("/dev/md3") * blockdev::kSectorSize);
  EXPECT_EQ(rebuilding->ullSize, blockdev::SectorsOf("/dev/md4") * blockdev::kSectorSize);

  EXPECT_EQ(ORVASpaceIsNormal(pool), 1);
  EXPECT_EQ(ORVASpaceIsNormal(volume), 1);
  EXPECT_EQ(ORVASpaceIsDegrade(degraded), 1);
  EXPECT_EQ(ORVASpaceIsCrashed(degraded), 0);
  EXPECT_EQ(ORVASpaceIsBuildingBackground(rebuilding), 1);
  EXPECT_EQ(ORVASpaceIsActing(rebuilding, nullptr), 0);
}

void ExpectCrashed(const SpaceInfo* list) {
  const SpaceInfo* crashed = Find(list, "/dev/md5");
  ASSERT_TRUE(crashed) << Joined(LinesOf(list));
  EXPECT_EQ(crashed->type, static_cast<uint32_t>(SPACE_TYPE_VOLUME));
  EXPECT_STREQ(crashed->szReference, "/volume3");
  EXPECT_NE(crashed->status.health & SPACE_HEALTH_CRASHED, 0);
  EXPECT_EQ(ORVASpaceIsCrashed(crashed), 1);
  EXPECT_EQ(ORVASpaceIsDegrade(crashed), 0);
}

// The lines of a listing without the crashed space, which no reboot can bring back: md refuses to start a RAID5 from
// one fresh member.
std::vector<std::string> WithoutCrashed(const SpaceInfo* list) {
  std::vector<std::string> lines;
  for (const SpaceInfo& space : orva::Each(list)) {
    if (kCrashed.array.md != space.szPath) lines.push_back(LineOf(space));
  }
  return lines;
}

TEST(Before, SpacesMadeByTheBlockDeviceFunctionsAreListedInTheirStates) {
  ASSERT_EQ(Shell("touch /tmp/no_sync"), 0);
  for (const SpacePlan* plan : kSpaces) ASSERT_NO_FATAL_FAILURE(CreateArray(plan->array));

  char vgUuid[128] = "";
  ASSERT_EQ(LVMCreate(blockdev::ListOf({kPool.array.md}).get(), kPool.vg.c_str(), nullptr, vgUuid, sizeof vgUuid), 0);
  ASSERT_EQ(ORVASpacePoolMetaCreate(kPool.vg.c_str()), 0);
  for (const SpacePlan* plan : kSpaces) ASSERT_NO_FATAL_FAILURE(WriteBlock(*plan, plan == &kPool ? vgUuid : ""));
  EXPECT_EQ(AddPoolLv("/volume1", "the first volume"), "/dev/vg1/volume_1");

  // Every disk of a space carries its block where partition 1 at sector 2048 puts it.
  for (const SpacePlan* plan : kSpaces) {
    for (const auto& serial : plan->array.serials) {
      const std::string disk = blockdev::DevOf(blockdev::DiskBySerial(serial));
      const orva::Owned<SpaceBlock> block(ORVASpaceBlockAlloc());
      ASSERT_EQ(OLIBSpaceDiskBlockGetByOffset(disk.c_str(), SPACE_BLOCK_OFFSET_HIGH, block.get()), 1) << disk;
      EXPECT_STREQ(block->szReference, plan->reference.c_str()) << disk;
      EXPECT_EQ(block->spaceType, plan->type) << disk;
      EXPECT_EQ(OLIBSpaceDiskBlockGetByOffset(disk.c_str(), SPACE_BLOCK_OFFSET_LOW, block.get()), 0) << disk;
    }
  }

  // A LUN takes the first name that the listed pool lacks: the pool is in the map before its first LUN is made.
  ASSERT_EQ(ORVASpaceMapFileDump(), 4);
  EXPECT_EQ(AddPoolLv(kLunName, ""), "/dev/vg1/iscsi_0");
  ASSERT_EQ(ORVASpaceMapFileDump(), 4);
  const std::string map = orva::ReadFile(SPACE_MAP_FILE).value_or("");
  ASSERT_NE(map, "");
  EXPECT_NE(map.find(kLunInMap), std::string::npos) << map;
  EXPECT_EQ(map.find(kLunName), std::string::npos) << map;
  const auto history = HistoryCopies();
  ASSERT_FALSE(history.empty());
  for (const auto& name : history) EXPECT_TRUE(name.starts_with("space_history_") && name.ends_with(".xml")) << name;
  EXPECT_EQ(std::filesystem::status(SPACE_MAP_HISTORY_DIR).permissions(), std::filesystem::perms::owner_all);

  // The states: a member failed, a member failed and added back under a slow rebuild, two members of a RAID5 failed.
  ASSERT_EQ(ORVAStgCoreRAIDSetPartFail(kDegraded.array.md.c_str(), MembersOf({"DISK5"})[0].c_str()), 0);
  ASSERT_NO_FATAL_FAILURE(ThrottleRebuilds());
  const std::string returning = MembersOf({"DISK7"})[0];
  ASSERT_EQ(RAIDRemoveDisk(kRebuilding.array.md.c_str(), returning.c_str(), 1), 0);
  ASSERT_EQ(Shell("mdadm --zero-superblock " + returning), 0);
  ASSERT_EQ(RAIDAdd(kRebuilding.array.md.c_str(), returning.c_str()), 0);
  ASSERT_TRUE(blockdev::Await([] { return blockdev::MdAttribute("/dev/md4", "sync_action") == "recover"; }));
  ASSERT_EQ(ORVAStgCoreRAIDSetPartFail(kCrashed.array.md.c_str(), MembersOf({"DISK9"})[0].c_str()), 0);
  // The library refuses to fail a member that the array cannot lose; a disk failing does not ask, and md breaks
  // the array.
  const std::string last = MembersOf({"DISK10"})[0];
  EXPECT_EQ(ORVAStgCoreRAIDSetPartFail(kCrashed.array.md.c_str(), last.c_str()), -1);
  Shell("mdadm " + kCrashed.array.md + " --fail " + last);
  EXPECT_TRUE(blockdev::MemberStates(kCrashed.array.md)[blockdev::DiskOf(last) + "3"].starts_with("faulty"));
  const auto broken = blockdev::Array(kCrashed.array.md);
  ASSERT_TRUE(broken);
  EXPECT_EQ(broken->status, static_cast<uint32_t>(RAID_STATUS_CRASHED));

  orva::Owned<SpaceInfo> list;
  ASSERT_EQ(ORVASpaceInfoEnum(SPACE_TYPES_ALL, orva::Out(list)), 6) << Joined(Listing());
  ExpectStates(list.get());
  ExpectCrashed(list.get());

  // The volume table names every volume space by its mount path; the crashed one as crashed once it is brought up
  // to date.
  ASSERT_EQ(ORVASpaceVolumeTableUpdate(), 0);
  const std::string table = orva::ReadFile(VOLUME_TABLE_FILE).value_or("");
  ASSERT_NE(table, "");
  EXPECT_NE(table.find("/dev/vg1/volume_1 /volume1 normal"), std::string::npos) << table;
  EXPECT_NE(table.find("/dev/md3 /volume2 normal"), std::string::npos) << table;
  EXPECT_NE(table.find("/dev/md5 /volume3 crashed"), std::string::npos) << table;

  std::filesystem::create_directories(kKeptFolder);
  ASSERT_TRUE(orva::ReplaceFile(kKeptListing, Joined(WithoutCrashed(list.get()))));
  ASSERT_TRUE(orva::ReplaceFile(kKeptHistory, Joined(history)));
}

std::string PoolRecord(const char* key) {
  std::string name = key;
  SpacePoolMetaQuery query{name.data(), nullptr};
  char value[POOL_META_FIELD_SIZE] = "";
  EXPECT_EQ(ORVASpacePoolMetaGet(kPool.vg.c_str(), &query, value, sizeof value), 0) << key;
  return value;
}

TEST(Before, PoolVolumesAreAddedRenamedAndDeletedUnlessInUse) {
  const auto kept = ReadLines(kKeptListing);
  ASSERT_FALSE(kept.empty());

  // A mounted volume stays, with its record, when LVM refuses to remove it.
  ASSERT_EQ(AddPoolLv("/volume9", "in use"), "/dev/vg1/volume_9");
  EXPECT_EQ(PoolRecord("volume_9"), "in use");
  ASSERT_EQ(Shell("mkfs.ext4 -q /dev/vg1/volume_9 && mkdir -p /volume9 && mount /dev/vg1/volume_9 /volume9"), 0);
  EXPECT_EQ(ORVASpacePoolLvDelete(kPool.vg.c_str(), "volume_9"), -1);
  EXPECT_EQ(LVMLvExist(kPool.vg.c_str(), "volume_9"), 1);
  EXPECT_EQ(PoolRecord("volume_9"), "in use");
  ASSERT_EQ(Shell("umount /volume9"), 0);
  EXPECT_EQ(ORVASpacePoolLvDelete(kPool.vg.c_str(), "/dev/vg1/volume_9"), 0);
  EXPECT_EQ(LVMLvExist(kPool.vg.c_str(), "volume_9"), 0);
  EXPECT_EQ(PoolRecord("volume_9"), "");

  // A second LUN takes the next free name; renaming it rewrites its record and, dumped, the listing.
  ASSERT_EQ(AddPoolLv("old-lun", ""), "/dev/vg1/iscsi_1");
  ASSERT_EQ(ORVASpaceMapFileDump(), 4);
  orva::Owned<SpaceInfo> lun;
  ASSERT_EQ(ORVASpaceInfoGet("/dev/vg1/iscsi_1", orva::Out(lun)), 1);
  EXPECT_STREQ(lun->szReference, "old-lun");
  ASSERT_EQ(ORVASpaceReferencePathChg(lun.get(), "new-lun", 1), 0);
  EXPECT_EQ(PoolRecord("iscsi_1"), "new-lun");
  orva::Owned<SpaceInfo> renamed;
  ASSERT_EQ(ORVASpaceInfoGet("/dev/vg1/iscsi_1", orva::Out(renamed)), 1);
  EXPECT_STREQ(renamed->szReference, "new-lun");
  EXPECT_EQ(PoolRecord("iscsi_0"), kLunName);

  EXPECT_EQ(ORVASpacePoolLvDelete(kPool.vg.c_str(), "iscsi_1"), 0);
  ASSERT_EQ(ORVASpaceMapFileDump(), 4);
  orva::Owned<SpaceInfo> list;
  ASSERT_GT(ORVASpaceInfoEnum(SPACE_TYPES_ALL, orva::Out(list)), 0);
  EXPECT_EQ(WithoutCrashed(list.get()), kept);
}

// Checked across both boots: the machine must come back with the pool's group inactive and the arrays stopped.
TEST(Before, ZTheGroupIsDeactivatedForTheReboot) {
  EXPECT_EQ(LVMVgDeActivate(kPool.vg.c_str()), 0);
  EXPECT_EQ(Shell("sync"), 0);
}

TEST(After, AssemblingAndDumpingGivesTheSameListingFromTheDisksAlone) {
  ASSERT_FALSE(orva::Exists(SPACE_MAP_FILE));
  const auto kept = ReadLines(kKeptListing);
  ASSERT_FALSE(kept.empty()) << "the first boot left no listing in " << kKeptListing;
  ASSERT_NO_FATAL_FAILURE(ThrottleRebuilds());

  for (const SpacePlan* plan : {&kPool, &kDegraded, &kRebuilding}) {
    const auto members = blockdev::ListOf(MembersOf(plan->array.serials));
    RAIDAssembleArgs args{};
    args.szMdPath = plan->array.md.c_str();
    args.pMembers = members.get();
    ASSERT_EQ(RAIDAssemble(&args), 0) << plan->array.md;
  }
  const auto crashedMembers = blockdev::ListOf(MembersOf(kCrashed.array.serials));
  RAIDAssembleArgs crashed{};
  crashed.szMdPath = kCrashed.array.md.c_str();
  crashed.pMembers = crashedMembers.get();
  EXPECT_NE(RAIDAssemble(&crashed), 0);
  EXPECT_FALSE(blockdev::InMdstat(kCrashed.array.md));
  ASSERT_EQ(LVMVgActivate(kPool.vg.c_str()), 0);

  ASSERT_EQ(ORVASpaceMapFileDump(), 3);
  orva::Owned<SpaceInfo> list;
  ASSERT_EQ(ORVASpaceInfoEnum(SPACE_TYPES_ALL, orva::Out(list)), 5);
  EXPECT_EQ(LinesOf(list.get()), kept);
  ExpectStates(list.get());

  // The history copies of the first boot stay under /etc, and the dump added its own.
  const auto history = HistoryCopies();
  for (const auto& name : ReadLines(kKeptHistory)) {
    EXPECT_NE(std::find(history.begin(), history.end(), name), history.end()) << name;
  }
  EXPECT_GT(history.size(), ReadLines(kKeptHistory).size());
  // The crashed space lost no block: its disks still say what they were.
  for (const auto& serial : kCrashed.array.serials) {
    const std::string disk = blockdev::DevOf(blockdev::DiskBySerial(serial));
    const orva::Owned<SpaceBlock> block(ORVASpaceBlockAlloc());
    ASSERT_EQ(ORVASpaceDiskBlockGet(disk.c_str(), block.get()), 1) << disk;
    EXPECT_STREQ(block->szReference, "/volume3") << disk;
  }
}

}  // namespace
}  // namespace spacemodel
