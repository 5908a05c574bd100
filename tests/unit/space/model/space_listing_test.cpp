/*
 * Exercises the listing of storage spaces in two ways: through whole listings built from a map
 * file and build files on disk, and through direct calls on in-memory records. The fixture
 * replaces the array reads, layer lookups and device sizes with maps that a test fills before it
 * calls List, so the result depends on what the test declared as running. Build files go through
 * the real file functions and are removed in TearDown along with the map and the marker. The later
 * tests need no fixture: they turn a build object into a space record, feed progress from fake
 * sources, and merge such records into a hand-made list.
 */
#include "space/model/space_listing.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <map>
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

using space::ListSpaces;

// A pool on two RAID5 arrays with two volumes and a LUN.
constexpr char kPool[] =
    R"(  <space path="/dev/vg1" reference="@storage_pool" uuid="pool-uuid" device_type="6" drive_type="0" container_type="2" limited_raidgroup_num="-1" space_id="1">
    <device>
      <lvm path="/dev/vg1" uuid="vg1-uuid" designed_pv_counts="2" status="normal" total_size="1073741824000" free_size="107374182400" pe_size="4194304" expansible="0" max_size="0">
        <raids>
          <raid path="/dev/md1" uuid="md1-uuid" level="raid5" version="1.2" layout="left-symmetric"/>
          <raid path="/dev/md2" uuid="md2-uuid" level="raid5" version="1.2" layout="left-symmetric"/>
        </raids>
      </lvm>
    </device>
    <reference>
      <volumes>
        <volume path="/volume1" dev_path="/dev/vg1/volume_1" uuid="volume1-uuid" type="btrfs"/>
        <volume path="/volume2" dev_path="/dev/vg1/volume_2" uuid="volume2-uuid"/>
      </volumes>
      <iscsitrgs>
        <iscsitrg path="lun_a" dev_path="/dev/vg1/iscsi_0" uuid="lun-uuid"/>
      </iscsitrgs>
    </reference>
  </space>
)";

// A volume on one RAID1 array.
constexpr char kVolume[] =
    R"(  <space path="/dev/md3" reference="/volume3" uuid="md3-space" device_type="2" drive_type="0" container_type="2" limited_raidgroup_num="-1" space_id="3">
    <device>
      <raid path="/dev/md3" uuid="md3-uuid" level="raid1" version="1.2"/>
    </device>
    <reference>
      <volume path="/volume3" dev_path="/dev/md3" uuid="volume3-uuid"/>
    </reference>
  </space>
)";

// A hybrid volume on two arrays joined by a volume group.
constexpr char kJvx[] =
    R"(  <space path="/dev/vg1001/lv" reference="/volume4" uuid="jvx-space" device_type="1" drive_type="0" container_type="2" limited_raidgroup_num="-1" space_id="4">
    <device>
      <lvm path="/dev/vg1001" uuid="vg1001-uuid" designed_pv_counts="2" status="normal" total_size="2000000000" free_size="0" pe_size="4194304" expansible="0" max_size="0">
        <raids>
          <raid path="/dev/md4" uuid="md4-uuid" level="raid5" version="1.2"/>
          <raid path="/dev/md5" uuid="md5-uuid" level="raid1" version="1.2"/>
        </raids>
      </lvm>
    </device>
    <reference>
      <volume path="/volume4" dev_path="/dev/vg1001/lv" uuid="volume4-uuid"/>
    </reference>
  </space>
)";

// The SSD cache that serves the volume on /dev/md3.
constexpr char kCache[] =
    R"(  <space path="/dev/md6" reference="@ssd_cache:md3-space" uuid="cache-space" device_type="2" drive_type="1" container_type="2" limited_raidgroup_num="-1" space_id="6">
    <device>
      <raid path="/dev/md6" uuid="md6-uuid" level="raid1" version="1.2"/>
    </device>
  </space>
)";

// The fragments are joined in the order given, and the listing keeps that order. The ASSERT macros
// return from this helper alone, so a failed write marks the test as failed but its body still
// goes on.
void WriteMap(const std::string& spaces) {
  ASSERT_TRUE(MakeDirectory("/run/space", 0755));
  ASSERT_TRUE(
      ReplaceFile(SPACE_MAP_FILE, "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<spaces>\n" + spaces + "</spaces>\n"));
}

// Copies the paths into strings, so the result can be compared after the list has been refilled or
// released. An empty chain gives an empty vector.
std::vector<std::string> PathsOf(const SpaceInfo* head) {
  std::vector<std::string> paths;
  for (const SpaceInfo* space : Records(head)) paths.emplace_back(space->szPath);
  return paths;
}

// The returned pointer is borrowed from the chain and must not be used once the list is refilled.
// The first match wins, and a missing path gives null.
const SpaceInfo* Find(const SpaceInfo* head, const char* path) {
  for (const SpaceInfo* space : Records(head)) {
    if (std::string(space->szPath) == path) return space;
  }
  return nullptr;
}

// A space without running arrays has a null list, not an empty one, so that case is counted as 0
// before the library is asked.
int ArrayCount(const SpaceInfo& space) { return space.pRaidList ? RAIDListCount(space.pRaidList) : 0; }

// The arrays that run: a read answers a fresh copy of the one kept under its path, after as many interruptions as
// are asked for. The layer devices over spaces and the devices' sizes are the test's too.
class SpaceListing : public testing::Test {
 protected:
  // The paths are fixed and shared by the tests, so a leftover map, marker or build file would
  // show up in the next test's listing.
  void TearDown() override {
    std::filesystem::remove(SPACE_MAP_FILE);
    std::filesystem::remove(SPACE_NO_VOLUME_MARKER);
    ORVASpaceBuildFileRemove(builds_.get());
  }

  // Arrays are keyed by path, so a second Run with the same path replaces the first spec.
  // Run({"/dev/md1"}) names the path alone and leaves the other fields at their defaults.
  void Run(const ArraySpec& spec) { running_[spec.path] = spec; }
  // Covers the arrays named by the four map fragments. A test that wants an array to be missing
  // calls Run for the others instead.
  void RunAll() {
    for (const char* md : {"/dev/md1", "/dev/md2", "/dev/md3", "/dev/md4", "/dev/md5", "/dev/md6"}) Run({md});
  }

  // The sources capture the fixture, not copies of its maps, so a test can change running_, sizes_
  // or interruptions_ between two calls and the next listing sees it. The return value is the
  // number of records, or -1 on failure.
  int List(const SpaceFilter* filter, Owned<SpaceInfo>& list) {
    space::ListingSources sources;
    // Answers in three ways that the listing must tell apart: 1 with a new record, 0 with "not
    // found" for an array that does not run, and -1 for a read that failed.
    sources.readArray = [this](const char* md, RAIDInfo** info) -> int {
      // Counted before the interruption check, so an interrupted attempt and a read of an absent
      // array count as reads too.
      ++reads_[md];
      // Each interrupted read uses up one unit. With 1 the first attempt fails and the second gets
      // the array; with 2 both attempts fail.
      if (interruptions_ > 0) {
        --interruptions_;
        OLIBCErrSetEx(OLIBC_ERR_INTERRUPTED, __FILE_NAME__, __LINE__);
        return -1;
      }
      const auto found = running_.find(md);
      if (found == running_.end()) {
        OLIBCErrSetEx(OLIBC_ERR_NOT_FOUND, __FILE_NAME__, __LINE__);
        return 0;
      }
      *info = MakeArray(found->second);
      return 1;
    };
    // A device with no entry in layers_ answers -1, which is the normal case for a plain path: the
    // listing then goes on with the path it was given.
    sources.layerSpacePath = [this](const char* device, char* spacePath, int size) -> int {
      const auto found = layers_.find(device);
      if (found == layers_.end()) {
        OLIBCErrSetEx(OLIBC_ERR_NOT_FOUND, __FILE_NAME__, __LINE__);
        return -1;
      }
      return CopyText(spacePath, static_cast<std::size_t>(size), found->second) ? 0 : -1;
    };
    // A device with no entry in sizes_ cannot be opened, and its space is listed with size 0
    // instead of failing the listing. Tests that do not look at sizes leave the map empty.
    sources.deviceSize = [this](const char* device, uint64_t* bytes) -> int {
      const auto found = sizes_.find(device);
      if (found == sizes_.end()) {
        OLIBCErrSetEx(OLIBC_ERR_OPEN, __FILE_NAME__, __LINE__);
        return -1;
      }
      *bytes = found->second;
      return 0;
    };
    return ListSpaces(filter, Out(list), sources);
  }

  // Announces an operation of this process in a build file.
  void Announce(int task, int step, const char* path, int spaceType, int deviceType) {
    SpaceBuildFileObj* build = ORVASpaceBuildFileObjAlloc();
    ASSERT_NE(build, nullptr);
    // Taken before the new object joins the list, so the first announcement gets sequence 0 and
    // the second gets 1.
    const int sequence = static_cast<int>(CountOf(builds_.get()));
    ASSERT_EQ(ORVASpaceBuildFileObjInit(sequence, task, step, path, spaceType, deviceType, build), 0);
    // The push receives the head by address and may change it, so ownership leaves builds_ for the
    // push and comes back with the new head. The object is in the list before its file is written,
    // so TearDown covers it even when the write fails.
    SpaceBuildFileObj* head = builds_.release();
    ORVASpaceBuildFileObjPush(&head, build);
    builds_.reset(head);
    ASSERT_EQ(ORVASpaceBuildFileSet(build), 0);
  }

  std::map<std::string, ArraySpec> running_;
  std::map<std::string, std::string> layers_;
  std::map<std::string, uint64_t> sizes_;
  // Reads per array path, counted over every List call of one test; a test that wants the count of
  // a single listing must check it before listing again.
  std::map<std::string, int> reads_;
  int interruptions_ = 0;
  // Owns the announced objects, since TearDown needs them to find the files to remove.
  Owned<SpaceBuildFileObj> builds_;
};

TEST_F(SpaceListing, WithoutAMapNothingIsListed) {
  Owned<SpaceInfo> list;
  EXPECT_EQ(List(nullptr, list), 0);
  EXPECT_EQ(list, nullptr);
  // The out pointer already holds a record, and the call has to refuse it instead of overwriting
  // it. The owner keeps the same address, so the record is freed at the end of the test.
  SpaceInfo* given = ORVASpaceInfoAlloc();
  const Owned<SpaceInfo> owner(given);
  EXPECT_EQ(ORVASpaceInfoFilter(nullptr, &given), -1);
  EXPECT_EQ(OLIBCErrGet(), OLIBC_ERR_BAD_PARAMETER);
  EXPECT_EQ(ORVASpaceInfoFilter(nullptr, nullptr), -1);
}

TEST_F(SpaceListing, TheMarkerEmptiesEveryListing) {
  WriteMap(std::string(kPool) + kVolume);
  RunAll();
  // The marker is an empty file, so its presence alone decides. Map and arrays are complete here,
  // which is shown by the 5 records that appear once it is gone: four from the pool and one
  // volume.
  ASSERT_TRUE(ReplaceFile(SPACE_NO_VOLUME_MARKER, ""));
  Owned<SpaceInfo> list;
  EXPECT_EQ(List(nullptr, list), 0);
  EXPECT_EQ(list, nullptr);
  EXPECT_EQ(ORVASpaceInfoEnum(SPACE_TYPES_ALL, Out(list)), 0);
  // Must stand before the last listing, which does read the arrays. It speaks for List alone,
  // since ORVASpaceInfoEnum does not go through the fixture's sources.
  EXPECT_TRUE(reads_.empty()) << "the map is not even read";
  std::filesystem::remove(SPACE_NO_VOLUME_MARKER);
  EXPECT_EQ(List(nullptr, list), 5);
}

// The build files share the map's folder: one that cannot be listed, by a user that may only pass through it, fails
// the listing even though the map is read.
TEST_F(SpaceListing, BuildFilesThatCannotBeReadFailTheListing) {
  constexpr uid_t kUser = 4242;
  WriteMap(kVolume);
  RunAll();
  ASSERT_EQ(chmod("/run/space", 0711), 0);
  // Permission bits do not hold back root, so the listing runs in a child that gives up its
  // rights. Mode 0711 lets that user open the map by name but not list the folder.
  const pid_t child = Spawn([&] {
    // The group has to change first, because after setuid the process may no longer change it.
    // Exit code 2 means the rights could not be dropped, as opposed to 1 for a wrong result of the
    // listing.
    if (setgid(kUser) != 0 || setuid(kUser) != 0) return 2;
    Owned<SpaceInfo> list;
    // Checked inside the child, since its changes to reads_ do not reach the parent. One read of
    // /dev/md3 shows that the map was parsed before the build files failed the listing.
    return List(nullptr, list) == -1 && !list && reads_["/dev/md3"] == 1 ? 0 : 1;
  });
  const int status = Reap(child);
  // The mode is restored before the child's status is judged, so a failed assertion there does not
  // leave the folder closed to later tests. WEXITSTATUS has a meaning only after WIFEXITED holds.
  ASSERT_EQ(chmod("/run/space", 0755), 0);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_FALSE(LinesWith("failed to parse building space file").empty());
  EXPECT_FALSE(LinesWith("Failed to enum spaces from building file").empty());
}

TEST_F(SpaceListing, AMapThatCannotBeParsedFailsTheListing) {
  ASSERT_TRUE(MakeDirectory("/run/space", 0755));
  ASSERT_TRUE(ReplaceFile(SPACE_MAP_FILE, "<spaces><space path=\"/dev/md3\""));
  Owned<SpaceInfo> list;
  EXPECT_EQ(List(nullptr, list), -1);
  EXPECT_EQ(list, nullptr);
  EXPECT_FALSE(LinesWith("Failed to enum spaces from mapping file").empty());
}

TEST_F(SpaceListing, APoolIsListedAfterItsVolumesAndLuns) {
  WriteMap(kPool);
  Run({"/dev/md1"});
  Run({"/dev/md2"});
  Owned<SpaceInfo> list;
  // The map holds a single space element. The other three records come from the two volumes and
  // the LUN in its reference section, and they precede the pool.
  ASSERT_EQ(List(nullptr, list), 4);
  EXPECT_EQ(PathsOf(list.get()),
            (std::vector<std::string>{"/dev/vg1/volume_1", "/dev/vg1/volume_2", "/dev/vg1/iscsi_0", "/dev/vg1"}));
  const auto records = Records(list.get());
  const SpaceInfo& pool = *records[3];
  EXPECT_EQ(pool.type, static_cast<uint32_t>(SPACE_TYPE_POOL));
  EXPECT_STREQ(pool.szReference, "/dev/vg1") << "a listed pool carries its own path";
  EXPECT_STREQ(pool.szParent, "/dev/vg1");
  EXPECT_EQ(pool.ullSize, 1073741824000ULL);
  // Both arrays are RAID5 in the map, and RAID5 bears the loss of one disk, so the smallest
  // redundancy in the group is 1. The children report the same value.
  EXPECT_EQ(pool.minRedundancy, 1);
  EXPECT_EQ(ArrayCount(pool), 2);
  EXPECT_STREQ(pool.pRaidList->pInfo->szUUID, "md1-uuid") << "the UUID comes from the map";

  const std::vector<std::pair<uint32_t, std::string>> children = {
      {SPACE_TYPE_VOLUME, "/volume1"}, {SPACE_TYPE_VOLUME, "/volume2"}, {SPACE_TYPE_LUN, "lun_a"}};
  for (std::size_t i = 0; i < children.size(); ++i) {
    const SpaceInfo& child = *records[i];
    EXPECT_EQ(child.type, children[i].first) << i;
    EXPECT_EQ(child.szReference, children[i].second) << i;
    EXPECT_STREQ(child.szParent, "/dev/vg1") << i;
    EXPECT_EQ(child.deviceType, static_cast<uint32_t>(SPACE_DEVICE_RAID_GROUPS)) << i;
    EXPECT_EQ(child.minRedundancy, 1) << i;
    EXPECT_EQ(child.status.activity, static_cast<uint32_t>(SPACE_ACTIVITY_IDLE)) << i;
    // The children share one copy of the group and one reading of the arrays; the pool keeps its own.
    EXPECT_EQ(child.pVgInfo, records[0]->pVgInfo) << i;
    EXPECT_EQ(child.pRaidList, records[0]->pRaidList) << i;
    EXPECT_NE(child.pVgInfo, pool.pVgInfo) << i;
    EXPECT_NE(child.pRaidList, pool.pRaidList) << i;
  }
  EXPECT_STREQ(records[1]->szUUID, "volume2-uuid");
  // The three holders are the two volumes and the LUN. The pool is not one of them, so a count of
  // 4 would mean that its separate copy had become shared.
  EXPECT_EQ(records[0]->pVgInfo->refCount, 3);
  EXPECT_EQ(records[0]->pRaidList->refCount, 3);
  EXPECT_EQ(reads_["/dev/md1"], 2) << "once for the pool, once for its children";
}

TEST_F(SpaceListing, SelectorsOnPoolsAndTheirVolumes) {
  WriteMap(std::string(kPool) + kVolume);
  RunAll();
  // The filter stores the address of the mask, not its value, so the mask must outlive the filters
  // in the table; a null pointer leaves that selector out.
  static const uint32_t kLuns = SPACE_TYPE_LUN;
  struct Case {
    const char* name;
    SpaceFilter filter;
    std::vector<std::string> paths;
  };
  // The pool's own szParent is also /dev/vg1, yet the Parent case gives its three children without
  // it. /dev/md2 carries the whole group, so MdOfThePool gives the children as well as the pool.
  // TopLevel drops the children and keeps the pool and the plain volume.
  const Case cases[] = {
      {"TopLevel", {.blTopLevel = 1}, {"/dev/vg1", "/dev/md3"}},
      {"Parent", {.szParent = "/dev/vg1"}, {"/dev/vg1/volume_1", "/dev/vg1/volume_2", "/dev/vg1/iscsi_0"}},
      {"Luns", {.pTypeMask = &kLuns}, {"/dev/vg1/iscsi_0"}},
      {"MdOfThePool",
       {.szMdPath = "/dev/md2"},
       {"/dev/vg1/volume_1", "/dev/vg1/volume_2", "/dev/vg1/iscsi_0", "/dev/vg1"}},
      {"Reference", {.szReference = "/volume3"}, {"/dev/md3"}},
      {"PathOfAPoolsVolume", {.szPath = "/dev/vg1/volume_2"}, {"/dev/vg1/volume_2"}},
      {"UuidOfAPoolsVolume", {.szUUID = "volume2-uuid"}, {"/dev/vg1/volume_2"}},
  };
  for (const Case& c : cases) {
    Owned<SpaceInfo> list;
    ASSERT_EQ(List(&c.filter, list), static_cast<int>(c.paths.size())) << c.name;
    EXPECT_EQ(PathsOf(list.get()), c.paths) << c.name;
  }
}

// A pool's volumes have the sizes of their own devices, read afresh; a space on a volume group has the group's.
TEST_F(SpaceListing, SizesComeFromTheDevicesOrTheGroup) {
  WriteMap(std::string(kPool) + kVolume + kJvx);
  RunAll();
  // The two entries of 1 byte are there to be ignored: the pool must still show 1073741824000 and
  // the hybrid volume 2000000000, both taken from total_size of their groups. volume_2 has no
  // entry, so its size stays 0.
  sizes_ = {{"/dev/vg1/volume_1", 100ULL << 30},
            {"/dev/vg1/iscsi_0", 50ULL << 30},
            {"/dev/md3", 7ULL << 30},
            {"/dev/vg1", 1},
            {"/dev/vg1001/lv", 1}};
  Owned<SpaceInfo> list;
  ASSERT_EQ(List(nullptr, list), 6);
  EXPECT_EQ(Find(list.get(), "/dev/vg1/volume_1")->ullSize, 100ULL << 30);
  EXPECT_EQ(Find(list.get(), "/dev/vg1/volume_2")->ullSize, 0U) << "its device cannot be read";
  EXPECT_EQ(Find(list.get(), "/dev/vg1/iscsi_0")->ullSize, 50ULL << 30);
  const SpaceInfo* pool = Find(list.get(), "/dev/vg1");
  EXPECT_EQ(pool->ullSize, 1073741824000ULL);
  ASSERT_NE(pool->pVgInfo, nullptr);
  EXPECT_EQ(pool->pVgInfo->pLvList->ullSize, 100ULL << 30) << "the pool's own copy of the group is read too";
  EXPECT_EQ(Find(list.get(), "/dev/md3")->ullSize, 7ULL << 30);
  EXPECT_EQ(Find(list.get(), "/dev/vg1001/lv")->ullSize, 2000000000U);
}

// A path that names a layer device over a space finds that space; the caller's filter stays as it was given.
TEST_F(SpaceListing, ALayerDeviceFindsTheSpaceUnderIt) {
  WriteMap(std::string(kPool) + kVolume);
  RunAll();
  layers_["/dev/mapper/cached_md3"] = "/dev/md3";
  // The same pointer goes into the filter and into the later EXPECT_EQ, which compares addresses,
  // not text. It would catch a listing that left its translated path in the caller's filter.
  const char* const layer = "/dev/mapper/cached_md3";
  SpaceFilter filter{};
  filter.szPath = layer;
  Owned<SpaceInfo> list;
  ASSERT_EQ(List(&filter, list), 1);
  EXPECT_STREQ(list->szPath, "/dev/md3");
  EXPECT_EQ(filter.szPath, layer);
  // layers_ has no entry for this path, so the lookup answers -1 and the original path must still
  // match.
  filter.szPath = "/dev/vg1/volume_1";
  ASSERT_EQ(List(&filter, list), 1) << "a path under no layer is taken as it is";
  EXPECT_STREQ(list->szPath, "/dev/vg1/volume_1");
}

// An array of the map that no longer runs leaves the record, and the record says so.
TEST_F(SpaceListing, AnArrayThatNoLongerRunsCountsInTheHealth) {
  WriteMap(std::string(kPool) + kVolume + kJvx);
  // Of the five arrays in the map two run. /dev/vg1 loses md1, /dev/vg1001 loses md5, and the
  // volume on md3 loses everything it has, so the two groups report a missing array while the
  // volume reports a crash.
  Run({"/dev/md2"});
  Run({"/dev/md4"});
  Owned<SpaceInfo> list;
  ASSERT_EQ(List(nullptr, list), 6);
  const SpaceInfo* pool = Find(list.get(), "/dev/vg1");
  ASSERT_NE(pool, nullptr);
  EXPECT_EQ(pool->status.health, SPACE_HEALTH_VG_MISSING_ARRAY);
  EXPECT_EQ(ORVASpaceIsCrashed(pool), 1);
  EXPECT_EQ(ArrayCount(*pool), 1);
  EXPECT_EQ(Find(list.get(), "/dev/vg1/volume_1")->status.health, SPACE_HEALTH_VG_MISSING_ARRAY);
  const SpaceInfo* volume = Find(list.get(), "/dev/md3");
  ASSERT_NE(volume, nullptr);
  EXPECT_EQ(volume->status.health, SPACE_HEALTH_CRASHED) << "a volume without its only array";
  EXPECT_EQ(volume->pRaidList, nullptr);
  EXPECT_EQ(Find(list.get(), "/dev/vg1001/lv")->status.health, SPACE_HEALTH_VG_MISSING_ARRAY);

  // With no array left the pool and its three children drop out, 6 records becoming 2. The plain
  // volume and the hybrid volume stay, so a volume that lost its arrays can still be seen.
  running_.clear();
  ASSERT_EQ(List(nullptr, list), 2) << "a pool without any array goes with its volumes";
  EXPECT_EQ(PathsOf(list.get()), (std::vector<std::string>{"/dev/md3", "/dev/vg1001/lv"}));
}

TEST_F(SpaceListing, TheRealArraysOfTheSandboxNeverRun) {
  WriteMap(std::string(kPool) + kVolume);
  Owned<SpaceInfo> list;
  // Goes through the public call with the platform's own sources, not the fixture's. None of the
  // mapped arrays exists, so the pool is dropped with its children and the crashed volume is the
  // one record left.
  ASSERT_EQ(ORVASpaceInfoFilter(nullptr, Out(list)), 1);
  EXPECT_STREQ(list->szPath, "/dev/md3");
  EXPECT_EQ(list->status.health, SPACE_HEALTH_CRASHED);
  EXPECT_EQ(ORVASpaceIsNormal(list.get()), 0);
  EXPECT_EQ(RAIDBuildStatusAllNormal(), 0);
}

TEST_F(SpaceListing, ADegradedRaid5ThatRebuildsIsInTheBackground) {
  WriteMap(kPool);
  // md1 is degraded and has rebuilt 250 of 1000 with 60 seconds left, while md2 is at its
  // defaults. The state of this one array must reach the pool and its three children, as they all
  // lie on the same group.
  Run({"/dev/md1", RAID_LEVEL_RAID5, RAID_STATUS_DEGRADED, {"a", "b", "c"}, {RAID_REBUILD_RUNNING, 250, 1000, 60}});
  Run({"/dev/md2"});
  Owned<SpaceInfo> list;
  ASSERT_EQ(List(nullptr, list), 4);
  for (const SpaceInfo* space : Records(list.get())) {
    EXPECT_EQ(space->status.health, SPACE_HEALTH_DEGRADED) << space->szPath;
    EXPECT_EQ(space->status.activity, static_cast<uint32_t>(SPACE_ACTIVITY_BACKGROUND)) << space->szPath;
    EXPECT_EQ(space->status.action, SPACE_TASK_PARITY_SYNC) << space->szPath;
    EXPECT_EQ(space->status.ullDone, 250U) << space->szPath;
    EXPECT_EQ(space->status.ullTotal, 1000U) << space->szPath;
    EXPECT_EQ(space->status.ullSecondsLeft, 60U) << space->szPath;
  }
}

TEST_F(SpaceListing, AnInterruptedReadIsTriedOnceMore) {
  WriteMap(kVolume);
  Run({"/dev/md3", RAID_LEVEL_RAID1});
  Owned<SpaceInfo> list;
  // The first attempt is interrupted and the second succeeds, so the record is complete and its
  // health is 0. The counter is then back at 0 and has to be set again for the next part.
  interruptions_ = 1;
  ASSERT_EQ(List(nullptr, list), 1);
  EXPECT_EQ(ArrayCount(*list), 1);
  EXPECT_EQ(list->status.health, 0);
  EXPECT_FALSE(LinesWith("raid info get failed because of interrupt").empty());

  // Both attempts are interrupted and no third follows. The listing still succeeds, but the array
  // counts as missing, so its volume is shown as crashed.
  interruptions_ = 2;
  ASSERT_EQ(List(nullptr, list), 1);
  EXPECT_EQ(ArrayCount(*list), 0);
  EXPECT_EQ(list->status.health, SPACE_HEALTH_CRASHED);
}

// Build files of this process: it is alive, so they are read and not removed.
TEST_F(SpaceListing, ACreationNotYetMappedIsListedWhileItRuns) {
  // No map is written, so whatever is listed comes from the build files alone. The creation must
  // appear, since it has no other source yet; the expansion must not.
  Announce(SPACE_TASK_CREATE, 3, "/dev/vg7", SPACE_TYPE_POOL, SPACE_DEVICE_RAID_GROUPS);
  Announce(SPACE_TASK_EXPAND_WITH_DISKS, 2, "/dev/vg8", SPACE_TYPE_POOL, SPACE_DEVICE_RAID_GROUPS);
  Owned<SpaceInfo> list;
  ASSERT_EQ(List(nullptr, list), 1) << "an expansion of a space that is not mapped shows nothing";
  EXPECT_STREQ(list->szPath, "/dev/vg7");
  EXPECT_STREQ(list->szParent, "/dev/vg7");
  EXPECT_STREQ(list->szReference, "@storage_pool");
  EXPECT_EQ(list->status.activity, static_cast<uint32_t>(SPACE_ACTIVITY_ACTING));
  EXPECT_EQ(list->status.action, SPACE_TASK_CREATE);
  EXPECT_EQ(list->status.step, 3U);
  EXPECT_EQ(list->status.builderPid, static_cast<uint32_t>(getpid()));
  EXPECT_EQ(ArrayCount(*list), 1) << "the array it plans";
}

// The activity is known only after the build files; a filter for it must still find a space under repair.
TEST_F(SpaceListing, AnOperationOnAMappedSpaceOverwritesItsStatus) {
  WriteMap(std::string(kPool) + kVolume);
  // md1 is left out, so the pool has the health of a group with a missing array before the repair
  // is laid over it. That health must survive the merge.
  Run({"/dev/md2"});
  Run({"/dev/md3", RAID_LEVEL_RAID1});
  Announce(SPACE_TASK_REPAIR, 4, "/dev/vg1", SPACE_TYPE_POOL, SPACE_DEVICE_RAID_GROUPS);
  static const uint32_t kActing = SPACE_ACTIVITY_ACTING;
  static const uint32_t kIdle = SPACE_ACTIVITY_IDLE;
  SpaceFilter acting{};
  acting.pActivity = &kActing;
  Owned<SpaceInfo> list;
  // The repair names the pool's path, and its status goes to the pool alone. The pool's volumes
  // remain idle although they lie on the same group.
  ASSERT_EQ(List(&acting, list), 1);
  EXPECT_STREQ(list->szPath, "/dev/vg1");
  EXPECT_EQ(list->status.action, SPACE_TASK_REPAIR);
  EXPECT_EQ(list->status.step, 4U);
  EXPECT_EQ(list->status.health, SPACE_HEALTH_VG_MISSING_ARRAY) << "a build file of health 0 keeps the array's";
  EXPECT_EQ(list->minRedundancy, 1);

  SpaceFilter idle{};
  idle.pActivity = &kIdle;
  // The four are the two volumes, the LUN and the volume on /dev/md3. The pool would have passed
  // this filter on its state before the merge, so its absence shows that the final activity
  // decides.
  ASSERT_EQ(List(&idle, list), 4) << "the pool's volumes and the other volume";
  EXPECT_EQ(Find(list.get(), "/dev/vg1"), nullptr);
}

TEST_F(SpaceListing, ADeletedVolumePassesItsStatusToItsCache) {
  WriteMap(std::string(kVolume) + kCache);
  RunAll();
  // A volume is announced by its reference, /volume3, not by its device path. The match must
  // therefore be made on the reference of the listed space.
  Announce(SPACE_TASK_DELETE, 5, "/volume3", SPACE_TYPE_VOLUME, SPACE_DEVICE_RAID_GROUP);
  Owned<SpaceInfo> list;
  ASSERT_EQ(List(nullptr, list), 2);
  const SpaceInfo* volume = Find(list.get(), "/dev/md3");
  const SpaceInfo* cache = Find(list.get(), "/dev/md6");
  ASSERT_TRUE(volume && cache);
  // The map says "@ssd_cache:md3-space", and the listing keeps the part after the colon. That is
  // the UUID of the volume's space, which ties the cache to the volume whose status it takes over.
  EXPECT_STREQ(cache->szReference, "md3-space");
  for (const SpaceInfo* space : {volume, cache}) {
    EXPECT_EQ(space->status.health, SPACE_HEALTH_DELETING) << space->szPath;
    EXPECT_EQ(space->status.action, SPACE_TASK_DELETE) << space->szPath;
    EXPECT_EQ(space->status.step, 5U) << space->szPath;
    EXPECT_EQ(ORVASpaceIsCrashed(space), 1) << space->szPath;
  }
}

TEST_F(SpaceListing, AFinishedDeletionShowsNothing) {
  WriteMap(kVolume);
  RunAll();
  // The same deletion at step 5 turns the volume to deleting; step 9 marks it as finished, and the
  // listed space keeps the state read from its array.
  Announce(SPACE_TASK_DELETE, 9, "/volume3", SPACE_TYPE_VOLUME, SPACE_DEVICE_RAID_GROUP);
  Owned<SpaceInfo> list;
  ASSERT_EQ(List(nullptr, list), 1);
  EXPECT_EQ(list->status.activity, static_cast<uint32_t>(SPACE_ACTIVITY_IDLE));
  EXPECT_EQ(list->status.health, 0);
}

// A build file as the reader gives it.
struct BuildSpec {
  int32_t task;
  int32_t step;
  int32_t spaceType;
  int32_t deviceType;
  const char* path;
  const char* poolPath = "";
  std::vector<const char*> devices = {};
  std::vector<const char*> disks = {};
  int32_t level = RAID_LEVEL_RAID5;
};

// Builds the object in memory and writes no file. The process id 4321 and the steps 2 of 6 are
// fixed so that the tests can recognize them in the resulting record.
Owned<SpaceBuildFileObj> MakeBuild(const BuildSpec& spec) {
  Owned<SpaceBuildFileObj> build(ORVASpaceBuildFileObjAlloc());
  ORVASpaceBuildFileObjInit(0, spec.task, spec.step, spec.path, spec.spaceType, spec.deviceType, build.get());
  build->pid = 4321;
  build->cur_step_count = 2;
  build->total_step_count = 6;
  build->raid_level = spec.level;
  CopyText(build->pool_path, spec.poolPath);
  // The list is passed by address because a push may have to move it when it grows.
  for (const char* device : spec.devices) OLIBCSzListPush(&build->building_devices, device);
  for (const char* disk : spec.disks) OLIBCSzListPush(&build->disks, disk);
  return build;
}

TEST(SpaceUnderConstruction, NamesTheSpaceByItsType) {
  struct Case {
    BuildSpec build;
    const char* path;
    const char* reference;
    const char* parent;
    int32_t health;
  };
  // Volumes and LUNs are known by their reference, so their path stays empty and the parent comes
  // from the pool path. Pools and unused spaces are known by their path, which is also their
  // parent, and a cache has a path alone. Health 8 goes with SPACE_TASK_DELETE and
  // SPACE_TASK_TRANSIENT_DELETE, but not with SPACE_TASK_DELETING.
  const Case cases[] = {
      {{SPACE_TASK_EXPAND_WITH_DISKS, 1, SPACE_TYPE_VOLUME, 6, "/volume1", "/dev/vg1"}, "", "/volume1", "/dev/vg1", 0},
      {{SPACE_TASK_DELETE, 1, SPACE_TYPE_LUN, 6, "lun_a", "/dev/vg1"}, "", "lun_a", "/dev/vg1", 8},
      {{SPACE_TASK_REPAIR, 1, SPACE_TYPE_POOL, 6, "/dev/vg1"}, "/dev/vg1", "@storage_pool", "/dev/vg1", 0},
      {{SPACE_TASK_TRANSIENT_DELETE, 1, SPACE_TYPE_SSD_CACHE, 2, "/dev/md6"}, "/dev/md6", "", "", 8},
      {{SPACE_TASK_DELETING, 1, SPACE_TYPE_UNUSED, 2, "/dev/md7"}, "/dev/md7", "@unused", "/dev/md7", 0},
  };
  for (const Case& c : cases) {
    // The build object is a temporary that is gone at the end of this statement, so the record
    // must hold copies of its texts and not point into it.
    const Owned<SpaceInfo> space = space::UnderConstruction(*MakeBuild(c.build));
    ASSERT_NE(space, nullptr);
    EXPECT_STREQ(space->szPath, c.path) << c.build.path;
    EXPECT_STREQ(space->szReference, c.reference) << c.build.path;
    EXPECT_STREQ(space->szParent, c.parent) << c.build.path;
    EXPECT_EQ(space->status.health, c.health) << c.build.path;
    EXPECT_EQ(space->status.activity, static_cast<uint32_t>(SPACE_ACTIVITY_ACTING)) << c.build.path;
    EXPECT_EQ(space->status.action, c.build.task) << c.build.path;
    EXPECT_EQ(space->status.builderPid, 4321U) << c.build.path;
    EXPECT_EQ(space->status.currentStep, 2U) << c.build.path;
    EXPECT_EQ(space->status.totalSteps, 6U) << c.build.path;
    EXPECT_EQ(space->type, static_cast<uint32_t>(c.build.spaceType)) << c.build.path;
    EXPECT_EQ(space->pRaidList, nullptr) << c.build.path;
  }
}

TEST(SpaceUnderConstruction, ACreationCarriesThePlannedArray) {
  // The three kinds that are built on arrays each get one planned array, made from the disks of
  // the build file: three disks give raidDisks 3, with all three in sync.
  for (const int32_t deviceType : {SPACE_DEVICE_JVX, SPACE_DEVICE_RAID_GROUP, SPACE_DEVICE_RAID_GROUPS}) {
    const Owned<SpaceInfo> space = space::UnderConstruction(*MakeBuild(
        {SPACE_TASK_CREATE, 1, SPACE_TYPE_POOL, deviceType, "/dev/vg2", "", {}, {"/dev/sda", "/dev/sdb", "/dev/sdc"}}));
    ASSERT_EQ(ArrayCount(*space), 1) << deviceType;
    const RAIDInfo& planned = *space->pRaidList->pInfo;
    EXPECT_EQ(planned.level, static_cast<uint32_t>(RAID_LEVEL_RAID5));
    EXPECT_EQ(planned.raidDisks, 3);
    EXPECT_EQ(RAIDDiskCount(planned.pDisks, RAID_DISK_IN_SYNC), 3);
    EXPECT_EQ(RAIDDiskListSearch(planned.pDisks, "/dev/sdb", nullptr), 1);
  }
  const Owned<SpaceInfo> single =
      space::UnderConstruction(*MakeBuild({SPACE_TASK_CREATE, 1, SPACE_TYPE_VOLUME, SPACE_DEVICE_SINGLE, "/volume1"}));
  EXPECT_EQ(single->pRaidList, nullptr);
  EXPECT_EQ(single->containerType, 2U);
  // Disks and a RAID level are present here too, so the task is what keeps the array from being
  // planned.
  const Owned<SpaceInfo> repair = space::UnderConstruction(
      *MakeBuild({SPACE_TASK_REPAIR, 1, SPACE_TYPE_POOL, SPACE_DEVICE_RAID_GROUPS, "/dev/vg2", "", {}, {"/dev/sda"}}));
  EXPECT_EQ(repair->pRaidList, nullptr) << "only a creation plans an array";
}

// Each step reads its progress from its own source, over the devices of the build file.
TEST(SpaceUnderConstruction, EachStepTakesTheProgressOfItsSource) {
  // Logs which source was asked and for which devices, so that a case can also show that the other
  // sources were left alone.
  std::string asked;
  space::ProgressSources sources;
  // The figures differ by device so that a sum can be told from a single answer: /dev/sda with 10
  // of 100 and /dev/sdb with 5 of 50 make 15 of 150.
  sources.fullDevicePass = [&](const char* device) {
    asked += std::string("pass ") + device + ";";
    return std::string(device) == "/dev/sda" ? space::Progress{10, 100} : space::Progress{5, 50};
  };
  // Takes the whole list of arrays in one call and answers with one sum, unlike the other sources,
  // which are asked for one device at a time.
  sources.rebuild = [&](const OLIBCSzList* mdPaths, RAIDRebuildStatus* sum) {
    asked += "rebuild";
    for (int i = 0; i < mdPaths->count; ++i) asked += std::string(" ") + OLIBCSzListGet(mdPaths, i);
    asked += ";";
    *sum = {RAID_REBUILD_RUNNING, 300, 1000, 70};
    return 0;
  };
  sources.mkfs = [&](const char* device, uint64_t* done, uint64_t* total) {
    asked += std::string("mkfs ") + device + ";";
    *done = 7;
    *total = 9;
    return 0;
  };
  sources.expand = [&](const char* device, float* percent) {
    asked += std::string("expand ") + device + ";";
    *percent = 42.7F;
    return 0;
  };
  struct Case {
    int32_t step;
    std::vector<const char*> devices;
    uint64_t done;
    uint64_t total;
    uint64_t secondsLeft;
    const char* asked;
  };
  const std::vector<const char*> arrays = {"/dev/md1", "/dev/md2"};
  // Step 2 splits its first entry at the space and leaves the second entry, /dev/sdc, unasked.
  // Step 6 asks for the first volume alone, and step 7 cuts 42.7 percent down to 42 of 100. Step 8
  // reports 1 of 0 without asking a source, step 14 reports nothing, and an empty device list
  // gives no progress even at step 3.
  const Case cases[] = {
      {2, {"/dev/sda /dev/sdb", "/dev/sdc"}, 15, 150, 0, "pass /dev/sda;pass /dev/sdb;"},
      {3, arrays, 300, 1000, 70, "rebuild /dev/md1 /dev/md2;"},
      {4, arrays, 300, 1000, 70, "rebuild /dev/md1 /dev/md2;"},
      {5, arrays, 300, 1000, 70, "rebuild /dev/md1 /dev/md2;"},
      {19, arrays, 300, 1000, 70, "rebuild /dev/md1 /dev/md2;"},
      {6, {"/dev/vg1/volume_1", "/dev/vg1/volume_2"}, 7, 9, 0, "mkfs /dev/vg1/volume_1;"},
      {7, {"/dev/vg1/volume_1"}, 42, 100, 0, "expand /dev/vg1/volume_1;"},
      {8, arrays, 1, 0, 0, ""},
      {14, arrays, 0, 0, 0, ""},
      {3, {}, 0, 0, 0, ""},
  };
  for (const Case& c : cases) {
    asked.clear();
    const Owned<SpaceInfo> space = space::UnderConstruction(
        *MakeBuild({SPACE_TASK_REPAIR, c.step, SPACE_TYPE_POOL, SPACE_DEVICE_RAID_GROUPS, "/dev/vg1", "", c.devices}),
        sources);
    ASSERT_NE(space, nullptr);
    EXPECT_EQ(space->status.ullDone, c.done) << c.step;
    EXPECT_EQ(space->status.ullTotal, c.total) << c.step;
    EXPECT_EQ(space->status.ullSecondsLeft, c.secondsLeft) << c.step;
    EXPECT_EQ(asked, c.asked) << c.step;
  }

  // A source that cannot tell leaves the progress at nothing.
  ClearSyslog();
  // Fills in figures before it fails, so a caller that ignored the return value would show 1, 2
  // and 3 in the record.
  sources.rebuild = [](const OLIBCSzList*, RAIDRebuildStatus* sum) {
    *sum = {RAID_REBUILD_RUNNING, 1, 2, 3};
    return -1;
  };
  sources.expand = [](const char*, float* percent) {
    *percent = 50;
    return -1;
  };
  // Step 4 goes to the rebuild source and step 7 to the expansion, the two that were just made to
  // fail.
  for (const int32_t step : {4, 7}) {
    const Owned<SpaceInfo> space = space::UnderConstruction(
        *MakeBuild({SPACE_TASK_REPAIR, step, SPACE_TYPE_POOL, SPACE_DEVICE_RAID_GROUPS, "/dev/vg1", "", arrays}),
        sources);
    EXPECT_EQ(space->status.ullDone + space->status.ullTotal + space->status.ullSecondsLeft, 0U) << step;
  }
  // One line for two failures: the failed rebuild is logged with this text, the failed expansion
  // is not.
  EXPECT_EQ(LinesWith("Failed to get RAID building status").size(), 1U);
}

// The platform's own sources in the sandbox: no full-device pass runs and no array exists.
TEST(SpaceUnderConstruction, ProgressComesFromTheStep) {
  struct Case {
    int32_t step;
    std::vector<const char*> devices;
    uint64_t done;
    uint64_t total;
  };
  const Case cases[] = {
      {2, {"/dev/sda /dev/sdb"}, 0, 0},  // no full-device pass runs
      {3, {"/dev/md9"}, 0, 0},           // the rebuild of an array that does not exist cannot be read
      {8, {"/dev/md9"}, 1, 0},
      {13, {"/dev/md9"}, 1, 0},
      {18, {"/dev/md9"}, 1, 0},
      {14, {"/dev/md9"}, 0, 0},
      {8, {}, 0, 0},
  };
  for (const Case& c : cases) {
    // No sources are passed, so the defaults are used. Steps 8, 13 and 18 still give 1 of 0,
    // because that answer depends on no source, but it does need a device: step 8 with an empty
    // list gives 0.
    const Owned<SpaceInfo> space = space::UnderConstruction(
        *MakeBuild({SPACE_TASK_REPAIR, c.step, SPACE_TYPE_POOL, SPACE_DEVICE_RAID_GROUPS, "/dev/vg1", "", c.devices}));
    EXPECT_EQ(space->status.ullDone, c.done) << c.step;
    EXPECT_EQ(space->status.ullTotal, c.total) << c.step;
    EXPECT_EQ(space->status.step, static_cast<uint32_t>(c.step));
  }
  EXPECT_FALSE(LinesWith("Failed to get RAID building status").empty());
}

TEST(SpaceMerge, BuildFilesMeetTheListedSpaces) {
  space::Records listed;
  listed.push_back(MakeSpace("/dev/vg1", SPACE_TYPE_POOL, SPACE_DEVICE_RAID_GROUPS, "/dev/vg1"));
  listed.push_back(MakeSpace("/dev/vg1/volume_1", SPACE_TYPE_VOLUME, SPACE_DEVICE_RAID_GROUPS, "/volume1", "/dev/vg1"));
  listed.push_back(MakeSpace("/dev/md3", SPACE_TYPE_VOLUME, SPACE_DEVICE_RAID_GROUP, "/volume3"));
  listed.push_back(MakeSpace("/dev/md6", SPACE_TYPE_SSD_CACHE, SPACE_DEVICE_RAID_GROUP, "uuid-of-/dev/md3"));
  // Both spaces start out degraded, so the merge can be seen to keep a health in one case and to
  // replace it in the other.
  listed[0]->status.health = SPACE_HEALTH_DEGRADED;
  listed[2]->status.health = SPACE_HEALTH_DEGRADED;

  space::Records building;
  // The entries meet, in order, the pool by its path, a volume by its reference, two unused spaces
  // that are not listed, and a volume whose deletion is finished at step 9.
  for (const BuildSpec& spec : std::initializer_list<BuildSpec>{
           {SPACE_TASK_REPAIR, 3, SPACE_TYPE_POOL, 6, "/dev/vg1"},
           {SPACE_TASK_DELETE, 4, SPACE_TYPE_VOLUME, 2, "/volume3"},
           {SPACE_TASK_TRANSIENT, 1, SPACE_TYPE_UNUSED, 2, "/dev/md8"},
           {SPACE_TASK_EXPAND_WITH_DISKS, 1, SPACE_TYPE_UNUSED, 2, "/dev/md9"},
           {SPACE_TASK_DELETING, 9, SPACE_TYPE_VOLUME, 6, "/volume1", "/dev/vg1"},
       }) {
    building.push_back(space::UnderConstruction(*MakeBuild(spec)));
  }
  // The order matters: a cache copies the deletion from its volume's record, which carries it only
  // after the merge.
  space::MergeUnderConstruction(listed, std::move(building));
  space::PassDeletionToCaches(listed);

  ASSERT_EQ(listed.size(), 5U) << "the transient space is added, the expansion is not";
  EXPECT_STREQ(listed[4]->szPath, "/dev/md8");
  EXPECT_EQ(listed[0]->status.action, SPACE_TASK_REPAIR);
  EXPECT_EQ(listed[0]->status.health, SPACE_HEALTH_DEGRADED) << "health 0 keeps the listed one";
  EXPECT_EQ(listed[1]->status.activity, static_cast<uint32_t>(SPACE_ACTIVITY_IDLE)) << "a finished deletion";
  EXPECT_EQ(listed[2]->status.action, SPACE_TASK_DELETE) << "a volume is named by its reference";
  EXPECT_EQ(listed[2]->status.health, SPACE_HEALTH_DELETING) << "health 8 replaces the listed one";
  EXPECT_EQ(listed[3]->status.action, SPACE_TASK_DELETE) << "the cache of the deleted volume";
  EXPECT_EQ(listed[3]->status.health, SPACE_HEALTH_DELETING);
  EXPECT_EQ(listed[3]->status.builderPid, 4321U);

  // Link takes over the records and chains them in the order of the vector, and the one owner of
  // the head then stands for the whole chain. The added space comes last.
  const Owned<SpaceInfo> chain(space::Link(std::move(listed)));
  EXPECT_EQ(PathsOf(chain.get()),
            (std::vector<std::string>{"/dev/vg1", "/dev/vg1/volume_1", "/dev/md3", "/dev/md6", "/dev/md8"}));
}

}  // namespace
}  // namespace orva::test
