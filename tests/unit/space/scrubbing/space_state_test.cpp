// One space's scrubbing as the schedule and the user interface ask about it: the status word, the progress, the
// predicates and the scrubbing lists.
#include "space/scrubbing/space_state.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <orva/platform/containers.h>
#include <orva/platform/fs.h>
#include <orva/storage/btrfs_jobs.h>
#include <orva/storage/data_scrubbing.h>
#include <orva/storage/lvm.h>
#include <orva/storage/raid.h>
#include <orva/storage/space.h>

#include "base/file.h"
#include "base/owned.h"
#include "unit/util/test_helpers.h"

namespace {

// Sizes are in bytes, as the library takes them, and written as multiples of this to keep the sums
// readable.
constexpr uint64_t kGiB = 1ULL << 30;

// What a btrfs volume reports: its file-system sizes and the answer of its scrub status.
struct Volume {
  // The used bytes, total minus free, are what a scrub has to cover: 100 GiB with 60 free counts
  // as 40.
  uint64_t totalBytes = 0;
  uint64_t freeBytes = 0;
  // 1 while a scrub runs, 0 when none does, -1 when the status cannot be read.
  int scrubAnswer = 0;
  uint64_t scrubbedBytes = 0;
};

std::map<std::string, Volume> gBtrfs;  // mount paths that hold btrfs
std::set<std::string> gNoFsInfo;       // mount paths whose file-system information cannot be read
std::string gSummary = "normal";       // the space's summary word; empty: the summary fails
std::string gKnownSpace;               // the one space path that the space lookup finds

}  // namespace

// The file systems, the btrfs scrub status, the summary word and the space lookup, in place of the library's.
int ORVAGetFSType(const char* path, int) { return gBtrfs.contains(path) ? ORVA_FS_BTRFS : ORVA_FS_EXT4; }
int FSInfoGet(const char* mountPath, FSInfo** info) {
  const auto volume = gBtrfs.find(mountPath);
  // Fails for a path that is not registered, and for a registered one listed in gNoFsInfo. The
  // second lets a volume still pass as btrfs while its sizes cannot be read.
  if (volume == gBtrfs.end() || gNoFsInfo.contains(mountPath)) return -1;
  *info = new FSInfo{};
  (*info)->ullTotalBytes = volume->second.totalBytes;
  (*info)->ullFreeBytes = volume->second.freeBytes;
  return 1;
}
int ORVAFSDataScrubbingStatus(const char* szVolumePath, uint64_t* pullScrubbed, uint64_t* pullTotal) {
  // at() throws for a path without an entry, so asking for the scrub status of a volume that is
  // not btrfs does not go unnoticed.
  const Volume& volume = gBtrfs.at(szVolumePath);
  *pullScrubbed = volume.scrubbedBytes;
  *pullTotal = volume.totalBytes - volume.freeBytes;
  return volume.scrubAnswer;
}
int ORVASpaceSummaryStatusGet(const SpaceInfo*, char* szBuffer, size_t cbBuffer) {
  // An empty word is the sign for failure; the buffer is then left as it was.
  if (gSummary.empty()) return -1;
  std::snprintf(szBuffer, cbBuffer, "%s", gSummary.c_str());
  return 0;
}
// The return value counts the records found: 0 leaves the list alone, 1 hands out a new pool
// record that has a path and a type but no arrays and no volume group.
int ORVASpaceInfoGet(const char* szPath, SpaceInfo** ppList) {
  if (gKnownSpace != szPath) return 0;
  *ppList = ORVASpaceInfoAlloc();
  std::snprintf((*ppList)->szPath, sizeof(*ppList)->szPath, "%s", szPath);
  (*ppList)->type = SPACE_TYPE_POOL;
  return 1;
}

namespace orva::test {
namespace {

constexpr const char* kConfigFile = "/usr/orva/etc/datascrubbing.conf";
constexpr const char* kStatusFile = "/var/lib/datascrubbing/datascrubbing.status";
constexpr const char* kConfigCopy = "/run/space/datascrubbing.conf.tmp";
constexpr const char* kStatusCopy = "/run/space/datascrubbing.status.tmp";

// An enabled schedule that runs.
constexpr const char* kGeneral =
    "[ScrubbingGeneral]\nschedulestarttime=\"0\"\nscheduleinterval=\"3\"\nscheduleenabled=\"1\"\n";
// Kept apart from kGeneral because the general section is spread over both files: the settings are
// in the configuration, the state of the schedule in the status file.
constexpr const char* kGeneralStatus = "[ScrubbingGeneral]\nschedulestatus=\"0\"\n";

// Size and pass may be left out, for the tests in which only the level and the section matter.
struct ArraySpec {
  int md;
  uint32_t level;
  uint64_t bytes = 0;
  RAIDRebuildStatus sync{};
};

// The type tells volumes from LUNs, which may have a reference of the same form.
struct LvSpec {
  const char* reference;
  int32_t type;
};

// A top-level idle space with its arrays (in the given order) and the logical volumes of its group.
Owned<SpaceInfo> MakeSpace(const char* path, uint32_t type, const std::vector<ArraySpec>& arrays,
                           const std::vector<LvSpec>& lvs = {}, const char* reference = "") {
  Owned<SpaceInfo> space(ORVASpaceInfoAlloc());
  std::snprintf(space->szPath, sizeof space->szPath, "%s", path);
  // A parent equal to the space's own path marks it as top level.
  std::snprintf(space->szParent, sizeof space->szParent, "%s", path);
  std::snprintf(space->szReference, sizeof space->szReference, "%s", reference);
  space->type = type;
  space->status.activity = SPACE_ACTIVITY_IDLE;
  // No task is under way; the tests of the word "busy" replace this with a real one.
  space->status.action = -1;
  // Gathered first because the pushes cannot follow the order of the specs. With three arrays they
  // go 0, 2, 1: the 2 lands behind the 0, then the 1 between them, which gives 0, 1, 2.
  std::vector<RAIDInfo*> records;
  for (const ArraySpec& spec : arrays) {
    RAIDInfo* array = RAIDInfoAlloc();
    array->mdNumber = spec.md;
    std::snprintf(array->szPath, sizeof array->szPath, "/dev/md%d", spec.md);
    array->level = spec.level;
    array->ullArraySize = spec.bytes;
    array->rebuild = spec.sync;
    records.push_back(array);
  }
  // A push lands after the head: the first goes first, the others in reverse.
  for (size_t i = 0; i < records.size(); ++i) RAIDListPush(&space->pRaidList, records[i == 0 ? 0 : records.size() - i]);
  // Without logical volumes pVgInfo keeps what the allocation gave it, as for a space that lies
  // directly on its array.
  if (!lvs.empty()) {
    space->pVgInfo = LVMVgInfoAlloc();
    for (const LvSpec& spec : lvs) {
      LVMLv* lv = LVMLvAlloc();
      std::snprintf(lv->szReference, sizeof lv->szReference, "%s", spec.reference);
      lv->type = spec.type;
      LVMLvListPush(&space->pVgInfo->pLvList, lv);
    }
  }
  return space;
}

// Collects the pointers and not copies, so comparing two results tells whether two lists share the
// same records. A null list gives an empty vector.
std::vector<const RAIDInfo*> RecordsOf(const RAIDList* list) {
  std::vector<const RAIDInfo*> records;
  for (; list; list = list->pNext) records.push_back(list->pInfo);
  return records;
}

void SetSyncAction(int md, const char* word) {
  const std::string folder = "/sys/block/md" + std::to_string(md) + "/md";
  ASSERT_TRUE(MakeDirectory("/sys/block/md" + std::to_string(md), 0755));
  ASSERT_TRUE(MakeDirectory(folder, 0755));
  // md ends the word with a newline when sync_action is read, so the fake does too and the reader
  // has to cope with it.
  ASSERT_TRUE(ReplaceFile(folder + "/sync_action", std::string(word) + "\n"));
}

// Every test starts from the given file contents, without read copies, btrfs volumes or md sysfs.
class SpaceScrubbing : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(MakeDirectory("/var/lib/datascrubbing", 0755));
    ASSERT_TRUE(MakeDirectory("/run/space", 0755));
    // Needs the directories made above, since it writes the status file into one of them.
    Files("", "");
    gBtrfs.clear();
    gNoFsInfo.clear();
    gSummary = "normal";
    gKnownSpace.clear();
    ClearSyslog();
  }
  // Replaces both files as a whole, so sections from an earlier call are gone. The read copies go
  // as well, or the library could answer from the contents before.
  static void Files(const std::string& config, const std::string& status) {
    ASSERT_TRUE(ReplaceFile(kConfigFile, config));
    ASSERT_TRUE(ReplaceFile(kStatusFile, status));
    for (const char* copy : {kConfigCopy, kStatusCopy}) std::remove(copy);
  }
};

// Both tables of the word of a space that is neither busy nor unhealthy, the order of their rows included.
TEST(ScrubbingRunWord, FirstRowThatHoldsWins) {
  // The first four fields are the input of RunWord in its order: the stored status, whether
  // scrubbing runs now, whether the space takes part in the schedule, and the state of the
  // schedule itself.
  struct Case {
    int status;
    bool running;
    bool inSchedule;
    int scheduleStatus;
    const char* word;
  };
  // The first six rows are outside the schedule, where the schedule's state does not matter: DONE
  // is "ready" even while it waits. The rest are inside it. There MANUAL and BY_SYSTEM give their
  // running word even when nothing runs, a running scrub beats a paused schedule, and DONE is
  // "schedule_done" or "finished" depending on whether the schedule waits or runs. What no row
  // claims, an unreadable status of -1 included, is "waiting".
  const Case cases[] = {
      {SCRUBBING_STATUS_BY_SYSTEM, true, false, 0, "kernel_running"},
      {SCRUBBING_STATUS_MANUAL, true, false, 0, "manual_running"},
      {SCRUBBING_STATUS_MANUAL, false, false, 0, "ready"},
      {SCRUBBING_STATUS_PAUSED, false, false, 0, "paused"},
      {SCRUBBING_STATUS_PAUSED_AGAIN, true, false, 0, "manual_running"},
      {SCRUBBING_STATUS_DONE, false, false, SCRUBBING_SCHEDULE_WAITING, "ready"},
      {SCRUBBING_STATUS_MANUAL, false, true, 0, "manual_running"},
      {SCRUBBING_STATUS_BY_SYSTEM, false, true, 0, "kernel_running"},
      {SCRUBBING_STATUS_IDLE, true, true, SCRUBBING_SCHEDULE_PAUSED, "schedule_running"},
      {SCRUBBING_STATUS_PAUSED_AGAIN, false, true, SCRUBBING_SCHEDULE_PAUSED, "paused"},
      {SCRUBBING_STATUS_PAUSED_ALL, false, true, SCRUBBING_SCHEDULE_PAUSED, "schedule_paused"},
      {SCRUBBING_STATUS_DONE, false, true, SCRUBBING_SCHEDULE_WAITING, "schedule_done"},
      {SCRUBBING_STATUS_DONE, false, true, SCRUBBING_SCHEDULE_RUNNING, "finished"},
      {SCRUBBING_STATUS_SUSPENDED, false, true, SCRUBBING_SCHEDULE_RUNNING, "suspend"},
      {SCRUBBING_STATUS_IDLE, false, true, SCRUBBING_SCHEDULE_RUNNING, "waiting"},
      {-1, false, true, SCRUBBING_SCHEDULE_NONE, "waiting"},
  };
  for (const Case& c : cases) {
    EXPECT_STREQ(scrubbing::RunWord({c.status, c.running, c.inSchedule, c.scheduleStatus}), c.word)
        << c.status << (c.running ? " running" : "") << (c.inSchedule ? " scheduled " : " ") << c.scheduleStatus;
  }
}

// md counts its pass in sectors of one member; the share is of the whole array, and a finished pass is all of it.
TEST(ScrubbingArrayShare, ScalesThePassToTheArraySize) {
  // The sync field lists the state of the pass, the sectors done and the sectors in total,
  // followed by one number that does not change the share.
  struct Case {
    const char* name;
    uint64_t bytes;
    bool done;
    RAIDRebuildStatus sync;
    uint64_t share;
  };
  // A four-disk RAID5 of such members holds 3000 GiB of data, but its pass ends after the sectors
  // of one member. Taking the count as bytes of the array would therefore be far too small; it has
  // to be used as a fraction.
  constexpr uint64_t kMember = 1000 * kGiB / 512;  // sectors of a 1000 GiB member
  // Multiplied by the 2^40 sectors of its case this is 2^103, which 64 bits cannot hold. The right
  // share is still half the array, 2^62.
  constexpr uint64_t kHuge = 1ULL << 63;
  // A quarter of the pass gives 3000 * 1/4 = 750 GiB. Without a total there is nothing to divide
  // by and the share is 0; an idle array counts 0 even with a position left over, and a count past
  // the total is held at the full size.
  const Case cases[] = {
      {"done by its section", 3000 * kGiB, true, {RAID_REBUILD_IDLE, 0, 0, 0}, 3000 * kGiB},
      {"four-disk RAID5 at a quarter", 3000 * kGiB, false, {RAID_REBUILD_RUNNING, kMember / 4, kMember, 9}, 750 * kGiB},
      {"four-disk RAID5 at its end", 3000 * kGiB, false, {RAID_REBUILD_RUNNING, kMember, kMember, 0}, 3000 * kGiB},
      {"no total", 3000 * kGiB, false, {RAID_REBUILD_RUNNING, 5, 0, 0}, 0},
      {"started, no position", 3000 * kGiB, false, {RAID_REBUILD_STARTED, 0, kMember, 0}, 0},
      {"no pass", 3000 * kGiB, false, {RAID_REBUILD_IDLE, 7, kMember, 0}, 0},
      {"product above 64 bits", kHuge, false, {RAID_REBUILD_RUNNING, 1ULL << 40, 1ULL << 41, 0}, kHuge / 2},
      {"count past the total", 3000 * kGiB, false, {RAID_REBUILD_RUNNING, kMember + 8, kMember, 0}, 3000 * kGiB},
  };
  for (const Case& c : cases) {
    const scrubbing::Share share = scrubbing::ArrayShare(c.bytes, c.done, c.sync);
    EXPECT_EQ(share.done, c.share) << c.name;
    // The total is the array's size in all cases, even when no pass runs, so an array that has not
    // started still weighs in the sum.
    EXPECT_EQ(share.total, c.bytes) << c.name;
  }
  // The scrub may report more than the used bytes, here 250 of 100, and progress must not pass 100
  // percent. The line after it shows that the done flag wins over a count of 0.
  EXPECT_EQ(scrubbing::VolumeShare(100, false, 250).done, 100U) << "a scrub counts no more than the used bytes";
  EXPECT_EQ(scrubbing::VolumeShare(100, true, 0).done, 100U);
}

TEST_F(SpaceScrubbing, ProgressSumsParityArraysAndBtrfsVolumes) {
  Files("",
        "[md2]\nscrubbingstatus=\"2\"\n[md3]\nscrubbingstatus=\"0\"\n[md4]\nscrubbingstatus=\"2\"\n"
        "[volume1]\nscrubbingstatus=\"2\"\n[volume2]\nscrubbingstatus=\"0\"\n");
  // The scrub reports a single byte, but the section says done, so all 40 used GiB count. This
  // shows that the section goes before the live count.
  gBtrfs["/volume1"] = {100 * kGiB, 60 * kGiB, 1, 1};
  gBtrfs["/volume2"] = {100 * kGiB, 80 * kGiB, 1, 5 * kGiB};
  const auto space =
      MakeSpace("/dev/vg1", SPACE_TYPE_POOL,
                {{2, RAID_LEVEL_RAID5, 300 * kGiB},
                 {3, RAID_LEVEL_RAID6, 200 * kGiB, {RAID_REBUILD_RUNNING, 50, 100, 0}},
                 {4, RAID_LEVEL_RAID1, 900 * kGiB}},
                {{"/volume1", SPACE_TYPE_VOLUME}, {"/volume2", SPACE_TYPE_VOLUME}, {"/volume3", SPACE_TYPE_VOLUME}});
  // Set to 1 so that a result that was never written cannot pass for a zero.
  uint64_t done = 1;
  uint64_t total = 1;
  ASSERT_EQ(ORVASpaceDataScrubbingProgressGet(space.get(), &done, &total), 0);
  // Arrays 300 done + 100 of 200; volumes 40 used and done + 5 of 20 used; the mirror and the ext4 volume count not.
  EXPECT_EQ(total, (300 + 200 + 40 + 20) * kGiB);
  EXPECT_EQ(done, (300 + 100 + 40 + 5) * kGiB);

  // The 5 GiB are still reported, but with no scrub running they are not taken into account, so
  // the sum falls from 445 to 440 GiB.
  gBtrfs["/volume2"].scrubAnswer = 0;
  ASSERT_EQ(ORVASpaceDataScrubbingProgressGet(space.get(), &done, &total), 0);
  EXPECT_EQ(done, (300 + 100 + 40) * kGiB) << "a scrub that does not run adds nothing";
}

// One member that cannot be read fails the whole sum. The array is at half its pass and would give
// 150 GiB, yet both results are zero: a caller never gets a part for the whole.
TEST_F(SpaceScrubbing, ProgressFailuresLeaveZeroes) {
  Files("", "[volume1]\nscrubbingstatus=\"0\"\n");
  gBtrfs["/volume1"] = {100 * kGiB, 60 * kGiB, -1, 0};
  const auto space = MakeSpace("/dev/md2", SPACE_TYPE_VOLUME,
                               {{2, RAID_LEVEL_RAID5, 300 * kGiB, {RAID_REBUILD_RUNNING, 1, 2, 0}}}, {}, "/volume1");
  uint64_t done = 1;
  uint64_t total = 1;
  EXPECT_EQ(ORVASpaceDataScrubbingProgressGet(space.get(), &done, &total), -1);
  EXPECT_EQ(done + total, 0U);
  EXPECT_EQ(LinesWith("Scrubbing:Failed to get filesyetem data dcrubbing status of [/volume1]").size(), 1u);

  // The scrub status still answers -1, but the log names the file system's information instead, so
  // the sizes are read on their own and are enough to fail the call.
  gNoFsInfo.insert("/volume1");
  done = total = 1;
  EXPECT_EQ(ORVASpaceDataScrubbingProgressGet(space.get(), &done, &total), -1);
  EXPECT_EQ(done + total, 0U);
  EXPECT_EQ(LinesWith("Failed to get info of fs /volume1").size(), 1u);

  // Set again because the calls before left zeroes. A null space fails as well, and still writes
  // both results.
  done = total = 1;
  EXPECT_EQ(ORVASpaceDataScrubbingProgressGet(nullptr, &done, &total), -1);
  EXPECT_EQ(done + total, 0U);
}

// The space's status fill asks for progress before any scrubbing section is written: the live md count still shows.
TEST_F(SpaceScrubbing, ProgressOfAnArrayWithoutASectionCountsItNotDone) {
  // Removes the whole file, not just a section. The missing status counts as not done instead of
  // as an error, unlike a volume whose sizes cannot be read.
  std::remove(kStatusFile);
  const auto space =
      MakeSpace("/dev/md5", SPACE_TYPE_LUN, {{5, RAID_LEVEL_RAID6, 400, {RAID_REBUILD_RUNNING, 250, 1000, 60}}});
  uint64_t done = 0;
  uint64_t total = 0;
  ASSERT_EQ(ORVASpaceDataScrubbingProgressGet(space.get(), &done, &total), 0);
  // 250 of 1000 sectors is a quarter of the pass, and a quarter of the 400 bytes is 100.
  EXPECT_EQ(done, 100U);
  EXPECT_EQ(total, 400U);
}

TEST_F(SpaceScrubbing, StatusWordNeedsBothSectionsWithTheirKeys) {
  const auto space = MakeSpace("/dev/vg1", SPACE_TYPE_POOL, {});
  // The text shows at the end that none of the three failures wrote to the buffer.
  char word[32] = "kept";
  EXPECT_EQ(ORVASpaceDataScrubbingStatusGet(space.get(), word, sizeof word), -1);
  EXPECT_EQ(LinesWith("Scrubbing:Failed to get section '/dev/vg1'").size(), 1u);

  // The general section is complete here and the space's lacks only its timestamp, so the log has
  // to name exactly that key.
  Files(std::string(kGeneral) + "[/dev/vg1]\nscrubbingscheduled=\"1\"\n",
        std::string(kGeneralStatus) + "[/dev/vg1]\nscrubbingstatus=\"0\"\n");
  EXPECT_EQ(ORVASpaceDataScrubbingStatusGet(space.get(), word, sizeof word), -1);
  EXPECT_EQ(LinesWith("Scrubbing:Failed to get value of key 'scrubbingtimestamp' in hash '/dev/vg1'").size(), 1u);

  // Now the space's section is complete and the general one lacks its interval. A key counts as
  // required even where the word does not depend on it.
  Files("[ScrubbingGeneral]\nschedulestarttime=\"0\"\n[/dev/vg1]\nscrubbingscheduled=\"1\"\n",
        std::string(kGeneralStatus) + "[/dev/vg1]\nscrubbingstatus=\"0\"\nscrubbingtimestamp=\"0\"\n");
  EXPECT_EQ(ORVASpaceDataScrubbingStatusGet(space.get(), word, sizeof word), -1);
  EXPECT_EQ(LinesWith("Scrubbing:Failed to get value of key 'scheduleinterval' in hash 'ScrubbingGeneral'").size(), 1u);
  EXPECT_STREQ(word, "kept");
}

TEST_F(SpaceScrubbing, StatusWordOfTheSpaceAsItStands) {
  // The fields follow the order in which the word is decided: activity and action for "busy", then
  // the summary, then the sections and the live sync action for the run word.
  struct Case {
    const char* name;
    uint32_t activity;
    int32_t action;
    const char* summary;
    const char* scheduled;
    const char* enabled;
    const char* status;
    const char* syncAction;
    const char* word;
  };
  // The first row has everything at once, a crashed summary, a system run and a repair, and is
  // still "busy": the task goes first. A background task that is the scrubbing itself does not
  // count as busy. An unhealthy summary is passed on as it stands. To be in the schedule a space
  // needs its own flag and the enabled schedule; with either at "0" the words come from the table
  // for spaces outside it.
  const Case cases[] = {
      {"building", SPACE_ACTIVITY_ACTING, SPACE_TASK_EXPAND_WITH_DISKS, "crashed", "1", "1", "6", "repair", "busy"},
      {"scrubbing is not busy", SPACE_ACTIVITY_BACKGROUND, SPACE_TASK_DATA_SCRUBBING, "normal", "1", "1", "0", "repair",
       "schedule_running"},
      {"unhealthy", SPACE_ACTIVITY_IDLE, -1, "degrade", "1", "1", "0", "idle", "degrade"},
      {"manual, scheduled", SPACE_ACTIVITY_IDLE, -1, "normal", "1", "1", "4", "idle", "manual_running"},
      {"manual, not scheduled", SPACE_ACTIVITY_IDLE, -1, "normal", "0", "1", "4", "idle", "ready"},
      {"schedule disabled", SPACE_ACTIVITY_BACKGROUND, SPACE_TASK_DATA_SCRUBBING, "normal", "1", "0", "0", "repair",
       "manual_running"},
      {"a check is no scrubbing", SPACE_ACTIVITY_IDLE, -1, "normal", "1", "1", "0", "check", "waiting"},
  };
  for (const Case& c : cases) {
    Files(std::string("[ScrubbingGeneral]\nschedulestarttime=\"0\"\nscheduleinterval=\"3\"\nscheduleenabled=\"") +
              c.enabled + "\"\n[/dev/vg1]\nscrubbingscheduled=\"" + c.scheduled + "\"\n",
          std::string(kGeneralStatus) + "[/dev/vg1]\nscrubbingstatus=\"" + c.status + "\"\nscrubbingtimestamp=\"0\"\n");
    // Only "repair" counts as running, so the last row, with "check", stays "waiting".
    SetSyncAction(2, c.syncAction);
    gSummary = c.summary;
    auto space = MakeSpace("/dev/vg1", SPACE_TYPE_POOL, {{2, RAID_LEVEL_RAID5, kGiB}});
    space->status.activity = c.activity;
    space->status.action = c.action;
    char word[32] = "";
    ASSERT_EQ(ORVASpaceDataScrubbingStatusGet(space.get(), word, sizeof word), 0) << c.name;
    EXPECT_STREQ(word, c.word) << c.name;
  }

  // The files, the sync action and the summary are still those of the last row, so the full word
  // is "waiting".
  const auto space = MakeSpace("/dev/vg1", SPACE_TYPE_POOL, {{2, RAID_LEVEL_RAID5, kGiB}});
  char word[6] = "";
  // A short buffer is no error: six bytes take five letters and the closing zero, and the call
  // still returns 0.
  ASSERT_EQ(ORVASpaceDataScrubbingStatusGet(space.get(), word, sizeof word), 0);
  EXPECT_STREQ(word, "waiti") << "cut to the buffer";
  // An empty summary makes the fake fail, and without a summary there is no word, although the
  // sections can be read.
  gSummary.clear();
  EXPECT_EQ(ORVASpaceDataScrubbingStatusGet(space.get(), word, sizeof word), -1);
  EXPECT_EQ(LinesWith("Scrubbing:Failed to get status of space /dev/vg1").size(), 1u);
}

TEST_F(SpaceScrubbing, DoneAndScheduledReadOneValue) {
  // The two flags live in different files: scrubbingscheduled in the configuration,
  // scrubbingstatus in the status file. Done is exactly "2", so the paused "1" of md3 is not done.
  Files("[/dev/vg1]\nscrubbingscheduled=\"1\"\n[/dev/vg2]\nscrubbingscheduled=\"0\"\n",
        "[md2]\nscrubbingstatus=\"2\"\n[md3]\nscrubbingstatus=\"1\"\n[md4]\nuuid=\"x\"\n");
  EXPECT_EQ(ORVASpaceDataScrubbingIsDone("md2"), 1);
  EXPECT_EQ(ORVASpaceDataScrubbingIsDone("md3"), 0);
  EXPECT_EQ(ORVASpaceDataScrubbingIsScheduled("/dev/vg1"), 1);
  EXPECT_EQ(ORVASpaceDataScrubbingIsScheduled("/dev/vg2"), 0);
  // Cleared so that the counts below belong to the two reads that fail: md4 has a section without
  // the key, /dev/vg9 has no section at all. Both answer 0, as a plain no does, and only the log
  // tells them apart.
  ClearSyslog();
  EXPECT_EQ(ORVASpaceDataScrubbingIsDone("md4"), 0);
  EXPECT_EQ(ORVASpaceDataScrubbingIsScheduled("/dev/vg9"), 0);
  EXPECT_EQ(LinesWith("Scrubbing:Failed to get value of key 'scrubbingstatus' of section 'md4'").size(), 1u);
  EXPECT_EQ(LinesWith("Scrubbing:Failed to get value of key 'scrubbingscheduled' of section '/dev/vg9'").size(), 1u);
  EXPECT_EQ(ORVASpaceDataScrubbingIsDone(nullptr), 0);
  EXPECT_EQ(ORVASpaceDataScrubbingIsScheduled(nullptr), 0);
}

TEST_F(SpaceScrubbing, RunningIsARepairPassOrARunningBtrfsScrub) {
  // "4" is the status of a run started by hand. By itself it does not make the space run: the
  // first checks below still answer 0.
  Files("", "[/dev/vg1]\nscrubbingstatus=\"4\"\n");
  gBtrfs["/volume1"] = {kGiB, 0, 0, 0};
  const auto space = MakeSpace("/dev/vg1", SPACE_TYPE_POOL,
                               {{2, RAID_LEVEL_RAID5, kGiB}, {3, RAID_LEVEL_RAID1, kGiB}, {4, RAID_LEVEL_RAID6, kGiB}},
                               {{"/volume1", SPACE_TYPE_VOLUME}});
  SetSyncAction(2, "idle");
  SetSyncAction(3, "repair");
  // A check uses the same attribute as a repair but must not be taken for scrubbing.
  SetSyncAction(4, "check");
  EXPECT_EQ(ORVASpaceDataScrubbingIsRunning(space.get()), 0) << "a mirror's repair is not scrubbing";
  EXPECT_EQ(ORVASpaceDataScrubbingIsManualRunning(space.get()), 0);

  // The RAID6 is last in the list, so the search has to go past the idle RAID5 and the mirror to
  // find it.
  SetSyncAction(4, "repair");
  EXPECT_EQ(ORVASpaceDataScrubbingIsRunning(space.get()), 1);
  EXPECT_EQ(ORVASpaceDataScrubbingIsManualRunning(space.get()), 1);

  SetSyncAction(4, "idle");
  // No parity array is repairing any more; the running btrfs scrub is enough by itself.
  gBtrfs["/volume1"].scrubAnswer = 1;
  EXPECT_EQ(ORVASpaceDataScrubbingIsRunning(space.get()), 1);
  Files("", "[/dev/vg1]\nscrubbingstatus=\"0\"\n");
  EXPECT_EQ(ORVASpaceDataScrubbingIsManualRunning(space.get()), 0) << "running, but not started by hand";

  // A status that cannot be read is logged and counts as not running, whereas the progress fails
  // on the same answer.
  gBtrfs["/volume1"].scrubAnswer = -1;
  EXPECT_EQ(ORVASpaceDataScrubbingIsRunning(space.get()), 0);
  EXPECT_EQ(LinesWith("Scrubbing:Failed to get filesystem data scrubbing status of [/volume1]").size(), 1u);
  EXPECT_EQ(ORVASpaceDataScrubbingIsRunning(nullptr), 0);
  EXPECT_EQ(ORVASpaceDataScrubbingIsManualRunning(nullptr), 0);
}

TEST_F(SpaceScrubbing, AllMembersDoneCountsParityArraysOnly) {
  // md3 is a mirror in the first space and RAID6 in the second. With the same section, it is
  // passed over once and holds the space back the other time.
  Files("", "[md2]\nscrubbingstatus=\"2\"\n[md3]\nscrubbingstatus=\"0\"\n[md4]\nscrubbingstatus=\"2\"\n");
  const auto done =
      MakeSpace("/dev/vg1", SPACE_TYPE_POOL, {{2, RAID_LEVEL_RAID5}, {3, RAID_LEVEL_RAID1}, {4, RAID_LEVEL_RAIDQ4}});
  EXPECT_EQ(ORVASpaceDataScrubbingIsAllMemberDone(done.get()), 1);
  const auto notDone = MakeSpace("/dev/vg1", SPACE_TYPE_POOL, {{2, RAID_LEVEL_RAID5}, {3, RAID_LEVEL_RAID6}});
  EXPECT_EQ(ORVASpaceDataScrubbingIsAllMemberDone(notDone.get()), 0);
  // md9 has no section. It counts as not done, so an array that cannot be read never closes a
  // space.
  const auto unreadable = MakeSpace("/dev/vg1", SPACE_TYPE_POOL, {{2, RAID_LEVEL_RAID5}, {9, RAID_LEVEL_RAID5}});
  EXPECT_EQ(ORVASpaceDataScrubbingIsAllMemberDone(unreadable.get()), 0);
  // With no parity array there is nothing to wait for, and the answer is 1. A null space, in
  // contrast, gives 0.
  const auto none = MakeSpace("/dev/md1", SPACE_TYPE_VOLUME, {{1, RAID_LEVEL_RAID1}});
  EXPECT_EQ(ORVASpaceDataScrubbingIsAllMemberDone(none.get()), 1);
  EXPECT_EQ(ORVASpaceDataScrubbingIsAllMemberDone(nullptr), 0);
}

TEST_F(SpaceScrubbing, ListsHoldTheSpacesOwnParityArraysAndItsBtrfsVolumes) {
  gBtrfs["/volume1"] = {};
  gBtrfs["/volume3"] = {};
  // Registered as btrfs so that only its type can keep the LUN out of the list; /volume2 has the
  // right type and is left out for its file system.
  gBtrfs["/lun"] = {};
  const auto pool =
      MakeSpace("/dev/vg1", SPACE_TYPE_POOL,
                {{2, RAID_LEVEL_RAID6}, {3, RAID_LEVEL_RAID1}, {4, RAID_LEVEL_RAID5}, {5, RAID_LEVEL_RAIDQ4}},
                {{"/volume3", SPACE_TYPE_VOLUME},
                 {"/volume2", SPACE_TYPE_VOLUME},
                 {"/lun", SPACE_TYPE_LUN},
                 {"/volume1", SPACE_TYPE_VOLUME}});
  RAIDList* arrays = nullptr;
  OLIBCSzList* volumes = nullptr;
  ASSERT_EQ(ORVASpaceDataScrubbingListGetBySpace(pool.get(), &arrays, &volumes), 0);
  const Owned<OLIBCSzList> volumeOwner(volumes);
  // The expected records are taken from the pool's own list, so the comparison covers identity and
  // order. Everything but the mirror is parity here, RAIDQ4 included.
  std::vector<const RAIDInfo*> parity;
  for (const RAIDInfo* array : RecordsOf(pool->pRaidList)) {
    if (array->level != RAID_LEVEL_RAID1) parity.push_back(array);
  }
  EXPECT_EQ(RecordsOf(arrays), parity) << "the record's own arrays, in its order";
  // Frees only the list's nodes. The records still belong to the pool, and freeing them here would
  // leave it with dangling pointers.
  RAIDListFreeKeepRAIDInfo(arrays);
  // The volumes keep the order in which the group lists them and are not sorted by name.
  EXPECT_EQ(ItemsOf(volumes), (std::vector<std::string>{"/volume3", "/volume1"}));

  // A volume space offers its own volume, and an empty list when it holds no btrfs.
  for (const auto& [reference, expected] : {std::pair{"/volume1", std::vector<std::string>{"/volume1"}},
                                            std::pair{"/volume2", std::vector<std::string>{}}}) {
    // A space without logical volumes is looked up by its own reference instead.
    const auto single = MakeSpace("/dev/md7", SPACE_TYPE_VOLUME, {{7, RAID_LEVEL_RAID1}}, {}, reference);
    arrays = nullptr;
    volumes = nullptr;
    ASSERT_EQ(ORVASpaceDataScrubbingListGetBySpace(single.get(), &arrays, &volumes), 0) << reference;
    const Owned<OLIBCSzList> owner(volumes);
    EXPECT_EQ(arrays, nullptr) << reference;
    // No arrays means a null list, but no volumes means an empty one that still exists and has to
    // be freed.
    ASSERT_NE(volumes, nullptr) << reference;
    EXPECT_EQ(ItemsOf(volumes), expected) << reference;
  }

  arrays = nullptr;
  // A list that is already there is refused, since overwriting the pointer would lose it. The
  // arrays stay null too, so there is nothing to free after the failure.
  volumes = OLIBCSzListAlloc(1);
  const Owned<OLIBCSzList> held(volumes);
  EXPECT_EQ(ORVASpaceDataScrubbingListGetBySpace(pool.get(), &arrays, &volumes), -1) << "an out list already held";
  EXPECT_EQ(arrays, nullptr);
}

TEST_F(SpaceScrubbing, ListsByNameHandTheRecordOut) {
  gKnownSpace = "/dev/vg1";
  SpaceInfo* space = nullptr;
  RAIDList* arrays = nullptr;
  OLIBCSzList* volumes = nullptr;
  // The lookup finds no such space, and the record pointer stays null for the caller.
  EXPECT_EQ(ORVASpaceDataScrubbingListGetBySpaceName("/dev/vg2", &space, &arrays, &volumes), -1);
  EXPECT_EQ(LinesWith("Scrubbing:Fail to get info of space '/dev/vg2'").size(), 1u);
  EXPECT_EQ(space, nullptr);

  ASSERT_EQ(ORVASpaceDataScrubbingListGetBySpaceName("/dev/vg1", &space, &arrays, &volumes), 0);
  // On success the record is handed to the caller, who has to keep it as long as the array list is
  // used, because that list points into it.
  const Owned<SpaceInfo> owner(space);
  const Owned<OLIBCSzList> volumeOwner(volumes);
  EXPECT_STREQ(space->szPath, "/dev/vg1");
  // The record from the lookup has neither arrays nor volumes, which is still a success: null for
  // the one, an empty list for the other.
  EXPECT_EQ(arrays, nullptr);
  EXPECT_EQ(volumes->count, 0);
}

}  // namespace
}  // namespace orva::test
