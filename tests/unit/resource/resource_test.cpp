// The resource-id registry: kinds, handing out, reserving and releasing ids, and the rescan that records spaces.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include <orva/platform/errors.h>
#include <orva/platform/files.h>
#include <orva/storage/lock.h>
#include <orva/storage/lvm.h>
#include <orva/storage/raid.h>
#include <orva/storage/resource.h>
#include <orva/storage/space_request.h>

#include "base/file.h"
#include "base/text.h"
#include "resource/registry.h"
#include "resource/rescan_plan.h"
#include "support/syslog_capture.h"
#include "unit/util/test_helpers.h"

namespace {
// The id the space model gives every space in this test program; empty: none.
std::string gSpaceId;

// snprintf returns the length the whole text needs, without the terminator, so a length equal to
// the size already means a cut text. "reuse_1" has 7 characters and needs a size of 8. An empty id
// is still a success with 0.
int AnswerSpaceId(char* buffer, size_t size) {
  return std::snprintf(buffer, size, "%s", gSpaceId.c_str()) < static_cast<int>(size) ? 0 : -1;
}
}  // namespace

// The space model's id lookups, in place of the library's, which know no spaces.
int ORVASpaceStoagePoolReuseIDGet(const SpaceInfo*, char* buffer, size_t size) { return AnswerSpaceId(buffer, size); }
// Both lookups answer from the same string and ignore the space they are given, so a test sets
// gSpaceId before each release, whichever kind of id it is about.
int ORVASpaceSsdCacheIdGet(const SpaceInfo*, char* buffer, size_t size) { return AnswerSpaceId(buffer, size); }

namespace orva::test {
namespace {

constexpr const char* kResourceFile = "/var/lib/space/space_resource";
// Volume ids are recorded in this file and the other kinds in the one above, so both must go
// before a test starts.
constexpr const char* kCommonFile = "/var/lib/space/space_resource_common";
constexpr size_t kIdSize = 128;

// Every test starts from a machine without a registry.
class Registry : public testing::Test {
 protected:
  void SetUp() override {
    std::remove(kResourceFile);
    std::remove(kCommonFile);
    // The error code outlives a test. Without the reset, a check of OLIBCErrGet could pass on what
    // an earlier test left behind.
    OLIBCErrSetEx(OLIBC_ERR_NONE, nullptr, 0);
  }

  // A null owner records the id as merely "acquired". The check is an EXPECT because a function
  // that returns a value cannot use ASSERT; after a failure the caller compares whatever is in the
  // buffer.
  static std::string Acquire(int type, int record, const char* owner = nullptr) {
    char id[kIdSize] = "";
    EXPECT_EQ(ORVAStgCoreResourceAcquire(type, record, owner, id, sizeof id), 0);
    return id;
  }

  // The recorded value of an id, or "(absent)".
  static std::string ValueOf(int type, const char* key) {
    // The row is used without a null check, so type must be one of the six kinds in the table.
    const StgResTypeAttr* attr = resource::ResourceTypeAttrGet(type);
    char value[kIdSize] = "";
    // Any answer below 1 reads as absent, so a missing file and a missing key look the same here.
    if (OLIBCFileGetSectionValue(attr->szFile, attr->szSection, key, value, sizeof value) < 1) return "(absent)";
    return value;
  }

  // This shows the file without the volume ids. Tests compare its whole text before and after a
  // call to prove that nothing was written.
  static std::string File() { return ReadFile(kResourceFile).value_or("(none)"); }
};

TEST(ResourceTable, NamesEveryKindInItsOrder) {
  // The last column is the number of the first id handed out: arrays start at /dev/md2, and the
  // groups of type 6 at /dev/vg1000, apart from the pool groups, which share their format but
  // start at 1.
  const StgResTypeAttr rows[] = {
      {1, "/var/lib/space/space_resource_common", "volume_id", "/volume%d", 1},
      {2, "/var/lib/space/space_resource", "pool_id", "reuse_%d", 1},
      {3, "/var/lib/space/space_resource", "ssdcache_id", "ssd_%d", 1},
      {4, "/var/lib/space/space_resource", "md_id", "/dev/md%d", 2},
      {5, "/var/lib/space/space_resource", "pool_vg_id", "/dev/vg%d", 1},
      {6, "/var/lib/space/space_resource", "single_jvx_vg_id", "/dev/vg%d", 1000},
  };
  int row = 0;
  for (const StgResTypeAttr& expected : rows) {
    SCOPED_TRACE(expected.szSection);
    // Rows are compared by position, so reordering the table fails the test even if each kind can
    // still be looked up.
    const StgResTypeAttr& actual = grgStgResTypeAttrs[row++];
    EXPECT_EQ(actual.type, expected.type);
    EXPECT_STREQ(actual.szFile, expected.szFile);
    EXPECT_STREQ(actual.szSection, expected.szSection);
    EXPECT_STREQ(actual.szFormat, expected.szFormat);
    EXPECT_EQ(actual.offset, expected.offset);
    // The addresses are compared: the lookup returns the row of the table itself and not a copy.
    EXPECT_EQ(resource::ResourceTypeAttrGet(expected.type), &actual);
  }
  // A row of type 0 closes the table. The lookup of type 0 must still answer null and not hand out
  // this closing row.
  EXPECT_EQ(grgStgResTypeAttrs[row].type, 0);
  EXPECT_EQ(resource::ResourceTypeAttrGet(0), nullptr);
  EXPECT_EQ(resource::ResourceTypeAttrGet(7), nullptr);
}

TEST(ResourceTable, TurnsDisplayValuesIntoKeysAndBack) {
  // The fixed text of the format must match from the start, so "volume1" without its slash and a
  // vg path for an md are refused, as is "reuse_" without a number. What follows the number is
  // ignored, which turns "/dev/vg1/lv" into 1, and a minus sign is kept as part of the number.
  const struct {
    int type;
    const char* display;
    const char* key;  // nullptr: refused
  } cases[] = {
      {4, "/dev/md3", "3"},       {2, "reuse_12", "12"},   {1, "/volume1", "1"},     {3, "ssd_4", "4"},
      {6, "/dev/vg1000", "1000"}, {5, "/dev/vg1/lv", "1"}, {4, "/dev/vg3", nullptr}, {2, "reuse_", nullptr},
      {1, "volume1", nullptr},    {4, "/dev/md-2", "-2"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.display);
    const StgResTypeAttr& attr = *resource::ResourceTypeAttrGet(c.type);
    const auto key = resource::ResourceValueToValueReg(attr, c.display);
    // Asserting that both sides agree on refusal comes first, since the key is read only when
    // there is one.
    ASSERT_EQ(key.has_value(), c.key != nullptr);
    if (!key) continue;
    EXPECT_EQ(*key, c.key);
  }
  // The key is put into the format as it is: 1001 is not counted from the kind's first number
  // 1000. A key that is no number is refused.
  EXPECT_EQ(resource::ResourceValueRegToValue(*resource::ResourceTypeAttrGet(6), "1001").value_or(""), "/dev/vg1001");
  EXPECT_FALSE(resource::ResourceValueRegToValue(*resource::ResourceTypeAttrGet(4), "x").has_value());
}

TEST_F(Registry, HandsOutTheFirstIdOfEachKindAndRecordsIt) {
  // The registry does not count as set up until something has been recorded in it.
  EXPECT_EQ(IsORVAStgCoreResourceInited(), 0);
  EXPECT_EQ(Acquire(STG_RES_TYPE_MD, 1), "/dev/md2");
  EXPECT_EQ(Acquire(STG_RES_TYPE_SINGLE_JVX_VG, 1), "/dev/vg1000");
  EXPECT_EQ(Acquire(STG_RES_TYPE_VOLUME, 1, "fs-uuid"), "/volume1");
  EXPECT_EQ(IsORVAStgCoreResourceInited(), 1);
  // The records are keyed by the bare number. An id taken without an owner holds the word
  // "acquired", while the volume holds the owner it was given.
  EXPECT_EQ(ValueOf(STG_RES_TYPE_MD, "2"), "acquired");
  EXPECT_EQ(ValueOf(STG_RES_TYPE_SINGLE_JVX_VG, "1000"), "acquired");
  EXPECT_EQ(ValueOf(STG_RES_TYPE_VOLUME, "1"), "fs-uuid");
  EXPECT_EQ(Acquire(STG_RES_TYPE_MD, 1), "/dev/md3");
}

TEST_F(Registry, AnswersTheOwnersIdWithoutWriting) {
  EXPECT_EQ(Acquire(STG_RES_TYPE_POOL, 1, "/dev/vg1"), "reuse_1");
  EXPECT_EQ(Acquire(STG_RES_TYPE_POOL, 1, "/dev/vg2"), "reuse_2");
  const std::string before = File();
  // vg2 already owns reuse_2 and gets it again, though reuse_3 would be the next free id. The
  // search for the owner therefore comes before the search for a free number.
  EXPECT_EQ(Acquire(STG_RES_TYPE_POOL, 1, "/dev/vg2"), "reuse_2");
  EXPECT_EQ(File(), before);
}

TEST_F(Registry, WithoutTheRecordFlagOnlyTellsTheLowestFreeId) {
  // With a record flag of 0 the answer reserves nothing, so the same id comes back the second time
  // and another caller could take it in between.
  EXPECT_EQ(Acquire(STG_RES_TYPE_MD, 0), "/dev/md2");
  EXPECT_EQ(Acquire(STG_RES_TYPE_MD, 0), "/dev/md2");
  EXPECT_EQ(ValueOf(STG_RES_TYPE_MD, "2"), "(absent)");
}

TEST_F(Registry, SkipsHeldIdsAndFillsAGapFirst) {
  // Three ways of holding an id are mixed here: md2 is acquired, md3 preserved and md5 registered.
  // All of them block the number, so the next acquire gets the gap at md4, and the one after it
  // passes over md5 to md6.
  ASSERT_EQ(ORVAStgCoreResourceAcquireByGivenValue(STG_RES_TYPE_MD, "/dev/md2"), 0);
  int key = 0;
  ASSERT_EQ(ORVAStgCoreResourcePreserve(STG_RES_TYPE_MD, "/dev/md3", &key), 0);
  ASSERT_EQ(ORVAStgCoreResourceRegister(STG_RES_TYPE_MD, "/dev/md5", "uuid-5"), 0);
  EXPECT_EQ(Acquire(STG_RES_TYPE_MD, 1), "/dev/md4");
  EXPECT_EQ(Acquire(STG_RES_TYPE_MD, 1), "/dev/md6");
}

TEST_F(Registry, RefusesWhatIsNoIdOfTheKind) {
  char id[kIdSize] = "";
  int key = 0;
  // The calls run in the order written, as the braces guarantee. They cover a missing buffer, an
  // unknown kind, ids of another kind, an empty owner and a missing id.
  const int answers[] = {
      ORVAStgCoreResourceAcquire(STG_RES_TYPE_MD, 1, nullptr, nullptr, 0),
      ORVAStgCoreResourceAcquire(9, 1, nullptr, id, sizeof id),
      ORVAStgCoreResourceAcquireByGivenValue(STG_RES_TYPE_MD, "/dev/vg2"),
      ORVAStgCoreResourcePreserve(STG_RES_TYPE_POOL, "ssd_1", &key),
      ORVAStgCoreResourceRegister(STG_RES_TYPE_MD, "/dev/md2", ""),
      ORVAStgCoreResourceRelease(STG_RES_TYPE_MD, nullptr, nullptr),
  };
  for (const int answer : answers) EXPECT_EQ(answer, -1);
  // This is the code left by the last call, the release without an id.
  EXPECT_EQ(OLIBCErrGet(), OLIBC_ERR_BAD_PARAMETER);
  // The refusals come before any write, so not even an empty registry file is left behind.
  EXPECT_FALSE(Exists(kResourceFile));
}

TEST_F(Registry, AssignsAReservationOnlyWithItsKey) {
  int key = 0;
  ASSERT_EQ(ORVAStgCoreResourcePreserve(STG_RES_TYPE_MD, "/dev/md7", &key), 0);
  // The key is drawn from 1 to 999999, so 0 can stand for no key.
  ASSERT_GE(key, 1);
  ASSERT_LE(key, 999999);
  // The reservation is kept in the record itself as "preserved_" and the key, which is what an
  // assign later compares with.
  EXPECT_EQ(ValueOf(STG_RES_TYPE_MD, "7"), "preserved_" + std::to_string(key));

  ClearSyslog();
  // One more than the right key is sure to be wrong. The log line names the recorded key first and
  // the presented one second.
  EXPECT_EQ(ORVAStgCoreResourceAssign(STG_RES_TYPE_MD, "/dev/md7", "array-uuid", key + 1), -1);
  EXPECT_EQ(OLIBCErrGet(), OLIBC_ERR_REGISTRY);
  EXPECT_EQ(LinesWith("unique key not match: [" + std::to_string(key) + "] [" + std::to_string(key + 1) + "]").size(),
            1u);
  // The right key does not help for another id: md8 was not preserved, so there is nothing to
  // assign.
  EXPECT_EQ(ORVAStgCoreResourceAssign(STG_RES_TYPE_MD, "/dev/md8", "array-uuid", key), -1);
  // The assign overwrites the reservation with the owner, and the key is gone with it. That is why
  // the same key fails on the next try.
  EXPECT_EQ(ORVAStgCoreResourceAssign(STG_RES_TYPE_MD, "/dev/md7", "array-uuid", key), 0);
  EXPECT_EQ(ValueOf(STG_RES_TYPE_MD, "7"), "array-uuid");
  // Owned now: no key assigns it again.
  EXPECT_EQ(ORVAStgCoreResourceAssign(STG_RES_TYPE_MD, "/dev/md7", "other", key), -1);
  EXPECT_EQ(LinesWith("Failed to get preserve key").size(), 1u);
  EXPECT_EQ(ValueOf(STG_RES_TYPE_MD, "7"), "array-uuid");
}

TEST_F(Registry, PreservesOnlyWhatIsFreeOrMerelyAcquired) {
  ASSERT_EQ(ORVAStgCoreResourceAcquireByGivenValue(STG_RES_TYPE_POOL_VG, "/dev/vg1"), 0);
  ASSERT_EQ(ORVAStgCoreResourceRegister(STG_RES_TYPE_POOL_VG, "/dev/vg2", "vg-uuid"), 0);
  int key = 0;
  // An id that was merely acquired may be turned into a reservation. From then on vg1 counts as
  // taken, which the loop below shows by trying it once more.
  EXPECT_EQ(ORVAStgCoreResourcePreserve(STG_RES_TYPE_POOL_VG, "/dev/vg1", &key), 0);
  ClearSyslog();
  for (const char* taken : {"/dev/vg1", "/dev/vg2"}) {
    int other = 0;
    EXPECT_EQ(ORVAStgCoreResourcePreserve(STG_RES_TYPE_POOL_VG, taken, &other), -1) << taken;
    // A refused reservation leaves the caller's key untouched at 0, so it cannot be mistaken for a
    // usable one.
    EXPECT_EQ(other, 0);
    EXPECT_EQ(OLIBCErrGet(), OLIBC_ERR_REGISTRY);
  }
  EXPECT_EQ(LinesWith("Id [1] is already used").size(), 1u);
  EXPECT_EQ(LinesWith("Id [2] is already used").size(), 1u);
  // Acquiring by a given value refuses a preserved id as well; only the holder of the key gets
  // further with it.
  EXPECT_EQ(ORVAStgCoreResourceAcquireByGivenValue(STG_RES_TYPE_POOL_VG, "/dev/vg1"), -1);
  EXPECT_EQ(ValueOf(STG_RES_TYPE_POOL_VG, "2"), "vg-uuid");
}

TEST_F(Registry, ReleasesByOwner) {
  ASSERT_EQ(ORVAStgCoreResourceRegister(STG_RES_TYPE_MD, "/dev/md2", "uuid-a"), 0);
  ASSERT_EQ(ORVAStgCoreResourceRegister(STG_RES_TYPE_MD, "/dev/md3", "uuid-b"), 0);
  ClearSyslog();
  // Releasing an id that nobody holds is a success with a note in the log, so a release can be
  // repeated without failing.
  EXPECT_EQ(ORVAStgCoreResourceRelease(STG_RES_TYPE_MD, "/dev/md9", "uuid-a"), 0);
  EXPECT_EQ(LinesWith("Resource [9] of type md_id is not occupied").size(), 1u);
  // The owner must match the record. A wrong one is refused with a registry error, and the record
  // stays as it was.
  EXPECT_EQ(ORVAStgCoreResourceRelease(STG_RES_TYPE_MD, "/dev/md2", "uuid-b"), -1);
  EXPECT_EQ(OLIBCErrGet(), OLIBC_ERR_REGISTRY);
  EXPECT_EQ(ValueOf(STG_RES_TYPE_MD, "2"), "uuid-a");
  EXPECT_EQ(ORVAStgCoreResourceRelease(STG_RES_TYPE_MD, "/dev/md2", "uuid-a"), 0);
  // A null owner skips the comparison and releases the id whoever holds it.
  EXPECT_EQ(ORVAStgCoreResourceRelease(STG_RES_TYPE_MD, "/dev/md3", nullptr), 0);
  EXPECT_EQ(ValueOf(STG_RES_TYPE_MD, "2"), "(absent)");
  EXPECT_EQ(ValueOf(STG_RES_TYPE_MD, "3"), "(absent)");
}

TEST_F(Registry, ReassignsAPoolIdOnlyFromItsOwner) {
  ASSERT_EQ(ORVAStgCoreResourceRegister(STG_RES_TYPE_POOL, "reuse_3", "/dev/vg1000/lv"), 0);
  const std::string before = File();
  // The second argument has to be the present owner. As /dev/vg9 is not, the call fails and the
  // file must stay the same to the last byte.
  EXPECT_EQ(ORVAStgCoreResourceReassignPoolId("reuse_3", "/dev/vg9", "/dev/vg1"), -1);
  EXPECT_EQ(OLIBCErrGet(), OLIBC_ERR_REGISTRY);
  EXPECT_EQ(File(), before);
  EXPECT_EQ(ORVAStgCoreResourceReassignPoolId("reuse_3", "/dev/vg1000/lv", "/dev/vg1"), 0);
  EXPECT_EQ(ValueOf(STG_RES_TYPE_POOL, "3"), "/dev/vg1");
}

TEST_F(Registry, ListsEveryValueOfAKind) {
  ASSERT_EQ(ORVAStgCoreResourceRegister(STG_RES_TYPE_SSD_CACHE, "ssd_1", "cache-uuid"), 0);
  ASSERT_EQ(ORVAStgCoreResourceAcquireByGivenValue(STG_RES_TYPE_SSD_CACHE, "ssd_2"), 0);
  OLIBCSzList* list = nullptr;
  ASSERT_EQ(ORVAStgCoreResourceUUIDListGet(STG_RES_TYPE_SSD_CACHE, &list), 0);
  // The values go into a multiset because their order is not part of the promise, while
  // duplicates, such as two ids that are both "acquired", would have to be counted.
  std::multiset<std::string> values(list->items, list->items + list->count);
  EXPECT_EQ(values, (std::multiset<std::string>{"cache-uuid", "acquired"}));
  OLIBCErrSetEx(OLIBC_ERR_NONE, nullptr, 0);
  // The list still holds the first result, and the call refuses an output that is not null, so a
  // caller must start with a null pointer. Neither refusal sets an error code, which is why the
  // code was cleared just before.
  EXPECT_EQ(ORVAStgCoreResourceUUIDListGet(STG_RES_TYPE_SSD_CACHE, &list), -1);
  EXPECT_EQ(ORVAStgCoreResourceUUIDListGet(STG_RES_TYPE_SSD_CACHE, nullptr), -1);
  EXPECT_EQ(OLIBCErrGet(), OLIBC_ERR_NONE);
  OLIBCSzListFree(list);
}

// Processes that acquire at the same moment never get the same id.
TEST_F(Registry, GivesConcurrentProcessesDistinctIds) {
  constexpr int kProcesses = 8;
  int results[2];
  // The children share no memory with the test, so they send their ids back through this pipe.
  ASSERT_EQ(pipe(results), 0);
  std::vector<pid_t> children;
  children.reserve(kProcesses);
  for (int i = 0; i < kProcesses; ++i) {
    children.push_back(Spawn([&] {
      char id[kIdSize] = "";
      if (ORVAStgCoreResourceAcquire(STG_RES_TYPE_MD, 1, nullptr, id, sizeof id) != 0) return 1;
      const std::string line = std::string(id) + "\n";
      // Each line goes out in a single write far below PIPE_BUF, so the lines of different
      // children cannot mix.
      return write(results[1], line.data(), line.size()) == static_cast<ssize_t>(line.size()) ? 0 : 1;
    }));
  }
  // The parent has to give up its own write end. While it stays open the read loop below would not
  // see the end of the data and would wait forever.
  close(results[1]);
  // Collecting the children before reading works because their output is tiny: eight lines of 9
  // bytes are 72 in all, which the pipe holds. Longer output could block a child that is waiting
  // for a reader.
  for (const pid_t child : children) {
    const int status = Reap(child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  std::string all;
  char chunk[256];
  for (ssize_t got; (got = read(results[0], chunk, sizeof chunk)) > 0;) all.append(chunk, static_cast<size_t>(got));
  close(results[0]);
  // The last newline is trimmed first, so that splitting does not add an empty ninth id.
  const auto ids = Split(TrimLine(all), '\n');
  ASSERT_EQ(ids.size(), static_cast<size_t>(kProcesses));
  const std::set<std::string> distinct(ids.begin(), ids.end());
  EXPECT_EQ(distinct.size(), ids.size());
  // With eight processes the ids must be exactly md2 to md9. Besides being distinct they leave no
  // gap, so no number was lost in the race.
  for (int md = 2; md < 2 + kProcesses; ++md) EXPECT_EQ(distinct.count("/dev/md" + std::to_string(md)), 1u) << md;
}

// Records made by hand for the rescan plan: a space, its volume group and its arrays.
struct FakeSpace {
  // The space points into the group, nodes and arrays of the same object, and plan steps point at
  // the space. Keep the object alive and do not copy it, or the copy's pointers would lead back to
  // the original.
  SpaceInfo space{};
  LVMVgInfo group{};
  std::vector<RAIDInfo> arrays;
  std::vector<RAIDList> nodes;

  FakeSpace(uint32_t type, uint32_t device, const char* path, const char* parent, const char* uuid,
            std::vector<const char*> mdPaths)
      : arrays(mdPaths.size()), nodes(mdPaths.size()) {
    space.type = type;
    space.deviceType = device;
    CopyText(space.szPath, path);
    CopyText(space.szParent, parent);
    CopyText(space.szUUID, uuid);
    // An action of -1 means that no task is running. The plan test sets SPACE_TASK_CREATE instead
    // to get a space still being built.
    space.status.action = -1;
    for (size_t i = 0; i < mdPaths.size(); ++i) {
      CopyText(arrays[i].szPath, mdPaths[i]);
      nodes[i].pInfo = &arrays[i];
      // Both vectors got their full size in the initialiser list, so the addresses taken here stay
      // valid. The last node ends the list with null.
      nodes[i].pNext = i + 1 < nodes.size() ? &nodes[i + 1] : nullptr;
    }
    space.pRaidList = nodes.empty() ? nullptr : nodes.data();
  }
  // Without this call pVgInfo stays null, which is how a space without a volume group looks.
  void WithGroup(const char* path, const char* uuid) {
    CopyText(group.szPath, path);
    CopyText(group.szUUID, uuid);
    space.pVgInfo = &group;
  }
};

using Kind = resource::RescanStep::Kind;

// A hybrid volume's record carries its logical volume's UUID; its group is recorded by the group's own.
TEST(RescanPlan, RecordsAVolumeGroupByItsOwnPathAndUuid) {
  // Path and parent are equal, which marks a volume that stands on its own and not in a pool. It
  // therefore needs a pool id too, owned by its path, after the steps for the group and its
  // arrays.
  FakeSpace jvx(SPACE_TYPE_VOLUME, SPACE_DEVICE_JVX, "/dev/vg1000/lv", "/dev/vg1000/lv", "lv-uuid",
                {"/dev/md2", "/dev/md3"});
  jvx.WithGroup("/dev/vg1000", "vg-uuid");
  CopyText(jvx.space.szReference, "/volume1");
  const std::vector<resource::RescanStep> expected = {
      {Kind::kVolumeGroup, &jvx.space, "/dev/vg1000", "vg-uuid"},
      {Kind::kRaid, &jvx.space, "/dev/md2", ""},
      {Kind::kRaid, &jvx.space, "/dev/md3", ""},
      {Kind::kPoolId, &jvx.space, "/dev/vg1000/lv", "/dev/vg1000/lv"},
      {Kind::kVolume, &jvx.space, "/volume1", "/dev/vg1000/lv"},
  };
  EXPECT_EQ(resource::RescanPlan(&jvx.space), expected);
}

TEST(RescanPlan, TakesEachKindOfSpaceForWhatItOwns) {
  FakeSpace pool(SPACE_TYPE_POOL, SPACE_DEVICE_RAID_GROUPS, "/dev/vg1", "/dev/vg1", "vg1-uuid", {"/dev/md4"});
  pool.WithGroup("/dev/vg1", "vg1-uuid");
  // This volume's parent is the pool, so it adds just its volume step: the group, the arrays and
  // the pool id are recorded through the pool. The owner is the top device, here the cache device,
  // and not the volume's own path.
  FakeSpace child(SPACE_TYPE_VOLUME, SPACE_DEVICE_RAID_GROUPS, "/dev/vg1/volume_2", "/dev/vg1", "lv2-uuid", {});
  CopyText(child.space.szReference, "/volume2");
  CopyText(child.space.szTopDev, "/dev/mapper/cachedev_0");
  // A space on a single partition has no top device, so the volume is recorded under its path
  // /dev/sda3. It gets no pool id, although its path equals its parent.
  FakeSpace single(SPACE_TYPE_VOLUME, SPACE_DEVICE_SINGLE, "/dev/sda3", "/dev/sda3", "", {});
  CopyText(single.space.szReference, "/volume3");
  FakeSpace cache(SPACE_TYPE_SSD_CACHE, SPACE_DEVICE_RAID_GROUP, "/dev/md5", "/dev/md5", "cache-uuid", {"/dev/md5"});
  FakeSpace building(SPACE_TYPE_POOL, SPACE_DEVICE_RAID_GROUP, "/dev/md6", "/dev/md6", "", {"/dev/md6"});
  // A space under creation gives no steps at all, not even for its array.
  building.space.status.action = SPACE_TASK_CREATE;
  pool.space.pNext = &child.space;
  child.space.pNext = &single.space;
  single.space.pNext = &building.space;
  // The unfinished space is linked before the cache on purpose: skipping it must not end the walk,
  // so the cache's two steps are still expected.
  building.space.pNext = &cache.space;

  const std::vector<resource::RescanStep> expected = {
      {Kind::kVolumeGroup, &pool.space, "/dev/vg1", "vg1-uuid"},
      {Kind::kRaid, &pool.space, "/dev/md4", ""},
      {Kind::kPoolId, &pool.space, "/dev/vg1", "/dev/vg1"},
      {Kind::kVolume, &child.space, "/volume2", "/dev/mapper/cachedev_0"},
      {Kind::kVolume, &single.space, "/volume3", "/dev/sda3"},
      {Kind::kRaid, &cache.space, "/dev/md5", ""},
      {Kind::kCacheId, &cache.space, "/dev/md5", "cache-uuid"},
  };
  EXPECT_EQ(resource::RescanPlan(&pool.space), expected);
  EXPECT_TRUE(resource::RescanPlan(nullptr).empty());
}

// What the rescan records of a hybrid volume's group is what its release presents, so a rebuilt registry lets it go.
TEST_F(Registry, ReleasesAVolumeGroupRecordedByTheRescan) {
  FakeSpace jvx(SPACE_TYPE_VOLUME, SPACE_DEVICE_JVX, "/dev/vg1000/lv", "/dev/vg1000/lv", "lv-uuid", {});
  jvx.WithGroup("/dev/vg1000", "vg-uuid");
  const auto steps = resource::RescanPlan(&jvx.space);
  // The first step is used by index below, so an empty plan has to stop the test here.
  ASSERT_FALSE(steps.empty());
  ASSERT_EQ(steps[0].kind, Kind::kVolumeGroup);
  // The call is given no kind. The group lands among those of the single kind, as the number 1000
  // read back below shows.
  ASSERT_EQ(ORVAStgCoreResourceRegisterVG(steps[0].path.c_str(), steps[0].owner.c_str()), 0);
  EXPECT_EQ(ValueOf(STG_RES_TYPE_SINGLE_JVX_VG, "1000"), "vg-uuid");
  ClearSyslog();
  // The next acquire for the group finds its own id without a collision.
  EXPECT_EQ(Acquire(STG_RES_TYPE_SINGLE_JVX_VG, 1, "vg-uuid"), "/dev/vg1000");
  EXPECT_TRUE(LinesWith("is already used").empty());
  EXPECT_EQ(ORVAStgCoreResourceReleaseVG("/dev/vg1000", "vg-uuid"), 0);
  EXPECT_EQ(ValueOf(STG_RES_TYPE_SINGLE_JVX_VG, "1000"), "(absent)");
}

// A registry whose lock another process holds beyond the wait is neither read nor written.
TEST_F(Registry, WritesNothingWithoutItsLock) {
  {
    // The inner scope ends the holder before the file is looked at.
    const StorageLockHolder holder(SPACE_LOCK_RESOURCE_CONF);
    ASSERT_TRUE(holder.Held());
    char id[kIdSize] = "";
    EXPECT_EQ(ORVAStgCoreResourceAcquire(STG_RES_TYPE_POOL, 1, "/dev/vg1", id, sizeof id), -1);
    EXPECT_EQ(OLIBCErrGet(), OLIBC_ERR_LOCK);
  }
  // Not just the content but the file itself is missing, so the failed acquire did not create it.
  EXPECT_EQ(File(), "(none)");
}

TEST_F(Registry, ReleasesTheIdsOfASpaceByItsType) {
  struct Case {
    const char* name;
    uint32_t type;
    const char* path;
    const char* parent;
    int idType;
    const char* id;
    const char* owner;  // the pool's path, or the cache's UUID
    bool released;
  };
  // Each id is recorded under an owner that the space could present, so an id that stays does so
  // because of the space's type or parent. The volume of a pool differs from the top-level one in
  // its parent, which is not its own path.
  const Case cases[] = {
      {"top-level volume", SPACE_TYPE_VOLUME, "/dev/vg1/lv", "/dev/vg1/lv", STG_RES_TYPE_POOL, "reuse_1", "/dev/vg1/lv",
       true},
      {"pool", SPACE_TYPE_POOL, "/dev/vg2", "/dev/vg2", STG_RES_TYPE_POOL, "reuse_2", "/dev/vg2", true},
      {"unused arrays", SPACE_TYPE_UNUSED, "/dev/md4", "/dev/md4", STG_RES_TYPE_POOL, "reuse_3", "/dev/md4", true},
      {"SSD cache", SPACE_TYPE_SSD_CACHE, "/dev/md5", "/dev/md5", STG_RES_TYPE_SSD_CACHE, "ssd_1", "cache-uuid", true},
      {"volume of a pool", SPACE_TYPE_VOLUME, "/dev/vg1/volume_1", "/dev/vg1", STG_RES_TYPE_POOL, "reuse_1",
       "/dev/vg1/volume_1", false},
      {"LUN", SPACE_TYPE_LUN, "/dev/md2", "/dev/md2", STG_RES_TYPE_POOL, "reuse_1", "/dev/md2", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The registry is emptied for each row, since reuse_1 is used by several of them.
    SetUp();
    ASSERT_EQ(ORVAStgCoreResourceRegister(c.idType, c.id, c.owner), 0);
    // The owner is passed as the UUID as well. The SSD cache is matched by its UUID, while in the
    // released pool rows the owner is also the path.
    FakeSpace space(c.type, SPACE_DEVICE_RAID_GROUP, c.path, c.parent, c.owner, {});
    gSpaceId = c.id;
    // The answer is 0 even where nothing is released, so only the record read below tells the two
    // outcomes apart.
    EXPECT_EQ(ORVAStgCoreResourceReleasePoolID(&space.space), 0);
    // The record's key is the part after the underscore: "reuse_1" and "ssd_1" both give "1", in
    // the sections of their own kinds.
    const std::string key = std::string(c.id).substr(std::string(c.id).find('_') + 1);
    EXPECT_EQ(ValueOf(c.idType, key.c_str()), c.released ? "(absent)" : c.owner);
  }
  // A space without a reuse id gives nothing back.
  gSpaceId.clear();
  FakeSpace pool(SPACE_TYPE_POOL, SPACE_DEVICE_RAID_GROUP, "/dev/vg1", "/dev/vg1", "", {});
  EXPECT_EQ(ORVAStgCoreResourceReleasePoolID(&pool.space), 0);
  EXPECT_EQ(ORVAStgCoreResourceReleasePoolID(nullptr), -1);
  EXPECT_EQ(OLIBCErrGet(), OLIBC_ERR_BAD_PARAMETER);
}

}  // namespace
}  // namespace orva::test
