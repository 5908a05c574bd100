// An array's status and sync progress from a fake md sysfs directory, laid out as the md driver shows it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include <orva/platform/errors.h>
#include <orva/platform/md.h>

#include "base/file.h"
#include "md/md_sysfs.h"

namespace {

namespace md = orva::platform::md;

constexpr const char* kMd = "/sys/block/md9/md";

struct Member {
  const char* slot;     // "none" for a spare
  const char* state;    // as md writes it: "in_sync", "faulty", "in_sync,write_mostly", ...
  bool present = true;  // false: its disk was pulled and the block link dangles
};

// A fresh md directory with these members (named sda, sdb, ...) and attributes.
void MakeArray(const std::vector<Member>& members, const std::vector<std::pair<const char*, const char*>>& attributes) {
  for (const auto& entry : std::filesystem::directory_iterator("/sys/block")) std::filesystem::remove_all(entry);
  std::filesystem::create_directories(kMd);
  char name[] = "sda";
  for (const auto& member : members) {
    const std::string disk = std::string("/sys/block/") + name;
    const std::string directory = std::string(kMd) + "/dev-" + name;
    std::filesystem::create_directories(directory);
    if (member.present) std::filesystem::create_directories(disk);
    ASSERT_EQ(::symlink(disk.c_str(), (directory + "/block").c_str()), 0);
    ASSERT_TRUE(orva::ReplaceFile(directory + "/slot", std::string(member.slot) + "\n"));
    ASSERT_TRUE(orva::ReplaceFile(directory + "/state", std::string(member.state) + "\n"));
    ++name[2];
  }
  for (const auto& [attribute, value] : attributes) {
    ASSERT_TRUE(orva::ReplaceFile(std::string(kMd) + "/" + attribute, std::string(value) + "\n"));
  }
}

// md levels that have no rule here.
constexpr int kMultipath = -4;
constexpr int kFaultyLevel = -5;

const Member kInSync0{"0", "in_sync"}, kInSync1{"1", "in_sync"}, kInSync2{"2", "in_sync"}, kInSync3{"3", "in_sync"};

struct StatusCase {
  const char* name;
  int level;
  int raidDisks;
  std::vector<Member> members;
  const char* arrayState;
  int status;
};

TEST(MdStatus, FromTheSlotsThatWorkAndTheArrayState) {
  const StatusCase kCases[] = {
      {"Raid5Whole", md::kRaid5, 3, {kInSync0, kInSync1, kInSync2}, "clean", OLIBC_MD_STATUS_NORMAL},
      {"Raid5OneFaulty", md::kRaid5, 3, {kInSync0, {"1", "faulty"}, kInSync2}, "clean", OLIBC_MD_STATUS_DEGRADED},
      {"Raid5FaultyAndInSync",
       md::kRaid5,
       3,
       {kInSync0, {"1", "faulty,in_sync"}, kInSync2},
       "clean",
       OLIBC_MD_STATUS_DEGRADED},
      // A pulled disk stays "in_sync" in a clean array; only its block link tells.
      {"Raid5PulledDisk",
       md::kRaid5,
       3,
       {kInSync0, {"1", "in_sync", false}, kInSync2},
       "clean",
       OLIBC_MD_STATUS_DEGRADED},
      {"Raid5MissingSlot", md::kRaid5, 3, {kInSync0, kInSync2}, "clean", OLIBC_MD_STATUS_DEGRADED},
      {"Raid5SpareIsNoSlot",
       md::kRaid5,
       3,
       {kInSync0, kInSync2, {"none", "spare"}},
       "active",
       OLIBC_MD_STATUS_DEGRADED},
      {"Raid5Rebuilding", md::kRaid5, 3, {kInSync0, {"1", "spare"}, kInSync2}, "active", OLIBC_MD_STATUS_DEGRADED},
      {"Raid5TwoLost", md::kRaid5, 3, {kInSync0}, "clean", OLIBC_MD_STATUS_CRASHED},
      // A dead RAID5 may read "write-pending": the slots decide.
      {"Raid5DeadWritePending",
       md::kRaid5,
       3,
       {kInSync0, {"1", "faulty"}, {"2", "faulty"}},
       "write-pending",
       OLIBC_MD_STATUS_CRASHED},
      {"Raid5Broken", md::kRaid5, 3, {kInSync0, kInSync1, kInSync2}, "broken", OLIBC_MD_STATUS_CRASHED},
      {"Raid6TwoLost", md::kRaid6, 4, {kInSync0, kInSync3}, "clean", OLIBC_MD_STATUS_DEGRADED},
      {"Raid6ThreeLost", md::kRaid6, 4, {kInSync3}, "clean", OLIBC_MD_STATUS_CRASHED},
      {"Raid1LastOne", md::kRaid1, 2, {kInSync1}, "clean", OLIBC_MD_STATUS_DEGRADED},
      {"Raid1AllLost", md::kRaid1, 2, {{"0", "faulty"}, {"1", "in_sync", false}}, "clean", OLIBC_MD_STATUS_CRASHED},
      {"Raid1WriteMostly", md::kRaid1, 2, {kInSync0, {"1", "in_sync,write_mostly"}}, "clean", OLIBC_MD_STATUS_NORMAL},
      // RAID0 and linear have no "degraded" attribute and survive no loss; their "broken" may come late.
      {"Raid0Pulled", md::kRaid0, 2, {kInSync0, {"1", "in_sync", false}}, "clean", OLIBC_MD_STATUS_CRASHED},
      {"LinearWhole", md::kLinear, 2, {kInSync0, kInSync1}, "clean", OLIBC_MD_STATUS_NORMAL},
      {"LinearBroken", md::kLinear, 2, {kInSync0, kInSync1}, "broken", OLIBC_MD_STATUS_CRASHED},
      {"Raid10OneOfEachPair", md::kRaid10, 4, {kInSync0, kInSync3}, "clean", OLIBC_MD_STATUS_DEGRADED},
      {"Raid10BothOfAPair", md::kRaid10, 4, {kInSync0, kInSync1}, "clean", OLIBC_MD_STATUS_CRASHED},
      {"Inactive", md::kRaid1, 2, {kInSync0, kInSync1}, "inactive", OLIBC_MD_STATUS_CRASHED},
      // A member beyond raid disks (during a shrink, say) holds no slot.
      {"SlotBeyondRaidDisks", md::kRaid1, 2, {kInSync0, kInSync2}, "clean", OLIBC_MD_STATUS_DEGRADED},
      // A level without a rule of its own still reads: crashed by its array_state, degraded by a lost slot.
      {"MultipathWhole", kMultipath, 2, {kInSync0, kInSync1}, "clean", OLIBC_MD_STATUS_NORMAL},
      {"MultipathLostSlot", kMultipath, 2, {kInSync0, {"1", "faulty"}}, "clean", OLIBC_MD_STATUS_DEGRADED},
      {"MultipathAllLost", kMultipath, 2, {}, "clean", OLIBC_MD_STATUS_DEGRADED},
      {"FaultyLevelBroken", kFaultyLevel, 1, {kInSync0}, "broken", OLIBC_MD_STATUS_CRASHED},
      {"MultipathInactive", kMultipath, 2, {kInSync0, kInSync1}, "inactive", OLIBC_MD_STATUS_CRASHED},
  };
  for (const auto& c : kCases) {
    MakeArray(c.members, {{"array_state", c.arrayState}});
    EXPECT_EQ(md::StatusOf(kMd, c.level, c.raidDisks), c.status) << c.name;
  }
}

struct SyncCase {
  const char* name;
  std::vector<std::pair<const char*, const char*>> attributes;
  uint64_t kind, done, total;
};

TEST(MdSync, KindAndSectorsFromSyncActionAndSyncCompleted) {
  constexpr uint64_t kMember = 2 * 306176;  // sectors of component_size 306176 KiB
  const SyncCase kCases[] = {
      {"Idle", {{"sync_action", "idle"}, {"sync_completed", "none"}}, OLIBC_MD_SYNC_NONE, 0, 0},
      {"NoAttribute", {}, OLIBC_MD_SYNC_NONE, 0, 0},
      {"Resync",
       {{"sync_action", "resync"}, {"sync_completed", "38912 / 612352"}},
       OLIBC_MD_SYNC_RESYNC,
       38912,
       612352},
      {"Recover",
       {{"sync_action", "recover"}, {"sync_completed", "4096 / 612352"}},
       OLIBC_MD_SYNC_RECOVER,
       4096,
       612352},
      {"Check", {{"sync_action", "check"}, {"sync_completed", "0 / 612352"}}, OLIBC_MD_SYNC_CHECK, 0, 612352},
      {"Repair", {{"sync_action", "repair"}, {"sync_completed", "8 / 16"}}, OLIBC_MD_SYNC_REPAIR, 8, 16},
      // Arrays that share disks sync one after the other: the later ones read "delayed" and must not read as idle.
      {"Delayed",
       {{"sync_action", "resync"}, {"sync_completed", "delayed"}, {"component_size", "306176"}},
       OLIBC_MD_SYNC_RESYNC,
       0,
       kMember},
      {"FrozenReshape",
       {{"sync_action", "frozen"},
        {"reshape_position", "1024"},
        {"sync_completed", "none"},
        {"component_size", "306176"}},
       OLIBC_MD_SYNC_RESHAPE,
       0,
       kMember},
      {"FrozenWithoutReshape", {{"sync_action", "frozen"}, {"reshape_position", "none"}}, OLIBC_MD_SYNC_NONE, 0, 0},
      // A dead array keeps its reshape position while nothing runs.
      {"IdleWithReshapePosition", {{"sync_action", "idle"}, {"reshape_position", "1024"}}, OLIBC_MD_SYNC_NONE, 0, 0},
  };
  for (const auto& c : kCases) {
    MakeArray({kInSync0}, c.attributes);
    const md::Sync sync = md::SyncOf(kMd);
    EXPECT_EQ(sync.kind, c.kind) << c.name;
    EXPECT_EQ(sync.done, c.done) << c.name;
    EXPECT_EQ(sync.total, c.total) << c.name;
  }
}

TEST(MdPlatform, ADescriptorOfNoBlockDeviceHasNoAnswer) {
  const int fd = ::open("/dev/null", O_RDONLY);
  ASSERT_GE(fd, 0);
  int status = -1;
  uint64_t kind = 0, done = 0, total = 0;
  EXPECT_EQ(OLIBCMdStatusGet(fd, &status), -1);
  EXPECT_EQ(OLIBCErrGet(), OLIBC_ERR_OPEN);
  EXPECT_EQ(status, -1);
  EXPECT_EQ(OLIBCMdSyncStatusGet(fd, &kind, &done, &total), -1);
  EXPECT_EQ(OLIBCMdStatusGet(fd, nullptr), -1);
  ::close(fd);
}

}  // namespace
