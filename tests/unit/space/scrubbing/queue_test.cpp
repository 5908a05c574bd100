// The queue of the schedule and putting spaces into the schedule and out of it.
#include "space/scrubbing/queue.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <optional>
#include <string>
#include <vector>

#include <orva/platform/errors.h>
#include <orva/storage/data_scrubbing.h>
#include <orva/storage/data_scrubbing_schedule.h>
#include <orva/storage/space.h>

#include "base/file.h"
#include "base/text.h"
#include "unit/space/scrubbing/scrubbing_files.h"
#include "unit/util/test_helpers.h"

// One space's scrubbing, standing in for the real one: whether it runs, and what the setter asked of it.
namespace {

// The setter's calls land in the free functions below, which read and fill this one record. Its
// default initialisers matter: assigning `{}` also puts cancelAnswer back to 1, the answer of a
// cancel that worked.
struct SpaceScrubbing {
  bool running = false;
  int cancelAnswer = 1;
  // Actions in the order they were asked for, so comparing with an empty vector proves that no run
  // was cancelled.
  std::vector<int> cancelled;
  int cleaned = 0;
};
SpaceScrubbing gScrubbing;

}  // namespace

// The space argument is ignored: one flag answers for whatever space is asked about, so a test can
// have just one space's run in view.
int ORVASpaceDataScrubbingIsRunning(const SpaceInfo*) { return gScrubbing.running ? 1 : 0; }
// The action is recorded before the answer is given, so a refused cancel still shows in the list.
int ORVACancelDataScrubbingEntry(const SpaceInfo*, int action) {
  gScrubbing.cancelled.push_back(action);
  return gScrubbing.cancelAnswer;
}
// It counts the call and writes no file. A "scrubbingstatus" that goes back to "0" in these tests
// was therefore written by the code under test.
int ORVASpaceDataScrubbingAllMemberStatusClean(const SpaceInfo*) {
  ++gScrubbing.cleaned;
  return 0;
}
// Health alone decides; activity plays no part. A null space counts as not normal.
int ORVASpaceIsNormal(const SpaceInfo* pSpace) { return pSpace && pSpace->status.health == 0 ? 1 : 0; }

namespace orva::test {
namespace {

using orva::scrubbing::kGeneralSection;
using orva::scrubbing::kQueueKey;

constexpr const char* kPool = "/dev/vg1";
// The leading newline puts the section header on a line of its own even if the file's last line
// has no line end.
constexpr const char* kMarker = "\n[Marker]\nkey=1\n";

// A key that is not stored reads as "(none)", which keeps a missing queue apart from a stored but
// empty one, "".
std::string Queue() { return KeyOf(kGeneralSection, kQueueKey); }

// These helpers work on plain strings, so this test needs neither the fixture nor the scrubbing
// files.
TEST(QueueText, SplitsAddsOnceAndRemovesEveryOccurrence) {
  using scrubbing::QueueEntries;
  EXPECT_EQ(QueueEntries(""), std::vector<std::string>{});
  EXPECT_EQ(QueueEntries(" \t\n"), std::vector<std::string>{});
  EXPECT_EQ(QueueEntries("  /dev/vg1\t/dev/md2\n /dev/vg3 "),
            (std::vector<std::string>{"/dev/vg1", "/dev/md2", "/dev/vg3"}));

  // Both results are worked out from the same starting queue, not one after the other: `with` is
  // the queue after adding the path, `without` the queue after removing it.
  struct Case {
    const char* queue;
    const char* path;
    const char* with;
    const char* without;
  };
  // The fourth case shows the two sides of a duplicate: adding /dev/vg1 leaves both entries as
  // they are, removing it takes out both and leaves "/dev/vg2".
  for (const Case& c : {
           Case{"", "/dev/vg1", "/dev/vg1", ""},
           Case{"/dev/vg1 /dev/vg2 /dev/vg3", "/dev/vg1", "/dev/vg1 /dev/vg2 /dev/vg3", "/dev/vg2 /dev/vg3"},
           Case{"/dev/vg1 /dev/vg2", "/dev/vg3", "/dev/vg1 /dev/vg2 /dev/vg3", "/dev/vg1 /dev/vg2"},
           Case{"/dev/vg1 /dev/vg2 /dev/vg1", "/dev/vg1", "/dev/vg1 /dev/vg2 /dev/vg1", "/dev/vg2"},
           // A path is a whole entry, never a part of one.
           Case{"/dev/vg10", "/dev/vg1", "/dev/vg10 /dev/vg1", "/dev/vg10"},
       }) {
    EXPECT_EQ(scrubbing::QueueWith(c.queue, c.path), c.with) << c.queue << " + " << c.path;
    EXPECT_EQ(scrubbing::QueueWithout(c.queue, c.path), c.without) << c.queue << " - " << c.path;
  }
}

class ScheduleQueue : public testing::Test {
 protected:
  // gScrubbing is global, so without the reset the cancels and counts of one test would show up in
  // the next.
  void SetUp() override {
    EmptyScrubbingFiles();
    gScrubbing = {};
  }
  // A line added to the real file behind the read copies shows in them only after a write.
  static void MarkRealFile() { ASSERT_TRUE(ReplaceFile(kConfigFile, ReadFile(kConfigFile).value_or("") + kMarker)); }
  // A copy that is missing reads as empty text and so counts as not written.
  static bool WrittenSinceMark() { return ReadFile(kConfigCopy).value_or("").find("[Marker]") != std::string::npos; }
};

// The first call finds no queue key at all, the later part a key with an empty value. Both must
// give a queue of just the new path, with no leading blank.
TEST_F(ScheduleQueue, AddsToAMissingOrEmptyQueueAndLeavesAQueuedPathAlone) {
  ASSERT_EQ(ORVASpaceDataScrubbingAddSpaceToSchedule("/dev/vg1"), 0);
  EXPECT_EQ(Queue(), "/dev/vg1");
  ASSERT_EQ(ORVASpaceDataScrubbingAddSpaceToSchedule("/dev/md2"), 0);
  EXPECT_EQ(Queue(), "/dev/vg1 /dev/md2");

  // The order matters: marked after the two adds, the file can lose the difference between real
  // file and copy only through the call that follows.
  MarkRealFile();
  // A path already queued is a success, not an error, but it must not cause a write.
  EXPECT_EQ(ORVASpaceDataScrubbingAddSpaceToSchedule("/dev/vg1"), 0);
  EXPECT_FALSE(WrittenSinceMark());
  EXPECT_EQ(Queue(), "/dev/vg1 /dev/md2");

  WriteSection(kGeneralSection, {{kQueueKey, ""}});
  ASSERT_EQ(ORVASpaceDataScrubbingAddSpaceToSchedule("/dev/vg1"), 0);
  EXPECT_EQ(Queue(), "/dev/vg1");
  EXPECT_EQ(ORVASpaceDataScrubbingAddSpaceToSchedule(nullptr), -1);
}

// Only the read's own "no key" is an empty queue: a code left in the slot by an earlier step, with a read that fails
// for another reason (here the real file is gone), must not let a writer put one path in place of the queue.
TEST_F(ScheduleQueue, AStaleNoKeyCodeDoesNotMakeAFailedReadAnEmptyQueue) {
  WriteSection(kGeneralSection, {{kQueueKey, "/dev/vg1 /dev/md2"}});
  ASSERT_EQ(::unlink(kConfigFile), 0);
  ASSERT_EQ(::unlink(kConfigCopy), 0);
  // The stale code is planted after the unlinks and right before the read, so nothing in the test
  // itself can overwrite it.
  OLIBCErrSetEx(OLIBC_ERR_NO_KEY, __FILE__, __LINE__);
  // kEmpty lets a missing key count as an empty queue. Even so the result must be nullopt, since
  // the read failed as a whole and an empty queue here would lose both stored paths.
  EXPECT_EQ(scrubbing::ReadQueue(scrubbing::MissingQueue::kEmpty), std::nullopt);
}

TEST_F(ScheduleQueue, RefusesAPathThatWouldNotFitWhole) {
  // 1010 characters queued: a blank and a path of 12 fill the 1023 characters, a path of 13 does not fit.
  const std::string queued = "/dev/" + std::string(1005, 'q');
  WriteSection(kGeneralSection, {{kQueueKey, queued}});
  ASSERT_EQ(ORVASpaceDataScrubbingAddSpaceToSchedule("/dev/vg12345"), 0);
  EXPECT_EQ(Queue(), queued + " /dev/vg12345");
  // This checks the sum itself, 1010 + 1 + 12, so the case stays at the limit if one of the
  // lengths above is edited.
  ASSERT_EQ(Queue().size(), 1023u);

  // The accepted path has filled the queue, so the 1010 characters are put back before the longer
  // path is tried.
  WriteSection(kGeneralSection, {{kQueueKey, queued}});
  MarkRealFile();
  EXPECT_EQ(ORVASpaceDataScrubbingAddSpaceToSchedule("/dev/vg123456"), -1);
  // The path is refused outright rather than cut: 1010 + 1 + 13 would be 1024, and neither the
  // file nor the queue may change.
  EXPECT_FALSE(WrittenSinceMark());
  EXPECT_EQ(Queue(), queued);
}

TEST_F(ScheduleQueue, RemovesEveryOccurrenceAndRewritesAQueueWithoutThePath) {
  // The mixed separators are deliberate: a double blank and a tab go in, and the rewritten queue
  // has single blanks.
  WriteSection(kGeneralSection, {{kQueueKey, "/dev/vg1 /dev/md2  /dev/vg1\t/dev/vg3"}});
  ASSERT_EQ(ORVASpaceDataScrubbingRemoveSpaceFromSchedule("/dev/vg1"), 0);
  EXPECT_EQ(Queue(), "/dev/md2 /dev/vg3");

  // Unlike adding a path that is already there, removing one that is not queued still writes the
  // file, and the marker reaching the copy proves it.
  MarkRealFile();
  ASSERT_EQ(ORVASpaceDataScrubbingRemoveSpaceFromSchedule("/dev/vg9"), 0);
  EXPECT_TRUE(WrittenSinceMark());
  EXPECT_EQ(Queue(), "/dev/md2 /dev/vg3");

  // Taking out the last path leaves the key stored with an empty value; the key itself is not
  // dropped.
  ASSERT_EQ(ORVASpaceDataScrubbingRemoveSpaceFromSchedule("/dev/md2"), 0);
  ASSERT_EQ(ORVASpaceDataScrubbingRemoveSpaceFromSchedule("/dev/vg3"), 0);
  EXPECT_EQ(Queue(), "");
  EXPECT_EQ(ORVASpaceDataScrubbingRemoveSpaceFromSchedule(nullptr), -1);
}

// A missing key means an empty queue when adding but an error when removing, and the failed
// removal must not create the key.
TEST_F(ScheduleQueue, RemovingFromAMissingQueueFails) {
  // Another key is stored first, so the section has content and just the queue key is absent.
  WriteSection(kGeneralSection, {{"schedulestatus", "4"}});
  ClearSyslog();
  EXPECT_EQ(ORVASpaceDataScrubbingRemoveSpaceFromSchedule("/dev/vg1"), -1);
  const auto lines =
      LinesWith("Scrubbing:Failed to get key 'raid5datascrubbingschedule' of section 'ScrubbingGeneral'");
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.back().text,
            "Scrubbing:Failed to get key 'raid5datascrubbingschedule' of section 'ScrubbingGeneral'");
  EXPECT_EQ(Queue(), "(none)");
}

// A space record of the pool, idle and healthy unless the case says otherwise.
SpaceInfo Pool(uint32_t activity = SPACE_ACTIVITY_IDLE, int32_t health = 0) {
  // Value initialisation zeroes the fields not set here, so a case differs from another only in
  // activity and health.
  SpaceInfo space{};
  CopyText(space.szPath, kPool);
  space.status.activity = activity;
  space.status.health = health;
  return space;
}

// Each row gives the stored state and the call, then all that must follow: answer, cancels, member
// cleaning, both keys, queue and log line.
TEST_F(ScheduleQueue, PuttingInOrOutFollowsTheRunAndTheSpaceState) {
  struct Case {
    const char* name;
    const char* scheduled;  // stored flag
    const char* status;     // stored "scrubbingstatus"
    bool running;
    SpaceInfo space;
    // "1" puts the space into the schedule, "0" takes it out.
    const char* value;
    // 1 stands for success, including a setting that was already in place; 0 for a refusal or
    // failure.
    int answer;
    std::vector<int> cancelled;
    int cleaned;
    const char* scheduledAfter;
    const char* statusAfter;
    const char* queueAfter;  // "/dev/vg9", and the pool behind it while its flag is "1"
    // nullptr skips the log check for that row.
    const char* logged;
  };
  // A degraded space is refused while idle but accepted while its activity is background. Taking a
  // space out leaves status "4" or "5" alone, run included, while status "0" or "3" is reset and
  // the members cleaned. A cancel is asked for only if something runs: status "3" without a run is
  // cleaned with no cancel.
  const Case cases[] = {
      {"unchanged",
       "1",
       "4",
       true,
       Pool(),
       "1",
       1,
       {},
       0,
       "1",
       "4",
       "/dev/vg9 /dev/vg1",
       "Scrubbing:Schedule setting of /dev/vg1 does not change, no need to set"},
      {"idle and degraded",
       "0",
       "0",
       false,
       Pool(SPACE_ACTIVITY_IDLE, SPACE_HEALTH_DEGRADED),
       "1",
       0,
       {},
       0,
       "0",
       "0",
       "/dev/vg9",
       "Scrubbing:Space '/dev/vg1' is abnormal to add to data scrubbing schedule"},
      {"rebuilding and degraded",
       "0",
       "3",
       false,
       Pool(SPACE_ACTIVITY_BACKGROUND, SPACE_HEALTH_DEGRADED),
       "1",
       1,
       {},
       1,
       "1",
       "0",
       "/dev/vg9 /dev/vg1",
       "Scrubbing:Set '1' to space '/dev/vg1'"},
      {"in, by hand",
       "0",
       "4",
       true,
       Pool(SPACE_ACTIVITY_BACKGROUND),
       "1",
       1,
       {SCRUBBING_STOP_CANCEL},
       1,
       "1",
       "0",
       "/dev/vg9 /dev/vg1",
       "Scrubbing:Set '1' to space '/dev/vg1'"},
      {"out, by hand", "1", "4", true, Pool(SPACE_ACTIVITY_BACKGROUND), "0", 1, {}, 0, "0", "4", "/dev/vg9", nullptr},
      {"out, paused by hand", "1", "5", false, Pool(), "0", 1, {}, 0, "0", "5", "/dev/vg9", nullptr},
      {"out, by the schedule",
       "1",
       "0",
       true,
       Pool(SPACE_ACTIVITY_BACKGROUND),
       "0",
       1,
       {SCRUBBING_STOP_CANCEL},
       1,
       "0",
       "0",
       "/dev/vg9",
       "Scrubbing:Set '0' to space '/dev/vg1'"},
      {"out, suspended", "1", "3", false, Pool(), "0", 1, {}, 1, "0", "0", "/dev/vg9", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EmptyScrubbingFiles();
    // The queue is built to agree with the stored flag, so the pool stands in it exactly when the
    // flag is "1".
    const std::string queued = std::string(c.scheduled) == "1" ? "/dev/vg9 /dev/vg1" : "/dev/vg9";
    WriteSection(kGeneralSection, {{kQueueKey, queued}});
    WriteSection(kPool, {{"scrubbingscheduled", c.scheduled}, {"scrubbingstatus", c.status}});
    gScrubbing = {};
    gScrubbing.running = c.running;
    // Several rows expect the same line, such as "Set '1' to space", so lines left by an earlier
    // row would spoil the count of one.
    ClearSyslog();

    EXPECT_EQ(ORVASpaceDataScrubbingScheduleSet(&c.space, c.value), c.answer);
    EXPECT_EQ(gScrubbing.cancelled, c.cancelled);
    EXPECT_EQ(gScrubbing.cleaned, c.cleaned);
    EXPECT_EQ(KeyOf(kPool, "scrubbingscheduled"), c.scheduledAfter);
    EXPECT_EQ(KeyOf(kPool, "scrubbingstatus"), c.statusAfter);
    EXPECT_EQ(Queue(), c.queueAfter);
    if (c.logged) {
      EXPECT_EQ(LinesWith(c.logged).size(), 1u);
    }
  }
}

// The steps run in the order stop, clean, flag, queue. Each block below breaks a later one and
// checks what the earlier ones have left behind.
TEST_F(ScheduleQueue, PuttingInStopsAtTheFirstStepThatFails) {
  const SpaceInfo pool = Pool(SPACE_ACTIVITY_BACKGROUND);
  WriteSection(kGeneralSection, {{kQueueKey, ""}});

  // No flag stored: nothing is changed.
  WriteSection(kPool, {{"scrubbingstatus", "0"}});
  EXPECT_EQ(ORVASpaceDataScrubbingScheduleSet(&pool, "1"), 0);
  EXPECT_EQ(LinesWith("Scrubbing:Failed to get value of key 'scrubbingscheduled' of section '/dev/vg1'").size(), 1u);

  // A run that does not stop keeps its status and the space stays out.
  WriteSection(kPool, {{"scrubbingscheduled", "0"}, {"scrubbingstatus", "4"}});
  gScrubbing.running = true;
  // The cancel now answers 0, a failure, so neither the member cleaning nor any of the writes may
  // follow.
  gScrubbing.cancelAnswer = 0;
  ClearSyslog();
  EXPECT_EQ(ORVASpaceDataScrubbingScheduleSet(&pool, "1"), 0);
  EXPECT_EQ(LinesWith("Scrubbing:Failed to stop data scrubbing").size(), 1u);
  EXPECT_EQ(gScrubbing.cleaned, 0);
  EXPECT_EQ(KeyOf(kPool, "scrubbingscheduled"), "0");
  EXPECT_EQ(KeyOf(kPool, "scrubbingstatus"), "4");
  EXPECT_EQ(Queue(), "");

  // The flag is written before the queue: a queue that cannot take the path leaves the flag set.
  gScrubbing = {};
  // 1020 characters are queued; a blank and the 8 of /dev/vg1 would make 1029, over the limit of
  // 1023.
  WriteSection(kGeneralSection, {{kQueueKey, "/dev/" + std::string(1015, 'q')}});
  ClearSyslog();
  EXPECT_EQ(ORVASpaceDataScrubbingScheduleSet(&pool, "1"), 0);
  EXPECT_EQ(LinesWith("Scrubbing:Failed to add '/dev/vg1' to raid data scrubbing schedule queue").size(), 1u);
  // The call answered 0, yet the flag is "1" and the old status "4" has become "0": the earlier
  // steps are not rolled back.
  EXPECT_EQ(KeyOf(kPool, "scrubbingscheduled"), "1");
  EXPECT_EQ(KeyOf(kPool, "scrubbingstatus"), "0");

  EXPECT_EQ(ORVASpaceDataScrubbingScheduleSet(nullptr, "1"), 0);
  EXPECT_EQ(ORVASpaceDataScrubbingScheduleSet(&pool, nullptr), 0);
}

}  // namespace
}  // namespace orva::test
