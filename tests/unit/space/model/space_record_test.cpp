/*
 * Checks the space record interface from the list operations up to the status words a user sees.
 * Most tests build SpaceInfo records in memory with MakeSpace, attach arrays and volume groups
 * made by MakeArrays and MakeGroup, set status fields by hand and compare the library's answer
 * with a table of cases. Owned holders free what a test keeps, so a raw pointer is released into a
 * list first and the list's final head is given an owner afterwards. Other tests work through the
 * file system: they write configuration files, a fake sysfs directory or tmpfs mounts, and must
 * remove them again because later tests read the same paths.
 */
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include <orva/platform/disk.h>
#include <orva/platform/errors.h>
#include <orva/platform/flashcache.h>
#include <orva/storage/data_scrubbing.h>
#include <orva/storage/space.h>

#include "base/file.h"
#include "base/owned.h"
#include "space/model/space_filter.h"
#include "unit/partition/layout_test_disks.h"
#include "unit/space/model/space_records.h"
#include "unit/util/test_helpers.h"

namespace orva::test {
namespace {

// Pushes a chain of fresh records named by their paths.
SpaceInfo* Chain(std::initializer_list<const char*> paths) {
  SpaceInfo* head = nullptr;
  // Points at the link to fill next, first the head and then the pNext of the last record. This
  // keeps the argument order without a special case for the first record, and an empty argument
  // list yields nullptr.
  SpaceInfo** tail = &head;
  for (const char* path : paths) {
    *tail = MakeSpace(path, SPACE_TYPE_VOLUME, SPACE_DEVICE_RAID_GROUP).release();
    // The released record now belongs to the chain, and the caller has to take the returned head
    // into an owner or pass it on.
    tail = &(*tail)->pNext;
  }
  return head;
}

// Copies the paths in list order, so one assertion checks membership, order and length together. A
// null head gives an empty vector.
std::vector<std::string> PathsOf(const SpaceInfo* head) {
  std::vector<std::string> paths;
  for (const SpaceInfo* space : Records(head)) paths.emplace_back(space->szPath);
  return paths;
}

TEST(SpaceList, PushOntoAnEmptyListKeepsTheChainAndOntoOthersCutsIt) {
  SpaceInfo* head = nullptr;
  ASSERT_EQ(ORVASpaceInfoPush(&head, Chain({"/dev/md1", "/dev/md2"})), 0);
  // Ownership is taken only after the push, because the push is what sets head. The record pushed
  // below hangs behind this same head and needs no owner of its own.
  const Owned<SpaceInfo> list(head);
  EXPECT_EQ(PathsOf(head), (std::vector<std::string>{"/dev/md1", "/dev/md2"}));

  Owned<SpaceInfo> cut(Chain({"/dev/md3", "/dev/md4"}));
  SpaceInfo* third = cut.get();
  // Has to be read before the push, which clears third->pNext; afterwards nothing in the list
  // leads to /dev/md4.
  SpaceInfo* fourth = third->pNext;
  ASSERT_EQ(ORVASpaceInfoPush(&head, cut.release()), 0);
  // Pushing onto a list that already has records takes just the first record of the chain. The
  // remainder, here /dev/md4, stays with the caller and would leak without this owner.
  const Owned<SpaceInfo> left(fourth);
  EXPECT_EQ(PathsOf(head), (std::vector<std::string>{"/dev/md1", "/dev/md2", "/dev/md3"}));
  EXPECT_EQ(third->pNext, nullptr);

  // A refused push takes nothing over: fourth is still held by left, and head by list.
  EXPECT_EQ(ORVASpaceInfoPush(nullptr, fourth), -1);
  EXPECT_EQ(OLIBCErrGet(), OLIBC_ERR_BAD_PARAMETER);
  EXPECT_EQ(ORVASpaceInfoPush(&head, nullptr), -1);
}

// Unlike a push, concatenation keeps the added chain whole even when the target already has
// records: /dev/md2 and /dev/md3 both arrive behind /dev/md1.
TEST(SpaceList, ConcatHangsTheWholeListBehindTheTail) {
  SpaceInfo* head = nullptr;
  ASSERT_EQ(ORVASpaceInfoListConcat(&head, Chain({"/dev/md1"})), 0);
  ASSERT_EQ(ORVASpaceInfoListConcat(&head, Chain({"/dev/md2", "/dev/md3"})), 0);
  const Owned<SpaceInfo> list(head);
  EXPECT_EQ(PathsOf(head), (std::vector<std::string>{"/dev/md1", "/dev/md2", "/dev/md3"}));
  EXPECT_EQ(ORVASpaceInfoListConcat(nullptr, head), -1);
}

// Split returns the unlinked record, or nullptr if the list does not hold it; move reports the
// same situation as -1. A record that was taken out has its pNext cleared, so it does not drag the
// rest of its old list along.
TEST(SpaceList, SplitAndMoveUnlinkOnlyRecordsTheListHolds) {
  SpaceInfo* from = Chain({"/dev/md1", "/dev/md2", "/dev/md3"});
  SpaceInfo* to = nullptr;
  SpaceInfo* middle = from->pNext;
  const Owned<SpaceInfo> stranger(Chain({"/dev/md9"}));

  // The stranger is refused by pointer, and the refusal leaves the source as it was: the later
  // check still finds /dev/md1 and /dev/md3 there.
  EXPECT_EQ(ORVASpaceSplitFromList(&from, stranger.get()), nullptr);
  EXPECT_EQ(ORVASpaceInfoMove(&to, &from, stranger.get()), -1);
  ASSERT_EQ(ORVASpaceInfoMove(&to, &from, middle), 0);
  EXPECT_EQ(PathsOf(from), (std::vector<std::string>{"/dev/md1", "/dev/md3"}));
  EXPECT_EQ(PathsOf(to), (std::vector<std::string>{"/dev/md2"}));
  EXPECT_EQ(middle->pNext, nullptr);

  // A second pointer is needed because splitting off the head rewrites from, which then points at
  // /dev/md3.
  SpaceInfo* head = from;
  EXPECT_EQ(ORVASpaceSplitFromList(&from, head), head) << "the head itself";
  const Owned<SpaceInfo> split(head);
  EXPECT_EQ(head->pNext, nullptr);
  EXPECT_EQ(PathsOf(from), (std::vector<std::string>{"/dev/md3"}));
  // Owners come this late because from and to were being rewritten until here; taking them earlier
  // would have held outdated heads.
  const Owned<SpaceInfo> rest(from), moved(to);

  // An empty source is treated like a list without the record. The record passed in remains owned
  // by split, so none of these failing calls changes who frees it.
  SpaceInfo* empty = nullptr;
  EXPECT_EQ(ORVASpaceSplitFromList(&empty, head), nullptr);
  EXPECT_EQ(ORVASpaceInfoMove(&to, &empty, head), -1);
  EXPECT_EQ(ORVASpaceInfoMove(nullptr, &from, head), -1);
  EXPECT_EQ(OLIBCErrGet(), OLIBC_ERR_BAD_PARAMETER);
}

TEST(SpaceList, SearchFindsTheFirstMatch) {
  // Two records share /dev/md2, so comparing the result with list->pNext tells the first match
  // from the second.
  const Owned<SpaceInfo> list(Chain({"/dev/md1", "/dev/md2", "/dev/md2"}));
  SpaceFilter filter{};
  filter.szPath = "/dev/md2";
  SpaceInfo* found = nullptr;
  EXPECT_EQ(ORVASpaceInfoSearch(list.get(), &filter, &found), 1);
  EXPECT_EQ(found, list->pNext);
  // The result pointer is optional; a caller that just wants to know whether there is a match
  // passes nullptr and reads the return value.
  EXPECT_EQ(ORVASpaceInfoSearch(list.get(), &filter, nullptr), 1);
  filter.szPath = "/dev/md7";
  EXPECT_EQ(ORVASpaceInfoSearch(list.get(), &filter, &found), 0);
  // A null list counts as an empty one and gives 0, no match, whereas a null filter is a wrong
  // call and gives -1.
  EXPECT_EQ(ORVASpaceInfoSearch(nullptr, &filter, &found), 0);
  EXPECT_EQ(ORVASpaceInfoSearch(list.get(), nullptr, &found), -1);
}

// The records of one pool share its volume group and arrays; freeing the list lets go of each share once per
// holder (the sanitizer catches a double free or a leak).
TEST(SpaceList, FreeReleasesSharesOncePerHolder) {
  LVMVgInfo* group = MakeGroup("/dev/vg1", {"/dev/md1"}, {{"volume_1", SPACE_TYPE_VOLUME, "/volume1"}});
  RAIDList* arrays = MakeArrays({{"/dev/md1"}});
  SpaceInfo* head = nullptr;
  // Each child is pushed as a single record, so the rule that a push onto a filled list drops the
  // rest of a chain does not matter here.
  for (const char* path : {"/dev/vg1/volume_1", "/dev/vg1/volume_2", "/dev/vg1/iscsi_0"}) {
    Owned<SpaceInfo> child = MakeSpace(path, SPACE_TYPE_VOLUME, SPACE_DEVICE_RAID_GROUPS, "", "/dev/vg1");
    child->pVgInfo = group;
    child->pRaidList = arrays;
    ORVASpaceInfoPush(&head, child.release());
  }
  // The pointers above were assigned directly, which counts nothing, so both counts are set to the
  // three holders by hand. With 2 the shares would be freed while a child still pointed at them;
  // with 4 they would leak.
  group->refCount = 3;
  arrays->refCount = 3;
  ORVASpaceInfoFree(head);
  // Freeing a null list must do nothing.
  ORVASpaceInfoFree(nullptr);
}

TEST(SpaceList, UuidCopyBelongsToTheCaller) {
  const Owned<SpaceInfo> space = MakeSpace("/dev/md1", SPACE_TYPE_VOLUME, SPACE_DEVICE_RAID_GROUP);
  char* uuid = ORVASpaceUUIDGet(space.get());
  ASSERT_NE(uuid, nullptr);
  EXPECT_STREQ(uuid, "uuid-of-/dev/md1");
  // Equal text at a different address shows that this is a copy. It is released with free(),
  // separately from the record, which keeps its own string.
  EXPECT_NE(uuid, space->szUUID);
  free(uuid);
  EXPECT_EQ(ORVASpaceUUIDGet(nullptr), nullptr);
}

// One of each kind of record that a listing holds.
class SpaceFilterMatch : public testing::Test {
 protected:
  // The records are chosen so that a selector has something to keep and something to reject.
  // Details such as the volume group, the activity or a second array are set on just the record
  // that a case expects to find.
  void SetUp() override {
    Add("pool", SPACE_TYPE_POOL, SPACE_DEVICE_RAID_GROUPS, "/dev/vg1", "/dev/vg1");
    spaces_.back()->pVgInfo = MakeGroup("/dev/vg1", {"/dev/md1", "/dev/md2"}, {});
    spaces_.back()->pRaidList =
        MakeArrays({{"/dev/md1", RAID_LEVEL_RAID1, RAID_STATUS_NORMAL, {"/dev/sda3", "/dev/sdb3"}},
                    {"/dev/md2", RAID_LEVEL_RAID1, RAID_STATUS_NORMAL, {"/dev/sdc3", "/dev/sdd3"}}});
    // No other record gets this activity, so the Activity case must select the pool alone.
    spaces_.back()->status.activity = SPACE_ACTIVITY_BACKGROUND;
    // Carries no volume group data of its own, so the filters on the group's path and UUID keep
    // the pool and leave this child out, although its parent is /dev/vg1.
    Add("child", SPACE_TYPE_VOLUME, SPACE_DEVICE_RAID_GROUPS, "/dev/vg1/volume_1", "/volume1", "/dev/vg1");
    Add("volume", SPACE_TYPE_VOLUME, SPACE_DEVICE_RAID_GROUP, "/dev/md3", "/volume2");
    spaces_.back()->pRaidList =
        MakeArrays({{"/dev/md3", RAID_LEVEL_RAID1, RAID_STATUS_NORMAL, {"/dev/sde3", "/dev/sdf3"}}});
    Add("single", SPACE_TYPE_VOLUME, SPACE_DEVICE_SINGLE, "/dev/sdg3", "/volume3");
    // The reference of a cache is the UUID of the space it serves, here the record named volume,
    // and not a mount path.
    Add("cache", SPACE_TYPE_SSD_CACHE, SPACE_DEVICE_RAID_GROUP, "/dev/md4", "uuid-of-/dev/md3");
    Add("untyped", SPACE_TYPE_UNUSED, 0, "/dev/md5", "@unused");
    // The array does contain a partition of sdh, so when a search for /dev/sdh finds nothing, the
    // device type of 0 is the reason.
    spaces_.back()->pRaidList = MakeArrays({{"/dev/md5", RAID_LEVEL_RAID1, RAID_STATUS_NORMAL, {"/dev/sdh3"}}});
    // Has to stay the last record, because a test below fetches it with spaces_.back(). It shares
    // the reference /volume2 with the record named volume, which shows that a reference search
    // skips it for its type and not for its text.
    Add("badtype", 3, SPACE_DEVICE_RAID_GROUP, "/dev/md6", "/volume2");
  }

  // Adds to both vectors in step, since Kept pairs a name with a record by index. Without a parent
  // argument the record becomes its own parent and so counts as top level.
  void Add(const char* name, uint32_t type, uint32_t deviceType, const char* path, const char* reference,
           const char* parent = nullptr) {
    names_.emplace_back(name);
    spaces_.push_back(MakeSpace(path, type, deviceType, reference, parent));
  }

  // Runs the filter over the records one by one and returns the names of those answering exactly
  // 1. A set makes the expected values independent of the order in SetUp.
  std::set<std::string> Kept(const SpaceFilter& filter) const {
    std::set<std::string> kept;
    for (std::size_t i = 0; i < spaces_.size(); ++i) {
      if (ORVASpaceFilterMatch(&filter, spaces_[i].get()) == 1) kept.insert(names_[i]);
    }
    return kept;
  }

  std::vector<std::string> names_;
  std::vector<Owned<SpaceInfo>> spaces_;
};

TEST(SpaceRecord, OnlyASpaceThatIsItsOwnParentIsTopLevel) {
  // No parent is passed, so MakeSpace leaves the record as its own parent.
  EXPECT_TRUE(space::IsTopLevel(*MakeSpace("/dev/vg1", SPACE_TYPE_POOL, SPACE_DEVICE_RAID_GROUP)));
  EXPECT_FALSE(
      space::IsTopLevel(*MakeSpace("/dev/vg1/volume_1", SPACE_TYPE_VOLUME, SPACE_DEVICE_RAID_GROUP, "", "/dev/vg1")));
  // A path that merely begins as its parent's is still a child.
  EXPECT_FALSE(space::IsTopLevel(*MakeSpace("/dev/vg10", SPACE_TYPE_VOLUME, SPACE_DEVICE_RAID_GROUP, "", "/dev/vg1")));
}

// One row of the filter table: select sets fields on a zeroed filter, and kept lists the names
// that must remain.
struct FilterCase {
  const char* name;
  std::function<void(SpaceFilter&)> select;
  std::set<std::string> kept;
};

// Selectors that are set must hold together, and fields left at zero do not restrict anything,
// which is why the empty filter keeps all seven records.
TEST_F(SpaceFilterMatch, KeepsWhatEverySelectorSelects) {
  // The filter stores pointers to these masks, so they must outlive the lambdas that set them.
  // Being static, they can also be used in those lambdas without a capture.
  static const uint32_t kVolumes = SPACE_TYPE_VOLUME;
  static const uint32_t kPoolCacheUnused = SPACE_TYPES_POOL_CACHE_UNUSED;
  static const uint32_t kBackground = SPACE_ACTIVITY_BACKGROUND;
  const std::set<std::string> all = {"pool", "child", "volume", "single", "cache", "untyped", "badtype"};
  // A few rows need care. Type 3 passes mask 1 because 3 & 1 is not zero. The pool is its own
  // parent, yet the parent selector leaves it out and returns just the child. Disks are compared
  // as whole disks, with or without /dev/, so sdf1 finds the volume whose member is /dev/sdf3.
  const FilterCase cases[] = {
      {"Nothing", [](SpaceFilter&) {}, all},
      {"TypeMask1HasABitOfType3",
       [](SpaceFilter& f) { f.pTypeMask = &kVolumes; },
       {"child", "volume", "single", "badtype"}},
      {"TypeMask28", [](SpaceFilter& f) { f.pTypeMask = &kPoolCacheUnused; }, {"pool", "cache", "untyped"}},
      {"MdPath", [](SpaceFilter& f) { f.szMdPath = "/dev/md2"; }, {"pool"}},
      {"ReferenceOfAGoodType", [](SpaceFilter& f) { f.szReference = "/volume2"; }, {"volume"}},
      {"Path", [](SpaceFilter& f) { f.szPath = "/dev/md3"; }, {"volume"}},
      {"Uuid", [](SpaceFilter& f) { f.szUUID = "uuid-of-/dev/sdg3"; }, {"single"}},
      {"ParentOnlyOfChildren", [](SpaceFilter& f) { f.szParent = "/dev/vg1"; }, {"child"}},
      {"VgUuid", [](SpaceFilter& f) { f.szVgUUID = "uuid-of-vg1"; }, {"pool"}},
      {"VgPath", [](SpaceFilter& f) { f.szVgPath = "/dev/vg1"; }, {"pool"}},
      {"MemberDiskOfASecondArray", [](SpaceFilter& f) { f.szDisk = "/dev/sdc"; }, {"pool"}},
      {"MemberDiskByPartition", [](SpaceFilter& f) { f.szDisk = "sdf1"; }, {"volume"}},
      {"SingleDiskByAnotherPartition", [](SpaceFilter& f) { f.szDisk = "/dev/sdg5"; }, {"single"}},
      {"NeverADeviceTypeZero", [](SpaceFilter& f) { f.szDisk = "/dev/sdh"; }, {}},
      {"Activity", [](SpaceFilter& f) { f.pActivity = &kBackground; }, {"pool"}},
      {"TopLevel",
       [](SpaceFilter& f) { f.blTopLevel = 1; },
       {"pool", "volume", "single", "cache", "untyped", "badtype"}},
      {"TopLevelVolumes",
       [](SpaceFilter& f) {
         f.pTypeMask = &kVolumes;
         // Combined with the mask, this drops child from the set that mask 1 gives alone and
         // leaves volume, single and badtype.
         f.blTopLevel = 1;
       },
       {"volume", "single", "badtype"}},
      {"AllMustHold",
       [](SpaceFilter& f) {
         // This path belongs to volume and the reference below to single. Both exist, but in no
         // single record, so the result is empty.
         f.szPath = "/dev/md3";
         f.szReference = "/volume3";
       },
       {}},
  };
  for (const FilterCase& c : cases) {
    // Starts from zero for each row, so a selector set by one case cannot narrow the next.
    SpaceFilter filter{};
    c.select(filter);
    EXPECT_EQ(Kept(filter), c.kept) << c.name;
  }
}

// The type is checked before the reference text counts: the record does refer to /volume2 but
// answers 0, and the log line names the bad type. A null filter or record also gives 0 and not an
// error code.
TEST_F(SpaceFilterMatch, ARecordOfABadTypeMatchesNoReference) {
  SpaceFilter filter{};
  filter.szReference = "/volume2";
  EXPECT_EQ(ORVASpaceFilterMatch(&filter, spaces_.back().get()), 0);
  EXPECT_FALSE(LinesWith("bad space type: 3").empty());
  EXPECT_EQ(ORVASpaceFilterMatch(nullptr, spaces_.back().get()), 0);
  EXPECT_EQ(ORVASpaceFilterMatch(&filter, nullptr), 0);
}

// One row of status fields with the expected predicate answers. The answers are positional, so
// their order must stay the same as that of the calls in the test below.
struct StatusCase {
  const char* name;
  uint32_t type;
  int32_t health;
  uint32_t activity;
  int32_t action;
  // What the predicates answer: crashed, degraded, normal, deleting, transient, migrating, acting, background.
  std::vector<int> answers;
};

// Health is a set of bits, and just the exact value 2 reads as degraded: 2 | 4 is 6, which reads
// as crashed. A degraded space whose task is a migration, such as task 9, reads as normal. The
// task decides between deleting (3, 19), transient (1, 16, 18) and migrating (8, 9, 27), so task
// 16 is transient and not deleting although its health bit 8 makes the space crashed.
TEST(SpacePredicates, ReadTheStatusBlock) {
  const StatusCase cases[] = {
      {"Healthy", SPACE_TYPE_VOLUME, 0, SPACE_ACTIVITY_IDLE, -1, {0, 0, 1, 0, 0, 0, 0, 0}},
      {"Degraded", SPACE_TYPE_VOLUME, 2, SPACE_ACTIVITY_BACKGROUND, 14, {0, 1, 0, 0, 0, 0, 0, 1}},
      {"DegradedWhileMigratingReadsNormal", SPACE_TYPE_POOL, 2, SPACE_ACTIVITY_ACTING, 9, {0, 0, 1, 0, 0, 1, 1, 0}},
      {"DegradedAndMore", SPACE_TYPE_VOLUME, 2 | 4, SPACE_ACTIVITY_IDLE, -1, {1, 0, 0, 0, 0, 0, 0, 0}},
      {"Crashed", SPACE_TYPE_VOLUME, 1, SPACE_ACTIVITY_IDLE, -1, {1, 0, 0, 0, 0, 0, 0, 0}},
      {"BeingDeletedReadsCrashed", SPACE_TYPE_VOLUME, 8, SPACE_ACTIVITY_ACTING, 3, {1, 0, 0, 1, 0, 0, 1, 0}},
      {"Deleting", SPACE_TYPE_LUN, 0, SPACE_ACTIVITY_ACTING, 19, {0, 0, 1, 1, 0, 0, 1, 0}},
      {"CountedCrashed", SPACE_TYPE_VOLUME, 16, SPACE_ACTIVITY_IDLE, -1, {1, 0, 0, 0, 0, 0, 0, 0}},
      {"VgMissingAnArray", SPACE_TYPE_POOL, 32, SPACE_ACTIVITY_IDLE, -1, {1, 0, 0, 0, 0, 0, 0, 0}},
      {"Creating", SPACE_TYPE_POOL, 0, SPACE_ACTIVITY_ACTING, 1, {0, 0, 1, 0, 1, 0, 1, 0}},
      {"TransientDelete", SPACE_TYPE_POOL, 8, SPACE_ACTIVITY_ACTING, 16, {1, 0, 0, 0, 1, 0, 1, 0}},
      {"Transient18", SPACE_TYPE_POOL, 0, SPACE_ACTIVITY_ACTING, 18, {0, 0, 1, 0, 1, 0, 1, 0}},
      {"JvxRedundancy", SPACE_TYPE_VOLUME, 0, SPACE_ACTIVITY_ACTING, 27, {0, 0, 1, 0, 0, 1, 1, 0}},
      {"ToRaid1", SPACE_TYPE_VOLUME, 0, SPACE_ACTIVITY_ACTING, 8, {0, 0, 1, 0, 0, 1, 1, 0}},
      {"ExpandIsNoMigration", SPACE_TYPE_VOLUME, 0, SPACE_ACTIVITY_ACTING, 6, {0, 0, 1, 0, 0, 0, 1, 0}},
  };
  for (const StatusCase& c : cases) {
    Owned<SpaceInfo> space = MakeSpace("/dev/md1", c.type, SPACE_DEVICE_RAID_GROUP);
    space->status.health = c.health;
    space->status.activity = c.activity;
    space->status.action = c.action;
    // A marker that no row uses as a task. It must survive unless the space is acting: in the
    // Degraded row the task is 14 but the activity is background, so 99 has to remain.
    int32_t action = 99;
    const std::vector<int> answers = {
        ORVASpaceIsCrashed(space.get()),         ORVASpaceIsDegrade(space.get()),
        ORVASpaceIsNormal(space.get()),          ORVASpaceIsDeleting(space.get()),
        ORVASpaceIsTransientState(space.get()),  ORVASpaceIsMigrating(space.get()),
        ORVASpaceIsActing(space.get(), &action), ORVASpaceIsBuildingBackground(space.get())};
    EXPECT_EQ(answers, c.answers) << c.name;
    EXPECT_EQ(action, c.activity == SPACE_ACTIVITY_ACTING ? c.action : 99) << c.name;
  }
}

TEST(SpacePredicates, NullRecords) {
  // A missing record is taken for a crashed one, while the other predicates below answer 0. Code
  // that tests a null record for a crash therefore gets the pessimistic answer.
  EXPECT_EQ(ORVASpaceIsCrashed(nullptr), 1);
  for (const auto predicate : {ORVASpaceIsDegrade, ORVASpaceIsNormal, ORVASpaceIsDeleting, ORVASpaceIsTransientState,
                               ORVASpaceIsBuildingBackground, ORVASpaceIsRaid5PlusSpare, ORVASpaceIsCrossEBox,
                               ORVASpaceIsWithDiskUnhealthy, ORVASpaceHasFullChildVolume, CacheSpaceIsCrashedMode}) {
    EXPECT_EQ(predicate(nullptr), 0);
  }
  EXPECT_EQ(ORVASpaceIsActing(nullptr, nullptr), 0);
  EXPECT_EQ(ORVASpaceIsMigrating(nullptr), 0);
  EXPECT_EQ(OLIBCErrGet(), OLIBC_ERR_BAD_PARAMETER);
}

// A pool's logical volume migrates with its pool, which is looked up by its path; none is listed here.
TEST(SpacePredicates, AChildMigratesOnlyWithAListedPool) {
  Owned<SpaceInfo> child =
      MakeSpace("/dev/vg1/volume_1", SPACE_TYPE_VOLUME, SPACE_DEVICE_RAID_GROUPS, "/volume1", "/dev/vg1");
  // Set on the child itself to show that its own task is not what counts; without a listed pool at
  // /dev/vg1 the answer stays 0.
  child->status.action = SPACE_TASK_RAID1_TO_RAID5;
  EXPECT_EQ(ORVASpaceIsMigrating(child.get()), 0);
}

// Two conditions must meet: free space up to the limit, and exactly one logical volume, which has
// to be a volume. A LUN beside it counts as a second one, and a group without volumes is not full
// even at 0 bytes free.
TEST(SpacePredicates, AFullPoolHasAtMostTenGiBFreeAndOneVolumeOnly) {
  struct Case {
    const char* name;
    uint64_t freeBytes;
    std::initializer_list<LvSpec> lvs;
    int full;
  };
  // 10 << 30 is 10737418240 bytes. The limit itself still counts as full, and 10737418241 does
  // not.
  constexpr uint64_t kTenGiB = 10ULL << 30;
  const Case cases[] = {
      {"TenGiB", kTenGiB, {{"volume_1", SPACE_TYPE_VOLUME, "/volume1"}}, 1},
      {"OneByteMore", kTenGiB + 1, {{"volume_1", SPACE_TYPE_VOLUME, "/volume1"}}, 0},
      {"Empty", 0, {{"volume_1", SPACE_TYPE_VOLUME, "/volume1"}}, 1},
      {"TwoVolumes", 0, {{"volume_1", SPACE_TYPE_VOLUME, "/volume1"}, {"volume_2", SPACE_TYPE_VOLUME, "/volume2"}}, 0},
      {"AndALun", 0, {{"volume_1", SPACE_TYPE_VOLUME, "/volume1"}, {"iscsi_0", SPACE_TYPE_LUN, "lun"}}, 0},
      {"NoVolume", 0, {}, 0},
  };
  for (const Case& c : cases) {
    Owned<SpaceInfo> pool = MakeSpace("/dev/vg1", SPACE_TYPE_POOL, SPACE_DEVICE_RAID_GROUPS, "/dev/vg1");
    pool->pVgInfo = MakeGroup("/dev/vg1", {"/dev/md1"}, c.lvs, c.freeBytes);
    EXPECT_EQ(ORVASpaceHasFullChildVolume(pool.get()), c.full) << c.name;
    // Just the type changes here, so the same group that answered 1 above must now answer 0.
    pool->type = SPACE_TYPE_VOLUME;
    EXPECT_EQ(ORVASpaceHasFullChildVolume(pool.get()), 0) << c.name << " as a volume space";
  }
}

// The answer needs the plain RAID group device type, a RAID 5 array in normal state, at least one
// spare, and a task other than replacing a disk. Each failing row breaks one of these.
TEST(SpacePredicates, Raid5PlusSpareIsANormalRaid5GroupWithASpareNotReplacingADisk) {
  struct Case {
    const char* name;
    uint32_t deviceType;
    ArraySpec first;
    int32_t action;
    int answer;
  };
  // The last number of an array spec is its count of spares, and the empty braces before it leave
  // the rebuild state blank. NoSpare omits both and so has none.
  const Case cases[] = {
      {"Yes",
       SPACE_DEVICE_RAID_GROUP,
       {"/dev/md1", RAID_LEVEL_RAID5, RAID_STATUS_NORMAL, {"a", "b", "c"}, {}, 1},
       -1,
       1},
      {"NoSpare", SPACE_DEVICE_RAID_GROUP, {"/dev/md1", RAID_LEVEL_RAID5, RAID_STATUS_NORMAL}, -1, 0},
      {"Degraded", SPACE_DEVICE_RAID_GROUP, {"/dev/md1", RAID_LEVEL_RAID5, RAID_STATUS_DEGRADED, {"a"}, {}, 1}, -1, 0},
      {"Raid6", SPACE_DEVICE_RAID_GROUP, {"/dev/md1", RAID_LEVEL_RAID6, RAID_STATUS_NORMAL, {"a"}, {}, 1}, -1, 0},
      {"Replacing", SPACE_DEVICE_RAID_GROUP, {"/dev/md1", RAID_LEVEL_RAID5, RAID_STATUS_NORMAL, {"a"}, {}, 1}, 5, 0},
      {"Jvx", SPACE_DEVICE_JVX, {"/dev/md1", RAID_LEVEL_RAID5, RAID_STATUS_NORMAL, {"a"}, {}, 1}, -1, 0},
  };
  for (const Case& c : cases) {
    Owned<SpaceInfo> space = MakeSpace("/dev/md1", SPACE_TYPE_VOLUME, c.deviceType, "/volume1");
    // The second array meets the array conditions in each row, so an answer of 0 comes from the
    // first array, the device type or the task. NoSpare shows that a spare in the second array
    // does not make up for one missing in the first.
    space->pRaidList = MakeArrays({c.first, {"/dev/md2", RAID_LEVEL_RAID5, RAID_STATUS_NORMAL, {"d"}, {}, 1}});
    space->status.action = c.action;
    EXPECT_EQ(ORVASpaceIsRaid5PlusSpare(space.get()), c.answer) << c.name;
  }
}

// Disks on the internal ports and in an expansion unit, as the disk port settings place them.
class SpaceContainers : public testing::Test {
 protected:
  // Places sda and sdb inside and sdc and sdd in a unit. The disks must exist as well as the port
  // file, since the test refers to them through member partitions such as /dev/sda3.
  void SetUp() override {
    for (const char* name : {"sda", "sdb", "sdc", "sdd"}) disks_.Add(name, 1ULL << 24, {{3, 9453280, 1000}});
    std::filesystem::create_directories("/etc/orva");
    ASSERT_TRUE(ReplaceFile(kPorts, "sda=\"internal\"\nsdb=\"internal\"\nsdc=\"eunit\"\nsdd=\"eunit\"\n"));
  }
  // Other tests reuse the names sda to sdd, so neither the port settings nor the stored disk data
  // may stay behind.
  void TearDown() override {
    std::filesystem::remove(kPorts);
    std::filesystem::remove_all("/run/orvastorage/disks");
  }

  static constexpr const char* kPorts = "/etc/orva/disk_port.conf";
  FakeDisks disks_;
};

TEST_F(SpaceContainers, ASpaceIsCrossUnitWhenItsMembersSitInsideAndInAUnit) {
  struct Case {
    const char* name;
    std::initializer_list<ArraySpec> arrays;
    int cross;
  };
  // The members of the whole space are looked at together. In ASecondArrayInAUnit neither array
  // crosses by itself, but one sits inside and the other in the unit, so the answer is 1. Being
  // entirely in a unit is not crossing, and a space without arrays gives 0.
  const Case cases[] = {
      {"Inside", {{"/dev/md1", RAID_LEVEL_RAID1, RAID_STATUS_NORMAL, {"/dev/sda3", "/dev/sdb3"}}}, 0},
      {"InAUnit", {{"/dev/md1", RAID_LEVEL_RAID1, RAID_STATUS_NORMAL, {"/dev/sdc3", "/dev/sdd3"}}}, 0},
      {"OneArrayAcross", {{"/dev/md1", RAID_LEVEL_RAID1, RAID_STATUS_NORMAL, {"/dev/sdb3", "/dev/sdc3"}}}, 1},
      {"ASecondArrayInAUnit",
       {{"/dev/md1", RAID_LEVEL_RAID1, RAID_STATUS_NORMAL, {"/dev/sda3", "/dev/sdb3"}},
        {"/dev/md2", RAID_LEVEL_RAID1, RAID_STATUS_NORMAL, {"/dev/sdc3", "/dev/sdd3"}}},
       1},
      {"NoArray", {}, 0},
  };
  for (const Case& c : cases) {
    Owned<SpaceInfo> space = MakeSpace("/dev/vg1", SPACE_TYPE_POOL, SPACE_DEVICE_RAID_GROUPS, "/dev/vg1");
    space->pRaidList = MakeArrays(c.arrays);
    EXPECT_EQ(ORVASpaceIsCrossEBox(space.get()), c.cross) << c.name;
  }
}

TEST(SpacePredicates, UnhealthyMembersAreCountedAndTheWorstNamed) {
  // Values are stored by disk name while arrays list partitions, so /dev/sdb3 and /dev/sdb5 both
  // read the 4 stored for sdb. Of the values used here 3 and 4 count as unhealthy; 2 does not, nor
  // does sdd, which gets no value.
  ASSERT_EQ(ORVADiskUpdateStrValueCacheFile("sda", "smart_overview_status", "3"), 0);
  ASSERT_EQ(ORVADiskUpdateStrValueCacheFile("sdb", "smart_overview_status", "4"), 0);
  ASSERT_EQ(ORVADiskUpdateStrValueCacheFile("sdc", "smart_overview_status", "2"), 0);
  const Owned<RAIDInfo> array(MakeArray(
      {"/dev/md1", RAID_LEVEL_RAID5, RAID_STATUS_NORMAL, {"/dev/sda3", "/dev/sdb3", "/dev/sdc3", "/dev/sdd3"}}));
  char member[64] = "";
  // Works in both directions: the caller passes the worst value known so far and gets back the new
  // worst. From 0 it rises to 4, and member names the partition that has it, while the count of 2
  // covers sda and sdb.
  int worst = 0;
  EXPECT_EQ(ORVASpaceRaidDiskUnhealthyGet(array.get(), member, sizeof member, &worst), 2);
  EXPECT_EQ(worst, 4);
  EXPECT_STREQ(member, "/dev/sdb3");

  // With 4 already known, no member is worse, so the name is left untouched. The count is still 2,
  // because it does not depend on what the caller knew. This lets one worst value be carried
  // across several arrays.
  worst = 4;
  member[0] = '\0';
  EXPECT_EQ(ORVASpaceRaidDiskUnhealthyGet(array.get(), member, sizeof member, &worst), 2);
  EXPECT_STREQ(member, "") << "nothing worse than what the caller knew";

  EXPECT_EQ(ORVASpaceRaidDiskUnhealthyGet(nullptr, member, sizeof member, &worst), -1);
  EXPECT_EQ(ORVASpaceRaidDiskUnhealthyGet(array.get(), nullptr, sizeof member, &worst), -1);
  EXPECT_EQ(ORVASpaceRaidDiskUnhealthyGet(array.get(), member, 0, &worst), -1);
  EXPECT_EQ(ORVASpaceRaidDiskUnhealthyGet(array.get(), member, sizeof member, nullptr), -1);

  // The first array has no unhealthy member, so the answer depends on the search going on to the
  // second, where sdb appears through another partition.
  Owned<SpaceInfo> space = MakeSpace("/dev/vg1", SPACE_TYPE_POOL, SPACE_DEVICE_RAID_GROUPS);
  space->pRaidList = MakeArrays({{"/dev/md1", RAID_LEVEL_RAID1, RAID_STATUS_NORMAL, {"/dev/sde3", "/dev/sdf3"}},
                                 {"/dev/md2", RAID_LEVEL_RAID1, RAID_STATUS_NORMAL, {"/dev/sdg3", "/dev/sdb5"}}});
  EXPECT_EQ(ORVASpaceIsWithDiskUnhealthy(space.get()), 1) << "in its second array";
  Owned<SpaceInfo> healthy = MakeSpace("/dev/vg2", SPACE_TYPE_POOL, SPACE_DEVICE_RAID_GROUPS);
  healthy->pRaidList = MakeArrays({{"/dev/md3", RAID_LEVEL_RAID1, RAID_STATUS_NORMAL, {"/dev/sdc3", "/dev/sdd3"}}});
  EXPECT_EQ(ORVASpaceIsWithDiskUnhealthy(healthy.get()), 0);
}

// The cache configurations that the flash-cache library keeps, by the cache's space path and its target's UUID.
class SpaceCacheState : public testing::Test {
 protected:
  // Removing a file that does not exist is no error for this call, so tests that stored nothing
  // can use the same cleanup.
  void TearDown() override { std::filesystem::remove("/usr/orva/etc/flashcache.conf"); }

  // Writes one configuration through the library itself. The cache UUID is the same for each call,
  // so storing again with another mode updates what the tests read for that cache. The strings are
  // heap copies because the configuration is released as a whole by its owner.
  static void Store(const char* cachePath, const char* targetUUID, uint32_t mode) {
    FlashCacheConfig* config = nullptr;
    ASSERT_EQ(ORVAFlashCacheConfigGen(&config), 0);
    const Owned<FlashCacheConfig> owner(config);
    config->szCacheUUID = strdup("cache-uuid");
    config->szCachePath = strdup(cachePath);
    config->szTargetUUID = strdup(targetUUID);
    config->szTargetPath = strdup("/dev/md1");
    config->mode = mode;
    ASSERT_EQ(ORVAFlashCacheConfigSet(config), 0);
  }
};

TEST_F(SpaceCacheState, ACacheInMode4Or5IsCrashed) {
  Owned<SpaceInfo> cache = MakeSpace("/dev/md9", SPACE_TYPE_SSD_CACHE, SPACE_DEVICE_RAID_GROUP, "uuid-of-/dev/md1");
  EXPECT_EQ(CacheSpaceIsCrashedMode(cache.get()), 0) << "nothing stored";
  EXPECT_EQ(ORVASpaceIsCrashed(cache.get()), 0);
  // The first mode is the harmless one, so the step to 4 also shows that a stored change is
  // noticed by the next query.
  for (const uint32_t mode : {1U, 4U, 5U}) {
    Store("/dev/md9", "uuid-of-/dev/md1", mode);
    const int crashed = mode == 1 ? 0 : 1;
    EXPECT_EQ(CacheSpaceIsCrashedMode(cache.get()), crashed) << mode;
    EXPECT_EQ(ORVASpaceIsCrashed(cache.get()), crashed) << mode;
    // The mode outranks the health field: the same degraded health reads as degraded in mode 1,
    // but not in modes 4 and 5, where the cache is crashed.
    cache->status.health = SPACE_HEALTH_DEGRADED;
    EXPECT_EQ(ORVASpaceIsDegrade(cache.get()), 1 - crashed) << mode;
    // Put back so that the next round's crash answer depends on the mode alone.
    cache->status.health = 0;
  }
  // The configuration stored last is still in mode 5, so the 0 here shows that it is matched by
  // path.
  Owned<SpaceInfo> other = MakeSpace("/dev/md8", SPACE_TYPE_SSD_CACHE, SPACE_DEVICE_RAID_GROUP);
  EXPECT_EQ(CacheSpaceIsCrashedMode(other.get()), 0) << "another cache's configuration";
  // Has the very path of the stored cache, so the type is what keeps the mode from being looked
  // up.
  Owned<SpaceInfo> volume = MakeSpace("/dev/md9", SPACE_TYPE_VOLUME, SPACE_DEVICE_RAID_GROUP);
  EXPECT_EQ(ORVASpaceIsCrashed(volume.get()), 0) << "only an SSD cache is asked";
}

TEST_F(SpaceCacheState, AnUnreadableConfigurationIsNoCrash) {
  ASSERT_TRUE(ReplaceFile("/usr/orva/etc/flashcache.conf", "\x01garbage[[[\n"));
  Owned<SpaceInfo> cache = MakeSpace("/dev/md9", SPACE_TYPE_SSD_CACHE, SPACE_DEVICE_RAID_GROUP);
  const FlashCacheConfigQuery all{};
  Owned<FlashCacheConfig> configs;
  // Confirms the setup before the real checks. If the library took the damaged file for an empty
  // one, the zeros below would prove nothing about error handling.
  ASSERT_LT(ORVAFlashCacheConfigTmpGet(&all, Out(configs)), 0) << "the library reads a damaged file as an error";
  EXPECT_EQ(CacheSpaceIsCrashedMode(cache.get()), 0);
  EXPECT_EQ(ORVASpaceIsCrashed(cache.get()), 0);
  // The predicates hide the read error from their callers, so the log line is the one visible sign
  // of it.
  EXPECT_FALSE(LinesWith("Fail to get cache config").empty());
}

// Volumes whose file system is mounted at their path, as tmpfs in the sandbox's own mount namespace.
class SpaceSummary : public SpaceCacheState {
 protected:
  // The file system test needs real mounts: /volume1 and /volume2 are mounted, while /volume7,
  // used further down, deliberately is not.
  void SetUp() override {
    for (const char* volume : {"/volume1", "/volume2"}) {
      ASSERT_TRUE(MakeDirectory(volume, 0755));
      ASSERT_EQ(mount("tmpfs", volume, "tmpfs", 0, "size=1m"), 0) << volume << ": " << strerror(errno);
    }
  }
  // Unmounts first and then calls the base cleanup, which this override would otherwise replace
  // and so leave a stored cache configuration for the next test.
  void TearDown() override {
    for (const char* volume : {"/volume1", "/volume2"}) umount(volume);
    SpaceCacheState::TearDown();
  }

  // Turns an error into the text failed, which is none of the words expected in the tables, so a
  // failing call shows up in the comparison.
  static std::string Summary(const SpaceInfo& space) {
    char word[SPACE_SUMMARY_STATUS_SIZE] = "";
    if (ORVASpaceSummaryStatusGet(&space, word, sizeof word) != 0) return "failed";
    return word;
  }
};

TEST_F(SpaceSummary, FirstHitWins) {
  struct Case {
    const char* name;
    uint32_t type;
    const char* reference;
    int32_t health;
    uint32_t activity;
    int32_t action;
    const char* word;
  };
  // A crash is reported first, even while the space is being deleted. Degraded health gives the
  // word degrade just when the space is idle and not migrating: a rebuild in the background reads
  // normal, and so does task 9, since the degrade predicate answers 0 for it. A volume without a
  // mounted file system then gets attention, also when it is degraded and acting. The LUN has no
  // file system to look for and reads normal.
  const Case cases[] = {
      {"Normal", SPACE_TYPE_VOLUME, "/volume1", 0, SPACE_ACTIVITY_IDLE, -1, "normal"},
      {"Crashed", SPACE_TYPE_VOLUME, "/volume1", 1, SPACE_ACTIVITY_IDLE, -1, "crashed"},
      {"BeingDeleted", SPACE_TYPE_VOLUME, "/volume1", 8, SPACE_ACTIVITY_ACTING, 3, "crashed"},
      {"DegradedIdle", SPACE_TYPE_VOLUME, "/volume1", 2, SPACE_ACTIVITY_IDLE, -1, "degrade"},
      {"DegradedRebuilding", SPACE_TYPE_VOLUME, "/volume1", 2, SPACE_ACTIVITY_BACKGROUND, 14, "normal"},
      {"DegradedMigratingFallsThrough", SPACE_TYPE_VOLUME, "/volume1", 2, SPACE_ACTIVITY_IDLE, 9, "normal"},
      {"NoFileSystem", SPACE_TYPE_VOLUME, "/volume7", 0, SPACE_ACTIVITY_IDLE, -1, "attention"},
      {"DegradedWithoutFileSystem", SPACE_TYPE_VOLUME, "/volume7", 2, SPACE_ACTIVITY_ACTING, 4, "attention"},
      {"LunWithoutVolumes", SPACE_TYPE_LUN, "lun", 0, SPACE_ACTIVITY_IDLE, -1, "normal"},
  };
  for (const Case& c : cases) {
    Owned<SpaceInfo> space = MakeSpace("/dev/md1", c.type, SPACE_DEVICE_RAID_GROUP, c.reference);
    space->status.health = c.health;
    space->status.activity = c.activity;
    space->status.action = c.action;
    EXPECT_EQ(Summary(*space), c.word) << c.name;
  }
}

TEST_F(SpaceSummary, ACacheInMode5AsksForAttention) {
  Owned<SpaceInfo> space = MakeSpace("/dev/md1", SPACE_TYPE_VOLUME, SPACE_DEVICE_RAID_GROUP, "/volume1");
  // The volume is found by its UUID as the cache's target. Mode 4 leaves its word at normal and
  // mode 5 asks for attention, although both modes make the cache space itself read as crashed.
  Store("/dev/md9", "uuid-of-/dev/md1", 4);
  EXPECT_EQ(Summary(*space), "normal");
  Store("/dev/md9", "uuid-of-/dev/md1", 5);
  EXPECT_EQ(Summary(*space), "attention");
}

// A system without SSD-cache support keeps no cache configuration, and its getters find none without failing.
TEST_F(SpaceSummary, WithoutSsdCacheSupportTheCacheGettersFindNothing) {
  ASSERT_TRUE(ReplaceFile("/etc/orvainfo.conf", "support_raid=\"yes\"\n"));
  // The end of the test asserts that certain log lines are absent, so lines logged earlier must be
  // gone first.
  ClearSyslog();
  // The kind says which of the fields is compared. Both kinds are tried because a cache is looked
  // up by its own path and a volume by the UUID of the cache's target.
  const FlashCacheConfigQuery byPath{FLASHCACHE_QUERY_CACHE_PATH, nullptr, "/dev/md9", nullptr, nullptr, nullptr};
  const FlashCacheConfigQuery byTarget{FLASHCACHE_QUERY_TARGET_UUID, nullptr, nullptr,
                                       "uuid-of-/dev/md1",           nullptr, nullptr};
  for (const FlashCacheConfigQuery* query : {&byPath, &byTarget}) {
    for (const auto get : {ORVAFlashCacheConfigTmpGet, ORVAFlashCacheConfigGet}) {
      Owned<FlashCacheConfig> configs;
      // Success with an empty result means there is nothing to find, unlike the negative value a
      // damaged configuration gives.
      EXPECT_EQ(get(query, Out(configs)), 0) << query->kind;
      EXPECT_EQ(configs, nullptr) << query->kind;
    }
  }
  Owned<SpaceInfo> cache = MakeSpace("/dev/md9", SPACE_TYPE_SSD_CACHE, SPACE_DEVICE_RAID_GROUP, "uuid-of-/dev/md1");
  EXPECT_EQ(Summary(*cache), "normal");
  Owned<SpaceInfo> volume = MakeSpace("/dev/md1", SPACE_TYPE_VOLUME, SPACE_DEVICE_RAID_GROUP, "/volume1");
  EXPECT_EQ(Summary(*volume), "normal");
  EXPECT_TRUE(LinesWith("Fail to get cache config").empty());
  EXPECT_TRUE(LinesWith("Failed to get SSD cache config").empty());
  // The fixture's cleanup does not cover this file. Left in place, it would change what later
  // tests are told about the system.
  std::filesystem::remove("/etc/orvainfo.conf");
}

TEST_F(SpaceSummary, AnswersOnlyIntoRoomForTheWord) {
  Owned<SpaceInfo> space = MakeSpace("/dev/md1", SPACE_TYPE_VOLUME, SPACE_DEVICE_RAID_GROUP, "/volume7");
  // The word attention has 9 letters and needs 10 bytes with its terminator. The call must fail
  // rather than shorten the word, and the x shows that the buffer was not touched.
  char word[9] = "x";
  EXPECT_EQ(ORVASpaceSummaryStatusGet(space.get(), word, sizeof word), -1) << "attention";
  EXPECT_STREQ(word, "x");
  EXPECT_EQ(ORVASpaceSummaryStatusGet(nullptr, word, sizeof word), -1);
}

// The status block that arrays and a volume group give, without a build file.
struct RawCase {
  const char* name;
  std::initializer_list<ArraySpec> arrays;
  int32_t health;
  uint32_t activity;
  int32_t action;
  uint64_t done;
  uint64_t total;
  uint64_t secondsLeft;
};

// Health bits are joined over the arrays: crashed is 1, degraded is 2, and one of each gives 3.
// Once an array has crashed, the space is idle without a task and the progress of a rebuild is
// dropped.
TEST(SpaceRawStatus, ComesFromTheArrays) {
  // The fields are state, done, total and seconds left. Two running syncs add up to 300 + 100 =
  // 400 done of 1000 + 2000 = 3000, and the remaining time is the larger of 70 and 90, as the
  // syncs run side by side.
  const RAIDRebuildStatus rebuilding{RAID_REBUILD_RUNNING, 300, 1000, 70};
  const RAIDRebuildStatus slower{RAID_REBUILD_RUNNING, 100, 2000, 90};
  const RAIDRebuildStatus started{RAID_REBUILD_STARTED, 0, 1000, 0};
  // The task depends on the level and on the members: a mirror of two disks reports the RAID 1
  // sync, a RAID 5 or RAID 10 the parity sync, and a mirror with a single member the other sync.
  const RawCase cases[] = {
      {"NoArray", {}, 0, SPACE_ACTIVITY_IDLE, -1, 0, 0, 0},
      {"Normal", {{"/dev/md1"}}, 0, SPACE_ACTIVITY_IDLE, -1, 0, 0, 0},
      {"DegradedRaid5Rebuilding",
       {{"/dev/md1", RAID_LEVEL_RAID5, RAID_STATUS_DEGRADED, {"a", "b", "c"}, rebuilding}},
       2,
       SPACE_ACTIVITY_BACKGROUND,
       SPACE_TASK_PARITY_SYNC,
       300,
       1000,
       70},
      {"TwoSyncsSumAndTakeTheLongestWait",
       {{"/dev/md1", RAID_LEVEL_RAID1, RAID_STATUS_NORMAL, {"a", "b"}, rebuilding},
        {"/dev/md2", RAID_LEVEL_RAID5, RAID_STATUS_DEGRADED, {"c", "d", "e"}, slower}},
       2,
       SPACE_ACTIVITY_BACKGROUND,
       SPACE_TASK_RAID1_SYNC,
       400,
       3000,
       90},
      {"StartedCountsItsTotalOnly",
       {{"/dev/md1", RAID_LEVEL_RAID10, RAID_STATUS_NORMAL, {"a", "b", "c", "d"}, started}},
       0,
       SPACE_ACTIVITY_BACKGROUND,
       SPACE_TASK_PARITY_SYNC,
       0,
       1000,
       0},
      {"CrashedGivesNothingElse",
       {{"/dev/md1", RAID_LEVEL_RAID5, RAID_STATUS_CRASHED, {"a", "b", "c"}, rebuilding}},
       1,
       SPACE_ACTIVITY_IDLE,
       -1,
       0,
       0,
       0},
      {"CrashedBesideADegraded",
       {{"/dev/md1", RAID_LEVEL_RAID5, RAID_STATUS_CRASHED}, {"/dev/md2", RAID_LEVEL_RAID5, RAID_STATUS_DEGRADED}},
       3,
       SPACE_ACTIVITY_IDLE,
       -1,
       0,
       0,
       0},
      {"OneDiskSyncRunsTheOtherTask",
       {{"/dev/md1", RAID_LEVEL_RAID1, RAID_STATUS_NORMAL, {"a"}, started}},
       0,
       SPACE_ACTIVITY_BACKGROUND,
       SPACE_TASK_OTHER_SYNC,
       0,
       1000,
       0},
      {"IdleStripeWithoutAPassIsIdle",
       {{"/dev/md1", RAID_LEVEL_RAID0, RAID_STATUS_NORMAL, {"a", "b"}}, {"/dev/md2", RAID_LEVEL_LINEAR}},
       0,
       SPACE_ACTIVITY_IDLE,
       -1,
       0,
       0,
       0},
  };
  for (const RawCase& c : cases) {
    Owned<SpaceInfo> space = MakeSpace("/dev/md1", SPACE_TYPE_LUN, SPACE_DEVICE_RAID_GROUP, "lun");
    space->pRaidList = MakeArrays(c.arrays);
    SpaceStatus status{};
    // Filled in beforehand to show what the call does with fields that arrays cannot supply: step
    // and builderPid must survive, while currentStep and totalSteps are reset to 0.
    status.step = 7;
    status.builderPid = 1234;
    status.currentStep = 3;
    status.totalSteps = 5;
    ASSERT_EQ(ORVASpaceInfoRawStatusGet(space.get(), &status), 0) << c.name;
    EXPECT_EQ(status.health, c.health) << c.name;
    EXPECT_EQ(status.activity, c.activity) << c.name;
    EXPECT_EQ(status.action, c.action) << c.name;
    EXPECT_EQ(status.ullDone, c.done) << c.name;
    EXPECT_EQ(status.ullTotal, c.total) << c.name;
    EXPECT_EQ(status.ullSecondsLeft, c.secondsLeft) << c.name;
    EXPECT_EQ(status.step, 7U) << c.name;
    EXPECT_EQ(status.builderPid, 1234U) << c.name;
    EXPECT_EQ(status.currentStep + status.totalSteps, 0U) << c.name;
  }
  EXPECT_EQ(ORVASpaceInfoRawStatusGet(nullptr, nullptr), -1);
}

// md shows its repair as a running sync; the scrubbing's own progress takes the place of that sync's.
TEST(SpaceRawStatus, AParityArrayUnderRepairIsScrubbing) {
  ASSERT_TRUE(MakeDirectory("/sys/block/md5", 0755));
  ASSERT_TRUE(MakeDirectory("/sys/block/md5/md", 0755));
  // Both this action and a parity level are needed for the scrubbing answer; the array's own
  // rebuild state just says that a sync is running.
  ASSERT_TRUE(ReplaceFile("/sys/block/md5/md/sync_action", "repair\n"));
  Owned<SpaceInfo> space = MakeSpace("/dev/md5", SPACE_TYPE_LUN, SPACE_DEVICE_RAID_GROUP, "lun");
  space->pRaidList = MakeArrays({{"/dev/md5",
                                  RAID_LEVEL_RAID6,
                                  RAID_STATUS_NORMAL,
                                  {"a", "b", "c", "d"},
                                  {RAID_REBUILD_RUNNING, 250, 1000, 60}}});
  uint64_t scrubbed = 1;
  uint64_t toScrub = 1;
  ASSERT_EQ(ORVASpaceDataScrubbingProgressGet(space.get(), &scrubbed, &toScrub), 0);
  // Guards the checks below: if the scrubbing happened to report 250 as well, they could not tell
  // its progress from the array's own.
  ASSERT_NE(scrubbed, 250U);
  SpaceStatus status{};
  ASSERT_EQ(ORVASpaceInfoRawStatusGet(space.get(), &status), 0);
  EXPECT_EQ(status.activity, static_cast<uint32_t>(SPACE_ACTIVITY_BACKGROUND));
  EXPECT_EQ(status.action, SPACE_TASK_DATA_SCRUBBING);
  EXPECT_EQ(status.ullDone, scrubbed);
  EXPECT_EQ(status.ullTotal, toScrub);

  // Same repair, different level: the status falls back to the array's own figures of 250 out of
  // 1000.
  space->pRaidList->pInfo->level = RAID_LEVEL_RAID1;
  ASSERT_EQ(ORVASpaceInfoRawStatusGet(space.get(), &status), 0);
  EXPECT_EQ(status.action, SPACE_TASK_RAID1_SYNC) << "a mirror is repaired, never scrubbed";
  EXPECT_EQ(status.ullDone, 250U);
  EXPECT_EQ(status.ullTotal, 1000U);
  std::filesystem::remove_all("/sys/block/md5");
}

TEST(SpaceRawStatus, TheVolumeGroupAddsItsHealth) {
  struct Case {
    const char* name;
    int normal;
    int32_t designed;
    int32_t health;
  };
  // The group adds 4 when it is not normal and 32 when it has fewer physical volumes than
  // designed, here 2 of 3. Both together give 4 + 32 = 36.
  const Case cases[] = {{"Normal", 1, 2, 0}, {"NotNormal", 0, 2, 4}, {"MissingAPv", 1, 3, 32}, {"Both", 0, 3, 36}};
  for (const Case& c : cases) {
    Owned<SpaceInfo> pool = MakeSpace("/dev/vg1", SPACE_TYPE_POOL, SPACE_DEVICE_RAID_GROUPS, "/dev/vg1");
    // Two healthy arrays add nothing to the health, so the value checked comes from the volume
    // group alone.
    pool->pRaidList = MakeArrays({{"/dev/md1"}, {"/dev/md2"}});
    pool->pVgInfo = MakeGroup("/dev/vg1", {"/dev/md1", "/dev/md2"}, {{"volume_1", SPACE_TYPE_VOLUME, "/volume1"}});
    pool->pVgInfo->blNormal = c.normal;
    pool->pVgInfo->designedPvCount = c.designed;
    SpaceStatus status{};
    ASSERT_EQ(ORVASpaceInfoRawStatusGet(pool.get(), &status), 0);
    EXPECT_EQ(status.health, c.health) << c.name;
  }
}

// Stopping must be repeatable: a volume that is already unmounted counts as stopped, and a LUN,
// which has no mount, succeeds too. A null record is a bad parameter.
TEST(SpaceStop, UnmountsAVolumeThatIsNotMountedWithoutFailing) {
  Owned<SpaceInfo> volume = MakeSpace("/dev/md1", SPACE_TYPE_VOLUME, SPACE_DEVICE_RAID_GROUP, "/volume1");
  EXPECT_EQ(ORVASpaceStop(volume.get()), 0);
  Owned<SpaceInfo> lun = MakeSpace("/dev/md2", SPACE_TYPE_LUN, SPACE_DEVICE_RAID_GROUP, "lun");
  EXPECT_EQ(ORVASpaceStop(lun.get()), 0);
  EXPECT_EQ(ORVASpaceStop(nullptr), -1);
  EXPECT_EQ(OLIBCErrGet(), OLIBC_ERR_BAD_PARAMETER);
}

TEST(SpaceVkov, OnlyTheVirtualEditionWithoutRaidHasItsVolumeRecord) {
  struct Case {
    const char* conf;
    bool made;
  };
  // The first row has both settings right, and each of the others changes one of them, so neither
  // setting is enough by itself.
  const Case cases[] = {{"support_raid=\"no\"\nvirtual_edition=\"yes\"\n", true},
                        {"support_raid=\"yes\"\nvirtual_edition=\"yes\"\n", false},
                        {"support_raid=\"no\"\nvirtual_edition=\"no\"\n", false}};
  for (const Case& c : cases) {
    ASSERT_TRUE(ReplaceFile("/etc/orvainfo.conf", c.conf));
    // A null result is a valid answer on other systems, and the owner holds it without trouble;
    // the loop then skips the field checks.
    const Owned<SpaceInfo> space(ORVASpaceVKOVVolAlloc("/dev/vda", "/volume1"));
    ASSERT_EQ(space != nullptr, c.made) << c.conf;
    if (!space) continue;
    // The caller passes the whole disk /dev/vda, and the record describes its first partition.
    // Path and parent are equal, which makes the volume a top-level space.
    EXPECT_STREQ(space->szPath, "/dev/vda1");
    EXPECT_STREQ(space->szParent, "/dev/vda1");
    EXPECT_STREQ(space->szReference, "/volume1");
    EXPECT_EQ(space->deviceType, static_cast<uint32_t>(SPACE_DEVICE_SINGLE));
    EXPECT_EQ(space->type, static_cast<uint32_t>(SPACE_TYPE_VOLUME));
    EXPECT_EQ(space->containerType, 2U);
  }
  std::filesystem::remove("/etc/orvainfo.conf");
}

}  // namespace
}  // namespace orva::test
