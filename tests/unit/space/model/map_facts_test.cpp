/*
 * Checks how FactsOf collects what the map needs beyond the space records: layouts, file system
 * names, space ids and member disks, each kept under a device path. Lookups outside the records go
 * through a FactSource, and the fakes here answer from the path alone, with an empty optional for
 * an answer that cannot be had. The tests compare the collected facts and the lines logged for
 * failed lookups. SpaceIdOf is also called directly, with a registry list that Metas builds.
 */
#include "space/model/map_facts.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <orva/storage/raid.h>
#include <orva/storage/space.h>
#include <orva/storage/space_meta.h>

#include "base/owned.h"
#include "base/text.h"
#include "support/syslog_capture.h"
#include "unit/space/model/map_records.h"
#include "unit/util/test_helpers.h"

namespace orva::test {
namespace {

using space::MapDisk;

// Disks sdf and sdg; sdf's serial is in the disk cache, sdg's only on the drive; sdh has no disk information.
class FakeSource final : public space::FactSource {
 public:
  std::optional<std::string> CacheId(const SpaceInfo& cache) override {
    if (std::string_view(cache.szPath) == "/dev/md4") return "ssd_2";
    return std::nullopt;
  }
  std::string Layout(const char* mdPath) override { return std::string(mdPath) == "/dev/md2" ? "2" : ""; }
  std::optional<std::string> FsName(const char* device) override {
    if (std::string_view(device) == "/dev/vg1/volume_1") return "ext4";
    if (std::string_view(device) == "/dev/md6") return "btrfs";
    return std::nullopt;
  }
  std::optional<space::MemberDisk> DiskOf(const char* member) override {
    const std::string path = member;
    if (path.starts_with("/dev/sdh")) return std::nullopt;
    // The path is cut after eight characters, so members must sit on disks with three-letter
    // names: "/dev/sdg3" gives the disk /dev/sdg, partition 3 and "Model sdg". A rest that is not
    // a number gives partition 0.
    return space::MemberDisk{path.substr(0, 8), static_cast<int>(ParseInt(path.substr(8)).value_or(0)),
                             "Model " + path.substr(5, 3)};
  }
  std::optional<std::string> CachedSerial(const char* disk) override {
    if (std::string_view(disk) == "/dev/sdf") return "cached-f";
    return std::nullopt;
  }
  std::optional<std::string> DriveSerial(const char* disk) override {
    if (std::string_view(disk) == "/dev/sdg") return "drive-g";
    return std::nullopt;
  }
  int LayoutVersion(const char* disk) override { return std::string_view(disk) == "/dev/sdf" ? 8 : 0; }
  std::optional<std::pair<uint64_t, uint64_t>> Partition(const char* disk, int number) override {
    if (std::string_view(disk) == "/dev/sdg") return std::nullopt;
    // The start depends on the partition number, so a wrong number would show: partition 3 starts
    // at 2048 * 3 = 6144.
    return std::pair<uint64_t, uint64_t>{2048u * static_cast<uint64_t>(number), 4096};
  }
};

// A disk element's values in the order the element writes them.
std::string Described(const MapDisk& disk) {
  // One text per disk lets the disks be sorted and compared without an order or equality for
  // MapDisk, and makes a failure readable.
  return Format("%u %s %s %s %d %llu %llu %d", disk.state, disk.devPath.c_str(), disk.model.c_str(),
                disk.serial.c_str(), disk.partitionVersion, static_cast<unsigned long long>(disk.partitionStart),
                static_cast<unsigned long long>(disk.partitionSize), disk.slot);
}

// The entries are linked through a plain head pointer, and the finished list gets its owner at the
// end.
Owned<SpaceMeta> Metas(std::initializer_list<std::pair<const char*, const char*>> entries) {
  SpaceMeta* head = nullptr;
  for (const auto& [path, reuseId] : entries) {
    SpaceMeta* meta = ORVASpaceMetaAlloc();
    CopyText(meta->szPath, path);
    CopyText(meta->szReuseId, reuseId);
    ORVASpaceMetaPush(&head, meta);
  }
  return Owned<SpaceMeta>(head);
}

TEST(SpaceMapFacts, SpaceIdsFollowTheCacheIdAndTheRegistryEntry) {
  FakeSource source;
  const auto metas = Metas({{"/dev/vg1", "reuse_3"}, {"/dev/md6", ""}});
  // An SSD cache takes its id from the source and falls back to "ssd". The other types look up
  // their path in the registry: an entry's reuse id is used even when it is empty, and "reuse" is
  // the answer only when there is no entry.
  const auto id = [&](uint32_t type, const char* path) {
    return space::SpaceIdOf(*MakeSpace({type, path, "x"}), metas.get(), source);
  };
  EXPECT_EQ(id(SPACE_TYPE_SSD_CACHE, "/dev/md4"), "ssd_2");
  EXPECT_EQ(id(SPACE_TYPE_SSD_CACHE, "/dev/md5"), "ssd") << "no cache id";
  EXPECT_EQ(id(SPACE_TYPE_POOL, "/dev/vg1"), "reuse_3");
  EXPECT_EQ(id(SPACE_TYPE_VOLUME, "/dev/md6"), "") << "an entry without reuse id";
  EXPECT_EQ(id(SPACE_TYPE_LUN, "/dev/md7"), "reuse") << "no entry";
}

TEST(SpaceMapFacts, ReadsLayoutsFileSystemsAndMemberDisks) {
  std::vector<Owned<SpaceInfo>> spaces;
  auto pool = MakeSpace({SPACE_TYPE_POOL, "/dev/vg1", "@storage_pool"});
  pool->pVgInfo = MakeGroup({"/dev/vg1", "g"});
  // The source knows a file system for volume_1 and none for volume_2, so the second must be
  // absent from the names instead of having an empty one.
  AddLv(*pool->pVgInfo, "volume_1", "/volume1", "lv1", SPACE_TYPE_VOLUME);
  AddLv(*pool->pVgInfo, "volume_2", "/volume2", "lv2", SPACE_TYPE_VOLUME);
  AddLv(*pool->pVgInfo, "iscsi_1", "lun", "lv3", SPACE_TYPE_LUN);
  // The three members take different ways through the lookups. sdf3 gets an answer from each one
  // it needs, with its serial from the cache. sdh3 has no disk information and is left out. sdg3
  // has its serial read from the drive and no partition information, yet stays in the list with
  // start and size 0.
  AddArray(*pool, MakeArray("/dev/md2", "u2", RAID_LEVEL_RAID1,
                            {{"/dev/sdf3", RAID_DISK_IN_SYNC, 0},
                             {"/dev/sdh3", RAID_DISK_IN_SYNC, 1},
                             {"/dev/sdg3", RAID_DISK_HOT_SPARE, -1}}));
  spaces.push_back(std::move(pool));
  auto volume = MakeSpace({SPACE_TYPE_VOLUME, "/dev/md6", "/volume3"});
  AddArray(*volume, MakeArray("/dev/md6", "u6", RAID_LEVEL_RAID1));
  spaces.push_back(std::move(volume));
  // This path would give "ext4" for a volume, so an empty result below shows that the space's type
  // decides, not a failed lookup.
  const auto lun = MakeSpace({SPACE_TYPE_LUN, "/dev/vg1/volume_1", "lun"});
  const Owned<SpaceInfo> list = ListOf(std::move(spaces));

  FakeSource source;
  ClearSyslog();
  const space::MapFacts facts = space::FactsOf(list.get(), nullptr, source);
  EXPECT_EQ(facts.layouts, (std::map<std::string, std::string, std::less<>>{{"/dev/md2", "2"}, {"/dev/md6", ""}}));
  EXPECT_EQ(facts.fsNames,
            (std::map<std::string, std::string, std::less<>>{{"/dev/vg1/volume_1", "ext4"}, {"/dev/md6", "btrfs"}}))
      << "a file system unknown has no name";
  // With a null registry there is no entry for the path, which gives the fallback id.
  EXPECT_EQ(facts.spaceIds.at("/dev/md6"), "reuse");

  std::vector<std::string> disks;
  for (const MapDisk& disk : facts.disks.at("/dev/md2")) disks.push_back(Described(disk));
  // Sorting both sides alike keeps the order in which disks are collected out of the comparison;
  // the expected list is written in sorted order.
  std::sort(disks.begin(), disks.end());
  EXPECT_EQ(disks, (std::vector<std::string>{
                       Described({RAID_DISK_IN_SYNC, "/dev/sdf3", "Model sdf", "cached-f", 8, 6144, 4096, 0}),
                       Described({RAID_DISK_HOT_SPARE, "/dev/sdg3", "Model sdg", "drive-g", 0, 0, 0, -1}),
                   }))
      << "sdh3 has no disk information";
  EXPECT_FALSE(LinesWith("failed to get disk info: [/dev/sdh3]").empty());
  EXPECT_FALSE(LinesWith("Failed to get partition info of disk [/dev/sdg] partition [3]").empty());
  // An array without members still has its entry, with an empty list; at() would throw if the
  // entry were absent.
  EXPECT_TRUE(facts.disks.at("/dev/md6").empty());

  // A LUN's device is not asked for a file system.
  EXPECT_TRUE(space::FactsOf(lun.get(), nullptr, source).fsNames.empty());
}

TEST(SpaceMapFacts, ASerialNeitherCachedNorReadIsEmpty) {
  // This source knows the disk and its partition but no serial from either place, so the missing
  // serial is the one thing that can go wrong. The disk must stay, with an empty serial, and the
  // failure must be logged.
  class NoSerial final : public space::FactSource {
   public:
    std::optional<std::string> CacheId(const SpaceInfo&) override { return std::nullopt; }
    std::string Layout(const char*) override { return ""; }
    std::optional<std::string> FsName(const char*) override { return std::nullopt; }
    std::optional<space::MemberDisk> DiskOf(const char*) override { return space::MemberDisk{"/dev/sda", 3, "M"}; }
    std::optional<std::string> CachedSerial(const char*) override { return std::nullopt; }
    std::optional<std::string> DriveSerial(const char*) override { return std::nullopt; }
    int LayoutVersion(const char*) override { return 0; }
    // The pair of unsigned values is converted to the 64-bit pair when the optional is built.
    std::optional<std::pair<uint64_t, uint64_t>> Partition(const char*, int) override { return std::pair{1u, 2u}; }
  } source;
  auto volume = MakeSpace({SPACE_TYPE_VOLUME, "/dev/md2", "/volume1"});
  AddArray(*volume, MakeArray("/dev/md2", "u", RAID_LEVEL_RAID1, {{"/dev/sda3"}}));
  ClearSyslog();
  const auto facts = space::FactsOf(volume.get(), nullptr, source);
  ASSERT_EQ(facts.disks.at("/dev/md2").size(), 1u);
  EXPECT_EQ(facts.disks.at("/dev/md2")[0].serial, "");
  EXPECT_FALSE(LinesWith("SmartFirmAndSerialRead failed").empty());
}

}  // namespace
}  // namespace orva::test
