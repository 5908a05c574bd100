// The array records and lists, members read from a fake md sysfs directory, the sysfs helpers, and the readers'
// answers where the md driver is absent.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <orva/platform/errors.h>
#include <orva/storage/raid.h>

#include "base/file.h"
#include "base/list.h"
#include "base/owned.h"
#include "raid/raid_common.h"
#include "raid/read_rules.h"

namespace {

using orva::Owned;

// Builds a record for the tests. The caller owns the result until it goes to an Owned or into a
// list. The disks are pushed from last to first, because RAIDDiskListPush puts each new one at the
// head, so the finished list reads in the order written at the call. Both kinds of path have to
// fit szPath with their terminator.
RAIDInfo* Array(const char* path, uint32_t level, uint32_t status,
                std::vector<std::pair<const char*, uint32_t>> disks) {
  RAIDInfo* info = RAIDInfoAlloc();
  std::strcpy(info->szPath, path);
  info->level = level;
  info->status = status;
  // Counts the given disks whatever their state, so a faulty member or one with state 0 still
  // takes up a place in the array. A test that wants a missing member has to list it.
  info->raidDisks = static_cast<int32_t>(disks.size());
  for (auto it = disks.rbegin(); it != disks.rend(); ++it) {
    RAIDDisk* disk = RAIDDiskListAlloc();
    std::strcpy(disk->szPath, it->first);
    disk->state = it->second;
    RAIDDiskListPush(&info->pDisks, disk);
  }
  return info;
}

// Flattens the list to paths in link order, so that a test can compare contents and order at once.
std::vector<std::string> Paths(RAIDList* list) {
  std::vector<std::string> paths;
  for (auto& node : orva::Each(list)) paths.emplace_back(node.pInfo->szPath);
  return paths;
}

std::vector<std::string> Members(const RAIDDisk* head) {
  std::vector<std::string> paths;
  for (auto& disk : orva::Each(head)) paths.emplace_back(disk.szPath);
  return paths;
}

TEST(RaidCommon, OnlyFaultyAndErrorMembersHaveFailed) {
  EXPECT_TRUE(orva::raid::IsFailedMember(RAID_DISK_FAULTY));
  EXPECT_TRUE(orva::raid::IsFailedMember(RAID_DISK_ERROR));
  // Rebuilding members and hot spares are not failures, and neither is a state with no bit set.
  // The streamed state tells which value broke the loop.
  for (const uint32_t state :
       std::initializer_list<uint32_t>{RAID_DISK_IN_SYNC, RAID_DISK_REBUILDING, RAID_DISK_HOT_SPARE, 0}) {
    EXPECT_FALSE(orva::raid::IsFailedMember(state)) << state;
  }
}

TEST(RaidCommon, AWholeDiskKeepsThePathsFormAndAPathNamingNoneGivesNothing) {
  EXPECT_EQ(orva::raid::WholeDiskOf("/dev/sda3"), "/dev/sda");
  // The digits of nvme0n1 belong to the disk name, so the "p" has to go together with the
  // partition number.
  EXPECT_EQ(orva::raid::WholeDiskOf("nvme0n1p2"), "nvme0n1");
  EXPECT_EQ(orva::raid::WholeDiskOf("sdb"), "sdb");
  // The name has the usual shape of letters and a partition digit, but 200 letters are too many
  // for a disk. The answer is nullopt and not a shortened name.
  EXPECT_EQ(orva::raid::WholeDiskOf(("/dev/" + std::string(200, 'a') + "1").c_str()), std::nullopt);
}

// The first push makes the head and later ones go in behind it: md2, then md2 md3, then md2 md4
// md3. The head pointer stays the same after the first push.
TEST(RaidList, PushedRecordsGoRightAfterTheHead) {
  RAIDList* list = nullptr;
  for (const char* path : {"/dev/md2", "/dev/md3", "/dev/md4"}) {
    ASSERT_EQ(RAIDListPush(&list, Array(path, RAID_LEVEL_RAID1, RAID_STATUS_NORMAL, {})), 0);
  }
  // Taken only after the pushes, since the list pointer is null until the first one has set the
  // head.
  Owned<RAIDList> owner(list);
  EXPECT_EQ(Paths(list), (std::vector<std::string>{"/dev/md2", "/dev/md4", "/dev/md3"}));
  EXPECT_EQ(RAIDListCount(list), 3);
  // A null list counts as -1, an error, and not as 0 arrays.
  EXPECT_EQ(RAIDListCount(nullptr), -1);
  EXPECT_EQ(RAIDListPush(&list, nullptr), -1);
  EXPECT_EQ(OLIBCErrGet(), OLIBC_ERR_BAD_PARAMETER);
}

TEST(RaidList, ASharedListIsFreedByItsLastHolder) {
  RAIDList* list = nullptr;
  ASSERT_EQ(RAIDListPush(&list, Array("/dev/md2", RAID_LEVEL_RAID1, RAID_STATUS_NORMAL, {})), 0);
  EXPECT_EQ(list->refCount, 1);
  // Raised by hand to play a second holder. The first free then only lowers the count from 2 to 1
  // and leaves the records readable; the second one releases them.
  ++list->refCount;
  RAIDListFree(list);
  ASSERT_EQ(list->refCount, 1);
  EXPECT_STREQ(list->pInfo->szPath, "/dev/md2");
  RAIDListFree(list);  // ASan reports a leak if this frees nothing
}

TEST(RaidList, SearchByPathMemberDiskPartitionNumberAndRebuild) {
  RAIDList* list = nullptr;
  RAIDInfo* syncing = Array("/dev/md3", RAID_LEVEL_RAID5, RAID_STATUS_NORMAL, {{"/dev/sdc3", RAID_DISK_IN_SYNC}});
  // STARTED counts as syncing just as RUNNING does, so this RAID5 is the one the redundant
  // selector has to find.
  syncing->rebuild.state = RAID_REBUILD_STARTED;
  RAIDInfo* raid0 = Array("/dev/md4", RAID_LEVEL_RAID0, RAID_STATUS_NORMAL, {{"/dev/sdd3", RAID_DISK_IN_SYNC}});
  raid0->rebuild.state = RAID_REBUILD_RUNNING;
  ASSERT_EQ(RAIDListPush(&list, Array("/dev/md2", RAID_LEVEL_RAID1, RAID_STATUS_NORMAL,
                                      {{"/dev/sda3", RAID_DISK_IN_SYNC}, {"/dev/sdb3", RAID_DISK_IN_SYNC}})),
            0);
  // Both later pushes land behind md2, so list still points at the head when the owner takes it
  // and all three records are released with it.
  ASSERT_EQ(RAIDListPush(&list, raid0), 0);
  ASSERT_EQ(RAIDListPush(&list, syncing), 0);
  Owned<RAIDList> owner(list);

  // The filter holds pointers to its selectors, and null means that the selector is not asked for.
  // These variables therefore have to outlive the table below.
  const int idle = 0, redundantSyncing = 1;
  struct Case {
    RAIDListFilter filter;
    int found;
    const char* path;
  };
  // A partition is matched by its whole disk: /dev/sdb5 finds md2, whose member is /dev/sdb3,
  // while no array has a member on sde. With no key and no mode the selector decides alone, and
  // md2 is the only array without a rebuild.
  const Case kCases[] = {
      {{"/dev/md4", nullptr, nullptr, RAID_FILTER_BY_MD_PATH}, 1, "/dev/md4"},
      // In mode 1 another path is never selected, whatever else the filter says.
      {{"/dev/md9", &idle, nullptr, RAID_FILTER_BY_MD_PATH}, 0, nullptr},
      {{"/dev/sdb5", nullptr, nullptr, RAID_FILTER_BY_PARTITION}, 1, "/dev/md2"},
      {{"/dev/sde3", nullptr, nullptr, RAID_FILTER_BY_PARTITION}, 0, nullptr},
      {{nullptr, &idle, nullptr, 0}, 1, "/dev/md2"},
      // A syncing RAID0 is passed over: only redundant levels count.
      {{nullptr, &redundantSyncing, nullptr, 0}, 1, "/dev/md3"},
  };
  for (const auto& c : kCases) {
    // Reset for each case, so that a hit from the case before cannot pass for this one.
    RAIDInfo* found = nullptr;
    EXPECT_EQ(RAIDListSearch(list, &c.filter, &found), c.found) << (c.filter.szKey ? c.filter.szKey : "selector");
    if (c.path) {
      ASSERT_NE(found, nullptr);
      EXPECT_STREQ(found->szPath, c.path);
    }
  }
  // A missing filter is an error and gives -1, whereas a missing list with a valid filter is an
  // ordinary search that finds 0 arrays. The out pointer may be null in both calls.
  EXPECT_EQ(RAIDListSearch(list, nullptr, nullptr), -1);
  const RAIDListFilter any{"/dev/md2", nullptr, nullptr, RAID_FILTER_BY_MD_PATH};
  EXPECT_EQ(RAIDListSearch(nullptr, &any, nullptr), 0);
}

// The copy walks the source from its head and pushes each member at the head of its own list, so
// sda3, sdb3 becomes sdb3, sda3. Code that depends on member order must not treat a copy as
// identical.
TEST(RaidRecords, DupCopiesEveryFieldAndReversesTheMembers) {
  Owned<RAIDInfo> info(Array("/dev/md2", RAID_LEVEL_RAID5, RAID_STATUS_DEGRADED,
                             {{"/dev/sda3", RAID_DISK_IN_SYNC}, {"/dev/sdb3", RAID_DISK_FAULTY}}));
  std::strcpy(info->szUUID, "6a1f2c3d:00000000:11111111:22222222");
  info->ullArraySize = 1 << 30;
  Owned<RAIDInfo> copy(RAIDInfoDup(info.get()));
  ASSERT_TRUE(copy);
  EXPECT_STREQ(copy->szUUID, info->szUUID);
  EXPECT_EQ(copy->ullArraySize, info->ullArraySize);
  EXPECT_EQ(Members(copy->pDisks), (std::vector<std::string>{"/dev/sdb3", "/dev/sda3"}));
  // The copy needs its own member records, because both owners free theirs at the end of the test.
  EXPECT_NE(copy->pDisks, info->pDisks);
  EXPECT_EQ(RAIDInfoDup(nullptr), nullptr);
}

TEST(RaidRecords, MembersByDiskStateAndPartition) {
  Owned<RAIDInfo> info(Array("/dev/md2", RAID_LEVEL_RAID5, RAID_STATUS_DEGRADED,
                             {{"/dev/sda3", RAID_DISK_IN_SYNC},
                              {"/dev/nvme0n1p3", RAID_DISK_REBUILDING},
                              {"/dev/sdc3", RAID_DISK_FAULTY},
                              {"/dev/sdd3", RAID_DISK_HOT_SPARE}}));
  RAIDDisk* found = nullptr;
  // The search compares whole disks, so sda5 finds the member sda3. The next search shows that the
  // /dev/ prefix may be left out.
  EXPECT_EQ(RAIDDiskListSearch(info->pDisks, "/dev/sda5", &found), 1);
  EXPECT_STREQ(found->szPath, "/dev/sda3");
  EXPECT_EQ(RAIDDiskListSearch(info->pDisks, "nvme0n1p1", &found), 1);
  EXPECT_STREQ(found->szPath, "/dev/nvme0n1p3");
  // sdaa begins with sda but is another disk, so a plain prefix comparison would give a wrong hit
  // here.
  EXPECT_EQ(RAIDDiskListSearch(info->pDisks, "/dev/sdaa3", nullptr), 0);
  EXPECT_EQ(RAIDDiskListSearch(info->pDisks, nullptr, nullptr), -1);

  // The second argument is a mask: one member in sync and one rebuilding make 2, while the faulty
  // one and the hot spare are not counted.
  EXPECT_EQ(RAIDDiskCount(info->pDisks, RAID_DISK_IN_SYNC | RAID_DISK_REBUILDING), 2);
  // A null list gives 0, the same as a list without matches. Only the error code tells the two
  // apart.
  EXPECT_EQ(RAIDDiskCount(nullptr, RAID_DISK_IN_SYNC), 0);
  EXPECT_EQ(OLIBCErrGet(), OLIBC_ERR_BAD_PARAMETER);

  // A rebuilding member passes as normal, a faulty one does not. Unlike the search above, this
  // compares the exact partition, so the whole disk /dev/sda is not taken for sda3.
  EXPECT_EQ(RAIDIsPartNormal(info.get(), "/dev/sda3"), 1);
  EXPECT_EQ(RAIDIsPartNormal(info.get(), "/dev/nvme0n1p3"), 1);
  EXPECT_EQ(RAIDIsPartNormal(info.get(), "/dev/sdc3"), 0);
  EXPECT_EQ(RAIDIsPartNormal(info.get(), "/dev/sda"), 0);
}

TEST(RaidRecords, ParityDisksAndTheLastMemberThatCanGo) {
  struct Parity {
    uint32_t level;
    int devices;
    int parity;
  };
  // RAID1 can lose all members but one, so 3 devices give 2, and RAID10 gives half of its devices,
  // 3 of 6. RAID_LEVELS_PARITY has no count of its own and gives -1, which is distinct from the 0
  // of levels without redundancy.
  const Parity kParity[] = {{RAID_LEVEL_RAID0, 4, 0},  {RAID_LEVEL_LINEAR, 3, 0},  {RAID_LEVEL_RAID1, 3, 2},
                            {RAID_LEVEL_RAID5, 4, 1},  {RAID_LEVEL_RAIDQ4, 5, 1},  {RAID_LEVEL_RAID6, 5, 2},
                            {RAID_LEVEL_RAID10, 6, 3}, {RAID_LEVELS_PARITY, 4, -1}};
  for (const auto& [level, devices, parity] : kParity) EXPECT_EQ(RAIDParityDiskCount(level, devices), parity) << level;

  struct MaxDegrade {
    uint32_t level;
    uint32_t status;
    std::vector<std::pair<const char*, uint32_t>> disks;
    int answer;
  };
  // An answer of 1 means that no further member may go. RAID1 with 2 of 3 in sync can still lose
  // one, so 0; RAID6 with four places is at its limit with 2 in sync but not with 3. The two RAID5
  // rows differ in status alone, and a degraded RAID0 gives 0 because it has no parity to use up.
  const MaxDegrade kCases[] = {
      {RAID_LEVEL_RAID1, RAID_STATUS_DEGRADED, {{"sda3", RAID_DISK_IN_SYNC}, {"sdb3", RAID_DISK_FAULTY}}, 1},
      {RAID_LEVEL_RAID1,
       RAID_STATUS_DEGRADED,
       {{"sda3", RAID_DISK_IN_SYNC}, {"sdb3", RAID_DISK_IN_SYNC}, {"sdc3", RAID_DISK_FAULTY}},
       0},
      {RAID_LEVEL_RAID5, RAID_STATUS_DEGRADED, {{"sda3", RAID_DISK_IN_SYNC}}, 1},
      {RAID_LEVEL_RAID5, RAID_STATUS_NORMAL, {{"sda3", RAID_DISK_IN_SYNC}}, 0},
      {RAID_LEVEL_RAID6,
       RAID_STATUS_DEGRADED,
       {{"sda3", RAID_DISK_IN_SYNC}, {"sdb3", RAID_DISK_IN_SYNC}, {"sdc3", RAID_DISK_FAULTY}, {"sdd3", 0}},
       1},
      {RAID_LEVEL_RAID6,
       RAID_STATUS_DEGRADED,
       {{"sda3", RAID_DISK_IN_SYNC}, {"sdb3", RAID_DISK_IN_SYNC}, {"sdc3", RAID_DISK_IN_SYNC}, {"sdd3", 0}},
       0},
      {RAID_LEVEL_RAID0, RAID_STATUS_DEGRADED, {{"sda3", RAID_DISK_IN_SYNC}}, 0},
  };
  for (const auto& c : kCases) {
    Owned<RAIDInfo> info(Array("/dev/md2", c.level, c.status, c.disks));
    EXPECT_EQ(RAIDIsMaxDegrade(info.get()), c.answer) << c.level << " " << c.disks.size();
  }
  EXPECT_EQ(RAIDIsMaxDegrade(nullptr), 0);
}

// An array with no members can own no disk, whichever number is passed as the middle argument. A
// null record gets the same 0 and not an error value.
TEST(RaidRecords, ARecordWithoutMembersBelongsToNoDisk) {
  Owned<RAIDInfo> info(Array("/dev/md2", RAID_LEVEL_RAID1, RAID_STATUS_CRASHED, {}));
  EXPECT_EQ(RAIDIsDiskBelongTo(info.get(), 0, "/dev/sda"), 0);
  EXPECT_EQ(RAIDIsDiskBelongTo(info.get(), 3, "/dev/sda"), 0);
  EXPECT_EQ(RAIDIsDiskBelongTo(nullptr, 3, "/dev/sda"), 0);
}

TEST(RaidReadRules, LevelMaskOfTheKernelLevel) {
  // The numbers are those of the Linux md driver, where linear is -1 and multipath is -4. Levels
  // without a mask of their own, 4 among them, become RAID_LEVEL_NONE.
  constexpr struct {
    int kernel;
    uint32_t mask;
  } kCases[] = {
      {0, RAID_LEVEL_RAID0},   {1, RAID_LEVEL_RAID1},   {5, RAID_LEVEL_RAID5},
      {6, RAID_LEVEL_RAID6},   {10, RAID_LEVEL_RAID10}, {-1, RAID_LEVEL_LINEAR},
      {45, RAID_LEVEL_RAIDQ4}, {4, RAID_LEVEL_NONE},    {-4, RAID_LEVEL_NONE},
  };
  for (const auto& c : kCases) EXPECT_EQ(orva::raid::LevelMaskOf(c.kernel), c.mask) << c.kernel;
}

TEST(RaidReadRules, MemberBytesFromTheRecordOrTheComponentSize) {
  constexpr uint64_t kGiB = 1ull << 30;
  // The two sources use different units: 1000 recorded KiB are 1000 * 1024 bytes, while 4000
  // sectors of 512 bytes are 2000 * 1024. The sizes differ on purpose, so each result shows which
  // source was used. An array of 0xFFFFFFFF bytes, one below 4 GiB, already takes the component
  // size.
  constexpr struct {
    const char* name;
    uint32_t level;
    int sbMajor;
    uint64_t arrayBytes;
    uint32_t recordedKiB;
    uint64_t componentSectors;
    uint64_t bytes;
  } kCases[] = {
      {"SmallRaid1TakesTheRecord", RAID_LEVEL_RAID1, 1, 2 * kGiB, 1000, 4000, 1000 * 1024},
      {"SmallRaid1WithoutRecord", RAID_LEVEL_RAID1, 1, 2 * kGiB, 0, 4000, 2000 * 1024},
      {"LargeRaid5TakesSysfs", RAID_LEVEL_RAID5, 1, 8 * kGiB, 1000, 4000, 2000 * 1024},
      {"AtFourGiBTakesSysfs", RAID_LEVEL_RAID1, 1, 0xFFFFFFFF, 1000, 4000, 2000 * 1024},
      {"OldSuperblockAlwaysTheRecord", RAID_LEVEL_RAID6, 0, 8 * kGiB, 1000, 4000, 1000 * 1024},
      {"Raid0GivesNothing", RAID_LEVEL_RAID0, 1, 2 * kGiB, 1000, 4000, 0},
      {"LinearGivesNothing", RAID_LEVEL_LINEAR, 0, 2 * kGiB, 1000, 4000, 0},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(orva::raid::MemberBytes(c.level, c.sbMajor, c.arrayBytes, c.recordedKiB, c.componentSectors), c.bytes)
        << c.name;
  }
}

TEST(RaidReadRules, RebuildStateAndSecondsLeft) {
  // The remainder is halved before it is divided by the speed, as sectors against KiB per second:
  // (21000 - 1000) / 2 / 100 = 100 seconds. A speed of 0 gives 0 seconds instead of a division by
  // zero, and 30 done of 20 gives 0 instead of an unsigned wraparound.
  constexpr struct {
    const char* name;
    uint64_t kind, done, total, speed;
    uint32_t state;
    uint64_t secondsLeft;
  } kCases[] = {
      {"NoSync", 0, 10, 100, 5, RAID_REBUILD_IDLE, 0},
      {"Running", 2, 1000, 21000, 100, RAID_REBUILD_RUNNING, 100},
      {"RunningRoundsDown", 2, 1000, 21001, 100, RAID_REBUILD_RUNNING, 100},
      {"SpeedNone", 1, 1000, 21000, 0, RAID_REBUILD_RUNNING, 0},
      {"NotMovedYet", 1, 0, 21000, 100, RAID_REBUILD_STARTED, 0},
      {"DoneBeyondTotal", 3, 30, 20, 1, RAID_REBUILD_RUNNING, 0},
  };
  for (const auto& c : kCases) {
    const RAIDRebuildStatus rebuild = orva::raid::RebuildOf(c.kind, c.done, c.total, c.speed);
    EXPECT_EQ(rebuild.state, c.state) << c.name;
    EXPECT_EQ(rebuild.ullSecondsLeft, c.secondsLeft) << c.name;
    // Without a sync, numbers passed in are dropped: the first case hands over 10 of 100 and gets
    // zeros back.
    EXPECT_EQ(rebuild.ullDone, c.kind ? c.done : 0) << c.name;
    EXPECT_EQ(rebuild.ullTotal, c.kind ? c.total : 0) << c.name;
  }
}

TEST(RaidReadRules, ProgressSumsDoneOfRunningTotalOfRunningAndStartedTheLongestWait) {
  RAIDRebuildStatus sum{};
  sum.state = 9;  // never written
  // Done adds up to 100 + 50 = 150 and the total to 1000 + 500 + 200 = 1700. The wait is the
  // maximum, 30, and not a sum. The idle entry has the largest wait, 90, to show that it is left
  // out altogether.
  orva::raid::AddProgress(sum, {RAID_REBUILD_RUNNING, 100, 1000, 30});
  orva::raid::AddProgress(sum, {RAID_REBUILD_STARTED, 0, 500, 0});
  orva::raid::AddProgress(sum, {RAID_REBUILD_IDLE, 70, 700, 90});
  orva::raid::AddProgress(sum, {RAID_REBUILD_RUNNING, 50, 200, 10});
  EXPECT_EQ(sum.state, 9u);
  EXPECT_EQ(sum.ullDone, 150u);
  EXPECT_EQ(sum.ullTotal, 1700u);
  EXPECT_EQ(sum.ullSecondsLeft, 30u);
}

TEST(RaidReadRules, StripeDataDisksPerLevel) {
  constexpr struct {
    uint32_t level;
    int raidDisks;
    int dataDisks;  // -1: no stripe rule
  } kCases[] = {
      {RAID_LEVEL_RAID0, 3, 3},  {RAID_LEVEL_RAID1, 3, 0}, {RAID_LEVEL_LINEAR, 3, 0},  {RAID_LEVEL_RAID5, 4, 3},
      {RAID_LEVEL_RAIDQ4, 4, 3}, {RAID_LEVEL_RAID6, 5, 3}, {RAID_LEVEL_RAID10, 4, -1}, {RAID_LEVEL_NONE, 4, -1},
  };
  for (const auto& c : kCases) {
    // A 0 says that the level has no stripe, and nullopt that no rule exists. Turning nullopt into
    // -1 keeps the two apart in the comparison.
    EXPECT_EQ(orva::raid::StripeDataDisks(c.level, c.raidDisks).value_or(-1), c.dataDisks) << c.level;
  }
}

TEST(RaidReadRules, ListedMdNames) {
  // Having a number and being listed are separate questions: md500 parses to 500 and is still not
  // listed, while md5000 is.
  constexpr struct {
    const char* name;
    int number;  // -1: not an md name
    bool listed;
  } kCases[] = {
      {"md0", 0, true},     {"md12", 12, true}, {"md500", 500, false}, {"md5000", 5000, true},
      {"md_d0", -1, false}, {"md", -1, false},  {"sda", -1, false},
  };
  for (const auto& c : kCases) {
    const auto number = orva::raid::MdNumberOfName(c.name);
    EXPECT_EQ(number.value_or(-1), c.number) << c.name;
    // The number is tested first, because an empty optional must not be dereferenced.
    EXPECT_EQ(number && orva::raid::IsListedMd(*number), c.listed) << c.name;
  }
}

// A fresh md sysfs directory for /dev/md7.
class RaidSysfs : public testing::Test {
 protected:
  static constexpr const char* kMd = "/sys/block/md7/md";
  // Clears the whole of /sys/block and not just md7, so arrays left by an earlier test cannot show
  // up. The directory must already exist, since iterating over a missing one throws.
  void SetUp() override {
    for (const auto& entry : std::filesystem::directory_iterator("/sys/block")) std::filesystem::remove_all(entry);
    std::filesystem::create_directories(kMd);
  }
  // A null state or slot leaves that file out, which is how a test makes a member that cannot be
  // read. A failed ASSERT returns from this helper only, so the calling test goes on.
  static void Member(const std::string& name, const char* state, const char* slot) {
    const std::string directory = std::string(kMd) + "/dev-" + name;
    std::filesystem::create_directories(directory);
    if (state) {
      ASSERT_TRUE(orva::ReplaceFile(directory + "/state", std::string(state) + "\n"));
    }
    if (slot) {
      ASSERT_TRUE(orva::ReplaceFile(directory + "/slot", std::string(slot) + "\n"));
    }
  }
  static void Attribute(const char* name, const std::string& value) {
    ASSERT_TRUE(orva::ReplaceFile(std::string(kMd) + "/" + name, value));
  }
};

TEST_F(RaidSysfs, MemberStateAndSlotFromTheirWords) {
  struct Case {
    const char* state;
    const char* slot;
    uint32_t expected;
    int32_t number;
  };
  // The words have an order of precedence: faulty beats in_sync, and error beats spare. Words are
  // compared whole, so write_error is not error. A spare with a slot is being rebuilt, one with
  // slot "none" is a hot spare numbered -1, and write_mostly by itself counts as in sync.
  const Case kCases[] = {
      {"in_sync", "0", RAID_DISK_IN_SYNC, 0},
      {"faulty,in_sync", "1", RAID_DISK_FAULTY, 1},
      {"in_sync, write_error", "2", RAID_DISK_IN_SYNC, 2},
      {"spare,error", "3", RAID_DISK_ERROR, 3},
      {"spare", "none", RAID_DISK_HOT_SPARE, -1},
      {"spare", "3", RAID_DISK_REBUILDING, 3},
      {"write_mostly", "1", RAID_DISK_IN_SYNC, 1},
  };
  for (const auto& c : kCases) {
    Member("sdb3", c.state, c.slot);
    RAIDDisk* disk = nullptr;
    ASSERT_EQ(RAIDDiskCreate((std::string(kMd) + "/dev-sdb3").c_str(), &disk), 0) << c.state;
    Owned<RAIDDisk> owner(disk);
    // The device path comes from the directory name, with "dev-" taken off and /dev/ put in front.
    EXPECT_STREQ(disk->szPath, "/dev/sdb3");
    EXPECT_EQ(disk->state, c.expected) << c.state;
    EXPECT_EQ(disk->slot, c.number) << c.state;
  }
}

TEST_F(RaidSysfs, MembersListInReverseNameOrderLeavingOutTheUnreadable) {
  Member("sda3", "in_sync", "0");
  Member("sdb3", "in_sync", "1");
  // Without a state file this member cannot be read. It is left out of the list and does not make
  // the whole call fail.
  Member("sdc3", nullptr, "2");
  Member("sdd3", "spare", "none");
  RAIDDisk* head = nullptr;
  ASSERT_EQ(RAIDDiskListGet("/dev/md7", &head), 0);
  Owned<RAIDDisk> owner(head);
  EXPECT_EQ(Members(head), (std::vector<std::string>{"/dev/sdd3", "/dev/sdb3", "/dev/sda3"}));

  EXPECT_EQ(RAIDDiskListGet("/dev/sda", &head), -1);
  EXPECT_EQ(OLIBCErrGet(), OLIBC_ERR_INVALID_PATH);
  RAIDDisk* none = nullptr;
  // The name alone is refused for lacking the "dev-" prefix; no such entry was created.
  EXPECT_EQ(RAIDDiskCreate("/sys/block/md7/md/rd0", &none), -1);
  EXPECT_EQ(OLIBCErrGet(), OLIBC_ERR_MEMBER_NAME);
}

// An array going away may have lost its md directory: no members, not a failure. A directory that cannot be listed
// still fails.
TEST_F(RaidSysfs, AnArrayWithoutMdDirectoryHasNoMembers) {
  // Its address marks head, so the test can tell that the call did not write the pointer, not even
  // to null.
  RAIDDisk sentinel{};
  RAIDDisk* head = &sentinel;
  EXPECT_EQ(RAIDDiskListGet("/dev/md8", &head), 0);
  EXPECT_EQ(head, &sentinel);
  // With a plain file in place of the directory, opening md8/md fails with "not a directory" and
  // not with "no such file", so it is not taken for a vanished array.
  ASSERT_TRUE(orva::ReplaceFile("/sys/block/md8", "not a directory\n"));
  EXPECT_EQ(RAIDDiskListGet("/dev/md8", &head), -1);
  EXPECT_EQ(OLIBCErrGet(), OLIBC_ERR_STORAGE);
  EXPECT_EQ(head, &sentinel);
}

TEST_F(RaidSysfs, AttributesReadTrimmedAndAMissingOneLeavesTheBuffer) {
  Attribute("chunk_size", "  65536 \nsecond line\n");
  char buffer[16] = "untouched";
  EXPECT_EQ(RAIDSysfsGet("/dev/md7", "chunk_size", buffer, sizeof buffer), 0);
  EXPECT_STREQ(buffer, "65536");
  // Put back so that the next read, which returns 1 for a missing attribute, can be seen to leave
  // the buffer alone.
  std::strcpy(buffer, "untouched");
  EXPECT_EQ(RAIDSysfsGet("/dev/md7", "no_such", buffer, sizeof buffer), 1);
  EXPECT_STREQ(buffer, "untouched");
  char small[4] = "";
  // Three characters fit beside the terminator, so "  6" is read. The bare name md7 works as well
  // as the full path.
  EXPECT_EQ(RAIDSysfsGet("md7", "chunk_size", small, sizeof small), 0);
  EXPECT_STREQ(small, "6");  // the line is cut to the buffer first, then trimmed

  uint32_t sync = RAID_SYNC_IDLE;
  EXPECT_EQ(RAIDSyncStatusGet("/dev/md7", &sync), 1);
  EXPECT_EQ(sync, RAID_SYNC_IDLE);
  Attribute("sync_action", "recover\n");
  EXPECT_EQ(RAIDSyncStatusGet("/dev/md7", &sync), 0);
  EXPECT_EQ(sync, RAID_SYNC_RECOVER);
  // An unknown word still counts as a successful read but does not touch the output, so the
  // RECOVER of the read before remains. Callers have to preset the value.
  Attribute("sync_action", "whatever\n");
  EXPECT_EQ(RAIDSyncStatusGet("/dev/md7", &sync), 0);
  EXPECT_EQ(sync, RAID_SYNC_RECOVER);
  EXPECT_EQ(RAIDSyncStatusGet(nullptr, &sync), -1);
}

TEST_F(RaidSysfs, WritersUpdateExistingAttributesOnly) {
  Attribute("sync_action", "idle\n");
  Member("sda3", "in_sync", "0");
  EXPECT_EQ(RAIDSysfsSet("/dev/md7", "sync_action", "repair"), 0);
  EXPECT_EQ(orva::ReadFile(std::string(kMd) + "/sync_action"), "repair");
  // A missing attribute gives 1, apart from the -1 of real errors, and must not be created as a
  // stray file.
  EXPECT_EQ(RAIDSysfsSet("/dev/md7", "stripe_cache_size", "4096"), 1);
  EXPECT_FALSE(orva::Exists(std::string(kMd) + "/stripe_cache_size"));
  EXPECT_EQ(RAIDDevSysfsSet("/dev/md7", "/dev/sda3", "state", "faulty"), 0);
  // Written in place over "in_sync\n", as md sysfs takes a word: not truncated.
  EXPECT_EQ(orva::ReadFile(std::string(kMd) + "/dev-sda3/state"), "faultyc\n");

  // The old value is longer than the new one to prove truncation: written in place, "0" would
  // leave "023456789" behind.
  Attribute("sync_min", "123456789\n");
  EXPECT_EQ(ORVASetSysfs((std::string(kMd) + "/sync_min").c_str(), "0"), 0);
  EXPECT_EQ(orva::ReadFile(std::string(kMd) + "/sync_min"), "0");
  EXPECT_EQ(ORVASetSysfs("/sys/block/md7/md/none", "0"), 1);
  EXPECT_EQ(SysFileUpdate("/sys/block/md7/md", "0"), -1);
}

TEST(RaidReaders, AbsentArraysAndBadPaths) {
  RAIDInfo* info = nullptr;
  // An absent array is a success with a null record, so callers must check the pointer as well as
  // the return value. Asking for its rebuild status below is a failure instead.
  EXPECT_EQ(RAIDInfoGet("/dev/md3", &info), 0);
  EXPECT_EQ(info, nullptr);
  EXPECT_EQ(RAIDInfoGet("/dev/sda", &info), -1);
  EXPECT_EQ(OLIBCErrGet(), OLIBC_ERR_INVALID_PATH);
  EXPECT_EQ(RAIDInfoGet(nullptr, &info), -1);
  EXPECT_EQ(OLIBCErrGet(), OLIBC_ERR_BAD_PARAMETER);

  RAIDRebuildStatus rebuild{};
  EXPECT_EQ(RAIDRebuildStatusGet("/dev/md3", &rebuild), -1);
  EXPECT_EQ(OLIBCErrGet(), OLIBC_ERR_OPEN);
  EXPECT_EQ(RAIDIsDetected("/dev/md3"), -1);

  RAIDList* list = nullptr;
  // With no arrays both enumerations succeed and leave the list null; there is no empty list
  // object.
  EXPECT_EQ(RAIDInfoEnum(&list), 0);
  EXPECT_EQ(list, nullptr);
  OLIBCSzList* paths = nullptr;
  EXPECT_EQ(RAIDPathEnum(&paths), 0);
  EXPECT_EQ(paths, nullptr);
}

// Without the appliance kernel's ioctls an answer must come from md sysfs, and nothing there is no "normal".
TEST(RaidReaders, NoStatusWhereTheMdDriverCannotAnswer) {
  // A descriptor that opens well but does not understand md ioctls, so the failure comes from the
  // request and not from a bad descriptor.
  const int fd = ::open("/dev/null", O_RDONLY);
  ASSERT_GE(fd, 0);
  // The reason starts at 7, and the size below at 1, to show that a failed call clears them and
  // leaves no stale value for the caller.
  uint32_t status = 0, reason = 7;
  EXPECT_EQ(RAIDIoctlStatus(fd, &status, &reason), -1);
  EXPECT_NE(status, static_cast<uint32_t>(RAID_STATUS_NORMAL));
  EXPECT_EQ(reason, 0u);
  uint64_t bytes = 1;
  EXPECT_EQ(RAIDIoctlSize(fd, &bytes), -1);
  EXPECT_EQ(bytes, 0u);
  EXPECT_EQ(get_component_size(fd), 0u);
  ::close(fd);
}

}  // namespace
