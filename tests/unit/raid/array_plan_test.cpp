// The decisions of array creation, assembly and member operations, on values alone.
#include "raid/array_plan.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <string>
#include <vector>

#include <orva/storage/raid.h>

#include "base/text.h"

namespace orva::raid {
namespace {

// Feeds plain values to the functions that decide how an array is created, assembled, grown or
// stripped of a member, and compares their answers. Creation is a table: small builders make a
// request, the plan turns it into arguments, and these are joined into one string for comparison.
// Sizes, backups, markers and superblocks follow as direct calls. The deactivation and removal
// tests need a linked record of members, which a helper class builds inside its own vector. Bytes,
// sectors and KiB occur side by side, so the unit of an argument has to be checked before a number
// is changed.
constexpr uint64_t kGiB = 1ULL << 30;
// The same number as kGiB in another unit: 2^30 KiB are one TiB, while 2^30 bytes are one GiB.
constexpr uint64_t kTiBKiB = 1ULL << 30;

struct CreateCase {
  const char* name;
  CreateRequest request;
  std::optional<std::string> args;  // joined by blanks; none for bad arguments
  // True in the rows where a RAID5, RAID6 or Q4 array is resynced; with --assume-clean, as in
  // RAID5NoSync, it is false. Rows without args never get as far as comparing it.
  bool rmw;
};

class Create : public testing::TestWithParam<CreateCase> {};

// A request is refused by an empty plan, so the presence of a plan is compared first. The ASSERT
// ends the test on a mismatch, which keeps the dereferences of plan and c.args below valid.
TEST_P(Create, BuildsTheCommandLine) {
  const CreateCase& c = GetParam();
  const auto plan = PlanCreate(c.request);
  ASSERT_EQ(plan.has_value(), c.args.has_value());
  if (!plan) return;
  std::string joined;
  for (const std::string& arg : plan->args) joined += (joined.empty() ? "" : " ") + arg;
  EXPECT_EQ(joined, *c.args);
  EXPECT_EQ(plan->setAllowRMW, c.rmw);
}

// The defaults ask for a resync and set no marker, so a row without the last two arguments expects
// no --assume-clean.
CreateRequest Request(uint32_t level, int32_t spares, int32_t raidDevices, std::vector<std::string> members,
                      bool resync = true, bool noSync = false) {
  CreateRequest request;
  request.mdPath = "/dev/md5";
  request.level = level;
  request.spares = spares;
  request.raidDevices = raidDevices;
  request.members = std::move(members);
  request.resync = resync;
  request.noSyncMarker = noSync;
  return request;
}

// Takes the request by value and hands the changed copy back, so that calls can be nested within a
// table row. Version 0 and 90 come out as "-e 0.90", the size as "-z".
CreateRequest Sized(CreateRequest request, uint64_t kib, int32_t major, int32_t minor) {
  request.sizeKiB = kib;
  request.major = major;
  request.minor = minor;
  return request;
}

CreateRequest AtOffset(CreateRequest request, uint64_t kib) {
  request.dataOffsetKiB = kib;
  return request;
}

// Slots without a member are filled up with "missing": three slots and two members give one. The
// option -f appears with a single slot and with a resynced RAID5, RAID6 or Q4, but not with
// RAID5NoSync. The spare count -x is left out for RAID0, RAID10, linear and Q4. Refused are three
// spares out of three members, which leave nothing for the slot, four members for two slots and
// one spare, a negative spare count, no slot at all, and a level that is zero or two levels at
// once.
INSTANTIATE_TEST_SUITE_P(
    Levels, Create,
    testing::Values(
        CreateCase{"OneDiskMirrorWithoutResync", Request(RAID_LEVEL_RAID1, 0, 1, {"/dev/sda3"}, false),
                   "-C /dev/md5 -e 1.2 -amd --assume-clean -R -l1 -f -n1 -x0 /dev/sda3", false},
        CreateCase{"DegradedRAID5", Request(RAID_LEVEL_RAID5, 0, 3, {"/dev/sda3", "/dev/sdb3"}),
                   "-C /dev/md5 -e 1.2 -amd -R -l5 -f -n3 -x0 /dev/sda3 /dev/sdb3 missing", true},
        CreateCase{"RAID5NoSync", Request(RAID_LEVEL_RAID5, 0, 3, {"/dev/sda3", "/dev/sdb3"}, true, true),
                   "-C /dev/md5 -e 1.2 -amd --assume-clean -R -l5 -n3 -x0 /dev/sda3 /dev/sdb3 missing", false},
        CreateCase{"RAID6WithSpare", Request(RAID_LEVEL_RAID6, 1, 4, {"a", "b", "c", "d", "e"}),
                   "-C /dev/md5 -e 1.2 -amd -R -l6 -f -n4 -x1 a b c d e", true},
        CreateCase{"RAID10SparesHaveNoCount", Request(RAID_LEVEL_RAID10, 1, 2, {"a", "b", "c"}, false),
                   "-C /dev/md5 -e 1.2 -amd --assume-clean -R -l10 -n2 -pn2 a b c", false},
        CreateCase{"RAID0NeverAssumesClean", Request(RAID_LEVEL_RAID0, 0, 2, {"a", "b"}, false),
                   "-C /dev/md5 -e 1.2 -amd -R -l0 -n2 a b", false},
        CreateCase{"LinearOfOne", Request(RAID_LEVEL_LINEAR, 0, 1, {"a"}, false),
                   "-C /dev/md5 -e 1.2 -amd -R -llinear -f -n1 a", false},
        CreateCase{"SizedOldMetadata", Sized(Request(RAID_LEVEL_RAID1, 0, 2, {"a", "b"}), 976562, 0, 90),
                   "-C /dev/md5 -e 0.90 -amd -R -l1 -n2 -x0 -z 976562 a b", false},
        CreateCase{"KeptDataOffset",
                   AtOffset(Sized(Request(RAID_LEVEL_RAID1, 0, 2, {"a", "b"}, false), 60016, 1, 2), 32768),
                   "-C /dev/md5 -e 1.2 -amd --assume-clean -R -l1 -n2 -x0 -z 60016 --data-offset=32768K a b", false},
        CreateCase{"Q4", Request(RAID_LEVEL_RAIDQ4, 0, 3, {"a", "b", "c"}),
                   "-C /dev/md5 -e 1.2 -amd -R -lraidQ4 -f -n3 a b c", true},
        CreateCase{"AllSpares", Request(RAID_LEVEL_RAID1, 3, 1, {"a", "b", "c"}), std::nullopt, false},
        CreateCase{"MoreMembersThanSlots", Request(RAID_LEVEL_RAID5, 1, 2, {"a", "b", "c", "d"}), std::nullopt, false},
        CreateCase{"NegativeSpares", Request(RAID_LEVEL_RAID1, -1, 1, {"a"}), std::nullopt, false},
        CreateCase{"NoSlot", Request(RAID_LEVEL_RAID1, 0, 0, {"a"}), std::nullopt, false},
        CreateCase{"UnknownLevel", Request(0, 0, 2, {"a", "b"}), std::nullopt, false},
        CreateCase{"TwoLevels", Request(RAID_LEVEL_RAID1 | RAID_LEVEL_RAID5, 0, 2, {"a", "b"}), std::nullopt, false}),
    [](const auto& testCase) { return testCase.param.name; });

TEST(CommandLine, JoinsByBlanksWithinItsRoom) {
  // The last argument alone fills the room, so the 24 characters of "/sbin/mdadm -A /dev/md5 "
  // before it push the line over the limit.
  const Args args{"-A", "/dev/md5", std::string(kAssembleLineRoom, 'x')};
  EXPECT_EQ(CommandLine("/sbin/mdadm", {"-S", "/dev/md5"}), "/sbin/mdadm -S /dev/md5");
  const std::string cut = CommandLine("/sbin/mdadm", args, kAssembleLineRoom);
  EXPECT_EQ(cut.size(), kAssembleLineRoom);
  // The cut is made at the end of the line; the command and its first options survive.
  EXPECT_TRUE(cut.starts_with("/sbin/mdadm -A /dev/md5 xxx"));
  EXPECT_EQ(CommandLine("/sbin/mdadm", args).size(),
            std::string("/sbin/mdadm -A /dev/md5 ").size() + kAssembleLineRoom);
}

// The given size is in bytes, the cap in KiB and the members in sectors; the answer is in KiB. A
// given size wins over the cap and is rounded down: 1000000000 / 1024 is 976562.5, so 976562.
TEST(CreateSize, FollowsTheGivenSizeOrACapThatFitsTheSmallestMember) {
  const uint64_t tenGiBSectors = 10 * kGiB / kSectorBytes;
  const uint64_t oneGiBSectors = kGiB / kSectorBytes;
  const uint64_t twoGiBCap = 2 * kKiBPerGiB;
  EXPECT_EQ(CreateSizeKiB(1000000000, twoGiBCap, {}), 976562u);
  EXPECT_EQ(CreateSizeKiB(0, twoGiBCap, {tenGiBSectors, tenGiBSectors}), twoGiBCap);
  // A 2 GiB cap does not fit the 1 GiB member, so no size is set at all, rather than one lowered
  // to the member.
  EXPECT_EQ(CreateSizeKiB(0, twoGiBCap, {tenGiBSectors, oneGiBSectors}), std::nullopt);
  EXPECT_EQ(CreateSizeKiB(0, twoGiBCap, {std::nullopt, tenGiBSectors}), twoGiBCap);  // unknown sizes passed over
  // With no member size known there is nothing to hold the cap against, so it is not used.
  EXPECT_EQ(CreateSizeKiB(0, twoGiBCap, {std::nullopt}), std::nullopt);
  EXPECT_EQ(CreateSizeKiB(0, std::nullopt, {tenGiBSectors}), std::nullopt);
}

TEST(Assemble, OrdersOptionsMembersAndTheBackupFile) {
  AssembleRequest request{.mdPath = "/dev/md2",
                          .uuid = "u:u:u:u",
                          .force = true,
                          .invalidBackup = true,
                          .members = {"/dev/sda3", "/dev/sdb3"},
                          .layout = 2,
                          .backupFile = "/etc/raid/bkp_reshape/md2_20240101_000000"};
  EXPECT_EQ(AssembleArgs(request), (Args{"/dev/md2", "-A", "-f", "-u", "u:u:u:u", "--run", "--backup-file",
                                         "/etc/raid/bkp_reshape/md2_20240101_000000", "--update=layout-alternate",
                                         "/dev/sda3", "/dev/sdb3", "--invalid-backup"}));
  // Assigning a whole new request puts the fields not named here back to their defaults, so the
  // UUID, -f and the backup options disappear from the line. Layout 3 adds no --update, while 1
  // and 2 do.
  request = {.mdPath = "/dev/md2", .members = {"/dev/sda3"}, .layout = 3};
  EXPECT_EQ(AssembleArgs(request), (Args{"/dev/md2", "-A", "--run", "/dev/sda3"}));
  request.layout = 1;
  EXPECT_EQ(AssembleArgs(request), (Args{"/dev/md2", "-A", "--run", "--update=layout-original", "/dev/sda3"}));
}

// The names alone decide: the array name must be followed by its underscore, so "md20_2025..." is
// not taken for md2 although its stamp is later. The newest name wins wherever it stands in the
// list, and no match gives an empty string.
TEST(Assemble, TakesTheNewestBackupOfThatArrayOnly) {
  EXPECT_EQ(NewestBackup({"md2_20240101_000000", "md20_20250101_000000", "md2_20230101_000000"}, "md2"),
            "md2_20240101_000000");
  EXPECT_EQ(NewestBackup({"md20_20250101_000000"}, "md2"), "");
}

// The file type and the owner must both fit. A link owned by root is refused, which works only if
// the mode describes the link itself, as lstat gives it, and not its target.
TEST(Markers, CountOnlyRegularFilesOfRootOrTheCaller) {
  constexpr uid_t kCaller = 1000;
  EXPECT_TRUE(TrustedMarker(S_IFREG | 0644, 0, kCaller));
  EXPECT_TRUE(TrustedMarker(S_IFREG | 0600, kCaller, kCaller));
  EXPECT_FALSE(TrustedMarker(S_IFREG | 0644, 1001, kCaller));
  EXPECT_FALSE(TrustedMarker(S_IFLNK | 0777, 0, kCaller));
  EXPECT_FALSE(TrustedMarker(S_IFDIR | 0755, 0, kCaller));
  EXPECT_FALSE(TrustedMarker(S_IFIFO | 0644, 0, kCaller));
}

TEST(Markers, ReadOnlyADecimalVolumeCap) {
  EXPECT_EQ(VolumeMarkerGiB("volume.2"), 2u);
  // A cap of 0 is a value of its own and differs from no cap, which is nullopt; GrowTargetKiB gets
  // such a 0 below and finds nothing to grow to.
  EXPECT_EQ(VolumeMarkerGiB("volume.0"), 0u);
  EXPECT_EQ(VolumeMarkerGiB("volume."), std::nullopt);
  EXPECT_EQ(VolumeMarkerGiB("volume.2x"), std::nullopt);
  // The rest of the name after the dot must be digits to its end, so a leading "1" is not enough.
  EXPECT_EQ(VolumeMarkerGiB("volume.1.5"), std::nullopt);
  EXPECT_EQ(VolumeMarkerGiB("volumes.2"), std::nullopt);
}

// The first field says whether the superblock could be read, the second holds its array UUID,
// empty when there is none. A member counts as written when both readings worked and the later one
// shows a UUID that was not there before.
TEST(FailedCreate, WipesOnlySuperblocksItWrote) {
  const MemberSuperblock blank{true, ""};
  const MemberSuperblock old{true, "a:a:a:a"};
  const MemberSuperblock fresh{true, "b:b:b:b"};
  const MemberSuperblock unknown{};
  EXPECT_TRUE(WrittenByThisCreate(blank, fresh));
  EXPECT_TRUE(WrittenByThisCreate(old, fresh));
  EXPECT_FALSE(WrittenByThisCreate(old, old));  // mdadm refused before writing: the old array stays
  EXPECT_FALSE(WrittenByThisCreate(blank, blank));
  EXPECT_FALSE(WrittenByThisCreate(unknown, fresh));  // not known to be ours
  EXPECT_FALSE(WrittenByThisCreate(blank, unknown));
}

// Sizes are in KiB, in the order current, smallest member, cap. Growth of exactly the slack is not
// worth a target, one KiB more is. A cap below the members becomes the target itself: 3 GiB out of
// 2 TiB.
TEST(Grow, NeedsMoreThanTheSlackAndARedundantLevel) {
  const uint64_t members = 2 * kTiBKiB;
  EXPECT_EQ(GrowTargetKiB(RAID_LEVEL_RAID5, members - kGrowSlackKiB, members, std::nullopt), std::nullopt);
  EXPECT_EQ(GrowTargetKiB(RAID_LEVEL_RAID5, members - kGrowSlackKiB - 1, members, std::nullopt), members);
  EXPECT_EQ(GrowTargetKiB(RAID_LEVEL_RAID1, 1000, members, 3 * kKiBPerGiB), 3 * kKiBPerGiB);
  EXPECT_EQ(GrowTargetKiB(RAID_LEVEL_RAID1, 0, members, 0), std::nullopt);                  // volume.0
  EXPECT_EQ(GrowTargetKiB(RAID_LEVEL_RAID1, 0, std::nullopt, std::nullopt), std::nullopt);  // no size read
  EXPECT_EQ(GrowTargetKiB(RAID_LEVEL_RAID0, 0, members, std::nullopt), std::nullopt);
  EXPECT_EQ(GrowTargetKiB(RAID_LEVEL_LINEAR, 0, members, std::nullopt), std::nullopt);
}

TEST(Grow, RefusesASizeBelowTheMembers) {
  constexpr uint64_t kCurrent = 1024000;
  struct Case {
    uint64_t sizeKiB;
    bool refused;
  };
  // Zero stands for no size given and is let through; from 1 up to one below the current size is
  // refused, and the current size itself is accepted.
  const Case cases[] = {{0, false}, {1, true}, {kCurrent - 1, true}, {kCurrent, false}, {kCurrent + 1, false}};
  for (const Case& c : cases) EXPECT_EQ(ShrinkRefused(c.sizeKiB, kCurrent), c.refused) << c.sizeKiB;
  EXPECT_FALSE(ShrinkRefused(0, 0));
}

// The byte count is rounded to the nearest 512-byte sector by adding 256 before dividing:
// 1048576000 + 255 stays at 2048000 sectors, and one byte more gives 2048001.
TEST(Robust, AddsBytesNotSectors) {
  EXPECT_EQ(RobustMinimumSectors(1048576000), 2048000u);
  EXPECT_EQ(RobustMinimumSectors(1048576000 + 255), 2048000u);
  EXPECT_EQ(RobustMinimumSectors(1048576000 + 256), 2048001u);
  EXPECT_EQ(RobustMinimumSectors(0), 0u);
  EXPECT_EQ(RobustMinimumSectors(256), 1u);
}

// Exactly one path component must follow "/dev/". An empty name, ".", ".." and a further slash are
// refused, since the name would otherwise not denote a single entry of that folder; "/devx/sdd"
// fails on the prefix.
TEST(DiskName, IsOneNameUnderDev) {
  struct Case {
    const char* path;
    std::optional<std::string> name;
  };
  const Case cases[] = {
      {"/dev/sdd", "sdd"},
      {"/dev/nvme0n1", "nvme0n1"},
      {"sdd", std::nullopt},
      {"/dev/", std::nullopt},
      {"/dev/.", std::nullopt},
      {"/dev/..", std::nullopt},
      {"/dev/../../x", std::nullopt},
      {"/dev/a/b", std::nullopt},
      {"/dev/sdd/", std::nullopt},
      {"/devx/sdd", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(DiskNameOf(c.path), c.name) << c.path;
}

// Members of a record, from the head.
struct Member {
  const char* path;
  uint32_t state;
  // -1 for a member that holds no slot.
  int32_t slot;
};

// Owns a record whose member list runs through its own vector. A copy would still point into the
// vector of its source, so the tables below build their arrays in place.
class Array {
 public:
  Array(uint32_t level, uint32_t status, int32_t raidDisks, const std::vector<Member>& members) {
    info_.level = level;
    info_.status = status;
    info_.raidDisks = raidDisks;
    // Sized once before linking: growing the vector later would move the members and leave the
    // pNext pointers dangling.
    disks_.resize(members.size());
    for (std::size_t i = 0; i < members.size(); ++i) {
      std::strcpy(disks_[i].szPath, members[i].path);
      disks_[i].state = members[i].state;
      disks_[i].slot = members[i].slot;
      disks_[i].pNext = i + 1 < members.size() ? &disks_[i + 1] : nullptr;
    }
    info_.pDisks = disks_.empty() ? nullptr : disks_.data();
  }
  const RAIDInfo& Info() const { return info_; }
  // Counts by position in the list, not by slot; the RAID10 rows below put slot 3 at position 0.
  const RAIDDisk& Disk(std::size_t i) const { return disks_[i]; }

 private:
  RAIDInfo info_{};
  std::vector<RAIDDisk> disks_;
};

constexpr uint32_t kSync = RAID_DISK_IN_SYNC;
constexpr uint32_t kFaulty = RAID_DISK_FAULTY;

// The first member of a row is the one that leaves. A degraded RAID5 of four needs three others in
// sync, a degraded RAID6 of four needs two. A normal RAID5 is accepted by its status, although its
// row lists a single member. RAID10 pairs slots 0 with 1 and 2 with 3, so slot 3 may go while slot
// 2 is in sync. RAID0, linear, a one-disk RAID1 and an unknown level may lose nothing.
TEST(Deactivation, FollowsTheLevelRules) {
  struct Case {
    const char* name;
    Array array;
    bool safe;
  };
  const Case cases[] = {
      {"DegradedRAID5TwoOthersInSync",
       Array(RAID_LEVEL_RAID5, RAID_STATUS_DEGRADED, 4, {{"a", kSync, 0}, {"b", kSync, 1}, {"c", kSync, 2}}), false},
      {"DegradedRAID5ThreeOthersInSync",
       Array(RAID_LEVEL_RAID5, RAID_STATUS_DEGRADED, 4,
             {{"a", kSync, 0}, {"b", kSync, 1}, {"c", kSync, 2}, {"d", kSync, 3}}),
       true},
      {"NormalRAID5", Array(RAID_LEVEL_RAID5, RAID_STATUS_NORMAL, 3, {{"a", kSync, 0}}), true},
      {"DegradedRAID6TwoMissing",
       Array(RAID_LEVEL_RAID6, RAID_STATUS_DEGRADED, 4, {{"a", kSync, 0}, {"b", kSync, 1}, {"c", kSync, 2}}), true},
      {"DegradedRAID6ThreeMissing",
       Array(RAID_LEVEL_RAID6, RAID_STATUS_DEGRADED, 4, {{"a", kSync, 0}, {"b", kSync, 1}}), false},
      {"RAID1Last", Array(RAID_LEVEL_RAID1, RAID_STATUS_DEGRADED, 2, {{"a", kSync, 0}, {"b", kFaulty, -1}}), false},
      {"BasicRAID1", Array(RAID_LEVEL_RAID1, RAID_STATUS_NORMAL, 1, {{"a", kSync, 0}}), false},
      {"RAID0", Array(RAID_LEVEL_RAID0, RAID_STATUS_NORMAL, 2, {{"a", kSync, 0}, {"b", kSync, 1}}), false},
      {"Linear", Array(RAID_LEVEL_LINEAR, RAID_STATUS_NORMAL, 1, {{"a", kSync, 0}}), false},
      {"RAID10Slot3PairsWithSlot2InSync",
       Array(RAID_LEVEL_RAID10, RAID_STATUS_DEGRADED, 4,
             {{"d", kSync, 3}, {"a", kFaulty, 0}, {"b", kSync, 1}, {"c", kSync, 2}}),
       true},
      {"RAID10Slot3PairsWithSlot2Faulty",
       Array(RAID_LEVEL_RAID10, RAID_STATUS_DEGRADED, 4,
             {{"d", kSync, 3}, {"a", kSync, 0}, {"b", kSync, 1}, {"c", kFaulty, 2}}),
       false},
      {"UnknownLevel", Array(0, RAID_STATUS_DEGRADED, 2, {{"a", kSync, 0}}), false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(DeactivationVerdict(c.array.Info(), c.array.Disk(0)).safe, c.safe) << c.name;
  }
  // RAID1's rule: the member leaving is the faulty first one, the other is in sync.
  const Array mirror(RAID_LEVEL_RAID1, RAID_STATUS_DEGRADED, 2, {{"a", kFaulty, 0}, {"b", kSync, 1}});
  EXPECT_TRUE(DeactivationVerdict(mirror.Info(), mirror.Disk(0)).safe);
  // With the in-sync member gone, the faulty one would be all that is left.
  EXPECT_FALSE(DeactivationVerdict(mirror.Info(), mirror.Disk(1)).safe);
}

TEST(RemoveDisk, AMemberIsLetGoWhenItHoldsNoSlot) {
  const Array array(RAID_LEVEL_RAID1, RAID_STATUS_DEGRADED, 2,
                    {{"/dev/sda3", kSync, 0}, {"/dev/sdb3", kFaulty, -1}, {"/dev/sdc3", kFaulty, 1}});
  EXPECT_TRUE(MemberReleased(array.Info().pDisks, "/dev/sdb3"));
  // A member that is not listed counts as released, which is also why an empty list answers true
  // below.
  EXPECT_TRUE(MemberReleased(array.Info().pDisks, "/dev/sdd3"));
  EXPECT_FALSE(MemberReleased(array.Info().pDisks, "/dev/sda3"));
  EXPECT_FALSE(MemberReleased(array.Info().pDisks, "/dev/sdc3"));  // faulty, but still in its slot
  EXPECT_TRUE(MemberReleased(nullptr, "/dev/sda3"));
}

}  // namespace
}  // namespace orva::raid
