// The lookups and services that list spaces themselves, over the sandbox's own platform: no md array runs here, so
// the map holds spaces that are listed without their arrays, and build files announce what acts on them.
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <orva/platform/errors.h>
#include <orva/storage/space.h>
#include <orva/storage/space_build.h>
#include <orva/storage/space_map.h>

#include "base/file.h"
#include "base/list.h"
#include "base/owned.h"
#include "unit/space/model/space_records.h"
#include "unit/util/test_helpers.h"

namespace orva::test {
namespace {

// A volume on one disk, which has no array; a volume on an array, listed crashed without it; the SSD cache of that
// volume; and a hybrid volume, whose logical volume stands for a pool's volume in the summary tests.
constexpr char kMap[] = R"(<?xml version="1.0" encoding="UTF-8"?>
<spaces>
  <space path="/dev/sda3" reference="/volume1" uuid="sda3-space" device_type="3" drive_type="0" container_type="2" limited_raidgroup_num="-1" space_id="1">
    <reference>
      <volume path="/volume1" dev_path="/dev/sda3" uuid="volume1-uuid"/>
    </reference>
  </space>
  <space path="/dev/md3" reference="/volume3" uuid="md3-space" device_type="2" drive_type="0" container_type="2" limited_raidgroup_num="-1" space_id="3">
    <device>
      <raid path="/dev/md3" uuid="md3-uuid" level="raid1" version="1.2"/>
    </device>
    <reference>
      <volume path="/volume3" dev_path="/dev/md3" uuid="volume3-uuid"/>
    </reference>
  </space>
  <space path="/dev/md6" reference="@ssd_cache:md3-space" uuid="cache-space" device_type="2" drive_type="1" container_type="2" limited_raidgroup_num="-1" space_id="6">
    <device>
      <raid path="/dev/md6" uuid="md6-uuid" level="raid1" version="1.2"/>
    </device>
  </space>
  <space path="/dev/vg1001/lv" reference="/volume4" uuid="jvx-space" device_type="1" drive_type="0" container_type="2" limited_raidgroup_num="-1" space_id="4">
    <device>
      <lvm path="/dev/vg1001" uuid="vg1001-uuid" designed_pv_counts="1" status="normal" total_size="2000000000" free_size="0" pe_size="4194304" expansible="0" max_size="0">
        <raids>
          <raid path="/dev/md4" uuid="md4-uuid" level="raid5" version="1.2"/>
        </raids>
      </lvm>
    </device>
    <reference>
      <volume path="/volume4" dev_path="/dev/vg1001/lv" uuid="volume4-uuid"/>
    </reference>
  </space>
</spaces>
)";

// SetUp mounts and TearDown unmounts exactly the paths listed here. /volume3 is left out on
// purpose: the stop test needs the array volume to be listed but not mounted.
const char* const kVolumes[] = {"/volume1", "/volume4"};

// The map above with the file systems of the single-disk and the hybrid volume mounted, as tmpfs.
class SpaceLookup : public testing::Test {
 protected:
  // A fatal failure in here skips the test body, but TearDown still runs, so TearDown must cope
  // with a setup that stopped halfway.
  void SetUp() override {
    ASSERT_TRUE(MakeDirectory("/run/space", 0755));
    ASSERT_TRUE(ReplaceFile(SPACE_MAP_FILE, kMap));
    for (const char* volume : kVolumes) {
      ASSERT_TRUE(MakeDirectory(volume, 0755));
      ASSERT_EQ(mount("tmpfs", volume, "tmpfs", 0, "size=1m"), 0) << volume << ": " << strerror(errno);
    }
  }
  void TearDown() override {
    // The result is ignored because a volume may be unmounted already: the attention test unmounts
    // both by itself, and SetUp may have stopped before the second mount.
    for (const char* volume : kVolumes) umount(volume);
    std::filesystem::remove(SPACE_MAP_FILE);
    // The list holds the builds announced so far, so one call takes their files away. It has to
    // happen here, while builds_ still owns the records: the member is destroyed only after
    // TearDown.
    ORVASpaceBuildFileRemove(builds_.get());
  }

  // Announces an operation of this process in a build file.
  void Announce(int task, const char* path, int spaceType, int deviceType = SPACE_DEVICE_RAID_GROUP) {
    SpaceBuildFileObj* build = ORVASpaceBuildFileObjAlloc();
    ASSERT_NE(build, nullptr);
    // Counted before the push, so the first build of a test gets sequence 0 and the second gets 1.
    // Two announcements in one test therefore differ in their sequence.
    const int sequence = static_cast<int>(CountOf(builds_.get()));
    ASSERT_EQ(ORVASpaceBuildFileObjInit(sequence, task, 1, path, spaceType, deviceType, build), 0);
    // The push takes the address of the head and may change it, so the owner gives the list up for
    // the call and takes the head back afterwards.
    SpaceBuildFileObj* head = builds_.release();
    ORVASpaceBuildFileObjPush(&head, build);
    builds_.reset(head);
    // The file is written only after builds_ has taken the record, so the record is owned, and
    // known to TearDown, even if this assertion fails.
    ASSERT_EQ(ORVASpaceBuildFileSet(build), 0);
  }

  static Owned<SpaceInfo> Get(const char* path) {
    Owned<SpaceInfo> found;
    // A fatal assertion can't be used in a function that returns a value. After a failure the
    // caller still gets the pointer, which is why the first test checks it for null before reading
    // it.
    EXPECT_EQ(ORVASpaceInfoGet(path, Out(found)), 1) << path;
    return found;
  }

  static std::string Summary(const SpaceInfo* space) {
    char word[SPACE_SUMMARY_STATUS_SIZE] = "";
    // A failure becomes a word of its own, so a comparison with "normal" or "attention" shows it
    // instead of an empty text.
    if (ORVASpaceSummaryStatusGet(space, word, sizeof word) != 0) return "failed";
    return word;
  }

  // A pool record as a listing gives it, whose volume group holds the hybrid volume's logical volume.
  static Owned<SpaceInfo> PoolOverTheHybridVolume() {
    Owned<SpaceInfo> pool = MakeSpace("/dev/vg1001", SPACE_TYPE_POOL, SPACE_DEVICE_RAID_GROUPS, "/dev/vg1001");
    // The volume names are relative to the group: "lv" stands for /dev/vg1001/lv, which the map
    // lists with the reference /volume4, and "iscsi_0" for /dev/vg1001/iscsi_0, which the map does
    // not list.
    pool->pVgInfo = MakeGroup("/dev/vg1001", {"/dev/md4"},
                              {{"lv", SPACE_TYPE_VOLUME, "/volume4"}, {"iscsi_0", SPACE_TYPE_LUN, "l"}});
    return pool;
  }

  // Owns the builds announced by the test, in order. It is empty in the tests that announce
  // nothing.
  Owned<SpaceBuildFileObj> builds_;
};

TEST_F(SpaceLookup, FindsSpacesByPathAndUuid) {
  const Owned<SpaceInfo> single = Get("/dev/sda3");
  ASSERT_NE(single, nullptr);
  EXPECT_STREQ(single->szReference, "/volume1");
  EXPECT_EQ(single->status.health, 0) << "a space without arrays misses none";
  EXPECT_EQ(single->pNext, nullptr);
  const Owned<SpaceInfo> raid = Get("/dev/md3");
  ASSERT_NE(raid, nullptr);
  EXPECT_EQ(raid->status.health, SPACE_HEALTH_CRASHED) << "its array does not run here";

  Owned<SpaceInfo> found;
  EXPECT_EQ(ORVASpaceInfoGet("/dev/md9", Out(found)), 0);
  EXPECT_EQ(found, nullptr);
  EXPECT_EQ(ORVASpaceInfoGetByUUID("cache-space", Out(found)), 1);
  ASSERT_NE(found, nullptr);
  EXPECT_STREQ(found->szPath, "/dev/md6");
  // The owner still holds the cache found just above. The lookups refuse a filled pointer with -1,
  // so the 0 here also shows that Out hands them an emptied one.
  EXPECT_EQ(ORVASpaceInfoGetByUUID("no-such-uuid", Out(found)), 0);
  EXPECT_EQ(found, nullptr);

  // Only borrowed: single stays the owner, so the two refused calls must neither free nor replace
  // the record.
  SpaceInfo* given = single.get();
  EXPECT_EQ(ORVASpaceInfoGet("/dev/md3", &given), -1) << "the list pointer must be empty";
  EXPECT_EQ(ORVASpaceInfoGetByUUID("md3-space", &given), -1);
  EXPECT_EQ(ORVASpaceInfoGet(nullptr, Out(found)), -1);
  EXPECT_EQ(ORVASpaceInfoGetByUUID(nullptr, Out(found)), -1);
}

TEST_F(SpaceLookup, AFailedListingFindsNothingByUuid) {
  // The element is not closed, so the map is no well-formed XML and the listing itself fails,
  // which differs from a map that lists nothing.
  ASSERT_TRUE(ReplaceFile(SPACE_MAP_FILE, "<spaces>"));
  Owned<SpaceInfo> found;
  EXPECT_EQ(ORVASpaceInfoGet("/dev/md3", Out(found)), -1);
  EXPECT_FALSE(LinesWith("Failed to FILTER space info: /dev/md3").empty());
  // Unlike the lookup by path, which reports the broken listing with -1, this one answers 0, just
  // as it does for an unknown UUID. A caller cannot tell the two cases apart.
  EXPECT_EQ(ORVASpaceInfoGetByUUID("md3-space", Out(found)), 0);
  EXPECT_EQ(found, nullptr);
  EXPECT_EQ(RAIDBuildStatusAllNormal(), -1);
}

TEST_F(SpaceLookup, TopLevelListings) {
  // The map has no /dev/vg7, so this build file is the only source for the space.
  Announce(SPACE_TASK_CREATE, "/dev/vg7", SPACE_TYPE_POOL, SPACE_DEVICE_RAID_GROUPS);
  Owned<SpaceInfo> list;
  // Three mapped spaces and the announced pool. The SSD cache /dev/md6 is mapped as well but left
  // out here; the next listing includes it and gives 5.
  ASSERT_EQ(ORVASpacePoolInfoEnum(Out(list)), 4);
  std::vector<std::string> paths;
  for (const SpaceInfo* space : Records(list.get())) paths.emplace_back(space->szPath);
  EXPECT_EQ(paths, (std::vector<std::string>{"/dev/sda3", "/dev/md3", "/dev/vg1001/lv", "/dev/vg7"}))
      << "the pool under creation comes after the mapped spaces";
  ASSERT_EQ(ORVASpacePoolCacheInfoEnum(Out(list)), 5);
  ASSERT_EQ(ORVASpaceInfoEnum(SPACE_TYPES_ALL, Out(list)), 5);
  ASSERT_EQ(ORVASpaceInfoEnum(SPACE_TYPE_SSD_CACHE, Out(list)), 1);
  EXPECT_STREQ(list->szPath, "/dev/md6");
}

TEST_F(SpaceLookup, AnyActingSpaceIsNotAllNormal) {
  // The answer runs against the name: 0 means that all is normal, 1 that some space is acting, and
  // -1, as seen above for a broken map, that it can't be told.
  EXPECT_EQ(RAIDBuildStatusAllNormal(), 0);
  Announce(SPACE_TASK_REPAIR, "/dev/md6", SPACE_TYPE_SSD_CACHE);
  EXPECT_EQ(RAIDBuildStatusAllNormal(), 0) << "an SSD cache does not count";
  // A volume is announced by its reference, /volume3, and not by its device, /dev/md3.
  Announce(SPACE_TASK_EXPAND_WITH_DISKS, "/volume3", SPACE_TYPE_VOLUME);
  EXPECT_EQ(RAIDBuildStatusAllNormal(), 1);
}

// A child record migrates with whatever space its parent path names now: that space is looked up afresh.
TEST_F(SpaceLookup, AChildMigratesWithTheSpaceAtItsParentPath) {
  Owned<SpaceInfo> child =
      MakeSpace("/dev/md3/lv", SPACE_TYPE_VOLUME, SPACE_DEVICE_RAID_GROUPS, "/volume9", "/dev/md3");
  EXPECT_EQ(ORVASpaceIsMigrating(child.get()), 0);
  // The build names /volume3, the reference of the space at /dev/md3, which is the child's parent
  // path. The child's own reference, /volume9, appears in no build, so the answer can only come
  // through the parent.
  Announce(SPACE_TASK_RAID1_TO_RAID5, "/volume3", SPACE_TYPE_VOLUME);
  EXPECT_EQ(ORVASpaceIsMigrating(child.get()), 1);
  // The record now says degraded, yet the answers below are "not degraded" and "normal": the
  // child's own health field does not decide them.
  child->status.health = SPACE_HEALTH_DEGRADED;
  EXPECT_EQ(ORVASpaceIsDegrade(child.get()), 0);
  EXPECT_EQ(ORVASpaceIsNormal(child.get()), 1);
}

TEST_F(SpaceLookup, APoolAsksForAttentionForAnIdleVolumeWithoutItsFileSystem) {
  const Owned<SpaceInfo> pool = PoolOverTheHybridVolume();
  EXPECT_EQ(Summary(pool.get()), "normal");
  ASSERT_EQ(umount("/volume4"), 0);
  EXPECT_EQ(Summary(pool.get()), "attention");
  // The looked-up record is a temporary that lives until the end of the full expression, long
  // enough for Summary to read it.
  EXPECT_EQ(Summary(Get("/dev/sda3").get()), "normal");
  ASSERT_EQ(umount("/volume1"), 0);
  EXPECT_EQ(Summary(Get("/dev/sda3").get()), "attention");

  // The same pool record, which was not looked up again, goes from "attention" back to "normal":
  // the summary reads the state of its volumes at each call.
  Announce(SPACE_TASK_EXPAND_WITH_DISKS, "/volume4", SPACE_TYPE_VOLUME, SPACE_DEVICE_JVX);
  EXPECT_EQ(Summary(pool.get()), "normal") << "a volume that is acting is not judged";
}

TEST_F(SpaceLookup, APoolWhoseVolumesCannotBeLookedUpHasNoSummary) {
  const Owned<SpaceInfo> pool = PoolOverTheHybridVolume();
  ASSERT_TRUE(ReplaceFile(SPACE_MAP_FILE, "<spaces>"));
  // Starts with a text of its own, so the check below can tell an untouched buffer from one that
  // was emptied on failure.
  char word[SPACE_SUMMARY_STATUS_SIZE] = "x";
  EXPECT_EQ(ORVASpaceSummaryStatusGet(pool.get(), word, sizeof word), -1);
  EXPECT_STREQ(word, "x");
  EXPECT_FALSE(LinesWith("Failed to get space info of /dev/vg1001/lv").empty());
  EXPECT_TRUE(LinesWith("Failed to get space info of /dev/vg1001/iscsi_0").empty()) << "a LUN is not looked up";
}

// Nothing is mounted or layered by this system yet: stopping a space has nothing to fail on.
TEST_F(SpaceLookup, StoppingAListedSpace) {
  EXPECT_EQ(ORVASpaceStop(Get("/dev/md3").get()), 0) << "a volume that is not mounted";
  EXPECT_EQ(ORVASpaceStop(Get("/dev/md6").get()), 0);
  // A return of 0 alone could hide an unmount that was tried and failed, so the log must be silent
  // about it too.
  EXPECT_TRUE(LinesWith("Fail to unmount").empty());
}

}  // namespace
}  // namespace orva::test
