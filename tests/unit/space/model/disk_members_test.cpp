// Member disks, failures, disks in use, the flag files and the status of a disk.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <orva/platform/containers.h>
#include <orva/storage/raid.h>
#include <orva/storage/raid_wait.h>
#include <orva/storage/space.h>
#include <orva/storage/space_disk.h>
#include <orva/storage/space_repair.h>

#include "base/file.h"
#include "base/list.h"
#include "base/owned.h"
#include "base/text.h"
#include "space/model/disk_rules.h"
#include "unit/partition/layout_test_disks.h"
#include "unit/space/model/member_records.h"
#include "unit/util/test_helpers.h"

namespace {
// The disks that the repair layer finds failed in every JVX space; nothing: it cannot tell.
std::optional<std::vector<std::string>> gFailedDisks = std::vector<std::string>{};
}  // namespace

// The repair layer's failed-disk list, which this library does not make yet.
int ORVAStgCoreSpaceFailedDiskInfoGet(const SpaceInfo*, FailedDiskInfo** ppList) {
  // An unset variable stands for a repair layer that fails; the caller's list is left as it was.
  // An empty list is a different answer: the layer looked and found nothing.
  if (!gFailedDisks) return -1;
  // Each record goes in at the front, so walking backwards keeps the order: for sda and sdb, sdb
  // goes in first and sda ends up ahead of it.
  for (auto it = gFailedDisks->rbegin(); it != gFailedDisks->rend(); ++it) {
    // Zero-filled memory leaves the fields that are not set here at zero. The finished records
    // belong to the caller, as nothing here keeps a pointer to them.
    auto* disk = static_cast<FailedDiskInfo*>(std::calloc(1, sizeof(FailedDiskInfo)));
    orva::CopyText(disk->szDisk, *it);
    // Whatever the caller's list already held stays linked behind the new record.
    disk->pNext = *ppList;
    *ppList = disk;
  }
  return 0;
}

namespace orva::test {
namespace {

namespace fs = std::filesystem;

// A real system path and not a temporary folder. The fixtures below remove it with all its
// contents, so these tests need the right to write there.
constexpr const char* kDisks = "/run/orvastorage/disks";
constexpr uint32_t kFaulty = RAID_DISK_FAULTY;
constexpr uint32_t kSpare = RAID_DISK_HOT_SPARE;

// A null list and an empty one both come out as an empty vector. Where the difference matters, a
// test has to look at the pointer as well.
std::vector<std::string> Items(const OLIBCSzList* list) {
  return list ? std::vector<std::string>(list->items, list->items + list->count) : std::vector<std::string>{};
}

// Without items the result is an empty list and not null, which lets the tests below dereference
// it directly.
Owned<OLIBCSzList> List(std::initializer_list<const char*> items) {
  Owned<OLIBCSzList> list(OLIBCSzListAlloc(4));
  OLIBCSzList* raw = list.get();
  for (const char* item : items) OLIBCSzListPush(&raw, item);
  return list;
}

// The folders the callers make before they touch a flag.
void MakeDiskFolders(std::initializer_list<const char*> disks) {
  // Missing parents are made too, and a folder that exists already is no error.
  for (const char* disk : disks) fs::create_directories(std::string(kDisks) + "/" + disk);
}

// Starts every test with folders for sda and sdb and no flags in them. Removing the whole tree
// afterwards keeps a flag from reaching the next test.
class Flags : public ::testing::Test {
 protected:
  void SetUp() override { MakeDiskFolders({"sda", "sdb"}); }
  void TearDown() override { fs::remove_all(kDisks); }
};

// A bare name and a device path lead to the same flag, so a flag set through "sda" is seen through
// "/dev/sda" and can be cleared through either.
TEST_F(Flags, AFaultyFlagNamesTheDiskByItsLastComponent) {
  EXPECT_EQ(ORVASpaceIsDiskFaultyFlagTouched("/dev/sda"), 0);
  // Touching answers 1 for success and 0 for failure, not the 0 that many C calls use for success.
  EXPECT_EQ(ORVASpaceDiskFaultyFlagTouch("sda"), 1);
  EXPECT_TRUE(fs::exists("/run/orvastorage/disks/sda/faulty"));
  EXPECT_EQ(ORVASpaceIsDiskFaultyFlagTouched("/dev/sda"), 1);
  EXPECT_EQ(ORVASpaceIsDiskFaultyFlagTouched("/dev/sdb"), 0);
  ORVASpaceDiskFaultyFlagClear("/dev/sda");
  EXPECT_EQ(ORVASpaceIsDiskFaultyFlagTouched("sda"), 0);
  ORVASpaceDiskFaultyFlagClear("/dev/sda");  // nothing left to clear
  EXPECT_EQ(ORVASpaceIsDiskFaultyFlagTouched(nullptr), 0);
  // Touching a flag does not create the disk's folder. SetUp makes none for sdc, so this call has
  // to fail.
  EXPECT_EQ(ORVASpaceDiskFaultyFlagTouch("sdc"), 0) << "the caller had not made the folder";
}

// Unlike the faulty flag, this one accepts nothing but a path under /dev. A bare name is refused
// when setting, and when reading it gives 0 even though the flag of that disk is set.
TEST_F(Flags, TheSysNotSupportFlagTakesADevicePath) {
  EXPECT_EQ(ORVASpaceDiskSysNotSupFlagTouch("sda"), 0);
  EXPECT_EQ(ORVASpaceIsDiskSysNotSupFlagTouched("/dev/sda"), 0);
  EXPECT_EQ(ORVASpaceDiskSysNotSupFlagTouch("/dev/sda"), 1);
  EXPECT_TRUE(fs::exists("/run/orvastorage/disks/sda/sys_not_support"));
  EXPECT_EQ(ORVASpaceIsDiskSysNotSupFlagTouched("/dev/sda"), 1);
  EXPECT_EQ(ORVASpaceIsDiskSysNotSupFlagTouched("sda"), 0);
  EXPECT_EQ(ORVASpaceDiskSysNotSupFlagTouch(nullptr), 0);
}

TEST_F(Flags, NoNameLeadsOutOfItsDiskFolder) {
  // With this folder in place, "/dev/sda/x" would find somewhere to put its flag. The refusal
  // below must therefore come from the check of the name and not from a missing folder.
  fs::create_directories("/run/orvastorage/disks/sda/x");
  // Where the flag would land if the name went into the path as it is.
  const auto naive = [](std::string_view name, const char* flag) {
    // The path is folded as text, without looking at the disk: three steps up from
    // /run/orvastorage/disks reach the root, so "../../../etc" gives /etc/sys_not_support. A name
    // that begins with a slash, as the rest of "/dev//etc" does, replaces the disks folder
    // altogether and ends in the same place.
    return (fs::path(kDisks) / std::string(name) / flag).lexically_normal();
  };
  for (const std::string device :
       {"/dev/../../../etc", "/dev/..", "/dev/.", "/dev/", "/dev/sda/..", "/dev/sda/x", "/dev//etc", "/dev/sda/"}) {
    EXPECT_EQ(ORVASpaceDiskSysNotSupFlagTouch(device.c_str()), 0) << device;
    EXPECT_EQ(ORVASpaceIsDiskSysNotSupFlagTouched(device.c_str()), 0) << device;
    // Cuts "/dev/" off and looks where the rest would have led. A return value of 0 alone would
    // not show that no file was made.
    EXPECT_FALSE(fs::exists(naive(device.substr(std::string("/dev/").size()), "sys_not_support"))) << device;
  }
  // The faulty flag goes by the last component, so these names are chosen to end in an empty one,
  // a dot or two dots. "sda/" ends in an empty component and is refused, though sda itself would
  // be accepted.
  for (const char* disk : {"", ".", "..", "sda/", "/dev/sda/..", "/dev/sda/."}) {
    EXPECT_EQ(ORVASpaceDiskFaultyFlagTouch(disk), 0) << disk;
    EXPECT_EQ(ORVASpaceIsDiskFaultyFlagTouched(disk), 0) << disk;
  }
  EXPECT_FALSE(fs::exists("/etc/sys_not_support"));
  EXPECT_FALSE(fs::exists("/run/orvastorage/sys_not_support"));
  // Two dots would put the flag one level above the disks folder; an empty name or a single dot
  // would put it into the disks folder itself.
  EXPECT_FALSE(fs::exists("/run/orvastorage/faulty"));
  EXPECT_FALSE(fs::exists("/run/orvastorage/disks/faulty"));
}

// The key of a disk is its name without /dev/ and without the partition. On NVMe the "n1" belongs
// to the disk and only "p2" is dropped. Names are compared whole, so sda does not match sdaa.
TEST(MemberDisks, NamesOfOneWholeDisk) {
  EXPECT_EQ(space::DiskKeyOf("/dev/sda3"), "sda");
  EXPECT_EQ(space::DiskKeyOf("/dev/nvme0n1p2"), "nvme0n1");
  const struct {
    const char* a;
    const char* b;
    bool same;
  } cases[] = {
      {"/dev/sda", "/dev/sda", true},      {"/dev/sda3", "sda", true},
      {"sda5", "/dev/sda", true},          {"/dev/sda", "/dev/sdb", false},
      {"/dev/sda3", "/dev/sdb3", false},   {"/dev/sda", "/dev/sdaa", false},
      {"/dev/nvme0n1p3", "nvme0n1", true}, {"/dev/nvme0n1", "/dev/nvme1n1", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(space::IsSameDisk(c.a, c.b), c.same) << c.a << " " << c.b;
    // The answer must not depend on which of the two names comes first.
    EXPECT_EQ(space::IsSameDisk(c.b, c.a), c.same) << c.b << " " << c.a;
  }
}

TEST(MemberDisks, EachDiskOnceInMemberOrderAfterTheSortedEntries) {
  auto jvx = MakeSpace("/dev/vg1/lv", SPACE_TYPE_VOLUME, SPACE_DEVICE_JVX,
                       {{.path = "/dev/md2", .members = {{"/dev/sdc5"}, {"/dev/sda5"}, {"/dev/nvme0n1p5"}}},
                        {.path = "/dev/md3", .members = {{"/dev/sdb6"}, {"/dev/sda6"}}}});
  Owned<OLIBCSzList> made;
  // Five members lie on four disks, as sda carries one in each array. It keeps the place where it
  // was first met.
  EXPECT_EQ(ORVASpaceDiskEnum(jvx.get(), Out(made)), 4);
  EXPECT_EQ(Items(made.get()), (std::vector<std::string>{"/dev/sdc", "/dev/sda", "/dev/nvme0n1", "/dev/sdb"}));

  auto kept = List({"/dev/sdz", "/dev/sdb"});
  OLIBCSzList* raw = kept.get();
  // The result is the length of the whole list, not the number of disks added: two entries were
  // there, four disks are found, and sdb is among both, which makes 5. The old entries are sorted
  // first and the new disks follow in member order.
  EXPECT_EQ(ORVASpaceDiskEnum(jvx.get(), &raw), 5);
  // The same list is filled and handed back, so kept still owns what it will free.
  EXPECT_EQ(raw, kept.get());
  EXPECT_EQ(Items(raw), (std::vector<std::string>{"/dev/sdb", "/dev/sdz", "/dev/sdc", "/dev/sda", "/dev/nvme0n1"}));

  // This space has no arrays, so its disk is taken from its own path: /dev/sdd3 gives /dev/sdd.
  auto single = MakeSpace("/dev/sdd3", SPACE_TYPE_VOLUME, SPACE_DEVICE_SINGLE, {});
  Owned<OLIBCSzList> one;
  EXPECT_EQ(ORVASpaceDiskEnum(single.get(), Out(one)), 1);
  EXPECT_EQ(Items(one.get()), std::vector<std::string>{"/dev/sdd"});

  // A member that names no disk, such as one whose device went away, carries none.
  auto pulled = MakeSpace("/dev/vg1/lv", SPACE_TYPE_VOLUME, SPACE_DEVICE_JVX,
                          {{.path = "/dev/md2", .members = {{"/dev/sdc5"}, {""}, {"/dev/sda5"}}}});
  Owned<OLIBCSzList> named;
  EXPECT_EQ(ORVASpaceDiskEnum(pulled.get(), Out(named)), 2);
  EXPECT_EQ(Items(named.get()), (std::vector<std::string>{"/dev/sdc", "/dev/sda"}));

  auto none = MakeSpace("/dev/md9", SPACE_TYPE_UNUSED, SPACE_DEVICE_RAID_GROUP, {});
  Owned<OLIBCSzList> empty;
  // A space without disks is no error, and a caller may use the list it gets. A null space or a
  // null place for the list gives -1.
  EXPECT_EQ(ORVASpaceDiskEnum(none.get(), Out(empty)), 0);
  EXPECT_NE(empty, nullptr) << "an empty list is still handed out";
  EXPECT_EQ(ORVASpaceDiskEnum(nullptr, Out(empty)), -1);
  EXPECT_EQ(ORVASpaceDiskEnum(jvx.get(), nullptr), -1);
}

TEST(MemberDisks, FailedDisksOfASpace) {
  // Two members for three slots: one disk is missing without any member being marked faulty.
  const ArraySpec oneMissing{.path = "/dev/md2", .members = {{"/dev/sda5"}, {"/dev/sdb5"}}, .raidDisks = 3};
  // Four slots with two working members. The faulty member and the slot without any member both
  // count, so two are missing.
  const ArraySpec twoMissing{.path = "/dev/md3",
                             .level = RAID_LEVEL_RAID6,
                             .members = {{"/dev/sda6"}, {"/dev/sdb6"}, {"/dev/sdc6", kFaulty}},
                             .raidDisks = 4};
  // All slots are filled and the spare is left over. It must not be set against the missing member
  // of another array.
  const ArraySpec withSpare{.path = "/dev/md4",
                            .members = {{"/dev/sda7"}, {"/dev/sdb7"}, {"/dev/sdc7"}, {"/dev/sdd7", kSpare}}};
  struct Case {
    const char* what;
    uint32_t deviceType;
    std::vector<ArraySpec> arrays;
    int failed;
  };
  // The same two arrays, with 1 and 2 missing, give 3 as groups and 2 as JVX: groups add the
  // numbers up, while JVX takes the largest.
  const Case cases[] = {
      {"groups add up their missing members", SPACE_DEVICE_RAID_GROUPS, {oneMissing, twoMissing}, 3},
      {"a hot spare of one array fills no slot of another", SPACE_DEVICE_RAID_GROUPS, {oneMissing, withSpare}, 1},
      {"JVX needs as many disks as its worst array", SPACE_DEVICE_JVX, {oneMissing, twoMissing}, 2},
      {"a single disk", SPACE_DEVICE_SINGLE, {}, 0},
  };
  for (const Case& c : cases) {
    // The fake repair layer reports an empty list here, so the JVX row counts just what the
    // members show. A test that changes gFailedDisks has to put that empty list back.
    auto space = MakeSpace("/dev/vg1/lv", SPACE_TYPE_VOLUME, c.deviceType, c.arrays);
    EXPECT_EQ(GetSpaceDiskFailureCount(space.get()), c.failed) << c.what;
  }
  EXPECT_EQ(GetSpaceDiskFailureCount(nullptr), -1);
}

// A JVX array also loses its working members on disks found failing; a member already failed there is not counted
// twice.
TEST(MemberDisks, FailedDisksOfAJvxSpaceCountTheirWorkingMembers) {
  const ArraySpec lower{.path = "/dev/md2", .members = {{"/dev/sda5"}, {"/dev/sdb5"}, {"/dev/sdc5"}}};
  const ArraySpec upper{.path = "/dev/md3", .level = RAID_LEVEL_RAID1, .members = {{"/dev/sda6"}, {"/dev/sdb6"}}};
  // The member on sda is still listed but marked faulty, whereas in the next array it is gone and
  // leaves an empty slot. Either way the array is one disk short.
  const ArraySpec lowerLostA{.path = "/dev/md2", .members = {{"/dev/sda5", kFaulty}, {"/dev/sdb5"}, {"/dev/sdc5"}}};
  const ArraySpec lowerMissingA{.path = "/dev/md2", .members = {{"/dev/sdb5"}, {"/dev/sdc5"}}, .raidDisks = 3};
  struct Case {
    const char* what;
    std::vector<ArraySpec> arrays;
    std::vector<std::string> failed;
    int count;
  };
  // Each array counts its missing members and its working members on failing disks, and the
  // largest count wins. With sda's member gone and sdb failing, md2 loses 1 + 1 = 2 and md3 loses
  // 1, so the answer is 2. With sda5 already faulty and sda failing, md2 stays at 1, and md3 loses
  // sda6, also 1.
  const Case cases[] = {
      {"one failing disk under both arrays", {lower, upper}, {"sda"}, 1},
      {"two failing disks, named as paths", {lower, upper}, {"/dev/sda", "/dev/sdb"}, 2},
      {"a failing disk under the lower array only", {lower, upper}, {"sdc"}, 1},
      {"a faulty member on the failing disk counts once", {lowerLostA, upper}, {"sda"}, 1},
      {"a missing member and a failing disk under another", {lowerMissingA, upper}, {"sdb"}, 2},
      {"no failing disk", {lowerMissingA, upper}, {}, 1},
  };
  for (const Case& c : cases) {
    gFailedDisks = c.failed;
    auto space = MakeSpace("/dev/vg1/lv", SPACE_TYPE_VOLUME, SPACE_DEVICE_JVX, c.arrays);
    EXPECT_EQ(GetSpaceDiskFailureCount(space.get()), c.count) << c.what;
  }

  // From here the fake layer fails. The count then falls to 0 although md2 lacks a member, which
  // gave 1 in the last row above, and the failure shows in the log alone.
  gFailedDisks.reset();
  // Earlier lines have to go first, so that the one line expected below comes from this call.
  ClearSyslog();
  auto space = MakeSpace("/dev/vg1/lv", SPACE_TYPE_VOLUME, SPACE_DEVICE_JVX, {lowerMissingA, upper});
  EXPECT_EQ(GetSpaceDiskFailureCount(space.get()), 0);
  EXPECT_EQ(LinesWith("Failed to get failed disk info: [/dev/vg1/lv]").size(), 1u);
  // Puts the starting value back for the tests that run later in this process.
  gFailedDisks = std::vector<std::string>{};
}

TEST(MemberDisks, EverySpaceTypeKeepsItsDisks) {
  // One space of each type, one disk each; the lister selects by the mask as the enumeration does.
  struct Holder {
    uint32_t type;
    const char* member;
  };
  const Holder holders[] = {{SPACE_TYPE_VOLUME, "/dev/sda3"},
                            {SPACE_TYPE_LUN, "/dev/sdb3"},
                            {SPACE_TYPE_POOL, "/dev/sdc3"},
                            {SPACE_TYPE_SSD_CACHE, "/dev/nvme0n1p3"},
                            {SPACE_TYPE_UNUSED, "/dev/sde3"}};
  // Builds new spaces on every call and passes them to the caller. A type that the mask leaves out
  // is not listed, so its disk would seem free; that is how this test notices a forgotten type.
  const space::SpaceLister lister = [&](unsigned int mask, SpaceInfo** list) {
    for (const Holder& holder : holders) {
      if (!(holder.type & mask)) continue;
      auto space = MakeSpace("/dev/md2", holder.type, SPACE_DEVICE_RAID_GROUP, {{.members = {{holder.member}}}});
      // The new space goes to the front and gives up its owner, so the list now holds it.
      space->pNext = *list;
      *list = space.release();
    }
    return static_cast<int>(CountOf(*list));
  };
  for (const char* disk : {"/dev/sda", "sdb", "/dev/sdc", "/dev/nvme0n1", "/dev/sde3"}) {
    // No space holds sdz, so the answer depends on the second disk. One disk in use is enough for
    // a yes, and a disk may be given as a path, a bare name or a partition.
    auto disks = List({"/dev/sdz", disk});
    EXPECT_EQ(space::DisksInUse(*disks, lister), 1) << disk;
  }
  EXPECT_EQ(space::DisksInUse(*List({"/dev/sdz", "/dev/sdy"}), lister), 0);
  // A space with a member that names no disk still tells which disks it holds.
  const space::SpaceLister pulled = [](unsigned int, SpaceInfo** list) {
    *list = MakeSpace("/dev/md2", SPACE_TYPE_VOLUME, SPACE_DEVICE_RAID_GROUP, {{.members = {{""}, {"/dev/sda3"}}}})
                .release();
    return 1;
  };
  // The member without a name comes first, so this also shows that the search goes on past it to
  // sda.
  EXPECT_EQ(space::DisksInUse(*List({"/dev/sda"}), pulled), 1);
  EXPECT_EQ(space::DisksInUse(*List({"/dev/sdb"}), pulled), 0);
  EXPECT_EQ(space::DisksInUse(*List({}), lister), 0);
  const space::SpaceLister failing = [](unsigned int, SpaceInfo**) { return -1; };
  // If the spaces cannot be listed, the answer is -1 and not 0, so a disk is not taken for a free
  // one.
  EXPECT_EQ(space::DisksInUse(*List({"/dev/sda"}), failing), -1);
  EXPECT_EQ(ORVASpaceDiskIsInUse(nullptr), 0);
}

// Disks of the disk list: the fakes of the layout tests, placed by the port settings.
class DiskStatus : public ::testing::Test {
 protected:
  // Lays out seven disks so that each is in a different position. sda is sound everywhere, sdb is
  // missing from both system arrays, sdc has a faulty data member and sdd a faulty root member.
  // sde has no system members and sdf has nothing at all. sdg is in the root array but not in
  // swap.
  void SetUp() override {
    for (const char* name : {"sda", "sdb", "sdc", "sdd", "sde", "sdf", "sdg"}) disks_.Add(name, kSectors, {});
    fs::create_directories("/etc/orva");
    ASSERT_TRUE(ReplaceFile("/etc/orva/disk_port.conf",
                            "sda=\"internal\"\nsdb=\"internal\"\nsdc=\"internal\"\nsdd=\"internal\"\n"
                            "sde=\"internal\"\nsdf=\"internal\"\nsdg=\"internal\"\n"));
    MakeDiskFolders({"sde", "sdf"});
    groups_ = MakeSpace("/dev/md2", SPACE_TYPE_VOLUME, SPACE_DEVICE_RAID_GROUP,
                        {{.path = "/dev/md2", .members = {{"/dev/sda3"}, {"/dev/sdb3"}, {"/dev/sdc3", kFaulty}}}});
    auto poolVolume = MakeSpace("/dev/vg1/volume_1", SPACE_TYPE_VOLUME, SPACE_DEVICE_JVX,
                                {{.path = "/dev/md3", .members = {{"/dev/sdd5"}, {"/dev/sde5"}}},
                                 {.path = "/dev/md4", .level = RAID_LEVEL_RAID1, .members = {{"/dev/sdd6"}}}});
    // With a parent set, the status is expected to name the pool and its type in place of the
    // volume.
    CopyText(poolVolume->szParent, "/dev/vg1");
    // The first space now owns the second through the chain, so groups_ frees both.
    groups_->pNext = poolVolume.release();
    system_.pRoot = MakeArray({.path = "/dev/md0",
                               .level = RAID_LEVEL_RAID1,
                               .members = {{"/dev/sda1"}, {"/dev/sdc1"}, {"/dev/sdd1", kFaulty}, {"/dev/sdg1"}}});
    system_.pSwap = MakeArray(
        {.path = "/dev/md1", .level = RAID_LEVEL_RAID1, .members = {{"/dev/sda2"}, {"/dev/sdc2"}, {"/dev/sdd2"}}});
  }
  void TearDown() override {
    // The two arrays hang on plain pointers and have to be freed by hand, unlike groups_, which
    // frees itself.
    RAIDSystemFree(&system_);
    fs::remove_all(kDisks);
    fs::remove("/etc/orva/disk_port.conf");
    // The tests write this file with settings of a model. If it stayed, the next test would be
    // judged by them.
    fs::remove("/etc.defaults/orvainfo.conf");
  }

  static constexpr uint64_t kSectors = 1ULL << 24;
  FakeDisks disks_;
  Owned<SpaceInfo> groups_;
  RAIDSystem system_{};
};

TEST_F(DiskStatus, FlagsSpacesAndSystemArrays) {
  constexpr uint32_t kIn = SPACE_DISK_IN_SPACE, kFailed = SPACE_DISK_FAILED_MEMBER, kSys = SPACE_DISK_IN_SYSTEM,
                     kRepair = SPACE_DISK_SYSTEM_REPAIR;
  // Has to come before the loop, since the row for sde expects a failed member. SetUp made the
  // folder that this call needs.
  ASSERT_EQ(ORVASpaceDiskFaultyFlagTouch("sde"), 1);
  struct Case {
    const char* disk;
    const char* defaults;  // of the model
    uint32_t status;
    const char* space;
    uint32_t kind;
  };
  // System membership and repair can go together: sdd is faulty in root but works in swap, so it
  // gets both. sdg lacks only swap, which asks for repair just when the swap setting is static.
  // sdb is in neither array and asks for repair unless the model settings rule it out. sdf is in
  // no space, so its missing system members ask for nothing.
  const Case cases[] = {
      {"/dev/sda", "", kIn | kSys, "/dev/md2", SPACE_TYPE_VOLUME},
      {"/dev/sdb", "", kIn | kRepair, "/dev/md2", SPACE_TYPE_VOLUME},
      {"/dev/sdb", "support_sys_adjust=\"yes\"\n", kIn, "/dev/md2", SPACE_TYPE_VOLUME},
      {"/dev/sdc", "", kIn | kFailed | kSys, "/dev/md2", SPACE_TYPE_VOLUME},
      {"/dev/sdd", "", kIn | kSys | kRepair, "/dev/vg1", SPACE_TYPE_POOL},
      // A flagged disk that lost its member of md4.
      {"/dev/sde", "", kIn | kFailed | kRepair, "/dev/vg1", SPACE_TYPE_POOL},
      {"/dev/sdf", "", 0, "", 0},
      {"/dev/sdg", "", kSys, "", 0},
      {"/dev/sdg", "disk_swap=\"static\"\n", kSys | kRepair, "", 0},
      {"/dev/sdb", "no_disk_system=\"yes\"\ndisk_swap=\"no\"\n", kIn, "/dev/md2", SPACE_TYPE_VOLUME},
      {"/dev/sdb", "no_disk_system=\"yes\"\n", kIn, "/dev/md2", SPACE_TYPE_VOLUME},
      // Only the disks that may carry the system arrays are judged on a model with numbered bays.
      {"/dev/sdb", "maxdisks=\"8\"\nisolated_disk_system=\"yes\"\n", kIn, "/dev/md2", SPACE_TYPE_VOLUME},
  };
  for (const Case& c : cases) {
    // Written for every row, also when the text is empty, so that the settings of the row before
    // do not stay in force.
    ASSERT_TRUE(ReplaceFile("/etc.defaults/orvainfo.conf", c.defaults));
    const SpaceDiskStatusInput input{c.disk, &system_, groups_.get()};
    // Starts from zero each time, so fields that stay empty, as for sdf, are not left over from
    // another disk.
    SpaceDiskStatus status{};
    ASSERT_EQ(ORVASpaceDiskStatusGet(&input, &status), 0) << c.disk << " " << c.defaults;
    EXPECT_EQ(status.status, c.status) << c.disk << " " << c.defaults;
    EXPECT_STREQ(status.szDisk, c.disk);
    EXPECT_STREQ(status.szSpacePath, c.space) << c.disk;
    EXPECT_EQ(status.spaceType, c.kind) << c.disk;
  }
}

TEST_F(DiskStatus, TheDisksOwnFlagsAndWhatCannotBeDecided) {
  fs::create_directories("/run/orvastorage/disks/sdf");
  ASSERT_EQ(ORVASpaceDiskSysNotSupFlagTouch("/dev/sdf"), 1);
  // The presence of the file is enough, as it has no content.
  ASSERT_TRUE(ReplaceFile("/run/orvastorage/disks/sdf/deactivated", ""));
  // Both the system arrays and the spaces may be null. What is left are the flags of the disk
  // itself.
  SpaceDiskStatusInput input{"/dev/sdf", nullptr, nullptr};
  SpaceDiskStatus status{};
  ASSERT_EQ(ORVASpaceDiskStatusGet(&input, &status), 0);
  EXPECT_EQ(status.status, uint32_t{SPACE_DISK_SYS_NOT_SUPPORT | SPACE_DISK_DEACTIVATED});

  ASSERT_TRUE(ReplaceFile("/etc.defaults/orvainfo.conf", "support_dual_head=\"yes\"\n"));
  // The call before left two flags in here. Clearing them first lets the zero below show that the
  // failed call wrote nothing.
  status = SpaceDiskStatus{};
  EXPECT_EQ(ORVASpaceDiskStatusGet(&input, &status), -1) << "the system disks of a dual-head model are unknown";
  EXPECT_EQ(status.status, 0U) << "a failed call leaves the output alone";
  // Removed before the next calls, or their -1 could come from the dual-head setting and not from
  // the missing disk.
  fs::remove("/etc.defaults/orvainfo.conf");

  input = {"/dev/sdz", &system_, nullptr};
  EXPECT_EQ(ORVASpaceDiskStatusGet(&input, &status), -1) << "a disk that is not there";
  EXPECT_EQ(ORVASpaceDiskStatusGet(nullptr, &status), -1);
  input = {"/dev/sda", nullptr, nullptr};
  EXPECT_EQ(ORVASpaceDiskStatusGet(&input, nullptr), -1);
}

}  // namespace
}  // namespace orva::test
