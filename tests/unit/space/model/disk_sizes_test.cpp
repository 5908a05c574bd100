// Disk sizes and enclosures: reserved room, size rows, the smallest and largest disks of a space, whether new disks
// are large enough, and where the disks of a list sit.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include <orva/platform/containers.h>
#include <orva/platform/disk.h>
#include <orva/platform/errors.h>
#include <orva/platform/ha.h>
#include <orva/storage/ha.h>
#include <orva/storage/raid.h>
#include <orva/storage/space.h>
#include <orva/storage/space_disk.h>

#include "base/file.h"
#include "base/owned.h"
#include "space/model/disk_rules.h"
#include "unit/partition/layout_test_disks.h"
#include "unit/space/model/member_records.h"

namespace {
// The high-availability service and the sizes of its peer's partitions, by disk.
bool gHaRunning = false;
// Counts sectors, keyed by full device path such as /dev/sda.
std::map<std::string, uint64_t> gPeerSectors;
}  // namespace

int ORVAHAIsRunning(void) { return gHaRunning ? 1 : 0; }
// Gives 0 for any other kind of partition and for a disk missing from the map; the size rows must
// then keep the disk's own size, as sdc shows below.
uint64_t ORVAHAGetPartitionSizeDL(const char* szDisk, int iPartKind) {
  if (iPartKind != ORVA_HA_PARTITION_DISK) return 0;
  const auto found = gPeerSectors.find(szDisk);
  return found == gPeerSectors.end() ? 0 : found->second;
}

namespace orva::test {
namespace {

namespace fs = std::filesystem;

// Bytes in a sector. Fake disks and size rows count in sectors, while the minimum and maximum disk
// sizes come back in bytes, so expectations convert between the two.
constexpr uint64_t kSector = 512;
// The system area of the layout version that new disks get in the sandbox.
constexpr uint64_t kNewDiskSystemArea = 0x900000;
constexpr uint64_t kReserved = 65536;

// The caller owns the list. In List({...}).get() the temporary lives until the whole statement
// ends, so the pointer holds for that call and no longer; a list needed again goes into a variable
// first.
Owned<OLIBCSzList> List(std::initializer_list<const char*> items) {
  Owned<OLIBCSzList> list(OLIBCSzListAlloc(4));
  OLIBCSzList* raw = list.get();
  for (const char* item : items) OLIBCSzListPush(&raw, item);
  return list;
}

std::vector<std::string> Items(const OLIBCSzList* list) {
  return std::vector<std::string>(list->items, list->items + list->count);
}

TEST(DiskSizes, SystemAreaOfEachLayoutVersion) {
  // Versions 1, 2, 6 and 9 have an area of their own; the others here, with 0 and -1 among them,
  // share 0x900000.
  const std::pair<int, uint64_t> areas[] = {{0, 0x900000},  {1, 0x2833A4}, {2, 0x5FD8C7}, {3, 0x900000},
                                            {5, 0x900000},  {6, 0x8FE48B}, {8, 0x900000}, {9, 0x1442000},
                                            {10, 0x900000}, {-1, 0x900000}};
  for (const auto& [version, sectors] : areas) EXPECT_EQ(space::SystemAreaSectors(version), sectors) << version;
}

TEST(DiskSizes, ReservedRoomAsTheFlagsAsk) {
  // The input points to the layout version, so each one needs a variable that outlives the calls.
  // A null pointer picks the version new disks get.
  const int two = 2, nine = 9, one = 1;
  struct Case {
    const char* what;
    SpaceDiskReservedSizeInput input;
    uint64_t sectors;
  };
  // The first field holds flags: 1 adds the fixed 16096 sectors, 2 the system area, 4 what the
  // size leaves over when divided by 32. So 1000 gives 8, as 31 * 32 is 992, and flags 7 with size
  // 33 and version 1 give 16096 + 0x2833A4 + 1.
  const Case cases[] = {
      {"the fixed room and a layout's system area", {3, 0, &two}, 0x5FD8C7 + 16096},
      {"the remainder of a size", {4, 1000, nullptr}, 8},
      {"no remainder of no size", {4, 0, nullptr}, 0},
      {"every part", {7, 33, &one}, 0x2833A4 + 16096 + 1},
      {"the system area of the newest layout", {2, 0, &nine}, 0x1442000},
      {"the system area of the version new disks get", {2, 0, nullptr}, kNewDiskSystemArea},
      {"nothing asked", {0, 1000, &two}, 0},
  };
  for (const Case& c : cases) EXPECT_EQ(ORVASpaceDiskReservedSizeGet(&c.input), c.sectors) << c.what;
  EXPECT_EQ(ORVASpaceDiskReservedSizeGet(nullptr), 0U);
}

TEST(DiskSizes, ARowLeavesNoRoomOnADiskSmallerThanItsSystemArea) {
  struct Case {
    const char* what;
    uint64_t sectors;
    int version;
    uint64_t aligned;
    uint64_t usable;
  };
  // The size is rounded down to a multiple of 32, then the system area is taken off. 0x2833A4 + 64
  // leaves 4 over, so 60 sectors stay usable. Where the area exceeds the rounded size the result
  // must stop at 0, because an unsigned difference would wrap to a huge number.
  const Case cases[] = {
      {"a disk with room", kNewDiskSystemArea + 1000 * 32 + 5, 8, kNewDiskSystemArea + 1000 * 32, 1000 * 32},
      {"an older layout leaves more room", 0x2833A4 + 64, 1, 0x2833A4 + 64 - 4, 60},
      {"a disk just the size of its system area", kNewDiskSystemArea, 8, kNewDiskSystemArea, 0},
      {"a disk smaller than its system area", 0x800000 + 7, 8, 0x800000, 0},
      {"a disk smaller than its remainder and area", 31, 1, 0, 0},
  };
  for (const Case& c : cases) {
    const SpaceDiskSizeRow row = space::SizeRow("/dev/sda", c.sectors, c.version);
    EXPECT_EQ(row.ullSize, c.sectors) << c.what;
    EXPECT_EQ(row.ullAligned, c.aligned) << c.what;
    EXPECT_EQ(row.ullUsable, c.usable) << c.what;
    EXPECT_EQ(row.ullMaxRoom, c.usable) << c.what;
  }
  const std::string longName = "/dev/disk/by-id/" + std::string(40, 'x');
  EXPECT_EQ(std::string(space::SizeRow(longName, 1, 8).szDisk), longName.substr(0, 31));
}

class Disks : public ::testing::Test {
 protected:
  // Runs after a failed assertion too, so port settings and faulty flags do not reach the next
  // test. Removing a path that was never made is no error.
  void TearDown() override {
    fs::remove("/etc/orva/disk_port.conf");
    fs::remove_all("/run/orvastorage/disks");
  }
  // Writes the port settings that say where each disk sits. ASSERT_TRUE needs a function that
  // returns nothing; a failed write leaves Place, but not the test that called it.
  void Place(const std::string& settings) {
    fs::create_directories("/etc/orva");
    ASSERT_TRUE(ReplaceFile("/etc/orva/disk_port.conf", settings));
  }
  FakeDisks disks_;
};

TEST_F(Disks, SizeRowsInListOrder) {
  disks_.Add("sda", kNewDiskSystemArea + 70, {});
  disks_.Add("sdb", 1000, {});
  SpaceDiskSizeRow* rows = nullptr;
  // sdb stands first in the list but was added second, so the rows can only have the list's order.
  ASSERT_EQ(ORVASpaceDiskSizeEnum(List({"/dev/sdb", "/dev/sda"}).get(), 8, &rows), 2);
  // The array belongs to the caller. rows keeps pointing at it, which is why the next call with it
  // is refused.
  const Owned<SpaceDiskSizeRow> owner(rows);
  EXPECT_STREQ(rows[0].szDisk, "/dev/sdb");
  EXPECT_EQ(rows[0].ullSize, 1000U);
  EXPECT_EQ(rows[0].ullUsable, 0U);
  EXPECT_STREQ(rows[1].szDisk, "/dev/sda");
  EXPECT_EQ(rows[1].ullAligned, kNewDiskSystemArea + 64);
  EXPECT_EQ(rows[1].ullUsable, 64U);

  EXPECT_EQ(ORVASpaceDiskSizeEnum(List({"/dev/sda"}).get(), 8, &rows), -1) << "the place must be empty";
  disks_.Add("sdc", 0, {});
  SpaceDiskSizeRow* empty = nullptr;
  ASSERT_EQ(ORVASpaceDiskSizeEnum(List({"/dev/sdc"}).get(), 8, &empty), 1) << "a disk of no sectors has a row";
  const Owned<SpaceDiskSizeRow> emptyOwner(empty);
  EXPECT_EQ(empty[0].ullSize, 0U);
  EXPECT_EQ(empty[0].ullUsable, 0U);
  SpaceDiskSizeRow* none = nullptr;
  // One missing disk fails the whole call even after a good one: no row for sda is handed out.
  EXPECT_EQ(ORVASpaceDiskSizeEnum(List({"/dev/sda", "/dev/sdz"}).get(), 8, &none), -1);
  EXPECT_EQ(none, nullptr);
}

// With high availability running, a disk counts as large as its peer's partition when that one is smaller.
TEST_F(Disks, SizeRowsFollowASmallerPeerPartition) {
  constexpr uint64_t kDisk = kNewDiskSystemArea + 6400;
  for (const char* name : {"sda", "sdb", "sdc"}) disks_.Add(name, kDisk, {});
  // The peer of sda is smaller and lowers its size, that of sdb is larger and changes nothing, and
  // sdc gets 0 from the lookup, which must not count as a size.
  gPeerSectors = {{"/dev/sda", kDisk - 3200}, {"/dev/sdb", kDisk + 3200}};  // none for sdc
  const auto sizes = [](bool ha) {
    gHaRunning = ha;
    SpaceDiskSizeRow* rows = nullptr;
    EXPECT_EQ(ORVASpaceDiskSizeEnum(List({"/dev/sda", "/dev/sdb", "/dev/sdc"}).get(), 8, &rows), 3);
    const Owned<SpaceDiskSizeRow> owner(rows);
    std::vector<std::pair<uint64_t, uint64_t>> found;
    // A failed call is recorded but does not stop the lambda, so the null check keeps the loop
    // from reading through an empty pointer.
    for (int i = 0; rows && i < 3; ++i) found.emplace_back(rows[i].ullSize, rows[i].ullUsable);
    return found;
  };
  EXPECT_EQ(sizes(true),
            (std::vector<std::pair<uint64_t, uint64_t>>{{kDisk - 3200, 3200}, {kDisk, 6400}, {kDisk, 6400}}));
  // The disks' own sizes must return although the peer map is still filled. This call comes last
  // so that the global flag is left false for later tests; TearDown does not reset it.
  EXPECT_EQ(sizes(false), (std::vector<std::pair<uint64_t, uint64_t>>{{kDisk, 6400}, {kDisk, 6400}, {kDisk, 6400}}));
  gPeerSectors.clear();
}

// A RAID group over disks of this size needs them this large, in sectors.
constexpr uint64_t kGroupNeed = kMemberBytes / kSector + kReserved / kSector + kNewDiskSystemArea;

TEST_F(Disks, NewDisksAgainstTheSmallestDiskOfASpace) {
  // sdx has exactly the sectors needed and sdy one fewer, so an equal size must pass.
  disks_.Add("sdx", kGroupNeed, {});
  disks_.Add("sdy", kGroupNeed - 1, {});
  auto group = MakeSpace("/dev/md2", SPACE_TYPE_VOLUME, SPACE_DEVICE_RAID_GROUP, {{}});
  EXPECT_EQ(ORVASpaceDiskIsSizeEnough(group.get(), List({"/dev/sdx"}).get()), 0);
  // One disk that is too small decides for the whole list. The result is no plain yes or no: 0 is
  // enough, 1 too small, and -1 a missing disk or no space.
  EXPECT_EQ(ORVASpaceDiskIsSizeEnough(group.get(), List({"/dev/sdx", "/dev/sdy"}).get()), 1) << "1 is not enough";
  EXPECT_EQ(ORVASpaceDiskIsSizeEnoughForAction(SPACE_TASK_EXPAND_WITH_DISKS, group.get(), List({"/dev/sdy"}).get()), 1);
  EXPECT_EQ(ORVASpaceDiskIsSizeEnough(group.get(), List({"/dev/sdz"}).get()), -1);
  EXPECT_EQ(ORVASpaceDiskIsSizeEnough(nullptr, List({"/dev/sdx"}).get()), -1);
}

TEST_F(Disks, AJvxReplacementOfAMembersSizePasses) {
  // The highest tier ends at sector 13 000 000 of sda; sdb, a member of the lower tier, is smaller than that.
  disks_.Add("sda", 14000000, {{5, 9453280, 2000000}, {6, 12000000, 1000000}});
  // The lower tier ends at 9453280 + 2000000 = 11453280. A new disk of 12000000 sectors is as
  // large as sdb and can hold that tier, yet falls short of the 13000000 where the highest one
  // ends.
  disks_.Add("sdb", 12000000, {{5, 9453280, 2000000}});
  disks_.Add("sdx", 12000000, {});
  auto jvx = MakeSpace("/dev/vg1/lv", SPACE_TYPE_VOLUME, SPACE_DEVICE_JVX,
                       {{.path = "/dev/md2", .members = {{"/dev/sda5"}, {"/dev/sdb5"}}},
                        {.path = "/dev/md3", .level = RAID_LEVEL_RAID1, .members = {{"/dev/sda6"}}}});
  const auto newDisk = List({"/dev/sdx"});
  // The task changes the answer for the same disk and space: these three accept it, while the
  // repair and the check without a task below turn it down.
  for (const SpaceTaskType task :
       {SPACE_TASK_DISK_REPLACE, SPACE_TASK_EXPAND_WITH_DISKS, SPACE_TASK_CONVERT_JVX_TO_POOL}) {
    EXPECT_EQ(ORVASpaceDiskIsSizeEnoughForAction(task, jvx.get(), newDisk.get()), 0) << task;
  }
  EXPECT_EQ(ORVASpaceDiskIsSizeEnoughForAction(SPACE_TASK_REPAIR, jvx.get(), newDisk.get()), 1);
  EXPECT_EQ(ORVASpaceDiskIsSizeEnough(jvx.get(), newDisk.get()), 1);
}

TEST_F(Disks, SmallestDiskOfAJvxSpace) {
  disks_.Add("sda", 14000000, {{5, 9453280, 2000000}, {6, 12000000, 1000000}});
  disks_.Add("sdb", 14000000, {{5, 9453280, 2000000}, {6, 12000000, 1000000}});
  fs::create_directories("/run/orvastorage/disks/sdb");
  auto jvx = MakeSpace("/dev/vg1/lv", SPACE_TYPE_VOLUME, SPACE_DEVICE_JVX,
                       {{.path = "/dev/md2",
                         .status = RAID_STATUS_DEGRADED,
                         .members = {{"/dev/sda5"}, {"/dev/sdb5", RAID_DISK_FAULTY}}},
                        {.path = "/dev/md3", .level = RAID_LEVEL_RAID1, .members = {{"/dev/sda6"}, {"/dev/sdb6"}}}});
  // Asks anew each time, so a change to the record or to a flag shows in the next call. Starting
  // bytes at 1 keeps an untouched value from passing.
  const auto minBytes = [&](int mode) {
    const SpaceMinDiskSizeInput input{jvx.get(), nullptr, nullptr, mode};
    uint64_t bytes = 1;
    EXPECT_EQ(ORVASpaceMinDiskSizeGet(&input, &bytes), 0);
    return bytes;
  };
  EXPECT_EQ(minBytes(SPACE_MIN_DISK_SMALLEST), 13000000 * kSector) << "healthy: the highest tier";
  // /dev/md2 was marked degraded from the start, but that does not count until the space itself is
  // degraded. Then its end, 9453280 + 2000000, replaces the 13000000 of the highest tier.
  jvx->status.health = SPACE_HEALTH_DEGRADED;
  EXPECT_EQ(minBytes(SPACE_MIN_DISK_SMALLEST), 11453280 * kSector) << "degraded: the tier that lost a member";
  EXPECT_EQ(minBytes(SPACE_MIN_DISK_LARGEST), 13000000 * kSector);
  // sdb6 is a member of /dev/md3, so flagging sdb raises the need to the upper tier again, though
  // no record has changed.
  ASSERT_EQ(ORVASpaceDiskFaultyFlagTouch("sdb"), 1);
  EXPECT_EQ(minBytes(SPACE_MIN_DISK_SMALLEST), 13000000 * kSector) << "the upper tier lives on a flagged disk";
}

TEST_F(Disks, TheOldestLayoutAmongTheMemberDisks) {
  constexpr uint64_t kDisk = 1ULL << 24;
  disks_.Add("sda", kDisk, {{1, 2048, 4980480}, {2, 4982528, 4194304}, {3, 9437184, kDisk - 9437184}});
  // The third partition starts at 9430155, the system area of version 6; on sda it starts at
  // 9437184, which is 0x900000. sdd starts there too but lacks the first two partitions, so it
  // matches no layout.
  disks_.Add("sdc", kDisk, {{1, 63, 4980087}, {2, 4980150, 4192965}, {3, 9430155, kDisk - 9430155}});
  disks_.Add("sdd", kDisk, {{3, 9437184, kDisk - 9437184}});
  struct Case {
    const char* what;
    std::vector<Member> members;
    int version;
  };
  // The lowest version found wins, 6 over 8, and a disk of no known layout takes no part. With no
  // version found the answer is 8, still a success.
  const Case cases[] = {
      {"version 6 beside 8", {{"/dev/sda3"}, {"/dev/sdc3"}, {"/dev/sdd3"}}, 6},
      {"version 8 alone", {{"/dev/sda3"}}, 8},
      {"no disk of a known layout", {{"/dev/sdd3"}}, 8},
  };
  for (const Case& c : cases) {
    auto space = MakeSpace("/dev/md2", SPACE_TYPE_VOLUME, SPACE_DEVICE_RAID_GROUP, {{.members = c.members}});
    int version = 0;
    EXPECT_EQ(OLIBSpaceDiskPartitionGet(space.get(), &version), 0) << c.what;
    EXPECT_EQ(version, c.version) << c.what;
  }
  int version = 0;
  EXPECT_EQ(OLIBSpaceDiskPartitionGet(nullptr, &version), -1);
}

TEST(MinDiskSize, ByKindOfSpace) {
  const int version = 1;
  const ArraySpec small{.path = "/dev/md2", .devSize = 1ULL << 30};
  const ArraySpec large{.path = "/dev/md3", .devSize = 3ULL << 30};
  const ArraySpec wholeDisks{.path = "/dev/md100", .devSize = 2ULL << 30};
  // In bytes: 2634660 * 512 = 1348945920.
  const uint64_t area = 0x2833A4 * kSector;
  struct Case {
    const char* what;
    uint32_t type;
    uint32_t deviceType;
    std::vector<ArraySpec> arrays;
    const char* mdPath;
    int mode;
    uint64_t bytes;
  };
  // The minimum is member size, reserved room and system area: 1073741824 + 65536 + 1348945920 =
  // 2422753280 for the small array. It stands second, so taking the first array would fail. A
  // named array overrides the mode, a cache adds 2048 bytes in place of the system area, and 0
  // means no minimum.
  const Case cases[] = {
      {"the smallest array",
       SPACE_TYPE_POOL,
       SPACE_DEVICE_RAID_GROUPS,
       {large, small},
       nullptr,
       SPACE_MIN_DISK_SMALLEST,
       (1ULL << 30) + kReserved + area},
      {"the largest array",
       SPACE_TYPE_POOL,
       SPACE_DEVICE_RAID_GROUPS,
       {large, small},
       nullptr,
       SPACE_MIN_DISK_LARGEST,
       (3ULL << 30) + kReserved + area},
      {"one array",
       SPACE_TYPE_POOL,
       SPACE_DEVICE_RAID_GROUPS,
       {large, small},
       "/dev/md3",
       SPACE_MIN_DISK_SMALLEST,
       (3ULL << 30) + kReserved + area},
      {"an array on whole disks has no system area",
       SPACE_TYPE_VOLUME,
       SPACE_DEVICE_RAID_GROUP,
       {wholeDisks},
       nullptr,
       SPACE_MIN_DISK_SMALLEST,
       (2ULL << 30) + kReserved},
      {"RAID0 has no member size",
       SPACE_TYPE_VOLUME,
       SPACE_DEVICE_RAID_GROUP,
       {{.level = RAID_LEVEL_RAID0, .devSize = 0}},
       nullptr,
       SPACE_MIN_DISK_SMALLEST,
       0},
      {"an SSD cache",
       SPACE_TYPE_SSD_CACHE,
       SPACE_DEVICE_RAID_GROUP,
       {small, large},
       nullptr,
       SPACE_MIN_DISK_SMALLEST,
       (1ULL << 30) + 2048 + kReserved},
      {"a single disk", SPACE_TYPE_VOLUME, SPACE_DEVICE_SINGLE, {}, nullptr, SPACE_MIN_DISK_SMALLEST, 0},
      {"an unknown device type", SPACE_TYPE_VOLUME, 7, {small}, nullptr, SPACE_MIN_DISK_SMALLEST, 0},
  };
  for (const Case& c : cases) {
    auto space = MakeSpace("/dev/vg1", c.type, c.deviceType, c.arrays);
    const SpaceMinDiskSizeInput input{space.get(), c.mdPath, &version, c.mode};
    uint64_t bytes = 1;
    EXPECT_EQ(ORVASpaceMinDiskSizeGet(&input, &bytes), 0) << c.what;
    EXPECT_EQ(bytes, c.bytes) << c.what;
  }

  auto creating = MakeSpace("/dev/md2", SPACE_TYPE_VOLUME, SPACE_DEVICE_RAID_GROUP, {small});
  // The array has a member size, yet while the creation is under way the answer is 0 and the call
  // succeeds.
  creating->status.activity = SPACE_ACTIVITY_ACTING;
  creating->status.action = SPACE_TASK_CREATE;
  SpaceMinDiskSizeInput input{creating.get(), nullptr, &version, SPACE_MIN_DISK_SMALLEST};
  uint64_t bytes = 1;
  EXPECT_EQ(ORVASpaceMinDiskSizeGet(&input, &bytes), 0);
  EXPECT_EQ(bytes, 0U) << "a space being created has no minimum yet";

  auto emptyCache = MakeSpace("/dev/md9", SPACE_TYPE_SSD_CACHE, SPACE_DEVICE_RAID_GROUP, {});
  input.pSpace = emptyCache.get();
  // Clears the last error, so the code read after the call is its own. A cache without arrays
  // returns 0 but sets an error, which the return value alone does not show.
  OLIBCErrSetEx(0, "", 0);
  EXPECT_EQ(ORVASpaceMinDiskSizeGet(&input, &bytes), 0);
  EXPECT_EQ(OLIBCErrGet(), OLIBC_ERR_BAD_PARAMETER);
  EXPECT_EQ(ORVASpaceMinDiskSizeGet(nullptr, &bytes), -1);
  EXPECT_EQ(ORVASpaceMinDiskSizeGet(&input, nullptr), -1);
}

TEST(MaxDiskSize, OnlyOldSuperblocksOfSingleGroupsLimitIt) {
  constexpr uint64_t k2TiB = 2ULL << 40;
  struct Case {
    uint32_t deviceType;
    int32_t sbMajor, sbMinor;
    uint64_t bytes;
  };
  // A limit needs both a 0.90 superblock and one of the first three device types. Superblock 1.2
  // on a RAID group gives 0, as do the remaining types with 0.90; 0 means no limit.
  const Case cases[] = {{SPACE_DEVICE_RAID_GROUP, 0, 90, k2TiB},  {SPACE_DEVICE_EUNIT_OLD, 0, 90, k2TiB},
                        {SPACE_DEVICE_EUNIT_OLD_2, 0, 90, k2TiB}, {SPACE_DEVICE_RAID_GROUP, 1, 2, 0},
                        {SPACE_DEVICE_RAID_GROUPS, 0, 90, 0},     {SPACE_DEVICE_JVX, 0, 90, 0},
                        {SPACE_DEVICE_SINGLE, 0, 90, 0},          {0, 0, 90, 0}};
  for (const Case& c : cases) {
    auto space = MakeSpace("/dev/md2", SPACE_TYPE_VOLUME, c.deviceType, {{.sbMajor = c.sbMajor, .sbMinor = c.sbMinor}});
    uint64_t bytes = 1;
    EXPECT_EQ(ORVASpaceMaxDiskSizeGet(space.get(), &bytes), 0) << c.deviceType;
    EXPECT_EQ(bytes, c.bytes) << c.deviceType << " " << c.sbMajor << "." << c.sbMinor;
  }
  uint64_t bytes = 0;
  EXPECT_EQ(ORVASpaceMaxDiskSizeGet(nullptr, &bytes), -1);
}

TEST(Enclosures, KindOfADiskList) {
  constexpr int kInternal = ORVA_DISK_CONTAINER_INTERNAL, kEunit = ORVA_DISK_CONTAINER_EUNIT,
                kCacheSlot = ORVA_DISK_CONTAINER_CACHE, kExternal = ORVA_DISK_CONTAINER_EXTERNAL;
  struct Case {
    const char* what;
    std::vector<space::DiskPlace> places;
    uint32_t type;
    int internal;
    int eunit;
  };
  // A list crosses enclosures when internal disks stand beside unit disks, or when two known units
  // differ. An unknown unit does not count as different, so it stays together with unit 1. Cache
  // slots count as internal, and outside disks in neither number.
  const Case cases[] = {
      {"two internal disks and one of a unit",
       {{kInternal, 0}, {kInternal, 0}, {kEunit, 1}},
       SPACE_CONTAINER_CROSS,
       2,
       1},
      {"disks of two units", {{kEunit, 1}, {kEunit, 2}}, SPACE_CONTAINER_CROSS, 0, 2},
      {"disks of one unit", {{kEunit, 1}, {kEunit, 1}}, SPACE_CONTAINER_EUNIT, 0, 2},
      {"a unit disk whose unit is unknown", {{kEunit, std::nullopt}, {kEunit, 1}}, SPACE_CONTAINER_EUNIT, 0, 2},
      {"internal disks and a cache slot", {{kInternal, 0}, {kCacheSlot, 0}}, SPACE_CONTAINER_INTERNAL, 2, 0},
      {"only outside disks", {{kExternal, 0}}, SPACE_CONTAINER_NONE, 0, 0},
      {"no disk", {}, SPACE_CONTAINER_NONE, 0, 0},
  };
  for (const Case& c : cases) {
    const SpaceDiskContainerInfo info = space::ClassifyContainers(c.places);
    EXPECT_EQ(info.type, c.type) << c.what;
    EXPECT_EQ(info.internalDisks, c.internal) << c.what;
    EXPECT_EQ(info.eunitDisks, c.eunit) << c.what;
  }
}

TEST_F(Disks, WhereTheDisksOfAListSit) {
  for (const char* name : {"sda", "sdb", "sdc", "sdd", "sde"}) disks_.Add(name, 1ULL << 24, {{3, 9453280, 1000}});
  // sdc and sdd are marked as unit disks with no unit named, and count as sitting together.
  Place("sda=\"internal\"\nsdb=\"internal\"\nsdc=\"eunit\"\nsdd=\"eunit\"\nsde=\"esata\"\n");
  SpaceDiskContainerInfo info{};
  ASSERT_EQ(ORVASpaceDiskListContainerType(List({"/dev/sda", "/dev/sdb", "/dev/sdc"}).get(), &info), 0);
  EXPECT_EQ(info.type, uint32_t{SPACE_CONTAINER_CROSS});
  EXPECT_EQ(info.internalDisks, 2);
  EXPECT_EQ(info.eunitDisks, 1);
  // A missing disk is skipped here, but it fails the split and the same-container check below.
  ASSERT_EQ(ORVASpaceDiskListContainerType(List({"/dev/sdc", "/dev/sdd", "/dev/sdz"}).get(), &info), 0);
  EXPECT_EQ(info.type, uint32_t{SPACE_CONTAINER_EUNIT}) << "a disk that is not there is passed over";
  ASSERT_EQ(ORVASpaceDiskListContainerType(List({}).get(), &info), 0);
  EXPECT_EQ(info.type, uint32_t{SPACE_CONTAINER_NONE});
  EXPECT_EQ(ORVASpaceDiskListContainerType(nullptr, &info), -1);

  // sdy was never added as a disk. It shows that the split appends to a list and leaves its old
  // entries alone.
  auto internal = List({"/dev/sdy"});
  auto eunit = List({});
  OLIBCSzList* rawInternal = internal.get();
  OLIBCSzList* rawEunit = eunit.get();
  // sde sits on an outside port and lands in neither list, without an error. The others keep the
  // order of the source list.
  ASSERT_EQ(ORVASpaceDiskListSplitByLoc(List({"/dev/sdc", "/dev/sda", "/dev/sde", "/dev/sdb"}).get(), &rawInternal,
                                        &rawEunit),
            0);
  EXPECT_EQ(Items(rawInternal), (std::vector<std::string>{"/dev/sdy", "/dev/sda", "/dev/sdb"}));
  EXPECT_EQ(Items(rawEunit), std::vector<std::string>{"/dev/sdc"});
  EXPECT_EQ(ORVASpaceDiskListSplitByLoc(List({"/dev/sdz"}).get(), &rawInternal, &rawEunit), -1);
  // The lists to fill must exist before the call; a null one is refused even for a good disk.
  OLIBCSzList* missing = nullptr;
  EXPECT_EQ(ORVASpaceDiskListSplitByLoc(List({"/dev/sda"}).get(), &missing, &rawEunit), -1);

  // Partitions and whole disks may be mixed: sda3 sits where sda sits.
  EXPECT_EQ(ORVASpaceDisksOnSameContainer(List({"/dev/sda3"}).get(), List({"/dev/sdb", "/dev/sda"}).get()), 1);
  EXPECT_EQ(ORVASpaceDisksOnSameContainer(List({"/dev/sdc3", "/dev/sdd"}).get(), List({}).get()), 1);
  EXPECT_EQ(ORVASpaceDisksOnSameContainer(List({"/dev/sda"}).get(), List({"/dev/sdc"}).get()), 0);
  EXPECT_EQ(ORVASpaceDisksOnSameContainer(List({}).get(), List({}).get()), 1);
  EXPECT_EQ(ORVASpaceDisksOnSameContainer(List({"/dev/sda"}).get(), List({"/dev/sdz"}).get()), -1);
}

}  // namespace
}  // namespace orva::test
