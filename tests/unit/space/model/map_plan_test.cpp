/*
 * Checks how a GatheredSpaces is filled, from blocks or from the previous map. AddArray turns an
 * array, its block and the reported volume groups into a new record or adds the array to one
 * already there, along with registry entries; an old expansion unit gets its block from
 * MakeEunitBlock first. For an array that has no usable block, TakeOverArray moves the record over
 * from the previous map, and its answer tells taken, joined, left out or unknown apart.
 * ListArraysAsPvs runs once the arrays are in. One fixture builds the previous map by hand, the
 * other has it read from files.
 */
#include "space/model/map_plan.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <orva/platform/containers.h>
#include <orva/storage/lvm.h>
#include <orva/storage/raid.h>
#include <orva/storage/space.h>
#include <orva/storage/space_block.h>
#include <orva/storage/space_map.h>
#include <orva/storage/space_meta.h>

#include "base/file.h"
#include "base/list.h"
#include "base/owned.h"
#include "base/text.h"
#include "space/model/map_classify.h"
#include "space/model/map_gather.h"
#include "support/syslog_capture.h"
#include "unit/space/model/map_records.h"
#include "unit/util/test_helpers.h"

namespace orva::test {
namespace {

using space::GatheredSpaces;
using space::TakeOver;

// The defaults describe a block with no group and no tag, so a case states just what it is about.
struct BlockSpec {
  uint32_t type;
  const char* reference;
  const char* group = nullptr;  // no volume group when NULL
  const char* groupUuid = "";
  const char* tag = "";
};

Owned<SpaceBlock> MakeBlock(const BlockSpec& spec) {
  Owned<SpaceBlock> block(ORVASpaceBlockAlloc());
  block->spaceType = spec.type;
  CopyText(block->szReference, spec.reference);
  // The description is made from the reference, so a check can tell whose block an entry's text
  // came from, such as "desc of /volume9".
  CopyText(block->szDesc, "desc of " + std::string(spec.reference));
  CopyText(block->szVolDesc, "vol desc");
  CopyText(block->szReuseSpaceId, "reuse_7");
  CopyText(block->szRaidGroupLimit, spec.tag);
  // Without a group the LVM fields keep the values from the allocation. With one, the block states
  // two designed physical volumes, however many the test's group lists.
  if (spec.group) {
    block->blHasLVM = 1;
    CopyText(block->szVGName, spec.group);
    CopyText(block->szVGUUID, spec.groupUuid);
    block->designedPVCount = 2;
  }
  return block;
}

// Builds a group as the LVM listing would report it, with paths made from names: group "vg1" and
// volume "volume_1" give /dev/vg1/volume_1.
Owned<LVMVgSB> MakeLvmGroup(const char* name, const char* uuid, std::initializer_list<const char*> pvs,
                            std::initializer_list<const char*> lvs = {}) {
  Owned<LVMVgSB> group(LVMVgSBAlloc());
  CopyText(group->szName, name);
  CopyText(group->szPath, std::string("/dev/") + name);
  CopyText(group->szUUID, uuid);
  // The three sizes differ, so a mix-up between total, free and extent size would fail the checks.
  group->ullSize = 2048;
  group->ullFree = 1024;
  group->ullExtentSize = 4;
  for (const char* pv : pvs) OLIBCSzListPush(&group->pPvList, pv);
  for (const char* lv : lvs) {
    LVMLv* volume = LVMLvAlloc();
    CopyText(volume->szName, lv);
    CopyText(volume->szPath, std::string(group->szPath) + "/" + lv);
    LVMLvListPush(&group->pLvList, volume);
  }
  return group;
}

// The paths keep the list's order, so the tests that compare them check the order of the arrays
// and find duplicates too.
std::vector<std::string> ArrayPaths(const SpaceInfo& space) {
  std::vector<std::string> paths;
  for (const RAIDList& node : Each(space.pRaidList)) paths.emplace_back(node.pInfo->szPath);
  return paths;
}

// Here too the order is kept, because the entries of a pool's volumes are expected ahead of the
// pool's own.
std::vector<std::string> MetaPaths(const GatheredSpaces& gathered) {
  std::vector<std::string> paths;
  for (const SpaceMeta& meta : Each(gathered.metas.Head())) paths.emplace_back(meta.szPath);
  return paths;
}

// A pool's naming: volume_<N> serves /volume<N>, iscsi_<N> a LUN, the metadata volume nothing.
const space::PlanSources kSources{
    [](SpaceBlock&, LVMVgInfo&, LVMLv& lv) -> std::optional<int32_t> {
      // The answer is the type, and the reference is written into the logical volume on the way:
      // "volume_1" gives "/volume1" and "iscsi_1" gives "lun-1". 0 means a known volume that
      // serves nothing, while an empty optional means a name that is not understood.
      const std::string name = lv.szName;
      if (StartsWith(name, "volume_")) {
        CopyText(lv.szReference, "/volume" + name.substr(7));
        return SPACE_TYPE_VOLUME;
      }
      if (StartsWith(name, "iscsi_")) {
        CopyText(lv.szReference, "lun-" + name.substr(6));
        return SPACE_TYPE_LUN;
      }
      if (name == "orva_vg_reserved_area") return 0;
      return std::nullopt;
    },
    [](const char* pool) {
      // These are volume names with their descriptions, from the pool's metadata. The LUN's pair
      // must not become a registry entry, and volume_2 must become one although the group in the
      // test does not list it.
      return std::vector<std::pair<std::string, std::string>>{
          {"volume_1", std::string("first of ") + pool}, {"iscsi_1", "lun-1"}, {"volume_2", "second"}};
    }};

TEST(SpaceMapPlan, APoolOverTwoArraysIsOneRecord) {
  const auto group =
      MakeLvmGroup("vg1", "G", {"/dev/md2", "/dev/md3"}, {"volume_1", "iscsi_1", "orva_vg_reserved_area"});
  // The list node holds a plain pointer, so the group must outlive it.
  LVMVgSBList groups{group.get(), nullptr};
  const auto md2 = MakeArray("/dev/md2", "md2-uuid", RAID_LEVEL_RAID5);
  const auto md3 = MakeArray("/dev/md3", "md3-uuid", RAID_LEVEL_RAID1);
  GatheredSpaces gathered;
  // md2 comes twice on purpose: the second time must add neither a record nor another copy of the
  // array.
  for (const RAIDInfo* array : {md2.get(), md3.get(), md2.get()}) {
    // Each array carries its own copy of the pool's block.
    const auto block = MakeBlock({SPACE_TYPE_POOL, SPACE_MAP_REFERENCE_POOL, "vg1", "G", SPACE_BLOCK_TAG_12});
    ASSERT_TRUE(space::AddArray(gathered, *array, *block, &groups, kSources));
  }
  // This comes after the loop because it works on the arrays gathered so far.
  space::ListArraysAsPvs(gathered);

  EXPECT_EQ(gathered.count, 1);
  const SpaceInfo& pool = *gathered.spaces.Head();
  EXPECT_FALSE(pool.pNext);
  EXPECT_EQ(pool.type, SPACE_TYPE_POOL);
  EXPECT_STREQ(pool.szPath, "/dev/vg1");
  EXPECT_STREQ(pool.szParent, "/dev/vg1");
  EXPECT_EQ(pool.raidGroupLimit, 12);
  EXPECT_EQ(ArrayPaths(pool), (std::vector<std::string>{"/dev/md2", "/dev/md3"}));
  ASSERT_TRUE(pool.pVgInfo);
  const LVMVgInfo& vg = *pool.pVgInfo;
  EXPECT_STREQ(vg.szName, "vg1");
  EXPECT_STREQ(vg.szUUID, "G");
  EXPECT_EQ(vg.designedPvCount, 2);
  EXPECT_EQ(vg.blNormal, 1);
  EXPECT_EQ(vg.ullTotal, 2048u);
  EXPECT_EQ(vg.ullFree, 1024u);
  EXPECT_EQ(vg.ullExtentSize, 4u);
  EXPECT_EQ(Pvs(vg), (std::vector<std::string>{"/dev/md2", "/dev/md3"}));
  std::vector<std::pair<std::string, int32_t>> lvs;
  for (const LVMLv& lv : Each(vg.pLvList)) lvs.emplace_back(lv.szReference, lv.type);
  EXPECT_EQ(lvs, (std::vector<std::pair<std::string, int32_t>>{
                     {"/volume1", SPACE_TYPE_VOLUME}, {"lun-1", SPACE_TYPE_LUN}, {"", 0}}));

  // The volumes' entries from the pool metadata come before the pool's own from its block.
  ASSERT_EQ(MetaPaths(gathered), (std::vector<std::string>{"/dev/vg1/volume_1", "/dev/vg1/volume_2", "/dev/vg1"}));
  const SpaceMeta& first = *gathered.metas.Head();
  EXPECT_STREQ(first.szVolDesc, "first of /dev/vg1");
  EXPECT_STREQ(first.szDesc, "");
  // The own entry is third, behind those of the two volumes, and is the one that carries the
  // block's three texts.
  const SpaceMeta& own = *first.pNext->pNext;
  EXPECT_STREQ(own.szDesc, "desc of @storage_pool");
  EXPECT_STREQ(own.szVolDesc, "vol desc");
  EXPECT_STREQ(own.szReuseId, "reuse_7");
}

TEST(SpaceMapPlan, NewRecordsByTypeAndGroup) {
  // The path depends on the block: without a group it is the array itself, with a group it is "lv"
  // in that group. The group's name may come with or without its directory, so "vg1002" gives
  // /dev/vg1002/lv and "/dev/vg4" gives /dev/vg4/lv. The parent equals the path except on vg4,
  // where it is the group. An SSD cache's reference is the part behind the colon, and it gets no
  // registry entry.
  struct Case {
    const char* name;
    BlockSpec block;
    const char* path;
    const char* parent;
    const char* reference;
    // True where the block's group is among the reported ones; a record without a group counts as
    // false too.
    bool normalGroup;
    // The number held by the block's tag, or -1 for an empty tag.
    int32_t limit;
    std::vector<std::string> metas;
  };
  const Case cases[] = {
      {"VolumeWithoutGroup",
       {SPACE_TYPE_VOLUME, "/volume3", nullptr, "", SPACE_BLOCK_TAG_06},
       "/dev/md4",
       "/dev/md4",
       "/volume3",
       false,
       6,
       {"/dev/md4"}},
      {"LunOnItsGroup",
       {SPACE_TYPE_LUN, "lun-a", "vg1002", "G2"},
       "/dev/vg1002/lv",
       "/dev/vg1002/lv",
       "lun-a",
       false,
       -1,
       {"/dev/vg1002/lv"}},
      {"VolumeOnAPoolNumberedGroup",
       {SPACE_TYPE_VOLUME, "/volume4", "/dev/vg4", "G3"},
       "/dev/vg4/lv",
       "/dev/vg4",
       "/volume4",
       false,
       -1,
       {"/dev/vg4/lv"}},
      {"SsdCache",
       {SPACE_TYPE_SSD_CACHE, "@ssd_cache:served-uuid"},
       "/dev/md4",
       "/dev/md4",
       "served-uuid",
       false,
       -1,
       {}},
      {"UnusedOnAReportedGroup",
       {SPACE_TYPE_UNUSED, "@unused", "vg1003", "G9"},
       "/dev/vg1003/lv",
       "/dev/vg1003/lv",
       "@unused",
       true,
       -1,
       {"/dev/vg1003/lv"}},
  };
  // vg1003 is the one group reported, so the other groups named by blocks are known from the block
  // alone and are not normal.
  const auto reported = MakeLvmGroup("vg1003", "G9", {"/dev/md4"});
  LVMVgSBList groups{reported.get(), nullptr};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The cases share the array /dev/md4, so each one starts with nothing gathered.
    GatheredSpaces gathered;
    const auto block = MakeBlock(c.block);
    ASSERT_TRUE(
        space::AddArray(gathered, *MakeArray("/dev/md4", "md4-uuid", RAID_LEVEL_RAID1), *block, &groups, kSources));
    const SpaceInfo& space = *gathered.spaces.Head();
    EXPECT_EQ(space.type, c.block.type);
    EXPECT_STREQ(space.szPath, c.path);
    EXPECT_STREQ(space.szParent, c.parent);
    EXPECT_STREQ(space.szReference, c.reference);
    EXPECT_EQ(space.raidGroupLimit, c.limit);
    EXPECT_EQ(space.pVgInfo && space.pVgInfo->blNormal, c.normalGroup);
    EXPECT_EQ(MetaPaths(gathered), c.metas);
  }

  ClearSyslog();
  GatheredSpaces gathered;
  // The type is neither of the known ones, and the group is not reported either. The refusal must
  // leave no half-made record behind, since the array may still be taken over from the previous
  // map.
  const auto odd = MakeBlock({64, "x", "vg5", "G5"});
  EXPECT_FALSE(space::AddArray(gathered, *MakeArray("/dev/md4", "u", RAID_LEVEL_RAID1), *odd, &groups, kSources));
  EXPECT_FALSE(gathered.spaces.Head()) << "an array without a record is taken over";
  EXPECT_FALSE(LinesWith("unknown space type: 64").empty());
}

TEST(SpaceMapPlan, AnOldExpansionUnitStandsForAVolume) {
  const auto group = MakeLvmGroup("vg3", "G3", {"/dev/md101", "/dev/md103"});
  const auto unnumbered = MakeLvmGroup("data", "GD", {"/dev/md104"});
  // The nodes are chained by hand, and the second is made first because the first one points to
  // it.
  LVMVgSBList second{unnumbered.get(), nullptr};
  LVMVgSBList groups{group.get(), &second};

  GatheredSpaces gathered;
  const auto loose = MakeArray("/dev/md102", "md102-uuid", RAID_LEVEL_RAID1);
  const Owned<SpaceBlock> block(ORVASpaceBlockAlloc());
  // md102 is in neither group, so its block has no LVM part and the volume is named /volumeX2. The
  // array's UUID goes into the block's list, as no block was read that could supply it.
  ASSERT_TRUE(space::MakeEunitBlock(*loose, 102, &groups, *block));
  EXPECT_STREQ(block->szReference, "/volumeX2");
  EXPECT_EQ(block->blHasLVM, 0u);
  ASSERT_EQ(block->pslRAIDUUIDs->count, 1);
  EXPECT_STREQ(OLIBCSzListGet(block->pslRAIDUUIDs, 0), "md102-uuid");
  ASSERT_TRUE(space::AddArray(gathered, *loose, *block, &groups, kSources));
  SpaceInfo& volume = *gathered.spaces.Head();
  EXPECT_EQ(volume.type, SPACE_TYPE_VOLUME);
  EXPECT_STREQ(volume.szPath, "/dev/md102");
  // The probes answer false or 0, so the device type found below can come from the record alone.
  const space::DeviceProbe probe{[] { return false; }, [] { return false; }, [] { return 0; }};
  EXPECT_EQ(space::DeviceTypeOf(volume, probe), SPACE_DEVICE_EUNIT_OLD);

  const Owned<SpaceBlock> grouped(ORVASpaceBlockAlloc());
  // md103 is a physical volume of vg3, so the block takes that group's path and UUID, and a
  // designed count of 2 that matches the group's two physical volumes.
  ASSERT_TRUE(space::MakeEunitBlock(*MakeArray("/dev/md103", "u", RAID_LEVEL_RAID1), 103, &groups, *grouped));
  EXPECT_STREQ(grouped->szReference, "/volume3");
  EXPECT_EQ(grouped->blHasLVM, 1u);
  EXPECT_STREQ(grouped->szVGName, "/dev/vg3");
  EXPECT_STREQ(grouped->szVGUUID, "G3");
  EXPECT_EQ(grouped->designedPVCount, 2u);

  ClearSyslog();
  const Owned<SpaceBlock> bad(ORVASpaceBlockAlloc());
  // md104 belongs to the group "data", whose path is not accepted; the call must fail and name
  // that path in the log.
  EXPECT_FALSE(space::MakeEunitBlock(*MakeArray("/dev/md104", "u", RAID_LEVEL_RAID1), 104, &groups, *bad));
  EXPECT_FALSE(LinesWith("bad vg path: '/dev/data'").empty());
}

TEST(SpaceMapPlan, ASingleDeviceHoldsAVolume) {
  GatheredSpaces gathered;
  // The block names /volume9 while the call passes /volume1, which shows the source of each text:
  // the reference comes from the argument and the description still comes from the block.
  space::AddDeviceVolume(gathered, "/volume1", "/dev/sdb3", *MakeBlock({SPACE_TYPE_VOLUME, "/volume9"}));
  EXPECT_EQ(gathered.count, 1);
  const SpaceInfo& volume = *gathered.spaces.Head();
  EXPECT_EQ(volume.type, SPACE_TYPE_VOLUME);
  EXPECT_STREQ(volume.szReference, "/volume1") << "the volume id, not the block's reference";
  EXPECT_STREQ(volume.szPath, "/dev/sdb3");
  EXPECT_STREQ(volume.szParent, "/dev/sdb3");
  ASSERT_TRUE(gathered.metas.Head());
  EXPECT_STREQ(gathered.metas.Head()->szPath, "/dev/sdb3");
  EXPECT_STREQ(gathered.metas.Head()->szDesc, "desc of /volume9");
}

Owned<SpaceMeta> Entry(const char* path, const char* desc, const char* volDesc, const char* reuseId) {
  Owned<SpaceMeta> meta(ORVASpaceMetaAlloc());
  CopyText(meta->szPath, path);
  CopyText(meta->szDesc, desc);
  CopyText(meta->szVolDesc, volDesc);
  CopyText(meta->szReuseId, reuseId);
  return meta;
}

// Each entry is released to the list as it is pushed, and the finished list gets a single owner,
// so no entry has two.
Owned<SpaceMeta> Registry(std::vector<Owned<SpaceMeta>> entries) {
  SpaceMeta* head = nullptr;
  for (auto& entry : entries) ORVASpaceMetaPush(&head, entry.release());
  return Owned<SpaceMeta>(head);
}

// The previous map as a listing gives it: a pool over md2 and md3 with one volume on it, a top-level volume on md6
// and a pool's volume that alone names md7; and the registry as it stands.
class SpaceMapTakeOver : public testing::Test {
 protected:
  void SetUp() override {
    previous_.pools = PreviousPool();
    // This volume names md2 just as the pool does, and its parent is the pool's path. Looking up
    // md2 must find the pool and not this volume.
    auto child = MakeSpace({SPACE_TYPE_VOLUME, "/dev/vg1/volume_1", "/volume1", "", 6, 0, 2, -1, "/dev/vg1"});
    AddArray(*child, MakeArray("/dev/md2", "md2-uuid", RAID_LEVEL_RAID1));
    auto volume = MakeSpace({SPACE_TYPE_VOLUME, "/dev/md6", "/volume2", "md6-uuid"});
    AddArray(*volume, MakeArray("/dev/md6", "md6-uuid", RAID_LEVEL_RAID1));
    // No pool in the listing names md7, so this volume, which has a parent, is the one place where
    // md7 appears.
    auto orphan = MakeSpace({SPACE_TYPE_VOLUME, "/dev/vg1/volume_3", "/volume3", "", 6, 0, 2, -1, "/dev/vg1"});
    AddArray(*orphan, MakeArray("/dev/md7", "md7-uuid", RAID_LEVEL_RAID1));
    std::vector<Owned<SpaceInfo>> volumes;
    volumes.push_back(std::move(child));
    volumes.push_back(std::move(volume));
    volumes.push_back(std::move(orphan));
    previous_.volumes = ListOf(std::move(volumes));
    previous_.listed = true;

    std::vector<Owned<SpaceMeta>> entries;
    entries.push_back(Entry("/dev/vg1/volume_1", "", "first volume", ""));
    entries.push_back(Entry("/dev/md6", "md6 desc", "md6 vol desc", ""));
    entries.push_back(Entry("/dev/vg1", "desc", "vol desc", "reuse_4"));
    // This path begins with the text "/dev/vg1" but belongs to another pool. It must not come
    // along with vg1, so the comparison has to include the slash.
    entries.push_back(Entry("/dev/vg10/volume_1", "", "another pool's", ""));
    // This volume is in the registry but in no listing, and its entry must still follow the pool.
    entries.push_back(Entry("/dev/vg1/volume_2", "", "second volume", ""));
    previous_.registry = Registry(std::move(entries));
  }

  static Owned<SpaceInfo> PreviousPool() {
    auto pool = MakeSpace({SPACE_TYPE_POOL, "/dev/vg1", "/dev/vg1", "vg-uuid", SPACE_DEVICE_RAID_GROUPS});
    pool->pVgInfo = MakeGroup({"/dev/vg1", "vg-uuid"});
    // The group lists its physical volumes already, as a read map does, and they are the same
    // paths as the arrays added below. Listing the arrays again must therefore not double them.
    for (const char* pv : {"/dev/md2", "/dev/md3"}) OLIBCSzListPush(&pool->pVgInfo->pPvList, pv);
    AddArray(*pool, MakeArray("/dev/md2", "md2-uuid", RAID_LEVEL_RAID1));
    // md3 has another level than md2, so a test can tell that the right array was carried over.
    AddArray(*pool, MakeArray("/dev/md3", "md3-uuid", RAID_LEVEL_RAID6));
    return pool;
  }

  // The calls within a test build on each other: a taken record leaves previous_ for gathered_,
  // and the next call sees both as changed.
  TakeOver Take(const char* mdPath) { return space::TakeOverArray(gathered_, mdPath, previous_); }

  space::PreviousMap previous_;
  GatheredSpaces gathered_;
};

TEST_F(SpaceMapTakeOver, KeepsThePreviousRecordWithEveryTextOfItsEntries) {
  // The path /dev/md2 belongs to both the pool and a volume on it, so this also tests which of
  // them is searched first.
  ASSERT_EQ(Take("/dev/md2"), TakeOver::kTaken);
  ASSERT_TRUE(gathered_.spaces.Head());
  EXPECT_STREQ(gathered_.spaces.Head()->szPath, "/dev/vg1") << "a pool before the volumes on it";
  EXPECT_FALSE(previous_.pools) << "unlinked from the listing";
  // A pool's volumes keep their entries too, although its metadata is not read.
  ASSERT_EQ(MetaPaths(gathered_), (std::vector<std::string>{"/dev/vg1/volume_1", "/dev/vg1/volume_2", "/dev/vg1"}));
  const SpaceMeta& volume = *gathered_.metas.Head();
  EXPECT_STREQ(volume.szVolDesc, "first volume");
  const SpaceMeta& pool = *volume.pNext->pNext;
  EXPECT_STREQ(pool.szDesc, "desc");
  EXPECT_STREQ(pool.szVolDesc, "vol desc");
  EXPECT_STREQ(pool.szReuseId, "reuse_4");

  // Taking the pool brought md3 along with md2, so nothing is left to move for it.
  EXPECT_EQ(Take("/dev/md3"), TakeOver::kJoined) << "its pool is gathered already";
  EXPECT_EQ(Take("/dev/md6"), TakeOver::kTaken);
  // The entry for md6 is fourth, behind the three that came with the pool.
  EXPECT_STREQ(gathered_.metas.Head()->pNext->pNext->pNext->szVolDesc, "md6 vol desc");
  EXPECT_EQ(Take("/dev/md7"), TakeOver::kLeftOut) << "only top-level volumes are taken over";
  EXPECT_EQ(Take("/dev/md9"), TakeOver::kLeftOut);
  // The two records are the pool and the volume on md6; the joined and left-out arrays add none.
  EXPECT_EQ(gathered_.count, 2);
  EXPECT_EQ(CountOf(gathered_.spaces.Head()), 2u);
}

TEST_F(SpaceMapTakeOver, AnArrayWhoseSpaceIsGatheredJoinsIt) {
  // md2's block was read and made the pool's record; md3's cannot be read.
  const auto group = MakeLvmGroup("vg1", "vg-uuid", {"/dev/md2", "/dev/md3"});
  LVMVgSBList groups{group.get(), nullptr};
  const auto block = MakeBlock({SPACE_TYPE_POOL, SPACE_MAP_REFERENCE_POOL, "vg1", "vg-uuid"});
  // These sources know no volume and no description, so the registry entries made here come from
  // the block alone.
  ASSERT_TRUE(space::AddArray(
      gathered_, *MakeArray("/dev/md2", "md2-uuid", RAID_LEVEL_RAID1), *block, &groups,
      space::PlanSources{[](SpaceBlock&, LVMVgInfo&, LVMLv&) { return std::optional<int32_t>(); },
                         [](const char*) { return std::vector<std::pair<std::string, std::string>>(); }}));
  // The number is kept from before the take-over, because joining a record must not repeat its
  // entries.
  const std::size_t metas = CountOf(gathered_.metas.Head());

  EXPECT_EQ(Take("/dev/md3"), TakeOver::kJoined);
  // The physical volumes are listed after md3 has joined, so that it is among them.
  space::ListArraysAsPvs(gathered_);
  EXPECT_EQ(gathered_.count, 1);
  const SpaceInfo& pool = *gathered_.spaces.Head();
  EXPECT_FALSE(pool.pNext);
  ASSERT_EQ(ArrayPaths(pool), (std::vector<std::string>{"/dev/md2", "/dev/md3"}));
  EXPECT_EQ(pool.pRaidList->pNext->pInfo->level, RAID_LEVEL_RAID6) << "the array as the listing read it";
  EXPECT_EQ(Pvs(*pool.pVgInfo), (std::vector<std::string>{"/dev/md2", "/dev/md3"})) << "its disks are in use";
  EXPECT_EQ(CountOf(gathered_.metas.Head()), metas) << "the record's entries are made already";
  // Asking again for an array that has joined gives the same answer and adds no second copy.
  EXPECT_EQ(Take("/dev/md3"), TakeOver::kJoined);
  EXPECT_EQ(ArrayPaths(pool).size(), 2u);
}

TEST_F(SpaceMapTakeOver, ATakenOverGroupKeepsEachPhysicalVolumeOnce) {
  ASSERT_EQ(Take("/dev/md2"), TakeOver::kTaken);
  // The group came over with both paths in its list, and the record holds the same two arrays. The
  // call must leave the list as it is.
  space::ListArraysAsPvs(gathered_);
  LVMVgInfo& group = *gathered_.spaces.Head()->pVgInfo;
  EXPECT_EQ(Pvs(group), (std::vector<std::string>{"/dev/md2", "/dev/md3"}));
  // With each physical volume listed once the sizes add up to 100 + 200 = 300.
  const auto sizes = HashOf({{"/dev/md2", "100"}, {"/dev/md3", "200"}});
  EXPECT_EQ(space::GrowthOf(group.pPvList, HashOf({}).get(), sizes.get()).maxKiB, 300u);

  // The counterpart is a group with an empty list: here the arrays are not there yet and both must
  // be added.
  Owned<LVMVgInfo> fresh(MakeGroup({"/dev/vg2", "g2"}));
  space::AddArrayPvs(*fresh, gathered_.spaces.Head()->pRaidList);
  EXPECT_EQ(Pvs(*fresh).size(), 2u) << "a new group gets every array";
}

TEST_F(SpaceMapTakeOver, WithoutAListingOnlyTheMapFileCanLeaveAnArrayOut) {
  // With neither a listing nor a readable map nothing can be ruled out, so even md9, which the
  // previous map never had, is unknown.
  previous_.listed = false;
  previous_.mapRead = false;
  EXPECT_EQ(Take("/dev/md2"), TakeOver::kUnknown) << "an unreadable map cannot tell";
  EXPECT_EQ(Take("/dev/md9"), TakeOver::kUnknown);

  // Once the map file is readable it can decide: md3 is in its pool and stays unknown because no
  // record may be taken, while md9 is in no record and can be left out.
  previous_.mapRead = true;
  previous_.mapped = PreviousPool();
  EXPECT_EQ(Take("/dev/md3"), TakeOver::kUnknown) << "the map held it, the listing is withheld";
  EXPECT_EQ(Take("/dev/md9"), TakeOver::kLeftOut);
  // None of the four calls may have moved a record, whatever it answered.
  EXPECT_FALSE(gathered_.spaces.Head());
}

// The previous map and the registry as the dump reads them from their files.
class SpaceMapPreviousFiles : public testing::Test {
 protected:
  void SetUp() override {
    // The files are cleared first, and the marker is removed again after a test, because one left
    // behind would withhold the listing from the next.
    std::filesystem::remove_all("/run/space");
    std::filesystem::remove(SPACE_NO_VOLUME_MARKER);
    ASSERT_TRUE(MakeDirectory("/run/space", 0755));
    std::vector<Owned<SpaceMeta>> entries;
    entries.push_back(Entry("/dev/vg1/volume_1", "", "first volume", ""));
    entries.push_back(Entry("/dev/vg1", "desc", "vol desc", "reuse_4"));
    // The registry goes through its own file, so the tests see the entries as they are read back.
    const Owned<SpaceMeta> registry = Registry(std::move(entries));
    ASSERT_EQ(ORVASpaceMetaDump2File(registry.get()), 0);
  }
  void TearDown() override { std::filesystem::remove(SPACE_NO_VOLUME_MARKER); }
};

TEST_F(SpaceMapPreviousFiles, AnUnparsableMapCannotTell) {
  // The text breaks off inside a tag, so the map exists but cannot be parsed. That must not pass
  // for a map without spaces, which would let md9 be left out.
  ASSERT_TRUE(ReplaceFile(SPACE_MAP_FILE, "<spaces><space path=\"/dev/vg1\""));
  space::PreviousMap previous = space::ReadPreviousMap();
  EXPECT_FALSE(previous.listed);
  EXPECT_FALSE(previous.mapRead);
  GatheredSpaces gathered;
  EXPECT_EQ(space::TakeOverArray(gathered, "/dev/md9", previous), TakeOver::kUnknown);

  // The registry's entries come whole, vol_desc included.
  previous.listed = true;
  // The listing is put in by hand because the broken map gives none. The registry part of the
  // previous map still comes from the file, and that is what the checks below look at.
  auto pool = MakeSpace({SPACE_TYPE_POOL, "/dev/vg1", "/dev/vg1", "vg-uuid"});
  AddArray(*pool, MakeArray("/dev/md2", "md2-uuid", RAID_LEVEL_RAID1));
  previous.pools = std::move(pool);
  ASSERT_EQ(space::TakeOverArray(gathered, "/dev/md2", previous), TakeOver::kTaken);
  ASSERT_EQ(MetaPaths(gathered), (std::vector<std::string>{"/dev/vg1/volume_1", "/dev/vg1"}));
  EXPECT_STREQ(gathered.metas.Head()->szVolDesc, "first volume");
  const SpaceMeta& own = *gathered.metas.Head()->pNext;
  EXPECT_STREQ(own.szDesc, "desc");
  EXPECT_STREQ(own.szVolDesc, "vol desc");
  EXPECT_STREQ(own.szReuseId, "reuse_4");
}

TEST_F(SpaceMapPreviousFiles, TheNoVolumeMarkerWithholdsTheListing) {
  // The map itself is well formed and names md2, so the marker alone is the reason for the missing
  // listing.
  ASSERT_TRUE(ReplaceFile(SPACE_MAP_FILE, R"(<?xml version="1.0"?><spaces><space path="/dev/md2" reference="/volume1">)"
                                          R"(<device><raid path="/dev/md2" uuid="u" level="raid1"/></device></space>)"
                                          "</spaces>\n"));
  // The marker is an empty file: its presence is enough.
  ASSERT_TRUE(ReplaceFile(SPACE_NO_VOLUME_MARKER, ""));
  space::PreviousMap previous = space::ReadPreviousMap();
  EXPECT_FALSE(previous.listed);
  EXPECT_TRUE(previous.mapRead);
  GatheredSpaces gathered;
  // The map was read although the listing is withheld, so the two arrays get different answers:
  // md2 is in the map and stays unknown, md3 is not and is left out.
  EXPECT_EQ(space::TakeOverArray(gathered, "/dev/md2", previous), TakeOver::kUnknown);
  EXPECT_EQ(space::TakeOverArray(gathered, "/dev/md3", previous), TakeOver::kLeftOut);
}

}  // namespace
}  // namespace orva::test
