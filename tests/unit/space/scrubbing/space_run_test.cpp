// Scrubbing of one space: its start through the unit, the run over its volumes and arrays, its stop, its close and
// the cleaning of its members, with the btrfs jobs, the space listing, HA and the schedule standing in.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include <orva/platform/containers.h>
#include <orva/platform/files.h>
#include <orva/platform/ha.h>
#include <orva/platform/system.h>
#include <orva/storage/btrfs_jobs.h>
#include <orva/storage/data_scrubbing.h>
#include <orva/storage/data_scrubbing_schedule.h>
#include <orva/storage/ha.h>
#include <orva/storage/raid.h>
#include <orva/storage/space.h>
#include <orva/storage/space_names.h>

#include "base/file.h"
#include "base/owned.h"
#include "base/text.h"
#include "unit/space/model/member_records.h"
#include "unit/space/scrubbing/scrubbing_files.h"
#include "unit/util/test_helpers.h"
#include "util/sz_list.h"

namespace orva::test {
namespace {

// SetUp removes both files, so any text a test finds in them was written by the run under test.
constexpr const char* kNotifications = "/var/log/orva/notifications";
constexpr const char* kEvents = "/var/log/orva/events";
// The device path is also the pool's section name in the scrubbing files, the instance in the
// unit's name and the key inside the marker file.
constexpr const char* kPool = "/dev/vg1";

// Settings that the fakes at the end obey, and the calls they record. The defaults describe a node
// without HA whose unit starts, whose lists can be read and whose arrays are not all done, so a
// test changes only what its case needs. Assigning World{} resets settings and record together.
struct World {
  std::vector<std::string> volumes;           // the space's btrfs volumes
  std::map<std::string, uint32_t> ownSpaces;  // a volume's own space record: its activity
  std::map<std::string, int> scrubAnswers;    // what a volume's scrub answers; 0 when not given
  std::vector<std::string> calls;             // scrubs, cancels, units, the schedule and the HA peer, in order
  bool haRunning = false;
  // Counts only together with haRunning, since the fake answers active when both are true.
  // haRunning alone therefore makes the passive node.
  bool haActive = false;
  bool unitStarts = true;
  bool listsFail = false;
  bool allMembersDone = false;
};
// Global because the fakes carry the library's own signatures and have no other way to reach a
// test's state.
World gWorld;

void Call(const std::string& call) { gWorld.calls.push_back(call); }

// Compares whole strings, arguments included: "scrub /volume3 0" does not match a resumed "scrub
// /volume3 1".
bool Called(const std::string& call) {
  return std::find(gWorld.calls.begin(), gWorld.calls.end(), call) != gWorld.calls.end();
}

// A file that does not exist reads as empty text, so the search for a tag finds nothing when no
// message was sent.
std::string Notifications() { return ReadFile(kNotifications).value_or(""); }

// A storage pool over md2 and md3 with its volumes' sections written.
Owned<SpaceInfo> MakePool() {
  auto pool = MakeSpace(kPool, SPACE_TYPE_POOL, SPACE_DEVICE_RAID_GROUPS, {{.path = "/dev/md2"}, {.path = "/dev/md3"}});
  // The UUID becomes part of the marker's file name, /run/space/ScrubbingAction-pool-uuid, which
  // the entry test reads.
  CopyText(pool->szUUID, "pool-uuid");
  CopyText(pool->szReference, kPool);
  return pool;
}

// Several table tests call SetUp again for each case. That renews the files, the attributes and
// gWorld, but not pool_, which is built once with the fixture: a changed field of pool_ lasts
// until the test ends and has to be set anew for each case.
class SpaceRun : public testing::Test {
 protected:
  void SetUp() override {
    gWorld = World{};
    EmptyScrubbingFiles();
    NoMdAttributes();
    for (const char* file : {kNotifications, kEvents}) std::remove(file);
    // Must come after NoMdAttributes, which removes everything under /sys/block. The attributes
    // start out empty, so an empty sync_action later means that nothing was written to the array.
    for (int md : {2, 3}) FakeMdAttributes(md);
    // The sections have to exist before a run. The end of a pass, for one, leaves an array without
    // a section alone, as the last test shows with md7.
    WriteSection(kPool, {{"scrubbingstatus", "0"}, {"scrubbingscheduled", "0"}});
    for (const char* md : {"md2", "md3"}) WriteSection(md, {{"scrubbingstatus", "0"}, {"scrubbingprogress", "0"}});
    // Cleared last, so that the counts of log lines cover only what follows the setup.
    ClearSyslog();
  }

  // Volumes with their own idle spaces and their sections' status.
  void Volumes(const std::vector<std::pair<std::string, std::string>>& volumes) {
    // Appends to gWorld.volumes, so a second call without a reset in between would list the
    // earlier volumes too. The order given here is the order of the expected scrub and cancel
    // calls.
    for (const auto& [volume, status] : volumes) {
      gWorld.volumes.push_back(volume);
      gWorld.ownSpaces[volume] = SPACE_ACTIVITY_IDLE;
      // A volume's section is its mount path without the leading slash: "/volume1" is kept under
      // "volume1".
      WriteSection(volume.substr(1), {{"scrubbingstatus", status}, {"scrubbingprogress", "0"}});
    }
  }

  Owned<SpaceInfo> pool_ = MakePool();
};

// The entry answers 1 when it started the unit and 0 when it refused or failed. A null word means
// that neither a marker nor a unit call is expected, a null logged that no log line is checked.
// The schedule's trigger is refused here as an unknown action; scheduled runs call
// ORVASpaceDataScrubbingStart directly in the tests below.
TEST_F(SpaceRun, TheEntryStartsTheUnitOfAnIdleNormalSpace) {
  const struct {
    const char* name;
    uint32_t activity;
    int32_t health;
    int trigger;
    bool unitStarts;
    int answer;
    const char* word;
    const char* logged;
  } cases[] = {
      {"by hand", SPACE_ACTIVITY_IDLE, 0, SCRUBBING_TRIGGER_MANUAL, true, 1, "manual", nullptr},
      {"by the system", SPACE_ACTIVITY_IDLE, 0, SCRUBBING_TRIGGER_SYSTEM, true, 1, "kernel", nullptr},
      {"busy", SPACE_ACTIVITY_ACTING, 0, SCRUBBING_TRIGGER_MANUAL, true, 0, nullptr,
       "Scrubbing:Space is busy, cannot do data scrubbing"},
      {"crashed", SPACE_ACTIVITY_IDLE, SPACE_HEALTH_CRASHED, SCRUBBING_TRIGGER_MANUAL, true, 0, nullptr,
       "Scrubbing:Space is abnomal, cannot do data scrubbing"},
      {"by the schedule", SPACE_ACTIVITY_IDLE, 0, SCRUBBING_TRIGGER_SCHEDULE, true, 0, nullptr,
       "Scrubbing:Unknown action type"},
      {"unit refused", SPACE_ACTIVITY_IDLE, 0, SCRUBBING_TRIGGER_MANUAL, false, 0, "manual",
       "Scrubbing:Failed to start data scrubbing"},
  };
  const std::string marker = "/run/space/ScrubbingAction-pool-uuid";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A marker left by the case before would make a refusal look like a start.
    std::remove(marker.c_str());
    gWorld.calls.clear();
    gWorld.unitStarts = c.unitStarts;
    pool_->status.activity = c.activity;
    pool_->status.health = c.health;
    ClearSyslog();
    EXPECT_EQ(ORVADoDataScrubbingEntry(pool_.get(), c.trigger), c.answer);
    char word[16] = "";
    const bool marked = OLIBCFileGetKeyValue(marker.c_str(), kPool, word, sizeof word, 0) == 1;
    EXPECT_EQ(marked ? std::string(word) : "(none)", c.word ? c.word : "(none)");
    // Marker and unit call go together, even in "unit refused": there the start is tried and
    // fails, the answer is 0, and the marker with the word "manual" stays behind.
    EXPECT_EQ(Called("unit data-scrubbing@/dev/vg1"), c.word != nullptr);
    if (c.logged) {
      EXPECT_EQ(LinesWith(c.logged).size(), 1u);
    }
  }
  EXPECT_EQ(ORVADoDataScrubbingEntry(nullptr, SCRUBBING_TRIGGER_MANUAL), 0);
}

// The five volumes take the five ways through the loop: done ("2") is skipped, paused ("1") is
// resumed with 1, idle ("0") starts afresh with 0, a busy one is logged and passed over, and one
// without a space record is passed over too. None of the skips fails the run.
TEST_F(SpaceRun, ScrubsEachVolumeAsItsStatusSaysThenStartsTheArrays) {
  Volumes({{"/volume1", "2"}, {"/volume2", "1"}, {"/volume3", "0"}, {"/volume4", "0"}, {"/volume5", "0"}});
  gWorld.ownSpaces["/volume4"] = SPACE_ACTIVITY_BACKGROUND;
  // Without an entry the space filter finds no record for the volume and returns 0.
  gWorld.ownSpaces.erase("/volume5");
  const auto volumes = ListOf(gWorld.volumes);

  EXPECT_EQ(ORVASpaceDataScrubbingStart(pool_.get(), volumes.get(), pool_->pRaidList, SCRUBBING_TRIGGER_MANUAL), 0);
  EXPECT_EQ(gWorld.calls, (std::vector<std::string>{"scrub /volume2 1", "scrub /volume3 0"}));
  EXPECT_EQ(LinesWith("Scrubbing: /volume4 is busy, can not do data scribbing").size(), 1u);
  // "4" is the status of a run started by hand; the next test gets "6" for one started by the
  // system.
  EXPECT_EQ(ValueOf(kPool, "scrubbingstatus"), "4");
  for (int md : {2, 3}) EXPECT_EQ(AttributeOf(md, "sync_action"), "repair");
}

// An answer of 1 is neither success nor failure: the run returns 0, yet it goes on to neither the
// second volume nor the arrays, and the space keeps the status it got at the start.
TEST_F(SpaceRun, AScrubThatEndsUnfinishedEndsTheRun) {
  Volumes({{"/volume1", "0"}, {"/volume2", "0"}});
  gWorld.scrubAnswers["/volume1"] = 1;
  const auto volumes = ListOf(gWorld.volumes);
  EXPECT_EQ(ORVASpaceDataScrubbingStart(pool_.get(), volumes.get(), pool_->pRaidList, SCRUBBING_TRIGGER_SYSTEM), 0);
  EXPECT_EQ(gWorld.calls, std::vector<std::string>{"scrub /volume1 0"});
  EXPECT_EQ(AttributeOf(2, "sync_action"), "");
  EXPECT_EQ(ValueOf(kPool, "scrubbingstatus"), "6");
}

TEST_F(SpaceRun, AnUnreadableOrUnknownVolumeStatusFailsTheRun) {
  for (const char* status : {"9", ""}) {
    SCOPED_TRACE(status);
    // Only gWorld is renewed here, not the files. Volumes writes both volume sections again, which
    // is all that the second case needs.
    gWorld = World{};
    Volumes({{"/volume1", status}, {"/volume2", "0"}});
    if (!*status) {
      // The empty status stands for a section that cannot be read, so the section just written is
      // removed again.
      ASSERT_EQ(ORVASpaceDataScrubbingRemoveSection("volume1"), 0);
    }
    const auto volumes = ListOf(gWorld.volumes);
    EXPECT_EQ(ORVASpaceDataScrubbingStart(pool_.get(), volumes.get(), pool_->pRaidList, SCRUBBING_TRIGGER_MANUAL), -1);
    // The bad status of the first volume ends the run before the second, idle one gets its turn.
    EXPECT_TRUE(gWorld.calls.empty());
    EXPECT_EQ(AttributeOf(2, "sync_action"), "");
  }
}

// Without arrays the space is done once its volumes are, and a scheduled space moves its round on, but only where
// this node drives the schedule.
TEST_F(SpaceRun, ASpaceWithoutArraysIsDoneAtOnce) {
  // The node drives the schedule when HA is off or when it is the active node. Only the passive
  // node, running but not active, leaves the round alone.
  const struct {
    bool haRunning;
    bool haActive;
    bool drives;
  } cases[] = {{false, false, true}, {true, true, true}, {true, false, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.haRunning) + std::to_string(c.haActive));
    // Has to come before the HA settings, because it replaces gWorld as a whole.
    SetUp();
    gWorld.haRunning = c.haRunning;
    gWorld.haActive = c.haActive;
    WriteSection(kPool, {{"scrubbingscheduled", "1"}});
    Volumes({{"/volume1", "0"}});
    const auto volumes = ListOf(gWorld.volumes);
    EXPECT_EQ(ORVASpaceDataScrubbingStart(pool_.get(), volumes.get(), nullptr, SCRUBBING_TRIGGER_SCHEDULE), 0);
    EXPECT_EQ(ValueOf(kPool, "scrubbingstatus"), "2");
    EXPECT_NE(ValueOf(kPool, "scrubbingtimestamp"), "(none)");
    // The fake scrub first records volume1 as done ("2"). Where this node drives the schedule, the
    // new round then puts the members back to "0"; on the passive node the "2" stays.
    EXPECT_EQ(ValueOf("volume1", "scrubbingstatus"), c.drives ? "0" : "2");
    EXPECT_EQ(Called("config update"), c.drives);
    EXPECT_EQ(Called("schedule run"), c.drives);
    EXPECT_EQ(Called("ha 4 /dev/vg1 0"), c.haActive);
    EXPECT_NE(Notifications().find("StgMgrScrubPoolDone %POOL_NAME%=\"%_POOL% 1\""), std::string::npos);
  }
}

// The second of three volumes fails, so there is one volume before the failure and one after it.
// The trigger chooses the message, and only a scheduled run also takes the space out of the round,
// updates the configuration and runs the schedule again.
TEST_F(SpaceRun, AFailedScrubTellsTheUserAndCleansTheSpace) {
  const struct {
    int trigger;
    const char* tag;
    bool leavesTheRound;
  } cases[] = {{SCRUBBING_TRIGGER_SCHEDULE, "StgMgrScheScrubFailed", true},
               {SCRUBBING_TRIGGER_MANUAL, "StgMgrManualScrubFailed", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.tag);
    SetUp();
    Volumes({{"/volume1", "2"}, {"/volume2", "1"}, {"/volume3", "0"}});
    gWorld.scrubAnswers["/volume2"] = -1;
    // Values other than zero make the reset visible; SetUp alone would leave md2 looking clean
    // already.
    WriteSection("md2", {{"scrubbingprogress", "4096"}, {"scrubbingstatus", "2"}});
    const auto volumes = ListOf(gWorld.volumes);
    EXPECT_EQ(ORVASpaceDataScrubbingStart(pool_.get(), volumes.get(), pool_->pRaidList, c.trigger), -1);
    EXPECT_NE(Notifications().find(std::string(c.tag) + " %POOL_NAME%=\"%_POOL% 1\""), std::string::npos);
    EXPECT_EQ(ValueOf(kPool, "scrubbingstatus"), "0");
    for (const char* section : {"volume1", "volume2", "md2"}) {
      EXPECT_EQ(ValueOf(section, "scrubbingstatus"), "0") << section;
      EXPECT_EQ(ValueOf(section, "scrubbingprogress"), "0") << section;
    }
    EXPECT_FALSE(Called("scrub /volume3 0"));
    EXPECT_EQ(AttributeOf(2, "sync_action"), "");
    EXPECT_EQ(Called("schedule /dev/vg1 0"), c.leavesTheRound);
    EXPECT_EQ(Called("config update"), c.leavesTheRound);
    EXPECT_EQ(Called("schedule run"), c.leavesTheRound);
  }
}

// The type decides the number sent and the name used: a pool goes by its path, a volume and a LUN
// by their reference, so "/dev/md2" is announced as "/volume1". A type with no such number fails
// the start with -1.
TEST_F(SpaceRun, TheActiveHaNodeHandsTheSpaceToItsPeer) {
  gWorld.haRunning = gWorld.haActive = true;
  const struct {
    uint32_t type;
    const char* path;
    const char* reference;
    int answer;
    const char* call;
  } cases[] = {
      {SPACE_TYPE_POOL, "/dev/vg1", "/dev/vg1", 0, "ha 4 /dev/vg1 0"},
      {SPACE_TYPE_VOLUME, "/dev/md2", "/volume1", 0, "ha 1 /volume1 0"},
      {SPACE_TYPE_LUN, "/dev/vg1/lun", "LUN-1", 0, "ha 2 LUN-1 0"},
      {SPACE_TYPE_UNUSED, "/dev/md4", "@unused", -1, nullptr},
  };
  // With no volumes to scrub, the message to the peer is the only call that can be recorded.
  const auto none = ListOf({});
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    // Clears only the calls. SetUp would also drop the HA settings made above the table.
    gWorld.calls.clear();
    auto space = MakeSpace(c.path, c.type, SPACE_DEVICE_RAID_GROUP, {{.path = "/dev/md2"}});
    CopyText(space->szReference, c.reference);
    EXPECT_EQ(ORVASpaceDataScrubbingStart(space.get(), none.get(), space->pRaidList, SCRUBBING_TRIGGER_MANUAL),
              c.answer);
    EXPECT_EQ(gWorld.calls, c.call ? std::vector<std::string>{c.call} : std::vector<std::string>{});
  }
}

// The four kinds of pause and suspend keep positions (1); only the cancel resets them (0). The
// flag shows twice, in the argument of the volumes' cancel and in whether md2 keeps its 4096.
TEST_F(SpaceRun, AStopWritesTheStatusOfItsActionAndKeepsOrResetsThePositions) {
  const struct {
    int action;
    const char* status;
    int keep;
  } cases[] = {{SCRUBBING_STOP_PAUSE, "5", 1},
               {SCRUBBING_STOP_PAUSE_ALL, "1", 1},
               {SCRUBBING_STOP_SUSPEND, "3", 1},
               {SCRUBBING_STOP_PAUSE_AGAIN, "7", 1},
               {SCRUBBING_STOP_CANCEL, "0", 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.action);
    SetUp();
    Volumes({{"/volume1", "2"}, {"/volume2", "1"}});
    WriteSection("md2", {{"scrubbingprogress", "4096"}});
    const auto volumes = ListOf(gWorld.volumes);
    EXPECT_EQ(ORVASpaceDataScrubbingStop(pool_.get(), volumes.get(), pool_->pRaidList, c.action), 0);
    EXPECT_EQ(ValueOf(kPool, "scrubbingstatus"), c.status);
    // volume1 is cancelled although its status is done: the stop goes through the whole list
    // without looking at the status.
    EXPECT_EQ(gWorld.calls,
              (std::vector<std::string>{Format("cancel /volume1 %d", c.keep), Format("cancel /volume2 %d", c.keep)}));
    EXPECT_EQ(AttributeOf(2, "sync_action"), "idle");
    EXPECT_EQ(ValueOf("md2", "scrubbingprogress"), c.keep ? "4096" : "0");
  }
  // Through the entry, over the space's own lists.
  SetUp();
  Volumes({{"/volume1", "1"}});
  // The entry answers 1 for success where the function beneath it returns 0, and it gets its lists
  // through ORVASpaceDataScrubbingListGetBySpace.
  EXPECT_EQ(ORVACancelDataScrubbingEntry(pool_.get(), SCRUBBING_STOP_PAUSE_ALL), 1);
  EXPECT_EQ(gWorld.calls, std::vector<std::string>{"cancel /volume1 1"});
  EXPECT_EQ(ValueOf(kPool, "scrubbingstatus"), "1");
  gWorld.listsFail = true;
  EXPECT_EQ(ORVACancelDataScrubbingEntry(pool_.get(), SCRUBBING_STOP_CANCEL), 0);
  // Still the "1" of the pause before: when the lists fail, the cancel ends before it writes its
  // "0".
  EXPECT_EQ(ValueOf(kPool, "scrubbingstatus"), "1");
}

// The action is checked before anything is touched, so neither volumes, arrays nor the status
// change. The entry turns the -1 into 0 and logs a line of its own.
TEST_F(SpaceRun, AStopWithAnUnknownActionChangesNothing) {
  Volumes({{"/volume1", "1"}});
  const auto volumes = ListOf(gWorld.volumes);
  EXPECT_EQ(ORVASpaceDataScrubbingStop(pool_.get(), volumes.get(), pool_->pRaidList, 6), -1);
  EXPECT_EQ(LinesWith("Scrubbing:Unknown scrubbing action 6").size(), 1u);
  EXPECT_TRUE(gWorld.calls.empty());
  EXPECT_EQ(AttributeOf(2, "sync_action"), "");
  EXPECT_EQ(ValueOf(kPool, "scrubbingstatus"), "0");
  EXPECT_EQ(ORVACancelDataScrubbingEntry(pool_.get(), 6), 0);
  EXPECT_EQ(LinesWith("Scrubbing:Stop data scrubbing failed").size(), 1u);
}

// A space is at the top level when its parent is its own path. All three cases get the done status
// and a timestamp; the parent and the type decide only on the notification and the event.
TEST_F(SpaceRun, OnlyATopLevelSpaceThatIsNoCacheAnnouncesItsEnd) {
  const struct {
    const char* name;
    const char* parent;
    uint32_t type;
    bool announced;
  } cases[] = {{"pool", kPool, SPACE_TYPE_POOL, true},
               {"pool's volume", "/dev/vg9", SPACE_TYPE_VOLUME, false},
               {"SSD cache", kPool, SPACE_TYPE_SSD_CACHE, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    CopyText(pool_->szParent, c.parent);
    pool_->type = c.type;
    EXPECT_EQ(ORVASpaceDataScrubbingSpaceSetDone(pool_.get()), 0);
    EXPECT_EQ(ValueOf(kPool, "scrubbingstatus"), "2");
    EXPECT_NE(ValueOf(kPool, "scrubbingtimestamp"), "(none)");
    EXPECT_EQ(Notifications().find("StgMgrScrubPoolDone") != std::string::npos, c.announced);
    // The event carries the English name and the notification the localised one, which is why the
    // two name fakes return different texts.
    EXPECT_EQ(ReadFile(kEvents).value_or("").find("0x13000120 \"Storage Pool 1\"") != std::string::npos, c.announced);
  }
}

TEST_F(SpaceRun, ThePassiveHaNodeCleansOnlyTheArrays) {
  for (const bool passive : {false, true}) {
    SCOPED_TRACE(passive);
    SetUp();
    // HA running without haActive is the passive node. It leaves the volume's "2" in place but
    // still resets md3.
    gWorld.haRunning = passive;
    Volumes({{"/volume1", "2"}});
    WriteSection("md3", {{"scrubbingstatus", "2"}, {"scrubbingprogress", "4096"}});
    EXPECT_EQ(ORVASpaceDataScrubbingAllMemberStatusClean(pool_.get()), 0);
    EXPECT_EQ(ValueOf("volume1", "scrubbingstatus"), passive ? "2" : "0");
    EXPECT_EQ(ValueOf("md3", "scrubbingstatus"), "0");
    EXPECT_EQ(ValueOf("md3", "scrubbingprogress"), "0");
  }
}

TEST_F(SpaceRun, TheEndOfAPassIsRecordedAndTheLastOneClosesTheSpace) {
  WriteSection(kPool, {{"scrubbingscheduled", "1"}, {"scrubbingstatus", "0"}});
  WriteSection("md2", {{"uuid", "md2-uuid"}, {"scrubbingprogress", "4096"}});
  EXPECT_EQ(ORVASpaceDataScrubbingUpdateAfterMdDone(pool_.get(), 2, SCRUBBING_STATUS_DONE), 0);
  // uuid, status, progress and one key more: the update adds to the section and keeps what it does
  // not know, such as the uuid.
  EXPECT_EQ(SectionOf("md2").size(), 4u);
  EXPECT_EQ(ValueOf("md2", "uuid"), "md2-uuid");
  EXPECT_EQ(ValueOf("md2", "scrubbingstatus"), "2");
  EXPECT_EQ(ValueOf("md2", "scrubbingprogress"), "0");
  // md3 is not done yet, so the end of md2 alone does not close the pool.
  EXPECT_EQ(ValueOf(kPool, "scrubbingstatus"), "0");

  gWorld.allMembersDone = true;
  EXPECT_EQ(ORVASpaceDataScrubbingUpdateAfterMdDone(pool_.get(), 3, SCRUBBING_STATUS_DONE), 0);
  EXPECT_EQ(ValueOf(kPool, "scrubbingstatus"), "2");
  // The pool is scheduled, so closing it begins a new round, and the "2" just recorded for md2
  // goes back to "0".
  EXPECT_EQ(ValueOf("md2", "scrubbingstatus"), "0");
  EXPECT_EQ(gWorld.calls, (std::vector<std::string>{"config update", "schedule run"}));

  // Another status is recorded as it comes; an array without a section is left alone.
  EXPECT_EQ(ORVASpaceDataScrubbingUpdateAfterMdDone(pool_.get(), 2, SCRUBBING_STATUS_PAUSED_ALL), 0);
  EXPECT_EQ(ValueOf("md2", "scrubbingstatus"), "1");
  EXPECT_EQ(ORVASpaceDataScrubbingUpdateAfterMdDone(pool_.get(), 7, SCRUBBING_STATUS_DONE), 0);
  EXPECT_TRUE(SectionOf("md7").empty());
  EXPECT_EQ(LinesWith("Scrubbing:Section 'md7' not found").size(), 1u);
}

}  // namespace
}  // namespace orva::test

using orva::test::Call;
using orva::test::gWorld;

// The btrfs jobs: a finished scrub records its volume done, as the real one does.
int ORVAFSDoDataScrubbing(const char* szVolumePath, int resume) {
  // Recorded before the answer is looked up, so a scrub that fails shows in the calls as well.
  Call(orva::Format("scrub %s %d", szVolumePath, resume));
  const auto answer = gWorld.scrubAnswers.find(szVolumePath);
  // A volume with a given answer returns here without being marked done, which leaves its section
  // to the code under test.
  if (answer != gWorld.scrubAnswers.end()) return answer->second;
  ORVASpaceDataScrubbingConfigStatusSet(szVolumePath + 1, SCRUBBING_STATUS_DONE);
  return 0;
}
int ORVAFSCancelDataScrubbing(const char* szVolumePath, int keep) {
  Call(orva::Format("cancel %s %d", szVolumePath, keep));
  return 0;
}

// The space model: a volume's own space, the scrubbing lists and the pool's names.
int ORVASpaceInfoFilter(const SpaceFilter* pFilter, SpaceInfo** ppList) {
  // A null reference is looked up as an empty name, which no test registers, so it finds nothing.
  const auto own = gWorld.ownSpaces.find(pFilter->szReference ? pFilter->szReference : "");
  if (own == gWorld.ownSpaces.end()) return 0;
  SpaceInfo* space = ORVASpaceInfoAlloc();
  orva::CopyText(space->szReference, own->first);
  space->status.activity = own->second;
  *ppList = space;
  return 1;
}
int ORVASpaceDataScrubbingListGetBySpace(const SpaceInfo* pSpace, RAIDList** ppRAIDList, OLIBCSzList** ppVolumes) {
  // Fails before either list is filled.
  if (gWorld.listsFail) return -1;
  for (RAIDList* node = pSpace->pRaidList; node; node = node->pNext) RAIDListPush(ppRAIDList, node->pInfo);
  *ppVolumes = orva::ListOf(gWorld.volumes).release();
  return 0;
}
int ORVASpaceL10nPoolNameGet(const SpaceInfo*, char* szBuffer, size_t cbBuffer) {
  return orva::CopyOut(szBuffer, cbBuffer, "%_POOL% 1");
}
int ORVASpaceEnPoolNameGet(const SpaceInfo*, char* szBuffer, size_t cbBuffer) {
  return orva::CopyOut(szBuffer, cbBuffer, "Storage Pool 1");
}

// The unit, HA and the schedule.
int ORVACSystemdStartNoBlock(const char* unit) {
  Call(std::string("unit ") + unit);
  return gWorld.unitStarts ? 1 : 0;
}
int ORVAHAIsRunning(void) { return gWorld.haRunning ? 1 : 0; }
// Keeps the two answers consistent: a node cannot be active while HA does not run.
int ORVAHAIsActive(void) { return gWorld.haRunning && gWorld.haActive ? 1 : 0; }
int ORVAHADataScrubbingReqDL(int value, void* pData, uint32_t kind) {
  Call(orva::Format("ha %d %s %u", value, static_cast<const char*>(pData), kind));
  return 0;
}
int ORVASpaceDataScrubbingIsScheduled(const char* szSection) {
  char value[4] = "";
  // Reads the flag through the library from the files, so a test schedules a space by writing its
  // section. A value that cannot be read counts as not scheduled.
  return ORVASpaceDataScrubbingGetSectionValue(szSection, "scrubbingscheduled", value, sizeof value) == 0 &&
         std::string(value) == "1";
}
// Answers from the setting and not from the sections, so a test picks the moment at which the last
// array is done.
int ORVASpaceDataScrubbingIsAllMemberDone(const SpaceInfo*) { return gWorld.allMembersDone ? 1 : 0; }
int ORVASpaceDataScrubbingScheduleSet(const SpaceInfo* pSpace, const char* szValue) {
  Call(orva::Format("schedule %s %s", pSpace->szPath, szValue));
  return 1;
}
int ORVASpaceDataScrubbingConfigUpdate(void) {
  Call("config update");
  return 0;
}
int ORVASpaceDataScrubbingScheRun(void) {
  Call("schedule run");
  return 0;
}
