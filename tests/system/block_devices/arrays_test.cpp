// Arrays of every stock level made over real partitions, read back as mdadm and md sysfs show them, stopped and
// assembled again; the appliance's RAID Q4 does not exist on a stock kernel and is refused. A member's disk is known
// by its superblock, an interrupted resync goes on after assembly, and a parity array gets its read-modify-write
// flag unless a trusted /tmp/no_sync skipped its resync.
#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <string>
#include <vector>

#include <orva/storage/raid.h>
#include <orva/storage/raid_array.h>
#include <orva/storage/raid_superblock.h>
#include <orva/storage/resource.h>

#include "base/file.h"
#include "base/guard.h"
#include "devices.h"

namespace blockdev {
namespace {

constexpr uint64_t kMemberMiB = 32;

struct Level {
  const char* name;  // as mdadm names it
  uint32_t mask;
  int members;
  int dataMembers;  // how many members' room the array offers
};
constexpr Level kLevels[] = {
    {"raid0", RAID_LEVEL_RAID0, 2, 2}, {"raid1", RAID_LEVEL_RAID1, 2, 1},   {"raid5", RAID_LEVEL_RAID5, 3, 2},
    {"raid6", RAID_LEVEL_RAID6, 4, 2}, {"raid10", RAID_LEVEL_RAID10, 4, 2}, {"linear", RAID_LEVEL_LINEAR, 2, 2},
};

// The hexadecimal digits of a UUID in lower case, whatever its separators.
std::string Hex(const std::string& uuid) {
  std::string digits;
  for (char c : uuid) {
    if (std::isxdigit(static_cast<unsigned char>(c))) digits += static_cast<char>(std::tolower(c));
  }
  return digits;
}

RAIDCreateArgs CreateArgs(const std::string& md, uint32_t level, const OLIBCSzList* members, int count) {
  return blockdev::CreateArgs(md, level, members, count, kMemberMiB);
}

void ExpectArray(const std::string& md, const Level& level) {
  const auto info = Array(md);
  ASSERT_TRUE(info) << md;
  EXPECT_EQ(info->level, level.mask);
  EXPECT_EQ(info->status, static_cast<uint32_t>(RAID_STATUS_NORMAL));
  EXPECT_EQ(info->rebuild.state, static_cast<uint32_t>(RAID_REBUILD_IDLE));
  EXPECT_EQ(info->raidDisks, level.members);
  EXPECT_EQ(info->activeDisks, level.members);
  EXPECT_EQ(RAIDDiskCount(info->pDisks, RAID_DISK_IN_SYNC), level.members);
  EXPECT_EQ(info->ullArraySize / 1024, DetailArraySizeKiB(md));
  // A little room goes to chunk rounding; a level that ignores the member size takes whole partitions.
  EXPECT_GE(info->ullArraySize, level.dataMembers * (kMemberMiB - 1) * kMiB);
  if (level.mask != RAID_LEVEL_RAID0 && level.mask != RAID_LEVEL_LINEAR) {
    EXPECT_EQ(info->ullDevSize, kMemberMiB * kMiB);
    EXPECT_LE(info->ullArraySize, level.dataMembers * kMemberMiB * kMiB);
  }
  const auto detail = Detail(md);
  EXPECT_EQ(detail.at("MD_LEVEL"), level.name);
  EXPECT_EQ(detail.at("MD_DEVICES"), std::to_string(level.members));
}

TEST(Arrays, EveryStockLevelIsCreatedReadStoppedAndAssembled) {
  const auto partitions = DataPartitions(4);
  int number = 10;
  for (const auto& level : kLevels) {
    SCOPED_TRACE(level.name);
    const std::string md = "/dev/md" + std::to_string(number++);
    const std::vector<std::string> members(partitions.begin(), partitions.begin() + level.members);
    const auto list = ListOf(members);
    orva::Guard scrap([&] { Scrap(md, members); });
    const auto args = CreateArgs(md, level.mask, list.get(), level.members);
    ASSERT_EQ(RAIDCreate(&args), 0);
    ASSERT_TRUE(InMdstat(md));
    ASSERT_TRUE(WaitSync(md));
    ExpectArray(md, level);
    EXPECT_TRUE(RegistryHoldsMd(MdNumber(md)));
    const std::string uuid = Detail(md)["MD_UUID"];

    ASSERT_EQ(RAIDStop(md.c_str()), 0);
    EXPECT_FALSE(InMdstat(md));
    EXPECT_FALSE(Array(md));
    for (const auto& member : members) EXPECT_TRUE(HasSuperblock(member)) << member;

    RAIDAssembleArgs assemble{};
    assemble.szMdPath = md.c_str();
    assemble.szUUID = uuid.c_str();
    assemble.pMembers = list.get();
    ASSERT_EQ(RAIDAssemble(&assemble), 0);
    ASSERT_TRUE(WaitSync(md));
    ExpectArray(md, level);
    EXPECT_EQ(Detail(md)["MD_UUID"], uuid);

    const auto info = Array(md);
    ASSERT_TRUE(info);
    ASSERT_EQ(RAIDRemove(info.get()), 0);
    EXPECT_FALSE(InMdstat(md));
    scrap.Dismiss();
  }
}

TEST(Arrays, RaidQ4DoesNotExistOnAStockKernel) {
  const auto members = DataPartitions(4);
  const auto list = ListOf(members);
  const std::string md = "/dev/md30";
  orva::Guard scrap([&] { Scrap(md, members); });
  const auto args = CreateArgs(md, RAID_LEVEL_RAIDQ4, list.get(), 4);
  EXPECT_EQ(RAIDCreate(&args), -1);
  EXPECT_FALSE(InMdstat(md));
  EXPECT_FALSE(Array(md));
  for (const auto& member : members) EXPECT_FALSE(HasSuperblock(member)) << member;
  EXPECT_FALSE(RegistryHoldsMd(MdNumber(md))) << "a failed creation releases the id it reserved";
}

TEST(Arrays, AStoppedArraysPathTakesANewArrayOnceItsIdIsReleased) {
  const auto members = DataPartitions(2);
  const auto list = ListOf(members);
  const std::string md = "/dev/md31";
  orva::Guard scrap([&] { Scrap(md, members); });
  auto args = CreateArgs(md, RAID_LEVEL_RAID1, list.get(), 2);
  args.resync = 0;
  ASSERT_EQ(RAIDCreate(&args), 0);
  const std::string old = Detail(md)["MD_UUID"];
  // After a boot the superblock cache is made again before a UUID is looked up in it.
  ASSERT_EQ(RAIDSBCacheUpdateAll(), 0);
  char cached[64] = "";
  ASSERT_EQ(RAIDUUIDGetByCache(md.c_str(), cached, sizeof cached), 1);
  EXPECT_EQ(Hex(cached), Hex(old));
  // A member's disk carries this array's superblock, which gives the record its UUID; a disk of no member does not.
  {
    const auto info = Array(md);
    ASSERT_TRUE(info);
    info->szUUID[0] = '\0';
    EXPECT_EQ(RAIDIsDiskBelongTo(info.get(), 0, DevOf(DiskOf(members[1])).c_str()), 1);
    EXPECT_EQ(Hex(info->szUUID), Hex(old));
    const std::string stranger = DevOf(DiskOf(DataPartition(kMemberDisks[2])));
    EXPECT_EQ(RAIDIsDiskBelongTo(info.get(), 0, stranger.c_str()), 0) << stranger;
  }
  const std::string owner = RegistryMdOwner(MdNumber(md));
  ASSERT_NE(owner, "");
  ASSERT_EQ(RAIDStop(md.c_str()), 0);
  EXPECT_EQ(RegistryMdOwner(MdNumber(md)), owner) << "a stopped array keeps its id";

  // The id is owned, so it cannot be reserved for a new array; the old one stays as it was.
  EXPECT_EQ(RAIDCreate(&args), -1);
  EXPECT_FALSE(InMdstat(md));
  for (const auto& member : members) {
    EXPECT_NE(Output("mdadm -E " + member + " 2>/dev/null").find(old.substr(0, 8)), std::string::npos) << member;
  }

  // The caller releases the id with the old array as owner; then the path takes the new array.
  ASSERT_EQ(ORVAStgCoreResourceRelease(STG_RES_TYPE_MD, md.c_str(), owner.c_str()), 0);
  EXPECT_FALSE(RegistryHoldsMd(MdNumber(md)));
  ASSERT_EQ(RAIDCreate(&args), 0);
  const std::string uuid = Detail(md)["MD_UUID"];
  EXPECT_NE(uuid, old);
  EXPECT_NE(RegistryMdOwner(MdNumber(md)), "");
  EXPECT_NE(RegistryMdOwner(MdNumber(md)), owner);
  const auto info = Array(md);
  ASSERT_TRUE(info);
  ASSERT_EQ(RAIDRemove(info.get()), 0);
  scrap.Dismiss();
}

constexpr const char* kSpeedLimitMax = "/proc/sys/dev/raid/speed_limit_max";
constexpr const char* kSlowSyncKiBps = "2000";  // a mirror of two 32 MiB members syncs for about 16 s

// The sectors done of md sysfs sync_completed ("done / total"); -1 when no sync runs.
int64_t SyncDone(const std::string& md) {
  const std::string completed = MdAttribute(md, "sync_completed");
  if (completed.empty() || !std::isdigit(static_cast<unsigned char>(completed.front()))) return -1;
  return std::stoll(completed);
}

TEST(Arrays, AnInterruptedResyncGoesOnAfterAssembly) {
  const auto members = DataPartitions(2);
  const auto list = ListOf(members);
  const std::string md = "/dev/md32";
  const auto speed = orva::ReadFile(kSpeedLimitMax);
  ASSERT_TRUE(speed);
  orva::Guard scrap([&] { Scrap(md, members); });
  orva::Guard restore([&] {
    EXPECT_EQ(Shell("echo " + std::to_string(std::stoi(*speed)) + " >" + kSpeedLimitMax), 0);
    EXPECT_EQ(orva::ReadFile(kSpeedLimitMax), speed) << "the resync speed limit is not restored";
  });
  ASSERT_EQ(Shell(std::string("echo ") + kSlowSyncKiBps + " >" + kSpeedLimitMax), 0);
  const auto args = CreateArgs(md, RAID_LEVEL_RAID1, list.get(), 2);
  ASSERT_EQ(RAIDCreate(&args), 0);
  const std::string uuid = Detail(md)["MD_UUID"];
  // Stopped past a checkpoint, so that the superblocks record where the resync got to.
  ASSERT_TRUE(Await([&] { return MdAttribute(md, "sync_action") == "resync" && SyncDone(md) > 0; }))
      << MdAttribute(md, "sync_action") << " " << MdAttribute(md, "sync_completed");
  const int64_t stopped = SyncDone(md);
  ASSERT_EQ(RAIDStop(md.c_str()), 0);
  ASSERT_FALSE(InMdstat(md));

  RAIDAssembleArgs assemble{};
  assemble.szMdPath = md.c_str();
  assemble.szUUID = uuid.c_str();
  assemble.pMembers = list.get();
  ASSERT_EQ(RAIDAssemble(&assemble), 0);
  EXPECT_NE(MdAttribute(md, "array_state"), "read-auto") << "a read-auto array holds its resync until written to";
  EXPECT_EQ(MdAttribute(md, "sync_action"), "resync");
  const int64_t resumed = SyncDone(md);
  EXPECT_GE(resumed, stopped) << "the resync starts over instead of going on";
  EXPECT_TRUE(Await([&] { return SyncDone(md) > resumed; }))
      << "the resync does not move: " << MdAttribute(md, "sync_completed");
}

// The read-modify-write flag file of a parity array.
std::string RmwFlag(const std::string& md) { return "/usr/orva/etc/.rmw.md" + std::to_string(MdNumber(md)); }

TEST(Arrays, AParityArrayThatResyncsGetsTheReadModifyWriteFlag) {
  constexpr const char* kMarker = "/tmp/no_sync";
  const auto members = DataPartitions(3);
  const auto list = ListOf(members);
  const std::string md = "/dev/md33";
  orva::Guard scrap([&] { Scrap(md, members); });
  const auto unmark = [&] {
    Shell(std::string("rm -f ") + kMarker + " " + kMarker + ".target");
    std::filesystem::remove(RmwFlag(md));
  };
  orva::Guard unmarked(unmark);
  struct Marker {
    const char* kind;
    const char* make;  // shell line that sets it up
    bool flagged;
  };
  // Only a regular file of root (or of the caller) skips the resync; with a skipped resync the parity is not to be
  // trusted for read-modify-write.
  const Marker markers[] = {
      {"no marker", "true", true},
      {"a regular file of root", "touch /tmp/no_sync", false},
      {"a link", "touch /tmp/no_sync.target && ln -s /tmp/no_sync.target /tmp/no_sync", true},
      {"a file of another user", "touch /tmp/no_sync && chown 65534 /tmp/no_sync", true},
  };
  for (const auto& marker : markers) {
    SCOPED_TRACE(marker.kind);
    unmark();
    ASSERT_EQ(Shell(marker.make), 0);
    const auto args = CreateArgs(md, RAID_LEVEL_RAID5, list.get(), 3);
    ASSERT_EQ(RAIDCreate(&args), 0);
    const std::string uuid = Detail(md)["MD_UUID"];
    const auto flag = orva::ReadFile(RmwFlag(md));
    if (marker.flagged) {
      ASSERT_TRUE(flag) << RmwFlag(md);
      EXPECT_EQ(Hex(flag->substr(0, flag->find('\n'))), Hex(uuid));
    } else {
      EXPECT_FALSE(flag) << RmwFlag(md) << " holds " << *flag;
    }
    // Removal scans every partition for the array's superblocks: the cases in between are taken apart by hand.
    if (&marker != &markers[std::size(markers) - 1]) {
      const std::string owner = RegistryMdOwner(MdNumber(md));
      ASSERT_EQ(RAIDStop(md.c_str()), 0);
      Scrap(md, members);
      ASSERT_EQ(ORVAStgCoreResourceRelease(STG_RES_TYPE_MD, md.c_str(), owner.c_str()), 0);
      continue;
    }
    const auto info = Array(md);
    ASSERT_TRUE(info);
    ASSERT_EQ(RAIDRemove(info.get()), 0);
  }
  scrap.Dismiss();
}

}  // namespace
}  // namespace blockdev
