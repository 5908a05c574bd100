// One RAID5 through the life of a space: degraded by a pulled disk, repaired, grown by a member and into the
// members' room, hot-replaced and turned into a RAID6, with its status and sync progress right at each stage and the
// data on it unchanged, and never shrunk under it; an array that lost two members reads as crashed, and one that
// lost all its disks still stops.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include <orva/storage/raid.h>
#include <orva/storage/raid_array.h>

#include "base/file.h"
#include "base/guard.h"
#include "base/owned.h"
#include "devices.h"

namespace blockdev {
namespace {

constexpr uint64_t kFirstMemberMiB = 96;
constexpr uint64_t kDataMiB = 32;

std::string SyncAction(const std::string& md) { return MdAttribute(md, "sync_action"); }

// Right after a step: while md still syncs the record reads a running or started sync (a small array's position
// moves only at checkpoints, so "started" is fine well into it) with the status that the step gives meanwhile.
void ExpectSyncing(const std::string& md, uint32_t statusWhileSyncing) {
  const auto info = Array(md);
  ASSERT_TRUE(info);
  const bool stillSyncing = SyncAction(md) != "idle";
  if (info->rebuild.state != RAID_REBUILD_IDLE) {
    EXPECT_EQ(info->status, statusWhileSyncing);
    EXPECT_LE(info->rebuild.ullDone, info->rebuild.ullTotal);
    EXPECT_GT(info->rebuild.ullTotal, 0u);
    if (info->rebuild.state == RAID_REBUILD_RUNNING) {
      EXPECT_GT(info->rebuild.ullDone, 0u);
    }
  } else {
    EXPECT_FALSE(stillSyncing) << "md syncs, the record reads no sync";
  }
}

// After a step's sync: normal, no sync, the level and members as given, the data as written.
void ExpectSettled(const std::string& md, uint32_t level, int members, const std::string& sum) {
  ASSERT_TRUE(WaitSync(md));
  const auto info = Array(md);
  ASSERT_TRUE(info);
  EXPECT_EQ(info->level, level);
  EXPECT_EQ(info->status, static_cast<uint32_t>(RAID_STATUS_NORMAL));
  EXPECT_EQ(info->rebuild.state, static_cast<uint32_t>(RAID_REBUILD_IDLE));
  EXPECT_EQ(info->raidDisks, members);
  EXPECT_EQ(RAIDDiskCount(info->pDisks, RAID_DISK_IN_SYNC), members);
  EXPECT_EQ(info->ullArraySize / 1024, DetailArraySizeKiB(md));
  EXPECT_EQ(Checksum(md, kDataMiB), sum);
}

std::string NameOf(const std::string& partition) { return partition.substr(5); }

// Whether the arrays can all lose their members on a disk, as a caller asks before it takes the disk away.
int DeactivationSafe(const std::string& disk) {
  orva::Owned<RAIDList> arrays;
  EXPECT_GE(RAIDInfoEnum(orva::Out(arrays)), 1);
  return RAIDDiskIsDeactivationSafe(arrays.get(), ("/dev/" + disk).c_str(), nullptr);
}

TEST(DegradedArray, Raid5IsRepairedGrownReplacedAndMigratedToRaid6) {
  auto parts = DataPartitions(6);
  const std::string md = "/dev/md40";
  const std::vector<std::string> first(parts.begin(), parts.begin() + 3);
  const auto list = ListOf(first);
  orva::Guard scrap([&] { Scrap(md, parts); });
  auto args = CreateArgs(md, RAID_LEVEL_RAID5, list.get(), 3, kFirstMemberMiB);
  ASSERT_EQ(RAIDCreate(&args), 0);
  ExpectSyncing(md, RAID_STATUS_NORMAL);
  ASSERT_TRUE(WaitSync(md));
  const std::string sum = FillRandom(md, kDataMiB);
  ExpectSettled(md, RAID_LEVEL_RAID5, 3, sum);

  EXPECT_EQ(DeactivationSafe(DiskOf(parts[2])), 1);

  // A pulled disk: degraded at once, though md learns of it only at the next read; the data still readable.
  const std::string host = Pull(DiskOf(parts[2]));
  for (const char* when : {"before any read", "after a read"}) {
    SCOPED_TRACE(when);
    const auto info = Array(md);
    ASSERT_TRUE(info);
    EXPECT_EQ(info->status, static_cast<uint32_t>(RAID_STATUS_DEGRADED));
    EXPECT_EQ(info->rebuild.state, static_cast<uint32_t>(RAID_REBUILD_IDLE));
    EXPECT_EQ(RAIDIsMaxDegrade(info.get()), 1);
    EXPECT_EQ(Checksum(md, kDataMiB), sum);
  }
  EXPECT_EQ(DeactivationSafe(DiskOf(parts[0])), 0) << "the array cannot lose another member";

  // Repaired with the same disk once it is back, under whatever name it now has.
  parts[2] = PartitionOf(PutBack(host, kMemberDisks[2]), 3);
  {
    const auto info = Array(md);
    ASSERT_TRUE(info);
    ASSERT_EQ(RAIDRepair(info.get(), parts[2].c_str()), 0);
  }
  ExpectSyncing(md, RAID_STATUS_DEGRADED);
  ExpectSettled(md, RAID_LEVEL_RAID5, 3, sum);
  EXPECT_EQ(MemberStates(md)[NameOf(parts[2])], "in_sync");

  // Grown by a member: a reshape, which reads as normal.
  ASSERT_EQ(RAIDAdd(md.c_str(), parts[3].c_str()), 0);
  ASSERT_EQ(RAIDDevCountChange(md.c_str(), 1), 0);
  ExpectSyncing(md, RAID_STATUS_NORMAL);
  ExpectSettled(md, RAID_LEVEL_RAID5, 4, sum);
  EXPECT_EQ(Array(md)->ullArraySize, 3 * kFirstMemberMiB * kMiB);

  // A member size below the current one would cut the array under its data: refused, nothing changed.
  {
    const auto info = Array(md);
    ASSERT_TRUE(info);
    const uint64_t devSize = info->ullDevSize;
    const std::string component = MdAttribute(md, "component_size");
    EXPECT_EQ(RAIDExpand(md.c_str(), devSize / 1024 - 1024), -1);
    EXPECT_EQ(Array(md)->ullDevSize, devSize);
    EXPECT_EQ(MdAttribute(md, "component_size"), component);
  }

  // Grown into the rest of each member's partition.
  ASSERT_EQ(RAIDExpand(md.c_str(), 0), 0);
  ExpectSyncing(md, RAID_STATUS_NORMAL);
  ExpectSettled(md, RAID_LEVEL_RAID5, 4, sum);
  {
    const auto info = Array(md);
    EXPECT_GT(info->ullDevSize, 2 * kFirstMemberMiB * kMiB);
    EXPECT_EQ(info->ullArraySize, 3 * info->ullDevSize);
  }

  // Hot replacement: the new member takes the old one's slot while the array stays whole.
  ASSERT_EQ(RAIDDiskReplace(md.c_str(), parts[0].c_str(), parts[4].c_str()), 0);
  ExpectSyncing(md, RAID_STATUS_NORMAL);
  ExpectSettled(md, RAID_LEVEL_RAID5, 4, sum);
  {
    auto states = MemberStates(md);
    EXPECT_EQ(states[NameOf(parts[4])], "in_sync");
    EXPECT_TRUE(!states.contains(NameOf(parts[0])) || states[NameOf(parts[0])].find("faulty") != std::string::npos)
        << states[NameOf(parts[0])];
  }

  // RAID5 to RAID6: degraded until the reshape is done.
  {
    const auto info = Array(md);
    const auto added = ListOf({parts[5]});
    ASSERT_EQ(RAIDMigrate2RAID6(info.get(), added.get()), 0);
  }
  ExpectSyncing(md, RAID_STATUS_DEGRADED);
  ExpectSettled(md, RAID_LEVEL_RAID6, 5, sum);
  EXPECT_EQ(Detail(md)["MD_LEVEL"], "raid6");
  {
    const auto info = Array(md);
    EXPECT_EQ(info->ullArraySize, 3 * info->ullDevSize);
    ASSERT_EQ(RAIDRemove(info.get()), 0);
  }
  scrap.Dismiss();
}

TEST(DegradedArray, Raid5WithoutTwoMembersIsCrashed) {
  auto parts = DataPartitions(3);
  const std::string md = "/dev/md41";
  const auto list = ListOf(parts);
  orva::Guard scrap([&] { Scrap(md, parts); });
  auto args = CreateArgs(md, RAID_LEVEL_RAID5, list.get(), 3, kFirstMemberMiB);
  ASSERT_EQ(RAIDCreate(&args), 0);
  ASSERT_TRUE(WaitSync(md));

  std::vector<std::string> hosts;
  for (int i : {1, 2}) hosts.push_back(Pull(DiskOf(parts[i])));
  {
    const auto info = Array(md);
    ASSERT_TRUE(info);
    EXPECT_EQ(info->status, static_cast<uint32_t>(RAID_STATUS_CRASHED));
    EXPECT_NE(info->crashReason, 0u);
  }
  for (int i : {1, 2}) parts[i] = PartitionOf(PutBack(hosts[i - 1], kMemberDisks[i]), 3);
  // Once the disks are back, the array is stopped and removed like any other.
  const auto info = Array(md);
  ASSERT_TRUE(info);
  EXPECT_EQ(RAIDRemove(info.get()), 0);
}

// A "raid/stop" hook program that keeps the environment it was given.
constexpr const char* kStopHooks = "/usr/orva/hooks/raid/stop.d";
constexpr const char* kStopHookDump = "/tmp/raid-stop-hook.env";

TEST(DegradedArray, AnArrayWithAllItsDisksPulledStillStops) {
  auto parts = DataPartitions(2);
  const std::string md = "/dev/md42";
  const auto list = ListOf(parts);
  orva::Guard scrap([&] { Scrap(md, parts); });
  auto args = CreateArgs(md, RAID_LEVEL_RAID1, list.get(), 2, kDataMiB, 0);
  ASSERT_EQ(RAIDCreate(&args), 0);
  // With no line in the RAID table, the pulled members were the only place the UUID could come from.
  EXPECT_NE(Shell("grep -qs '" + md + "' /run/orvastorage/raidtab"), 0) << "the RAID table records " << md;

  std::filesystem::create_directories(kStopHooks);
  orva::Guard unhook([] {
    std::filesystem::remove_all(kStopHooks);
    std::filesystem::remove(kStopHookDump);
  });
  ASSERT_TRUE(orva::ReplaceFile(
      std::string(kStopHooks) + "/50-record",
      std::string("#!/bin/sh\nenv >") + kStopHookDump + ".new && mv " + kStopHookDump + ".new " + kStopHookDump + "\n",
      0755));

  std::vector<std::string> hosts;
  for (const auto& part : parts) hosts.push_back(Pull(DiskOf(part)));
  // Whatever md learnt of the loss, its disks come back and their superblocks go when the test ends.
  orva::Guard putBack([&] {
    for (std::size_t i = 0; i < hosts.size(); ++i) parts[i] = PartitionOf(PutBack(hosts[i], kMemberDisks[i]), 3);
    for (const auto& part : parts) {
      Shell("for holder in /sys/class/block/" + DiskOf(part) + "/" + NameOf(part) +
            "/holders/md*; do mdadm --stop /dev/${holder##*/}; done");
    }
  });

  EXPECT_EQ(RAIDStop(md.c_str()), 0);
  EXPECT_TRUE(AwaitGone("/sys/block/" + NameOf(md))) << md << " still set up";
  EXPECT_FALSE(InMdstat(md));
  // The hook's programs run detached.
  std::string environment;
  Await([&] { return !(environment = orva::ReadFile(kStopHookDump).value_or("")).empty(); });
  EXPECT_NE(environment.find("ORVA_HOOK_RAID_PATH=" + md + "\n"), std::string::npos) << environment;
  EXPECT_NE(("\n" + environment).find("\nORVA_HOOK_RAID_UUID=\n"), std::string::npos) << environment;
}

}  // namespace
}  // namespace blockdev
