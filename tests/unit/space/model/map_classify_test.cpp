/*
 * Checks the rules that work out what a space is from its records: device type, drive type, UUID,
 * paths, numbers and room to grow. The rules take outside facts as arguments, through callbacks or
 * hash tables, so the tests answer from small tables and need no disks. A test builds a space,
 * hangs arrays or a volume group on it, and passes it to a rule together with those answers. Where
 * a rule reports trouble in the system log, the captured log is cleared first, so that a line
 * found afterwards comes from that call.
 */
#include "space/model/map_classify.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <orva/platform/containers.h>
#include <orva/platform/disk.h>
#include <orva/storage/space.h>
#include <orva/storage/space_meta.h>

#include "base/list.h"
#include "base/owned.h"
#include "support/syslog_capture.h"
#include "unit/space/model/map_records.h"
#include "unit/util/test_helpers.h"

namespace orva::test {
namespace {

using space::DeviceProbe;
using space::DeviceTypeOf;

struct DeviceCase {
  // Becomes part of the test's name, so it must be unique and hold no spaces or dashes.
  const char* name;
  const char* path;
  std::vector<const char*> arrays;
  bool group;
  bool jvxLayout;
  bool partition3;
  int port;
  std::optional<uint32_t> deviceType;
};

class SpaceMapDeviceType : public testing::TestWithParam<DeviceCase> {};

TEST_P(SpaceMapDeviceType, FollowsTheArraysAndThePath) {
  const DeviceCase& c = GetParam();
  auto space = MakeSpace({SPACE_TYPE_VOLUME, c.path, "/volume1"});
  for (const char* array : c.arrays) AddArray(*space, MakeArray(array, "u", RAID_LEVEL_RAID1));
  if (c.group) space->pVgInfo = MakeGroup({"/dev/vg1", "g"});
  // The probe answers with the row's fixed values. The lambdas refer to c, which lives as long as
  // the test's parameter.
  const DeviceProbe probe{[&] { return c.jvxLayout; }, [&] { return c.partition3; }, [&] { return c.port; }};
  EXPECT_EQ(DeviceTypeOf(*space, probe), c.deviceType);
}

// Some rows differ in one fact. RaidGroups and PoolOffTheDataPartition differ in partition3 alone,
// which turns two arrays from RAID groups into one group; SingleDisk and NoStorageDisk differ in
// the port alone. OneArray answers yes to the hybrid layout and still is a plain group, and
// /dev/md101 marks an expansion unit, of the second kind when /dev/md100 is there too.
INSTANTIATE_TEST_SUITE_P(
    Cases, SpaceMapDeviceType,
    testing::Values(
        DeviceCase{"ExpansionUnit", "/dev/md101", {"/dev/md101"}, false, false, false, 1, SPACE_DEVICE_EUNIT_OLD},
        DeviceCase{"ExpansionUnitAndUnit",
                   "/dev/vg1/lv",
                   {"/dev/md101", "/dev/md100"},
                   true,
                   true,
                   true,
                   1,
                   SPACE_DEVICE_EUNIT_OLD_2},
        DeviceCase{"OneArray", "/dev/md2", {"/dev/md2"}, false, true, true, 1, SPACE_DEVICE_RAID_GROUP},
        DeviceCase{"Jvx", "/dev/vg1000/lv", {"/dev/md2", "/dev/md3"}, true, true, false, 1, SPACE_DEVICE_JVX},
        DeviceCase{"RaidGroups", "/dev/vg1", {"/dev/md2", "/dev/md3"}, true, false, true, 1, SPACE_DEVICE_RAID_GROUPS},
        DeviceCase{"PoolOfOneGroup", "/dev/vg1", {"/dev/md2"}, true, false, true, 1, SPACE_DEVICE_RAID_GROUP},
        DeviceCase{"PoolOffTheDataPartition",
                   "/dev/vg1",
                   {"/dev/md2", "/dev/md3"},
                   true,
                   false,
                   false,
                   1,
                   SPACE_DEVICE_RAID_GROUP},
        DeviceCase{"SingleDisk", "/dev/sda3", {}, false, false, false, ORVA_DISK_PORT_INTERNAL, SPACE_DEVICE_SINGLE},
        DeviceCase{"NoStorageDisk", "/dev/sda3", {}, false, false, false, ORVA_DISK_PORT_NONE, std::nullopt},
        DeviceCase{"VirtualDevice", "/dev/loop0", {}, false, false, false, ORVA_DISK_PORT_VIRTUAL, std::nullopt}),
    [](const auto& testCase) { return testCase.param.name; });

TEST(SpaceMapRules, FindTheHybridRaidByWhereItsArraysStart) {
  struct Case {
    int partition;
    int version;
    uint64_t start;
    bool jvx;
  };
  // On partition 3 the start must be the version's system area plus exactly 16096: for version 8
  // that is 9437184 + 16096 = 9453280, and one sector less fails. On partition 5 a start 100
  // sectors past the area passes, but the area's own end does not. Versions 0 and 12 use the same
  // area as 8.
  const Case cases[] = {
      {3, 8, 9437184 + 16096, true},  {3, 8, 9437184, false},         {3, 8, 9437184 + 16095, false},
      {5, 8, 9437184 + 100, true},    {5, 8, 9437184, false},         {3, 1, 2634660 + 16096, true},
      {3, 2, 6281415 + 16096, true},  {3, 6, 9430155 + 16096, true},  {3, 9, 21241856 + 16096, true},
      {3, 9, 9437184 + 16096, false}, {3, 12, 9437184 + 16096, true}, {3, 0, 9437184 + 16096, true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(space::IsJvxStart(c.partition, c.version, c.start), c.jvx)
        << "partition " << c.partition << " version " << c.version << " start " << c.start;
  }
}

TEST(SpaceMapRules, DriveTypeTellsTheKindsOfDisks) {
  // The arguments count the SSDs and the other disks. The result is 1 for SSDs only, 0 for none, 2
  // for a mix and -1 when nothing was counted.
  EXPECT_EQ(space::DriveTypeOf(0, 0), -1);
  EXPECT_EQ(space::DriveTypeOf(3, 0), 1);
  EXPECT_EQ(space::DriveTypeOf(0, 2), 0);
  EXPECT_EQ(space::DriveTypeOf(1, 3), 2);
}

TEST(SpaceMapRules, DriveTypeAsksEveryMemberOrTheDevice) {
  const std::map<std::string, bool> ssds = {{"/dev/sda3", true}, {"/dev/sdb3", true}, {"/dev/sdc3", false}};
  std::vector<std::string> asked;
  // Notes each device it is asked about and gives no answer for one missing from the table, which
  // differs from answering that it is no SSD.
  const auto isSsd = [&](const char* device) -> std::optional<bool> {
    asked.emplace_back(device);
    const auto found = ssds.find(device);
    return found == ssds.end() ? std::nullopt : std::optional<bool>(found->second);
  };
  auto flash = MakeSpace({SPACE_TYPE_POOL, "/dev/vg1", "@storage_pool"});
  AddArray(*flash, MakeArray("/dev/md2", "u2", RAID_LEVEL_RAID1, {{"/dev/sda3"}}));
  AddArray(*flash, MakeArray("/dev/md3", "u3", RAID_LEVEL_RAID1, {{"/dev/sdb3"}, {"/dev/sdx3"}}));
  EXPECT_EQ(space::DriveTypeOfSpace(*flash, isSsd), 1) << "a member that cannot tell does not count";
  std::sort(asked.begin(), asked.end());
  EXPECT_EQ(asked, (std::vector<std::string>{"/dev/sda3", "/dev/sdb3", "/dev/sdx3"}));

  auto mixed = MakeSpace({SPACE_TYPE_VOLUME, "/dev/md4", "/volume1"});
  AddArray(*mixed, MakeArray("/dev/md4", "u4", RAID_LEVEL_RAID5, {{"/dev/sdc3"}, {"/dev/sda3"}, {"/dev/sdc3"}}));
  EXPECT_EQ(space::DriveTypeOfSpace(*mixed, isSsd), 2);

  asked.clear();
  auto single = MakeSpace({SPACE_TYPE_VOLUME, "/dev/sdc3", "/volume1", "", SPACE_DEVICE_SINGLE});
  // This SSD member is a decoy: asking the array would give 1, while the space's own path,
  // /dev/sdc3, gives 0.
  AddArray(*single, MakeArray("/dev/md9", "u9", RAID_LEVEL_RAID1, {{"/dev/sda3"}}));
  EXPECT_EQ(space::DriveTypeOfSpace(*single, isSsd), 0);
  EXPECT_EQ(asked, std::vector<std::string>{"/dev/sdc3"}) << "a single device is asked about itself";
  // The device itself cannot tell, so both counts stay 0 and the result is -1.
  const auto unknown = MakeSpace({SPACE_TYPE_VOLUME, "/dev/sdz3", "/volume1", "", SPACE_DEVICE_SINGLE});
  EXPECT_EQ(space::DriveTypeOfSpace(*unknown, isSsd), -1);
}

TEST(SpaceMapRules, MemberPathsListEveryMemberOfEveryArrayAndPushedArraysJoinTheList) {
  auto pool = MakeSpace({SPACE_TYPE_POOL, "/dev/vg1", "@storage_pool"});
  EXPECT_EQ(space::MemberPaths(*pool)->count, 0);
  AddArray(*pool, MakeArray("/dev/md2", "u2", RAID_LEVEL_RAID1, {{"/dev/sda3"}, {"/dev/sdb3"}}));
  ASSERT_TRUE(space::PushArray(pool->pRaidList, MakeArray("/dev/md3", "u3", RAID_LEVEL_RAID1, {{"/dev/sdc3"}})));
  // Starts without a list, unlike the pool above, so the push has to make one.
  Owned<RAIDList> held;
  ASSERT_TRUE(space::PushArray(held, MakeArray("/dev/md4", "u4", RAID_LEVEL_RAID1)));
  EXPECT_TRUE(space::HoldsArray(held.get(), "/dev/md4"));
  const auto members = space::MemberPaths(*pool);
  std::vector<std::string> paths(members->items, members->items + members->count);
  std::sort(paths.begin(), paths.end());
  EXPECT_EQ(paths, (std::vector<std::string>{"/dev/sda3", "/dev/sdb3", "/dev/sdc3"}));
}

TEST(SpaceMapRules, TheUuidComesFromWhereTheSpaceLives) {
  const std::map<std::string, std::string> lvUuids = {{"/dev/vg1000/lv", "lv-uuid"}, {"/dev/vg2/lv", "lv2-uuid"}};
  // The pointer leads into the map's own string and stays valid because the map outlives the
  // calls.
  const auto lookup = [&](const char* path) -> const char* {
    const auto found = lvUuids.find(path);
    return found == lvUuids.end() ? nullptr : found->second.c_str();
  };
  const auto single = MakeSpace({SPACE_TYPE_VOLUME, "/dev/sda3", "/volume1", "", SPACE_DEVICE_SINGLE});
  EXPECT_EQ(space::SpaceUuidOf(*single, lookup), "/dev/sda3");

  auto group = MakeSpace({SPACE_TYPE_LUN, "/dev/md2", "lun", "", SPACE_DEVICE_RAID_GROUP});
  AddArray(*group, MakeArray("/dev/md2", "md2-uuid", RAID_LEVEL_RAID1));
  EXPECT_EQ(space::SpaceUuidOf(*group, lookup), "md2-uuid");

  auto jvx = MakeSpace({SPACE_TYPE_VOLUME, "/dev/vg1000/lv", "/volume1", "", SPACE_DEVICE_JVX});
  // The array has a UUID too, but a hybrid space must take that of its logical volume.
  AddArray(*jvx, MakeArray("/dev/md2", "md2-uuid", RAID_LEVEL_RAID1));
  EXPECT_EQ(space::SpaceUuidOf(*jvx, lookup), "lv-uuid");

  const auto below =
      MakeSpace({SPACE_TYPE_VOLUME, "/dev/vg2/lv", "/volume9", "", SPACE_DEVICE_EUNIT_OLD, 0, 2, -1, "/dev/vg2"});
  EXPECT_EQ(space::SpaceUuidOf(*below, lookup), "lv2-uuid");
  // The lookup finds nothing for this path, so the UUID already in the record has to survive.
  const auto unknown = MakeSpace({SPACE_TYPE_UNUSED, "/dev/vg3/lv", "@unused", "kept", SPACE_DEVICE_JVX});
  EXPECT_EQ(space::SpaceUuidOf(*unknown, lookup), "kept");

  auto pool = MakeSpace({SPACE_TYPE_POOL, "/dev/vg1", "@storage_pool", "", SPACE_DEVICE_RAID_GROUPS});
  pool->pVgInfo = MakeGroup({"/dev/vg1", "vg-uuid"});
  EXPECT_EQ(space::SpaceUuidOf(*pool, lookup), "vg-uuid");

  ClearSyslog();
  // 64 is no known type: the rule gives no UUID and logs the path and type, where a failed lookup
  // fell back on the record.
  const auto odd = MakeSpace({64, "/dev/md9", "x"});
  EXPECT_EQ(space::SpaceUuidOf(*odd, lookup), std::nullopt);
  EXPECT_FALSE(LinesWith("Unknown space type: [/dev/md9]/[64]").empty());
}

TEST(SpaceMapRules, NewRecordsOnAGroupHangBelowAPoolsGroupOnly) {
  struct Case {
    uint32_t type;
    const char* group;
    const char* path;
    const char* parent;
  };
  // A pool's path and parent are both the group itself. The others get /lv added to the path, and
  // on groups 1000 to 1003 they are their own parent; the volume on /dev/vg999 hangs below its
  // group instead.
  const Case cases[] = {
      {SPACE_TYPE_POOL, "/dev/vg1", "/dev/vg1", "/dev/vg1"},
      {SPACE_TYPE_VOLUME, "/dev/vg1000", "/dev/vg1000/lv", "/dev/vg1000/lv"},
      {SPACE_TYPE_LUN, "/dev/vg1002", "/dev/vg1002/lv", "/dev/vg1002/lv"},
      {SPACE_TYPE_UNUSED, "/dev/vg1003", "/dev/vg1003/lv", "/dev/vg1003/lv"},
      {SPACE_TYPE_SSD_CACHE, "/dev/vg1001", "/dev/vg1001/lv", "/dev/vg1001/lv"},
      {SPACE_TYPE_VOLUME, "/dev/vg999", "/dev/vg999/lv", "/dev/vg999"},
  };
  for (const Case& c : cases) {
    // A missing result becomes empty paths, so the comparisons below fail with a message and
    // nothing is read from an empty optional.
    const auto paths = space::GroupPathsOf(c.type, c.group).value_or(space::GroupPaths{});
    EXPECT_EQ(paths.path, c.path) << c.group;
    EXPECT_EQ(paths.parent, c.parent) << c.group;
  }
  EXPECT_FALSE(space::GroupPathsOf(64, "/dev/vg1"));
}

TEST(SpaceMapRules, RaidGroupLimitFromTheBlockTag) {
  EXPECT_EQ(space::RaidGroupLimitOf("ORVA_06"), 6);
  EXPECT_EQ(space::RaidGroupLimitOf("ORVA_12"), 12);
  EXPECT_EQ(space::RaidGroupLimitOf("ORVA_24"), 24);
  EXPECT_EQ(space::RaidGroupLimitOf("ORVA_UNKNOW"), -1);
  EXPECT_EQ(space::RaidGroupLimitOf(""), -1);
}

TEST(SpaceMapRules, MdAndGroupNumbers) {
  EXPECT_EQ(space::MdNumberOf("/dev/md127"), 127);
  EXPECT_EQ(space::MdNumberOf("/dev/md"), std::nullopt);
  // An md number must end the path, while a group number may be followed by a volume name, as in
  // /dev/vg1000/lv.
  EXPECT_EQ(space::MdNumberOf("/dev/md2/x"), std::nullopt);
  EXPECT_EQ(space::MdNumberOf("/dev/vg2"), std::nullopt);
  EXPECT_EQ(space::VgNumberOf("/dev/vg1000/lv"), 1000);
  EXPECT_EQ(space::VgNumberOf("/dev/vgx"), std::nullopt);
}

TEST(SpaceMapRules, GrowthSumsThePhysicalVolumesFound) {
  Owned<LVMVgInfo> group(MakeGroup({"/dev/vg1", "g"}));
  for (const char* pv : {"/dev/md2", "/dev/md3", "/dev/md4"}) OLIBCSzListPush(&group->pPvList, pv);
  // One "1" is enough to make the group expansible. The size adds up each volume found, 100 + 200
  // = 300, with /dev/md2 counted although it cannot expand itself; /dev/md4 is in neither table,
  // so it is logged twice and adds nothing.
  const auto expansible = HashOf({{"/dev/md2", "0"}, {"/dev/md3", "1"}});
  const auto sizes = HashOf({{"/dev/md2", "100"}, {"/dev/md3", "200"}});
  ClearSyslog();
  const auto growth = space::GrowthOf(group->pPvList, expansible.get(), sizes.get());
  EXPECT_TRUE(growth.expansible);
  EXPECT_EQ(growth.maxKiB, 300u);
  EXPECT_FALSE(LinesWith("Fail to get pv expansible: [/dev/md4]").empty());
  EXPECT_FALSE(LinesWith("Fail to get pv max size: [/dev/md4]").empty());
  // Volumes missing from the table do not count as expansible.
  EXPECT_FALSE(space::GrowthOf(group->pPvList, HashOf({{"/dev/md2", "0"}}).get(), sizes.get()).expansible);
  EXPECT_EQ(space::GrowthOf(nullptr, expansible.get(), sizes.get()).maxKiB, 0u);
}

}  // namespace
}  // namespace orva::test
