// Expansion through the caller's road, on volumes with files: a RAID5 grows by a disk after refusing one too small
// and one of another space, a volume of RAID groups by a new group, a RAID1 into room its partitions already have,
// and a hybrid pool grows its volume's logical volume, then from two disks to four of mixed sizes, then finishes an
// expansion that broke off once its partitions were made. Each ends normal, with the files intact, the file system
// grown where the volume grew, and the size the library foretold.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <orva/platform/errors.h>
#include <orva/storage/space_add_disk.h>

#include "base/file.h"
#include "grow_example.h"
#include "storage_example.h"
#include "support/await.h"
#include "system/block_devices/devices.h"
#include "system/reshape/support.h"

namespace {

using blockdev::DevOf;
using blockdev::Output;
using reshape::Paths;

// 6 GiB disks give data partitions of 1.5 GiB, 7.5 GiB ones 3 GiB; the 1 GiB disk cannot hold the system partitions.
constexpr const char* kDisks6G[] = {"DISK0", "DISK1", "DISK2", "DISK3"};
constexpr const char* kDisks7G[] = {"DISK4", "DISK5"};
constexpr const char* kSmallDisk = "DISK6";
constexpr uint64_t kLvMiB = 256;
constexpr uint64_t kGrownLvMiB = 512;
constexpr const char* kMdadm = "/usr/sbin/mdadm";
// mdadm that builds nothing in a data array, so that a hybrid expansion stops right after its partitions are made.
constexpr const char* kMdadmBuildingNothing =
    "for a; do case $a in /dev/md0|/dev/md1) exec $REAL \"$@\";; esac; done\n"
    "for a; do case $a in -a|--add|-G|--grow|-C|--create) echo refused >&2; exit 1;; esac; done\n"
    "exec $REAL \"$@\"\n";

[[maybe_unused]] testing::Environment* const kMachine =
    testing::AddGlobalTestEnvironment(new reshape::Machine(reshape::Syncs::kFast));

// A tool replaced by a script for a while; the script's "$REAL" is the real tool.
class ToolReplaced {
 public:
  ToolReplaced(std::string path, const std::string& script) : path_(std::move(path)) {
    EXPECT_EQ(std::rename(path_.c_str(), Kept().c_str()), 0) << path_;
    EXPECT_TRUE(orva::ReplaceFile(path_, "#!/bin/sh\nREAL=" + Kept() + "\n" + script, 0755)) << path_;
  }
  ~ToolReplaced() { std::rename(Kept().c_str(), path_.c_str()); }
  ToolReplaced(const ToolReplaced&) = delete;
  ToolReplaced& operator=(const ToolReplaced&) = delete;

 private:
  std::string Kept() const { return path_ + ".kept"; }
  std::string path_;
};

// The caller's request; the disk names live as long as it.
struct Growth {
  std::string space;
  std::vector<std::string> disks;
  OrvaExampleGrowth how = ORVA_EXAMPLE_GROW_BY_DISKS;
  uint64_t newSizeMiB = 0;

  OrvaExampleGrowArgs Args() {
    names = reshape::Names(disks);
    OrvaExampleGrowArgs args{};
    args.spacePath = space.c_str();
    args.disks = names.data();
    args.diskCount = names.size();
    args.growth = how;
    args.newSizeMiB = newSizeMiB;
    return args;
  }
  std::vector<const char*> names;
};

// Grows as asked; answers the foretold size.
uint64_t Expand(Growth growth) {
  const OrvaExampleGrowArgs args = growth.Args();
  uint64_t foretold = 0;
  EXPECT_EQ(OrvaExampleExpand(&args, &foretold, stdout), 0) << OrvaExampleError() << "\n"
                                                            << Output("cat /proc/mdstat; tail -n 80 /var/log/syslog");
  return foretold;
}

// True when the disk has a partition in one of the space's arrays.
bool IsMember(const std::string& space, const std::string& disk) {
  const auto listed = reshape::Listed(space);
  for (const RAIDList* node = listed ? listed->pRaidList : nullptr; node; node = node->pNext) {
    for (const RAIDDisk* member = node->pInfo ? node->pInfo->pDisks : nullptr; member; member = member->pNext) {
      if (blockdev::DevOf(blockdev::DiskOf(member->szPath)) == disk) return true;
    }
  }
  return false;
}

TEST(Expansion, ByADiskAfterRefusingOneTooSmallAndOneOfAnotherSpace) {
  const auto others = Paths({kDisks7G[0], kDisks7G[1]});
  ASSERT_FALSE(reshape::MakeRaidVolume(RAID_LEVEL_RAID1, others, "/volume2").empty());
  const auto members = Paths({kDisks6G[0], kDisks6G[1], kDisks6G[2]});
  const std::string space = reshape::MakeRaidVolume(RAID_LEVEL_RAID5, members, "/volume1");
  ASSERT_FALSE(space.empty());
  const reshape::Files files("/volume1");
  const uint64_t fsBefore = reshape::FileSystemBytes("/volume1");

  // The check of the request names a disk in use by its code; a disk too small only by its log line.
  struct Refusal {
    std::string disk;
    const char* why;
    std::optional<int> code;
  };
  const Refusal refusals[] = {
      {DevOf(reshape::Disk(kSmallDisk)), "disk size is not enough.", std::nullopt},
      {others[0], "stop expanding space, because 1 of disk is in used.", OLIBC_ERR_DISK_IN_USE},
  };
  for (const auto& refusal : refusals) {
    SCOPED_TRACE(refusal.disk);
    const std::string print = reshape::Fingerprint(blockdev::DiskOf(refusal.disk));
    {
      const auto listed = reshape::Listed(space);
      ASSERT_TRUE(listed);
      const auto disks = blockdev::ListOf({refusal.disk});
      AddDiskInput input{};
      input.pSpace = listed.get();
      input.pslDisks = disks.get();
      OLIBCErrSetEx(0, "", 0);
      EXPECT_EQ(IsAddDiskInputValid(SPACE_TASK_EXPAND_WITH_DISKS, &input), 0);
      if (refusal.code) {
        EXPECT_EQ(OLIBCErrGet(), *refusal.code);
      }
      EXPECT_TRUE(orva::test::LoggedSoon(refusal.why));
    }
    Growth growth{space, {refusal.disk}};
    const OrvaExampleGrowArgs args = growth.Args();
    EXPECT_EQ(OrvaExampleExpand(&args, nullptr, stdout), -1);
    EXPECT_EQ(OLIBCErrGet(), OLIBC_ERR_BAD_PARAMETER) << OrvaExampleError();
    EXPECT_EQ(reshape::Fingerprint(blockdev::DiskOf(refusal.disk)), print);
  }

  const std::string added = DevOf(reshape::Disk(kDisks6G[3]));
  const uint64_t foretold = Expand({space, {added}});
  reshape::ExpectNormal(space);
  EXPECT_EQ(blockdev::Array(space)->raidDisks, 4);
  files.ExpectIntact();
  reshape::ExpectForetold(space, foretold);
  EXPECT_GT(reshape::FileSystemBytes("/volume1"), fsBefore);

  reshape::DeleteVolume("/volume1", Paths({kDisks6G[0], kDisks6G[1], kDisks6G[2], kDisks6G[3]}));
  reshape::DeleteVolume("/volume2", others);
}

TEST(Expansion, ByANewRaidGroup) {
  const std::string space =
      reshape::MakeRaidVolume(RAID_LEVEL_RAID1, {}, "/volume1", {Paths({kDisks6G[0], kDisks6G[1]})});
  ASSERT_FALSE(space.empty());
  const reshape::Files files("/volume1");
  const uint64_t fsBefore = reshape::FileSystemBytes("/volume1");

  const uint64_t foretold = Expand({space, Paths({kDisks6G[2], kDisks6G[3]}), ORVA_EXAMPLE_GROW_BY_GROUP});
  reshape::ExpectNormal(space);
  const auto listed = reshape::Listed(space);
  ASSERT_TRUE(listed);
  EXPECT_EQ(RAIDListCount(listed->pRaidList), 2);
  files.ExpectIntact();
  reshape::ExpectForetold(space, foretold);
  EXPECT_GT(reshape::FileSystemBytes("/volume1"), fsBefore);

  reshape::DeleteVolume("/volume1", Paths({kDisks6G[0], kDisks6G[1], kDisks6G[2], kDisks6G[3]}));
}

// The members are made at the 1 GiB cap of their 1.5 GiB partitions; without the cap they take the rest.
TEST(Expansion, IntoUnallocatedRoom) {
  const auto members = Paths({kDisks6G[0], kDisks6G[1]});
  const std::string space = reshape::MakeRaidVolume(RAID_LEVEL_RAID1, members, "/volume1");
  ASSERT_FALSE(space.empty());
  const reshape::Files files("/volume1");
  const uint64_t fsBefore = reshape::FileSystemBytes("/volume1");
  const uint64_t before = blockdev::Array(space)->ullArraySize;

  std::filesystem::remove(reshape::kMemberCap);
  const uint64_t foretold = Expand({space, {}, ORVA_EXAMPLE_GROW_UNALLOCATED});
  ASSERT_TRUE(orva::ReplaceFile(reshape::kMemberCap, ""));
  reshape::ExpectNormal(space);
  EXPECT_GT(blockdev::Array(space)->ullArraySize, before);
  files.ExpectIntact();
  // The estimate counts each member's whole partition, while md keeps its data offset in front of the data: the
  // mirror falls short of the foretold size by that offset.
  const auto states = blockdev::MemberStates(space);
  ASSERT_FALSE(states.empty());
  const std::string offset = blockdev::MdAttribute(space, ("dev-" + states.begin()->first + "/offset").c_str());
  const auto listed = reshape::Listed(space);
  ASSERT_TRUE(listed);
  EXPECT_EQ(listed->ullSize + std::stoull(offset) * blockdev::kSectorSize, foretold);
  EXPECT_GT(reshape::FileSystemBytes("/volume1"), fsBefore);

  reshape::DeleteVolume("/volume1", members);
}

TEST(Expansion, OfAHybridPoolItsVolumeThenFourMixedDisksThenAnInterruptedExpansionFinished) {
  const auto first = Paths({kDisks6G[0], kDisks6G[1]});
  const reshape::Hybrid hybrid = reshape::MakeHybridVolume(first, "/volume4", kLvMiB);
  ASSERT_FALSE(hybrid.pool.empty());
  const reshape::Files files("/volume4");
  std::vector<std::string> all = first;

  {
    SCOPED_TRACE("the pool's logical volume");
    const uint64_t fsBefore = reshape::FileSystemBytes("/volume4");
    Growth growth{hybrid.volume, {}, ORVA_EXAMPLE_GROW_POOL_VOLUME, kGrownLvMiB};
    const uint64_t foretold = Expand(growth);
    EXPECT_EQ(foretold, kGrownLvMiB * reshape::kMiB);
    const auto volume = reshape::Listed(hybrid.volume);
    ASSERT_TRUE(volume);
    EXPECT_EQ(volume->ullSize, foretold);
    EXPECT_GT(reshape::FileSystemBytes("/volume4"), fsBefore);
    files.ExpectIntact();
  }
  {
    SCOPED_TRACE("two disks of two sizes");
    const std::vector<std::string> added{DevOf(reshape::Disk(kDisks6G[2])), DevOf(reshape::Disk(kDisks7G[0]))};
    const uint64_t foretold = Expand({hybrid.pool, added});
    all.insert(all.end(), added.begin(), added.end());
    reshape::ExpectNormal(hybrid.pool);
    for (const auto& disk : all) EXPECT_TRUE(IsMember(hybrid.pool, disk)) << disk;
    files.ExpectIntact();
    reshape::ExpectForetold(hybrid.pool, foretold);
  }
  {
    SCOPED_TRACE("an expansion broken off after its partitions");
    const std::string added = DevOf(reshape::Disk(kDisks7G[1]));
    {
      const ToolReplaced mdadm(kMdadm, kMdadmBuildingNothing);
      Growth growth{hybrid.pool, {added}};
      const OrvaExampleGrowArgs args = growth.Args();
      EXPECT_EQ(OrvaExampleExpand(&args, nullptr, stdout), -1);
    }
    EXPECT_GT(blockdev::Dump(blockdev::DiskOf(added + "1")).partitions.size(), 2u) << Output("sfdisk -d " + added);
    all.push_back(added);
    Growth growth{hybrid.pool, {}};
    if (!IsMember(hybrid.pool, added)) growth.disks.push_back(added);
    const OrvaExampleGrowArgs args = growth.Args();
    uint64_t foretold = 0;
    ASSERT_EQ(OrvaExampleFinishExpansion(&args, &foretold, stdout), 0)
        << OrvaExampleError() << "\n"
        << Output("cat /proc/mdstat; tail -n 80 /var/log/syslog");
    reshape::ExpectNormal(hybrid.pool);
    EXPECT_TRUE(IsMember(hybrid.pool, added));
    files.ExpectIntact();
    reshape::ExpectForetold(hybrid.pool, foretold);
  }

  reshape::DeleteVolume("/volume4", all);
}

}  // namespace
