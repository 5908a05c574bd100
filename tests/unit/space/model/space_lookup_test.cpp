// The lookups and services that list spaces themselves, over a map whose arrays run: this program answers the
// library's array reads and layer questions in their place.
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <orva/platform/errors.h>
#include <orva/storage/space.h>
#include <orva/storage/space_build.h>
#include <orva/storage/space_map.h>
#include <orva/storage/virtual_space.h>
#include <orva/storage/volume.h>

#include "base/file.h"
#include "base/owned.h"
#include "unit/space/model/space_records.h"
#include "unit/util/test_helpers.h"

namespace {

std::map<std::string, orva::test::ArraySpec> gRunning;
int gUnmountError = OLIBC_ERR_NOT_MOUNTED;

}  // namespace

// Every array of the map runs as the test says.
extern "C" int RAIDInfoGet(const char* szPath, RAIDInfo** ppInfo) {
  const auto found = gRunning.find(szPath);
  if (found == gRunning.end()) {
    OLIBCErrSetEx(OLIBC_ERR_NOT_FOUND, __FILE_NAME__, __LINE__);
    return 0;
  }
  *ppInfo = orva::test::MakeArray(found->second);
  return 1;
}

// One layer device over the volume space on /dev/md3.
extern "C" int ORVAVSpaceLayerSpacePathGet(const char* szDevice, char* szSpacePath, int cbSpacePath) {
  if (std::strcmp(szDevice, "/dev/mapper/cached_md3") != 0) {
    OLIBCErrSetEx(OLIBC_ERR_NOT_FOUND, __FILE_NAME__, __LINE__);
    return -1;
  }
  return orva::CopyText(szSpacePath, static_cast<std::size_t>(cbSpacePath), "/dev/md3") ? 0 : -1;
}

extern "C" int VolumeUnmountNoPlugin(const char*) {
  OLIBCErrSetEx(gUnmountError, __FILE_NAME__, __LINE__);
  return -1;
}

namespace orva::test {
namespace {

constexpr char kMap[] = R"(<?xml version="1.0" encoding="UTF-8"?>
<spaces>
  <space path="/dev/vg1" reference="@storage_pool" uuid="pool-uuid" device_type="6" drive_type="0" container_type="2" limited_raidgroup_num="-1" space_id="1">
    <device>
      <lvm path="/dev/vg1" uuid="vg1-uuid" designed_pv_counts="1" status="normal" total_size="1073741824000" free_size="107374182400" pe_size="4194304" expansible="0" max_size="0">
        <raids>
          <raid path="/dev/md1" uuid="md1-uuid" level="raid5" version="1.2"/>
        </raids>
      </lvm>
    </device>
    <reference>
      <volumes>
        <volume path="/volume1" dev_path="/dev/vg1/volume_1" uuid="volume1-uuid"/>
        <volume path="/volume2" dev_path="/dev/vg1/volume_2" uuid="volume2-uuid"/>
      </volumes>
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
</spaces>
)";

const char* const kVolumes[] = {"/volume1", "/volume2", "/volume3"};

// The map above with every array running and every volume's file system mounted.
class SpaceLookup : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(MakeDirectory("/run/space", 0755));
    ASSERT_TRUE(ReplaceFile(SPACE_MAP_FILE, kMap));
    for (const char* md : {"/dev/md1", "/dev/md3", "/dev/md6"}) gRunning[md] = ArraySpec{md};
    for (const char* volume : kVolumes) {
      ASSERT_TRUE(MakeDirectory(volume, 0755));
      ASSERT_EQ(mount("tmpfs", volume, "tmpfs", 0, "size=1m"), 0) << volume << ": " << strerror(errno);
    }
  }
  void TearDown() override {
    for (const char* volume : kVolumes) umount(volume);
    std::filesystem::remove(SPACE_MAP_FILE);
    ORVASpaceBuildFileRemove(build_.get());
    gRunning.clear();
    gUnmountError = OLIBC_ERR_NOT_MOUNTED;
  }

  void Announce(int task, const char* path, int spaceType) {
    build_.reset(ORVASpaceBuildFileObjAlloc());
    ASSERT_EQ(ORVASpaceBuildFileObjInit(0, task, 1, path, spaceType, SPACE_DEVICE_RAID_GROUPS, build_.get()), 0);
    ASSERT_EQ(ORVASpaceBuildFileSet(build_.get()), 0);
  }

  static Owned<SpaceInfo> Get(const char* path) {
    Owned<SpaceInfo> found;
    EXPECT_EQ(ORVASpaceInfoGet(path, Out(found)), 1) << path;
    return found;
  }

  static std::string Summary(const SpaceInfo* space) {
    char word[SPACE_SUMMARY_STATUS_SIZE] = "";
    if (ORVASpaceSummaryStatusGet(space, word, sizeof word) != 0) return "failed";
    return word;
  }

  Owned<SpaceBuildFileObj> build_;
};

TEST_F(SpaceLookup, FindsSpacesByPathUuidAndLayerDevice) {
  const Owned<SpaceInfo> volume = Get("/dev/vg1/volume_2");
  ASSERT_NE(volume, nullptr);
  EXPECT_STREQ(volume->szReference, "/volume2");
  EXPECT_EQ(volume->pNext, nullptr);

  const Owned<SpaceInfo> layered = Get("/dev/mapper/cached_md3");
  ASSERT_NE(layered, nullptr);
  EXPECT_STREQ(layered->szPath, "/dev/md3") << "found through the layer over it";

  Owned<SpaceInfo> found;
  EXPECT_EQ(ORVASpaceInfoGet("/dev/md9", Out(found)), 0);
  EXPECT_EQ(found, nullptr);
  EXPECT_EQ(ORVASpaceInfoGetByUUID("cache-space", Out(found)), 1);
  ASSERT_NE(found, nullptr);
  EXPECT_STREQ(found->szPath, "/dev/md6");
  EXPECT_EQ(ORVASpaceInfoGetByUUID("no-such-uuid", Out(found)), 0);

  SpaceInfo* given = volume.get();
  EXPECT_EQ(ORVASpaceInfoGet("/dev/md3", &given), -1) << "the list pointer must be empty";
  EXPECT_EQ(ORVASpaceInfoGetByUUID("md3-space", &given), -1);
  EXPECT_EQ(ORVASpaceInfoGet(nullptr, Out(found)), -1);
}

TEST_F(SpaceLookup, AFailedListingFindsNothingByUuid) {
  ASSERT_TRUE(ReplaceFile(SPACE_MAP_FILE, "<spaces>"));
  Owned<SpaceInfo> found;
  EXPECT_EQ(ORVASpaceInfoGet("/dev/md3", Out(found)), -1);
  EXPECT_EQ(ORVASpaceInfoGetByUUID("md3-space", Out(found)), 0);
  EXPECT_EQ(RAIDBuildStatusAllNormal(), -1);
}

TEST_F(SpaceLookup, TopLevelListings) {
  Owned<SpaceInfo> list;
  ASSERT_EQ(ORVASpacePoolInfoEnum(Out(list)), 2);
  EXPECT_STREQ(list->szPath, "/dev/vg1");
  EXPECT_STREQ(list->pNext->szPath, "/dev/md3");
  ASSERT_EQ(ORVASpacePoolCacheInfoEnum(Out(list)), 3);
  ASSERT_EQ(ORVASpaceInfoEnum(SPACE_TYPES_ALL, Out(list)), 5);
  ASSERT_EQ(ORVASpaceInfoEnum(SPACE_TYPE_SSD_CACHE, Out(list)), 1);
}

TEST_F(SpaceLookup, AnyBuildingSpaceIsNotAllNormal) {
  EXPECT_EQ(RAIDBuildStatusAllNormal(), 0);
  gRunning["/dev/md6"].rebuild = {RAID_REBUILD_RUNNING, 1, 10, 5};
  EXPECT_EQ(RAIDBuildStatusAllNormal(), 0) << "an SSD cache does not count";
  gRunning["/dev/md3"].rebuild = {RAID_REBUILD_RUNNING, 1, 10, 5};
  EXPECT_EQ(RAIDBuildStatusAllNormal(), 1);
}

TEST_F(SpaceLookup, APoolsVolumeMigratesWithItsPool) {
  const Owned<SpaceInfo> before = Get("/dev/vg1/volume_1");
  EXPECT_EQ(ORVASpaceIsMigrating(before.get()), 0);
  Announce(SPACE_TASK_RAID1_TO_RAID5, "/dev/vg1", SPACE_TYPE_POOL);
  EXPECT_EQ(ORVASpaceIsMigrating(before.get()), 1) << "the pool is looked up afresh";
  before->status.health = SPACE_HEALTH_DEGRADED;
  EXPECT_EQ(ORVASpaceIsDegrade(before.get()), 0);
  EXPECT_EQ(ORVASpaceIsNormal(before.get()), 1);
}

TEST_F(SpaceLookup, APoolAsksForAttentionForAnIdleVolumeWithoutItsFileSystem) {
  const Owned<SpaceInfo> pool = Get("/dev/vg1");
  EXPECT_EQ(Summary(pool.get()), "normal");
  ASSERT_EQ(umount("/volume2"), 0);
  EXPECT_EQ(Summary(pool.get()), "attention");
  const Owned<SpaceInfo> volume = Get("/dev/vg1/volume_2");
  EXPECT_EQ(Summary(volume.get()), "attention");

  Announce(SPACE_TASK_EXPAND_WITH_DISKS, "/volume2", SPACE_TYPE_VOLUME);
  EXPECT_EQ(Summary(pool.get()), "normal") << "a volume that is acting is not judged";
}

TEST_F(SpaceLookup, StopFailsOnlyWhenTheVolumeCannotBeUnmounted) {
  const Owned<SpaceInfo> volume = Get("/dev/md3");
  EXPECT_EQ(ORVASpaceStop(volume.get()), 0) << "not mounted";
  gUnmountError = OLIBC_ERR_OPEN;
  EXPECT_EQ(ORVASpaceStop(volume.get()), -1);
  EXPECT_FALSE(LinesWith("Fail to unmount [/volume3]").empty());
  const Owned<SpaceInfo> cache = Get("/dev/md6");
  EXPECT_EQ(ORVASpaceStop(cache.get()), 0) << "only a volume space is unmounted";
}

}  // namespace
}  // namespace orva::test
