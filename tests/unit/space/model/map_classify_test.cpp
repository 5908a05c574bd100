#include "space/model/map_classify.h"

#include <gtest/gtest.h>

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
  const DeviceProbe probe{[&] { return c.jvxLayout; }, [&] { return c.partition3; }, [&] { return c.port; }};
  EXPECT_EQ(DeviceTypeOf(*space, probe), c.deviceType);
}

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
  EXPECT_EQ(space::DriveTypeOf(0, 0), -1);
  EXPECT_EQ(space::DriveTypeOf(3, 0), 1);
  EXPECT_EQ(space::DriveTypeOf(0, 2), 0);
  EXPECT_EQ(space::DriveTypeOf(1, 3), 2);
}

TEST(SpaceMapRules, TheUuidComesFromWhereTheSpaceLives) {
  const std::map<std::string, std::string> lvUuids = {{"/dev/vg1000/lv", "lv-uuid"}, {"/dev/vg2/lv", "lv2-uuid"}};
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
  AddArray(*jvx, MakeArray("/dev/md2", "md2-uuid", RAID_LEVEL_RAID1));
  EXPECT_EQ(space::SpaceUuidOf(*jvx, lookup), "lv-uuid");

  const auto below =
      MakeSpace({SPACE_TYPE_VOLUME, "/dev/vg2/lv", "/volume9", "", SPACE_DEVICE_EUNIT_OLD, 0, 2, -1, "/dev/vg2"});
  EXPECT_EQ(space::SpaceUuidOf(*below, lookup), "lv2-uuid");
  const auto unknown = MakeSpace({SPACE_TYPE_UNUSED, "/dev/vg3/lv", "@unused", "kept", SPACE_DEVICE_JVX});
  EXPECT_EQ(space::SpaceUuidOf(*unknown, lookup), "kept");

  auto pool = MakeSpace({SPACE_TYPE_POOL, "/dev/vg1", "@storage_pool", "", SPACE_DEVICE_RAID_GROUPS});
  pool->pVgInfo = MakeGroup({"/dev/vg1", "vg-uuid"});
  EXPECT_EQ(space::SpaceUuidOf(*pool, lookup), "vg-uuid");

  ClearSyslog();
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
  const Case cases[] = {
      {SPACE_TYPE_POOL, "/dev/vg1", "/dev/vg1", "/dev/vg1"},
      {SPACE_TYPE_VOLUME, "/dev/vg1000", "/dev/vg1000/lv", "/dev/vg1000/lv"},
      {SPACE_TYPE_LUN, "/dev/vg1002", "/dev/vg1002/lv", "/dev/vg1002/lv"},
      {SPACE_TYPE_UNUSED, "/dev/vg1003", "/dev/vg1003/lv", "/dev/vg1003/lv"},
      {SPACE_TYPE_SSD_CACHE, "/dev/vg1001", "/dev/vg1001/lv", "/dev/vg1001/lv"},
      {SPACE_TYPE_VOLUME, "/dev/vg999", "/dev/vg999/lv", "/dev/vg999"},
  };
  for (const Case& c : cases) {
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
  EXPECT_EQ(space::MdNumberOf("/dev/md2/x"), std::nullopt);
  EXPECT_EQ(space::MdNumberOf("/dev/vg2"), std::nullopt);
  EXPECT_EQ(space::VgNumberOf("/dev/vg1000/lv"), 1000);
  EXPECT_EQ(space::VgNumberOf("/dev/vgx"), std::nullopt);
}

Owned<OLIBCSzHash> HashOf(const std::map<std::string, std::string>& values) {
  OLIBCSzHash* hash = OLIBCSzHashAlloc(8);
  for (const auto& [key, value] : values) OLIBCSzHashSetValue(&hash, key.c_str(), value.c_str());
  return Owned<OLIBCSzHash>(hash);
}

std::vector<std::string> Pvs(const LVMVgInfo& group) {
  std::vector<std::string> pvs;
  for (int i = 0; group.pPvList && i < group.pPvList->count; ++i) pvs.emplace_back(OLIBCSzListGet(group.pPvList, i));
  return pvs;
}

TEST(SpaceMapRules, GrowthSumsThePhysicalVolumesFound) {
  Owned<LVMVgInfo> group(MakeGroup({"/dev/vg1", "g"}));
  for (const char* pv : {"/dev/md2", "/dev/md3", "/dev/md4"}) OLIBCSzListPush(&group->pPvList, pv);
  const auto expansible = HashOf({{"/dev/md2", "0"}, {"/dev/md3", "1"}});
  const auto sizes = HashOf({{"/dev/md2", "100"}, {"/dev/md3", "200"}});
  ClearSyslog();
  const auto growth = space::GrowthOf(group->pPvList, expansible.get(), sizes.get());
  EXPECT_TRUE(growth.expansible);
  EXPECT_EQ(growth.maxKiB, 300u);
  EXPECT_FALSE(LinesWith("Fail to get pv expansible: [/dev/md4]").empty());
  EXPECT_FALSE(LinesWith("Fail to get pv max size: [/dev/md4]").empty());
  EXPECT_FALSE(space::GrowthOf(group->pPvList, HashOf({{"/dev/md2", "0"}}).get(), sizes.get()).expansible);
  EXPECT_EQ(space::GrowthOf(nullptr, expansible.get(), sizes.get()).maxKiB, 0u);
}

// The previous map as a listing gives it: a pool over md2 and md3 with one volume on it, a top-level volume on md6
// and a pool's volume that alone names md7.
class SpaceMapTakeOver : public testing::Test {
 protected:
  void SetUp() override {
    auto pool = MakeSpace({SPACE_TYPE_POOL, "/dev/vg1", "/dev/vg1", "vg-uuid", SPACE_DEVICE_RAID_GROUPS});
    pool->pVgInfo = MakeGroup({"/dev/vg1", "vg-uuid"});
    for (const char* pv : {"/dev/md2", "/dev/md3"}) OLIBCSzListPush(&pool->pVgInfo->pPvList, pv);
    AddArray(*pool, MakeArray("/dev/md2", "md2-uuid", RAID_LEVEL_RAID1));
    AddArray(*pool, MakeArray("/dev/md3", "md3-uuid", RAID_LEVEL_RAID1));
    previous_.pools = std::move(pool);

    auto child = MakeSpace({SPACE_TYPE_VOLUME, "/dev/vg1/volume_1", "/volume1", "", 6, 0, 2, -1, "/dev/vg1"});
    AddArray(*child, MakeArray("/dev/md2", "md2-uuid", RAID_LEVEL_RAID1));
    auto volume = MakeSpace({SPACE_TYPE_VOLUME, "/dev/md6", "/volume2", "md6-uuid"});
    AddArray(*volume, MakeArray("/dev/md6", "md6-uuid", RAID_LEVEL_RAID1));
    auto orphan = MakeSpace({SPACE_TYPE_VOLUME, "/dev/vg1/volume_3", "/volume3", "", 6, 0, 2, -1, "/dev/vg1"});
    AddArray(*orphan, MakeArray("/dev/md7", "md7-uuid", RAID_LEVEL_RAID1));
    std::vector<Owned<SpaceInfo>> volumes;
    volumes.push_back(std::move(child));
    volumes.push_back(std::move(volume));
    volumes.push_back(std::move(orphan));
    previous_.volumes = ListOf(std::move(volumes));
  }

  bool TakeOver(const char* mdPath) {
    return space::TakeOverArray(mdPath, previous_, spaces_, metas_, [&](const char* path) {
      ++lookups_;
      Owned<SpaceMeta> meta(ORVASpaceMetaAlloc());
      CopyText(meta->szPath, path);
      CopyText(meta->szDesc, "desc");
      CopyText(meta->szVolDesc, "vol desc");
      CopyText(meta->szReuseId, "reuse_4");
      return meta;
    });
  }

  space::PreviousMap previous_;
  space::Chain<SpaceInfo> spaces_;
  space::Chain<SpaceMeta> metas_;
  int lookups_ = 0;
};

TEST_F(SpaceMapTakeOver, KeepsThePreviousRecordWithEveryTextOfItsEntry) {
  ASSERT_TRUE(TakeOver("/dev/md2"));
  ASSERT_TRUE(spaces_.Head());
  EXPECT_STREQ(spaces_.Head()->szPath, "/dev/vg1") << "a pool before the volumes on it";
  EXPECT_FALSE(previous_.pools) << "unlinked from the listing";
  ASSERT_TRUE(metas_.Head());
  EXPECT_STREQ(metas_.Head()->szPath, "/dev/vg1");
  EXPECT_STREQ(metas_.Head()->szDesc, "desc");
  EXPECT_STREQ(metas_.Head()->szVolDesc, "vol desc");
  EXPECT_STREQ(metas_.Head()->szReuseId, "reuse_4");

  EXPECT_FALSE(TakeOver("/dev/md3")) << "its pool is gathered already";
  EXPECT_TRUE(TakeOver("/dev/md6"));
  EXPECT_FALSE(TakeOver("/dev/md7")) << "only top-level volumes are taken over";
  EXPECT_FALSE(TakeOver("/dev/md9"));
  EXPECT_EQ(lookups_, 2);
  EXPECT_EQ(CountOf(spaces_.Head()), 2u);
}

TEST_F(SpaceMapTakeOver, AGatheredPathIsNotTakenTwice) {
  spaces_.Append(MakeSpace({SPACE_TYPE_POOL, "/dev/vg1", "@storage_pool"}));
  EXPECT_FALSE(space::PreviousRecordOf("/dev/md2", previous_.pools.get(), previous_.volumes.get(), spaces_.Head()));
  EXPECT_TRUE(space::PreviousRecordOf("/dev/md6", previous_.pools.get(), previous_.volumes.get(), spaces_.Head()));
}

TEST_F(SpaceMapTakeOver, ATakenOverGroupKeepsEachPhysicalVolumeOnce) {
  ASSERT_TRUE(TakeOver("/dev/md2"));
  LVMVgInfo& group = *spaces_.Head()->pVgInfo;
  space::AddArrayPvs(group, spaces_.Head()->pRaidList);
  EXPECT_EQ(Pvs(group), (std::vector<std::string>{"/dev/md2", "/dev/md3"}));
  const auto sizes = HashOf({{"/dev/md2", "100"}, {"/dev/md3", "200"}});
  EXPECT_EQ(space::GrowthOf(group.pPvList, HashOf({}).get(), sizes.get()).maxKiB, 300u);

  Owned<LVMVgInfo> fresh(MakeGroup({"/dev/vg2", "g2"}));
  space::AddArrayPvs(*fresh, spaces_.Head()->pRaidList);
  EXPECT_EQ(Pvs(*fresh).size(), 2u) << "a new group gets every array";
}

}  // namespace
}  // namespace orva::test
