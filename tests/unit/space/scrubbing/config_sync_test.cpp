// The sync of the scrubbing files with the spaces that exist, the take-over of the earlier scheduler task, and the
// take-over of the HA peer's status.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <deque>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <orva/platform/containers.h>
#include <orva/platform/files.h>
#include <orva/platform/fs.h>
#include <orva/platform/ha.h>
#include <orva/platform/scheduler.h>
#include <orva/storage/data_scrubbing.h>
#include <orva/storage/data_scrubbing_schedule.h>
#include <orva/storage/lvm.h>
#include <orva/storage/raid.h>
#include <orva/storage/space.h>

#include "base/file.h"
#include "base/text.h"
#include "space/scrubbing/schedule_migration.h"
#include "unit/space/scrubbing/scrubbing_files.h"
#include "unit/util/test_helpers.h"

namespace {

// The spaces that the enumeration lists; their arrays and groups live as long as the test's fixture.
std::deque<SpaceInfo> gSpaces;
// Mount paths of btrfs volumes, with their file-system UUIDs.
std::map<std::string, std::string> gBtrfs;
std::set<std::string> gRunning;  // spaces whose scrubbing runs
// Makes ORVASpaceInfoEnum fail; SetUp turns it off again.
bool gEnumFails = false;
// What the stand-ins of the queue, the cancel and the hourly step were asked, in order.
std::vector<std::string> gCalls;
int gHaRunning = 0;
int gHaActive = 0;

// The saved tasks of the scheduler.
struct Task {
  // -1 marks a task that is not saved yet; ORVASchedTaskSave gives it its number.
  long id = -1;
  std::string app, appName, command;
  int state = 1, repeat = 0, year = 0, month = 0, day = 0;
};
// Kept in ascending order of id, because saving takes the last task's id plus one.
std::vector<Task> gTasks;

// Uses malloc because ORVASpaceInfoFree releases with free. The copy is shallow: its array list
// and volume group still point into the fixture, which owns them. The link is cut so that a single
// copy is a complete list of one.
SpaceInfo* CopyOf(const SpaceInfo& space) {
  auto* copy = static_cast<SpaceInfo*>(std::malloc(sizeof(SpaceInfo)));
  *copy = space;
  copy->pNext = nullptr;
  return copy;
}

}  // namespace

// The space model's listings, the file-system facts and HA state, in place of the library's and the platform's.
int ORVASpaceInfoEnum(unsigned int typeMask, SpaceInfo** list) {
  // Fails before touching the caller's list pointer.
  if (gEnumFails) return -1;
  SpaceInfo* head = nullptr;
  int count = 0;
  // Walks backwards and puts each copy in front, so the list comes out in the order of gSpaces:
  // with A and B stored, B is copied first and A then goes before it. The section order that the
  // tests expect rests on this.
  for (auto it = gSpaces.rbegin(); it != gSpaces.rend(); ++it) {
    // A space is listed when it shares at least one bit with the mask, so one call can ask for
    // volumes and pools together.
    if (!(it->type & typeMask)) continue;
    SpaceInfo* copy = CopyOf(*it);
    copy->pNext = head;
    head = copy;
    ++count;
  }
  *list = head;
  // When nothing matches, the list is null and the count 0, which is not an error.
  return count;
}
// Returns 1 with a list of one that the caller frees, or 0 without writing the pointer when no
// space has this path.
int ORVASpaceInfoGet(const char* szPath, SpaceInfo** ppList) {
  for (const SpaceInfo& space : gSpaces) {
    if (std::strcmp(space.szPath, szPath) != 0) continue;
    *ppList = CopyOf(space);
    return 1;
  }
  return 0;
}
// Frees the nodes only; the arrays and groups they point to belong to the fixture. The link is
// read before its node is freed.
void ORVASpaceInfoFree(SpaceInfo* list) {
  while (list) {
    SpaceInfo* next = list->pNext;
    std::free(list);
    list = next;
  }
}
// Being a key of gBtrfs is what makes a path btrfs, even with an empty UUID. That pairing gives a
// volume whose type is known but whose UUID cannot be read.
int ORVAGetFSType(const char* path, int) { return gBtrfs.contains(path) ? ORVA_FS_BTRFS : ORVA_FS_UNKNOWN; }
int ORVAFSGetBTRFSUuid(const char* path, char* buffer, size_t size) {
  const auto found = gBtrfs.find(path);
  if (found == gBtrfs.end() || found->second.empty()) return -1;
  return orva::CopyText(buffer, size, found->second) ? 0 : -1;
}
int ORVAHAIsRunning(void) { return gHaRunning; }
int ORVAHAIsActive(void) { return gHaActive; }

// The neighbours of the sync: the cancel of a space's scrubbing, the queue and the hourly step.
int ORVASpaceDataScrubbingIsRunning(const SpaceInfo* pSpace) { return gRunning.contains(pSpace->szPath) ? 1 : 0; }
// Only records the request with its action number. Nothing is stopped and no status is written, so
// the files show just what the sync itself did.
int ORVACancelDataScrubbingEntry(const SpaceInfo* pSpace, int action) {
  gCalls.push_back(orva::Format("cancel %s %d", pSpace->szPath, action));
  return 1;
}
// Records the call but leaves "scrubbingscheduled" in the configuration file as it is. A test can
// therefore see "set /dev/vg1 1" in gCalls and still find the flag at "0".
int ORVASpaceDataScrubbingScheduleSet(const SpaceInfo* pSpace, const char* szValue) {
  gCalls.push_back(orva::Format("set %s %s", pSpace->szPath, szValue));
  return 1;
}
int ORVASpaceDataScrubbingAddSpaceToSchedule(const char* szSpacePath) {
  gCalls.push_back(orva::Format("add %s", szSpacePath));
  return 0;
}
int ORVASpaceDataScrubbingRemoveSpaceFromSchedule(const char* szSpacePath) {
  gCalls.push_back(orva::Format("remove %s", szSpacePath));
  return 0;
}
// Unlike its neighbours this one answers from the scrubbing files, so the flag that a test writes
// there decides. A failed read and any value other than "1" both count as not scheduled.
int ORVASpaceDataScrubbingIsScheduled(const char* szSection) {
  char value[4] = "";
  return ORVASpaceDataScrubbingGetSectionValue(szSection, "scrubbingscheduled", value, sizeof value) == 0 &&
                 std::strcmp(value, "1") == 0
             ? 1
             : 0;
}
int ORVASpaceDataScrubbingScheRun(void) {
  gCalls.push_back("run");
  return 0;
}

// The task scheduler over gTasks; a listing holds copies.
struct ORVASchedTask {
  // The task is held by value, so changes made through the setters stay in this handle until
  // ORVASchedTaskSave stores them.
  Task task;
  ORVASchedTask* next = nullptr;
};
// The tail pointer appends each copy, so the listing keeps the order of gTasks. The filter sees
// the finished copy, and a rejected one is deleted at once. The caller's pointer is written only
// when a task matches.
int ORVASchedTaskListGet(ORVASchedTask** ppList, ORVASchedTaskFilter filter) {
  ORVASchedTask** tail = ppList;
  int count = 0;
  for (const Task& task : gTasks) {
    auto* copy = new ORVASchedTask{task};
    if (filter && !filter(copy)) {
      delete copy;
      continue;
    }
    *tail = copy;
    tail = &copy->next;
    ++count;
  }
  return count;
}
ORVASchedTask* ORVASchedTaskNext(const ORVASchedTask* task) { return task->next; }
// Steps to the next node before the current one is deleted; an empty list needs no special case.
void ORVASchedTaskListFree(ORVASchedTask* list) {
  while (list) delete std::exchange(list, list->next);
}
ORVASchedTask* ORVASchedTaskAlloc(void) { return new ORVASchedTask; }
void ORVASchedTaskFree(ORVASchedTask* task) { delete task; }
// Accepts only -1, the id of a task that is not saved yet; a request to load a stored task fails.
int ORVASchedTaskLoad(long taskId, ORVASchedTask* task) { return taskId == -1 && task ? 0 : -1; }
// Stores a copy and writes the new id back into the caller's handle. With ids 1 and 2 present the
// new task gets 3; in an empty store it gets 1.
long ORVASchedTaskSave(ORVASchedTask* task) {
  task->task.id = gTasks.empty() ? 1 : gTasks.back().id + 1;
  gTasks.push_back(task->task);
  return task->task.id;
}
// Removing an id that is not there also returns 0.
int ORVASchedTaskRemove(long taskId) {
  std::erase_if(gTasks, [&](const Task& task) { return task.id == taskId; });
  return 0;
}
long ORVASchedTaskGetId(const ORVASchedTask* task) { return task->task.id; }
// The text belongs to the handle, so it has to be used before the handle is freed or the field is
// set again. The same holds for the app name below.
const char* ORVASchedTaskGetApp(const ORVASchedTask* task) { return task->task.app.c_str(); }
const char* ORVASchedTaskGetAppName(const ORVASchedTask* task) { return task->task.appName.c_str(); }
int ORVASchedTaskGetState(const ORVASchedTask* task) { return task->task.state; }
int ORVASchedTaskGetRepeat(const ORVASchedTask* task) { return task->task.repeat; }
int ORVASchedTaskGetStartDate(const ORVASchedTask* task, int* pYear, int* pMonth, int* pDay) {
  *pYear = task->task.year;
  *pMonth = task->task.month;
  *pDay = task->task.day;
  return 0;
}
// State, app, app name and command are stored, since the tests compare them or the sync reads them
// back.
int ORVASchedCTaskSetState(ORVASchedTask* task, int enabled) {
  task->task.state = enabled;
  return 0;
}
// This setter and those down to the last work hour accept their value and drop it, so gTasks says
// nothing about these settings.
int ORVASchedCTaskSetSimpleEditForm(ORVASchedTask*, int) { return 0; }
int ORVASchedCTaskSetCanEditName(ORVASchedTask*, int) { return 0; }
int ORVASchedCTaskSetCanEditOwner(ORVASchedTask*, int) { return 0; }
int ORVASchedCTaskSetCanRunAppSameTime(ORVASchedTask*, int) { return 0; }
int ORVASchedCTaskSetCanRunFromUI(ORVASchedTask*, int) { return 0; }
int ORVASchedCTaskSetListable(ORVASchedTask*, int) { return 0; }
int ORVASchedCTaskSetRepeatHour(ORVASchedTask*, int) { return 0; }
int ORVASchedCTaskSetRunMin(ORVASchedTask*, int) { return 0; }
int ORVASchedCTaskSetLastWorkHour(ORVASchedTask*, int) { return 0; }
int ORVASchedCTaskSetApp(ORVASchedTask* task, const char* app) {
  task->task.app = app;
  return 0;
}
int ORVASchedCTaskSetAppName(ORVASchedTask* task, const char* appName) {
  task->task.appName = appName;
  return 0;
}
int ORVASchedCTaskSetCommand(ORVASchedTask* task, const char* command) {
  task->task.command = command;
  return 0;
}

namespace orva::test {
namespace {

// The peer's status as it arrives on this node; tests write it directly.
constexpr const char* kHaCopy = "/var/lib/datascrubbing/datascrubbing.status.ha";
// The app name that marks a task as the earlier scheduler's, which the sync takes over and
// removes.
constexpr const char* kOldApp = "ORVA.WUX.TaskScheduler.ScheduleRaidDataScrubbing";
// A configuration half that the sync accepts as complete. Its scheduleenabled is "1" where the
// default is "0", so a look at that key tells whether the section was replaced.
constexpr const char* kWholeGeneral =
    "[ScrubbingGeneral]\nschedulestarttime=\"100\"\nscheduleplan=\"1\"\nscheduleinterval=\"1\"\n"
    "raid5datascrubbingschedule=\"/dev/md2\"\nscheduleruntimeoption=\"run_all_time\"\nscheduleenabled=\"1\"\n";
// The matching half in the status file; both must be complete for the general section to be left
// alone.
constexpr const char* kWholeGeneralStatus = "[ScrubbingGeneral]\nschedulenextstarttime=\"200\"\nschedulestatus=\"0\"\n";

// Gives the section names in file order. They are copied into strings before the list that holds
// them is freed.
std::vector<std::string> SectionsOf(const char* file) {
  OLIBCSzList* list = nullptr;
  OLIBCFileEnumSection(file, &list);
  std::vector<std::string> names = ItemsOf(list);
  OLIBCSzListFree(list);
  return names;
}

// The spaces, arrays and volume groups that the listing shows.
class ConfigSync : public testing::Test {
 public:
  // StopsAtWhatItCannotRead calls this again for each of its cases, so it has to reset the globals
  // as well as the files. It and the helpers are public because that test's lambdas reach them
  // through a ConfigSync reference.
  void SetUp() override {
    // After an earlier test these spaces still point to arrays and groups of a fixture that is
    // gone, so they are dropped before anything can walk them.
    gSpaces.clear();
    gBtrfs.clear();
    gRunning.clear();
    gCalls.clear();
    gTasks.clear();
    gHaRunning = gHaActive = 0;
    gEnumFails = false;
    ClearSyslog();
    ASSERT_TRUE(MakeDirectory("/usr/orva/etc", 0755));
    ASSERT_TRUE(MakeDirectory("/run/space", 0755));
    // The copies under /run go as well: readers use them while they stand, so a leftover would
    // hide what a test writes to the real files.
    for (const char* file : {kConfigFile, kStatusFile, kHaCopy, "/run/space/datascrubbing.conf.tmp",
                             "/run/space/datascrubbing.status.tmp"}) {
      std::remove(file);
    }
  }

  // Builds the list from the back, each node in front of the last, so it keeps the order of the
  // arguments. Each entry gives number, level and UUID; the path follows from the number, as 2
  // gives /dev/md2.
  RAIDList* Arrays(std::initializer_list<std::tuple<int, uint32_t, const char*>> arrays) {
    RAIDList* head = nullptr;
    for (auto it = std::rbegin(arrays); it != std::rend(arrays); ++it) {
      const auto& [md, level, uuid] = *it;
      RAIDInfo& info = infos_.emplace_back();
      info.mdNumber = md;
      info.level = level;
      CopyText(info.szPath, Format("/dev/md%d", md));
      CopyText(info.szUUID, uuid);
      head = &nodes_.emplace_back(RAIDList{&info, head, 0});
    }
    return head;
  }

  // Adds a healthy-looking idle space to the listing and returns the stored one, so a test can
  // still change it. The reference stays good while more spaces are added, because a deque does
  // not move its elements at the end.
  SpaceInfo& Space(const char* path, const char* uuid, uint32_t type, RAIDList* arrays, const char* reference = "") {
    SpaceInfo& space = gSpaces.emplace_back();
    CopyText(space.szPath, path);
    // A space that is its own parent stands at the top level. A test that wants a volume inside a
    // pool overwrites this.
    CopyText(space.szParent, path);
    CopyText(space.szUUID, uuid);
    CopyText(space.szReference, reference);
    space.type = type;
    space.status.activity = SPACE_ACTIVITY_IDLE;
    space.pRaidList = arrays;
    return space;
  }

  // A pool whose group carries these volumes.
  SpaceInfo& Pool(const char* path, const char* uuid, RAIDList* arrays, std::initializer_list<const char*> volumes) {
    LVMVgInfo& group = groups_.emplace_back();
    for (const char* volume : volumes) {
      LVMLv& lv = lvs_.emplace_back();
      lv.type = SPACE_TYPE_VOLUME;
      CopyText(lv.szReference, volume);
      // Each volume goes in front of the one before, so the group lists them in reverse:
      // "/volume1", "/volume2" becomes volume2, then volume1.
      lv.pNext = group.pLvList;
      group.pLvList = &lv;
    }
    SpaceInfo& pool = Space(path, uuid, SPACE_TYPE_POOL, arrays);
    pool.pVgInfo = &group;
    return pool;
  }

  // A failed assertion in here ends only this helper; the test that called it runs on, marked as
  // failed.
  void Write(const char* file, const std::string& text) { ASSERT_TRUE(ReplaceFile(file, text)); }

  // Deques, because lists and spaces keep pointers to these elements and adding more must not move
  // them. A vector could move them when it grows.
  std::deque<RAIDInfo> infos_;
  std::deque<RAIDList> nodes_;
  std::deque<LVMVgInfo> groups_;
  std::deque<LVMLv> lvs_;
};

TEST_F(ConfigSync, MakesTheFilesAndASectionForEveryScrubbedThingOfAFreshSystem) {
  // Of the three arrays only the RAID5 and the RAID1 get a section; md3 is RAID0 and is left out.
  // Of the two volumes only /volume1 is entered as btrfs, so volume2 gets none either.
  Pool(
      "/dev/vg1", "pool-uuid",
      Arrays({{2, RAID_LEVEL_RAID5, "md2-uuid"}, {3, RAID_LEVEL_RAID0, "md3-uuid"}, {4, RAID_LEVEL_RAID1, "md4-uuid"}}),
      {"/volume1", "/volume2"});
  gBtrfs["/volume1"] = "fs-uuid-1";
  // Degraded health does not cost the space its sections, only its place in the schedule, as the
  // recorded calls show.
  Space("/dev/md5", "single-uuid", SPACE_TYPE_VOLUME, Arrays({{5, RAID_LEVEL_RAID1, "md5-uuid"}}), "/volume3")
      .status.health = SPACE_HEALTH_DEGRADED;
  // A pool's own volume is a space below the pool: it has no section of its own.
  SpaceInfo& below = Space("/dev/vg1/volume_1", "lv-uuid", SPACE_TYPE_VOLUME, nullptr, "/volume1");
  // Replaces the parent that Space() set to the volume's own path, which would have made it a
  // top-level space.
  CopyText(below.szParent, "/dev/vg1");

  ASSERT_EQ(ORVASpaceDataScrubbingConfigSync(), 0);
  // With no files at the start, the general section takes its default values in both files.
  EXPECT_EQ(SectionOf(kConfigFile, "ScrubbingGeneral").at("scheduleenabled"), "0");
  EXPECT_EQ(SectionOf(kStatusFile, "ScrubbingGeneral").at("schedulestatus"), "4");
  EXPECT_EQ(SectionOf(kStatusFile, "/dev/vg1"),
            (Pairs{{"uuid", "pool-uuid"}, {"scrubbingstatus", "0"}, {"scrubbingtimestamp", "0"}}));
  EXPECT_EQ(SectionOf(kConfigFile, "/dev/vg1"), (Pairs{{"scrubbingscheduled", "0"}}));
  // An array section has a progress key that the sections of spaces and btrfs volumes lack.
  EXPECT_EQ(
      SectionOf(kStatusFile, "md2"),
      (Pairs{{"uuid", "md2-uuid"}, {"scrubbingstatus", "0"}, {"scrubbingtimestamp", "0"}, {"scrubbingprogress", "0"}}));
  EXPECT_EQ(SectionOf(kStatusFile, "volume1"),
            (Pairs{{"uuid", "fs-uuid-1"}, {"scrubbingstatus", "0"}, {"scrubbingtimestamp", "0"}}));
  // The order follows the walk: the general section, then each space, followed by its arrays and
  // then its btrfs volumes.
  EXPECT_EQ(SectionsOf(kStatusFile),
            (std::vector<std::string>{"ScrubbingGeneral", "/dev/vg1", "md2", "md4", "volume1", "/dev/md5", "md5"}));
  // Only the normal space that can be scrubbed is put into the schedule; the degraded one is not.
  EXPECT_EQ(gCalls, (std::vector<std::string>{"remove /dev/vg1", "remove /dev/md5", "set /dev/vg1 1"}));
}

// A general section that lacks any one key is replaced whole, which empties the queue; a space whose flag still says
// it is scheduled is queued again.
TEST_F(ConfigSync, ABrokenGeneralSectionIsWrittenAfreshAndScheduledSpacesQueuedAgain) {
  Space("/dev/md2", "space-uuid", SPACE_TYPE_VOLUME, Arrays({{2, RAID_LEVEL_RAID5, "md2-uuid"}}), "/volume1");
  Write(kConfigFile, std::string(kWholeGeneral) + "[/dev/md2]\nscrubbingscheduled=\"1\"\n");
  const std::string spaceStatus = "[/dev/md2]\nuuid=\"space-uuid\"\nscrubbingstatus=\"2\"\n";
  const std::string mdStatus = "[md2]\nuuid=\"md2-uuid\"\nscrubbingstatus=\"2\"\n";

  // First round: nothing is missing and the UUIDs match, so the sync keeps the general section and
  // makes no call to the queue.
  Write(kStatusFile, kWholeGeneralStatus + spaceStatus + mdStatus);
  ASSERT_EQ(ORVASpaceDataScrubbingConfigSync(), 0);
  EXPECT_EQ(SectionOf(kConfigFile, "ScrubbingGeneral").at("scheduleenabled"), "1");
  EXPECT_TRUE(gCalls.empty());

  std::string general = kWholeGeneral;
  // Cuts exactly one line, newline included, and leaves the other five keys in place.
  general.erase(general.find("scheduleruntimeoption"), std::strlen("scheduleruntimeoption=\"run_all_time\"\n"));
  Write(kConfigFile, general + "[/dev/md2]\nscrubbingscheduled=\"1\"\n");
  // The status half is written whole again, so the key missing from the configuration is the only
  // defect in this round.
  Write(kStatusFile, kWholeGeneralStatus + spaceStatus + mdStatus);
  ASSERT_EQ(ORVASpaceDataScrubbingConfigSync(), 0);
  EXPECT_EQ(SectionOf(kConfigFile, "ScrubbingGeneral"), DefaultGeneralConfig());
  // "set" comes from choosing the spaces that can be scrubbed for the new schedule, "add" from the
  // flag that was still "1". A fresh space, whose flag is "0", gets only the first.
  EXPECT_EQ(gCalls, (std::vector<std::string>{"set /dev/md2 1", "add /dev/md2"}));
  // Replacing the general section does not reset the results stored for the space itself.
  EXPECT_EQ(SectionOf(kStatusFile, "/dev/md2").at("scrubbingstatus"), "2");
}

// A space section with the space's own uuid is kept (a run by hand ends, a running scrub is cancelled); one with
// another uuid, or none, is written afresh and the space leaves the queue.
TEST_F(ConfigSync, ChecksASpaceSectionAgainstTheSpacesUuid) {
  struct Case {
    const char* stored;  // the section in the status file
    bool running;
    const char* status;  // "scrubbingstatus" afterwards
    const char* timestamp;
    const char* scheduled;  // "scrubbingscheduled" afterwards
    std::vector<std::string> calls;
  };
  // With the right UUID, status "2" is kept, "4" turns into "0", and "1" with a running scrub
  // stays while a cancel with action 5 is asked for; the timestamp 77 survives in all three. A
  // wrong or missing UUID sets status, timestamp and flag to "0" and takes the space out of the
  // queue.
  const Case cases[] = {
      {"uuid=\"space-uuid\"\nscrubbingstatus=\"2\"\nscrubbingtimestamp=\"77\"\n", false, "2", "77", "1", {}},
      {"uuid=\"space-uuid\"\nscrubbingstatus=\"4\"\nscrubbingtimestamp=\"77\"\n", false, "0", "77", "1", {}},
      {"uuid=\"space-uuid\"\nscrubbingstatus=\"1\"\nscrubbingtimestamp=\"77\"\n",
       true,
       "1",
       "77",
       "1",
       {"cancel /dev/md2 5"}},
      {"uuid=\"old-uuid\"\nscrubbingstatus=\"2\"\nscrubbingtimestamp=\"77\"\n",
       false,
       "0",
       "0",
       "0",
       {"remove /dev/md2"}},
      {"scrubbingstatus=\"2\"\n", false, "0", "0", "0", {"remove /dev/md2"}},
  };
  // Degraded, so that the sync does not put the space into the schedule and the recorded calls
  // come from the UUID check alone. Without arrays there are no md sections to consider.
  Space("/dev/md2", "space-uuid", SPACE_TYPE_VOLUME, nullptr, "/volume1").status.health = SPACE_HEALTH_DEGRADED;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stored);
    gCalls.clear();
    gRunning.clear();
    if (c.running) gRunning.insert("/dev/md2");
    // Each case writes both files anew, because the sync before it has changed them. The flag
    // starts at "1", so a "0" afterwards means the section was reset.
    Write(kConfigFile, std::string(kWholeGeneral) + "[/dev/md2]\nscrubbingscheduled=\"1\"\n");
    Write(kStatusFile, std::string(kWholeGeneralStatus) + "[/dev/md2]\n" + c.stored);
    ASSERT_EQ(ORVASpaceDataScrubbingConfigSync(), 0);
    const Pairs status = SectionOf(kStatusFile, "/dev/md2");
    EXPECT_EQ(status.at("uuid"), "space-uuid");
    EXPECT_EQ(status.at("scrubbingstatus"), c.status);
    EXPECT_EQ(status.at("scrubbingtimestamp"), c.timestamp);
    EXPECT_EQ(SectionOf(kConfigFile, "/dev/md2").at("scrubbingscheduled"), c.scheduled);
    EXPECT_EQ(gCalls, c.calls);
  }
}

TEST_F(ConfigSync, DropsTheSectionsOfWhatIsGoneFromBothFilesAndTheQueue) {
  // md3 exists but is RAID0, so its stored section counts as unused just like that of the vanished
  // md9.
  Space("/dev/md2", "space-uuid", SPACE_TYPE_VOLUME,
        Arrays({{2, RAID_LEVEL_RAID1, "md2-uuid"}, {3, RAID_LEVEL_RAID0, "md3-uuid"}}), "/volume1");
  gBtrfs["/volume1"] = "fs-uuid";
  // /dev/vg9 has a section in both files and no space in the listing.
  Write(kConfigFile, std::string(kWholeGeneral) + "[/dev/md2]\nscrubbingscheduled=\"1\"\n" +
                         "[/dev/vg9]\nscrubbingscheduled=\"1\"\n");
  Write(kStatusFile, std::string(kWholeGeneralStatus) +
                         "[/dev/md2]\nuuid=\"space-uuid\"\n[md2]\nuuid=\"md2-uuid\"\n[volume1]\nuuid=\"fs-uuid\"\n"
                         "[md3]\nuuid=\"md3-uuid\"\n[md9]\nuuid=\"gone\"\n[volume2]\nuuid=\"unmounted\"\n"
                         "[/dev/vg9]\nuuid=\"deleted\"\n");

  ASSERT_EQ(ORVASpaceDataScrubbingConfigSync(), 0);
  EXPECT_EQ(SectionsOf(kStatusFile), (std::vector<std::string>{"ScrubbingGeneral", "/dev/md2", "md2", "volume1"}));
  EXPECT_EQ(SectionsOf(kConfigFile), (std::vector<std::string>{"ScrubbingGeneral", "/dev/md2"}));
  // Arrays and volumes are not in the queue, so only the section of the vanished space leads to a
  // call.
  EXPECT_EQ(gCalls, (std::vector<std::string>{"remove /dev/vg9"}));
  // md3, md9, volume2 and /dev/vg9 make four; the last is logged once although it was in both
  // files.
  EXPECT_EQ(LinesWith("Remove unused section").size(), 4u);
}

// The earlier scheduler's task becomes the schedule and goes; the new task is saved beside any other.
TEST_F(ConfigSync, TakesTheScheduleOverFromTheEarlierTask) {
  // Two spaces that differ in their array: RAID5 goes into the schedule that is taken over, the
  // plain RAID1 is taken out.
  Space("/dev/md2", "space-uuid", SPACE_TYPE_VOLUME, Arrays({{2, RAID_LEVEL_RAID5, "md2-uuid"}}), "/volume1");
  Space("/dev/md4", "plain-uuid", SPACE_TYPE_VOLUME, Arrays({{4, RAID_LEVEL_RAID1, "md4-uuid"}}), "/volume2");
  const time_t now = ::time(nullptr);
  std::tm today{};
  localtime_r(&now, &today);
  // Two years back, so the start has surely passed and a next start counted from now cannot be
  // equal to it.
  const int startYear = today.tm_year + 1900 - 2;

  struct Case {
    const char* mdStatus;  // of the parity array md2
    bool atStart;          // the next start is the start itself
  };
  // The parity array's stored status decides the next start. With "1" it is the first regular date
  // not before now; with "0" it stays at the original start, even though that lies in the past.
  for (const Case& c : {Case{"1", false}, Case{"0", true}}) {
    SCOPED_TRACE(c.mdStatus);
    gCalls.clear();
    // Three kinds of task: one of another owner, one already in the new form, and the earlier one,
    // which is off (state 0) and has repeat code 7. The first two must survive unchanged.
    gTasks = {{1, "other", "someone's", "true", 1, 0, 2020, 1, 1},
              {2, "datascrubbing", "#datascrubbing#", "kept", 1, 0, 2020, 1, 1},
              {3, "raid", kOldApp, "old", 0, 7, startYear, 1, 15}};
    Write(kConfigFile, std::string(kWholeGeneral) + "[/dev/md2]\nscrubbingscheduled=\"0\"\n");
    Write(kStatusFile, std::string(kWholeGeneralStatus) +
                           "[/dev/md2]\nuuid=\"space-uuid\"\n[md2]\nuuid=\"md2-uuid\"\n" + "scrubbingstatus=\"" +
                           c.mdStatus + "\"\n");

    ASSERT_EQ(ORVASpaceDataScrubbingConfigSync(), 0);
    const time_t start = *scrubbing::LocalMidnight(startYear, 1, 15);
    const Pairs general = SectionOf(kStatusFile, "ScrubbingGeneral");
    EXPECT_EQ(SectionOf(kConfigFile, "ScrubbingGeneral").at("schedulestarttime"), std::to_string(start));
    // Repeat code 7 becomes interval "2", which is a start every three months.
    EXPECT_EQ(SectionOf(kConfigFile, "ScrubbingGeneral").at("scheduleinterval"), "2");
    // The earlier task was off, so the schedule taken over is off too, although the stored
    // configuration said "1".
    EXPECT_EQ(SectionOf(kConfigFile, "ScrubbingGeneral").at("scheduleenabled"), "0");
    EXPECT_EQ(general.at("schedulestatus"), "2");
    const time_t next = std::stoll(general.at("schedulenextstarttime"));
    if (c.atStart) {
      EXPECT_EQ(next, start);
    } else {
      std::tm at{};
      localtime_r(&next, &at);
      EXPECT_GE(next, now);
      // Three calendar months span at most 92 days, as from 15 July to 15 October: 31 + 31 + 30.
      EXPECT_LE(next - now, 92 * 24 * 3600);
      EXPECT_EQ(at.tm_mday, 15);
      EXPECT_EQ(at.tm_hour, 0);
      // Months count from 0, so steps of three from January reach only 0, 3, 6 and 9: January,
      // April, July and October.
      EXPECT_EQ(at.tm_mon % 3, 0);
    }
    // The earlier task is gone and the new one stands last. It is saved even though a task with
    // the same app name is already there.
    std::vector<std::string> tasks;
    for (const Task& task : gTasks) tasks.push_back(task.appName + " " + task.command);
    EXPECT_EQ(tasks, (std::vector<std::string>{"someone's true", "#datascrubbing# kept",
                                               "#datascrubbing# orvaraidtool --method=sche-scrubbing --run"}));
    // Every space that can be scrubbed is put in, the plain mirror is not; then the hourly step runs once.
    EXPECT_EQ(gCalls, (std::vector<std::string>{"remove /dev/md4", "set /dev/md2 1", "run"}));
  }
}

TEST_F(ConfigSync, AnEarlierTaskOfAnUnknownRepeatFailsTheSync) {
  // Repeat code 2 has no interval in the table of known codes.
  gTasks = {{1, "raid", kOldApp, "old", 1, 2, 2024, 3, 1}};
  EXPECT_EQ(ORVASpaceDataScrubbingConfigSync(), -1);
  EXPECT_EQ(LinesWith("Scrubbing:Failed to update schedule plan").size(), 1u);
  // The earlier task is still there after the failure, so its schedule is not lost.
  EXPECT_EQ(gTasks.size(), 1u);
}

TEST_F(ConfigSync, StopsAtWhatItCannotRead) {
  // Each case breaks one thing through a plain function pointer. Such lambdas cannot capture, so
  // the fixture is handed in as an argument.
  struct Case {
    const char* what;
    void (*make)(ConfigSync&);
    const char* logged;
  };
  const Case cases[] = {
      {"no listing", [](ConfigSync&) { gEnumFails = true; }, "Scrubbing:Failed to enum space info"},
      {"a node without its array",
       [](ConfigSync& test) {
         RAIDList* arrays = test.Arrays({{2, RAID_LEVEL_RAID1, "md2-uuid"}});
         arrays->pInfo = nullptr;
         test.Space("/dev/md2", "space-uuid", SPACE_TYPE_VOLUME, arrays, "/volume1");
       },
       "Scrubbing:Failed to get RAID info"},
      {"an unreadable btrfs uuid",
       [](ConfigSync& test) {
         test.Space("/dev/md2", "space-uuid", SPACE_TYPE_VOLUME, nullptr, "/volume1");
         gBtrfs["/volume1"] = "";
       },
       "Scrubbing:Fail to get uuid of /volume1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Undoes the case before, such as the failing listing, and empties the log so that the count
    // of one below is for this case only.
    SetUp();
    c.make(*this);
    EXPECT_EQ(ORVASpaceDataScrubbingConfigSync(), -1);
    EXPECT_EQ(LinesWith(c.logged).size(), 1u);
  }
}

TEST_F(ConfigSync, TheHaCopyStaysOnlyWhileHaRuns) {
  // The copy is written afresh in each round; it survives the sync with HA running and is removed
  // without it.
  for (const int running : {1, 0}) {
    gHaRunning = running;
    Write(kHaCopy, "[ScrubbingGeneral]\n");
    ASSERT_EQ(ORVASpaceDataScrubbingConfigSync(), 0);
    EXPECT_EQ(Exists(kHaCopy), running == 1);
  }
}

// The next start of a migrated schedule, in a zone with daylight-saving time.
TEST(MigratedSchedule, TheFirstStartNotBeforeNowKeepsMidnightAndCarriesShortMonths) {
  ::setenv("TZ", "CET-1CEST,M3.5.0,M10.5.0/3", 1);
  ::tzset();
  // Gives a local time in the zone set above, so it may only be called after tzset. The -1 leaves
  // it to mktime to find out whether summer time applies on that date.
  const auto at = [](int year, int month, int day, int hour = 0) {
    std::tm date{};
    date.tm_year = year - 1900;
    date.tm_mon = month - 1;
    date.tm_mday = day;
    date.tm_hour = hour;
    date.tm_isdst = -1;
    return std::mktime(&date);
  };
  struct Case {
    int year, month, day, months;
    time_t now, expected;
  };
  // First row: 15 January plus three months is 15 April, still before 1 May, so the answer is 15
  // July. In the fourth row the start has already moved to 3 March, and the next month is counted
  // from there: 3 April, not 31 March. A start equal to now still counts, but one hour later the
  // next one is due.
  const Case cases[] = {
      {2025, 1, 15, 3, at(2025, 5, 1), at(2025, 7, 15)},    // winter to summer time
      {2025, 6, 10, 6, at(2025, 7, 1), at(2025, 12, 10)},   // summer to winter time
      {2025, 1, 31, 1, at(2025, 2, 10), at(2025, 3, 3)},    // 31 February carries into March
      {2025, 1, 31, 1, at(2025, 3, 5), at(2025, 4, 3)},     // and goes on from there
      {2024, 2, 29, 12, at(2024, 3, 1), at(2025, 3, 1)},    // a leap day a year on
      {2025, 8, 1, 12, at(2025, 3, 1), at(2025, 8, 1)},     // a start still to come
      {2025, 8, 1, 3, at(2025, 8, 1), at(2025, 8, 1)},      // a start that is now
      {2025, 8, 1, 3, at(2025, 8, 1, 1), at(2025, 11, 1)},  // an hour after a start
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Format("%d-%d-%d +%d", c.year, c.month, c.day, c.months));
    EXPECT_EQ(scrubbing::FirstStartNotBefore(c.year, c.month, c.day, c.months, c.now), c.expected);
  }
  ::unsetenv("TZ");
  ::tzset();
}

TEST(MigratedSchedule, RepeatCodesGiveTheirIntervals) {
  // Codes 0 and 5 share an interval. Those missing from the map must give no value at all, and the
  // loop runs past both ends, from -1 to 9, to check that.
  const std::map<int, std::string> known = {{0, "3"}, {3, "1"}, {4, "4"}, {5, "3"}, {7, "2"}};
  for (int repeat = -1; repeat <= 9; ++repeat) {
    SCOPED_TRACE(repeat);
    const auto found = known.find(repeat);
    EXPECT_EQ(scrubbing::IntervalOfRepeat(repeat),
              found == known.end() ? std::nullopt : std::optional<std::string_view>(found->second));
  }
}

// The take-over of the peer's status: its schedule and btrfs-volume sections, all read before the first write, which
// on the active node copies the status file over the peer's copy.
class ConfigMigrate : public ConfigSync {};

TEST_F(ConfigMigrate, WithoutACopyOfThePeerWritesOne) {
  ASSERT_TRUE(MakeDirectory("/var/lib/datascrubbing", 0755));
  Write(kStatusFile, "[md2]\nuuid=\"md2-uuid\"\n");
  // Having nothing to take over is a success, and the node's own status becomes the copy.
  ASSERT_EQ(ORVASpaceDataScrubbingConfigMigrate(), 0);
  EXPECT_EQ(ReadFile(kHaCopy), ReadFile(kStatusFile));
  EXPECT_EQ(LinesWith("does not exist. No conf migration is needed.").size(), 1u);
}

TEST_F(ConfigMigrate, TakesThePeersScheduleAndVolumesAndKeepsItsOwnSpacesAndArrays) {
  ASSERT_TRUE(MakeDirectory("/var/lib/datascrubbing", 0755));
  gHaActive = 1;
  Write(kConfigFile, kWholeGeneral);
  // Here volume1 is known to both nodes with different values, volume2 only to this node and
  // volume3 only to the peer. The space and the array also differ between the two, so a value
  // taken from the wrong side would show.
  Write(kStatusFile,
        std::string(kWholeGeneralStatus) +
            "[/dev/md2]\nuuid=\"local\"\nscrubbingstatus=\"0\"\n[md2]\nuuid=\"md2\"\nscrubbingstatus=\"1\"\n"
            "[volume1]\nuuid=\"fs1\"\nscrubbingstatus=\"0\"\n[volume2]\nuuid=\"fs2\"\n");
  Write(kHaCopy,
        "[ScrubbingGeneral]\nschedulenextstarttime=\"900\"\nschedulestatus=\"2\"\n"
        "[/dev/md2]\nuuid=\"peer\"\nscrubbingstatus=\"2\"\n[md2]\nuuid=\"md2\"\nscrubbingstatus=\"2\"\n"
        "[volume1]\nuuid=\"fs1\"\nscrubbingstatus=\"2\"\n[volume3]\nuuid=\"fs3\"\nscrubbingstatus=\"1\"\n");

  ASSERT_EQ(ORVASpaceDataScrubbingConfigMigrate(), 0);
  EXPECT_EQ(SectionOf(kStatusFile, "ScrubbingGeneral"),
            (Pairs{{"schedulenextstarttime", "900"}, {"schedulestatus", "2"}}));
  EXPECT_EQ(SectionOf(kStatusFile, "volume1").at("scrubbingstatus"), "2");
  EXPECT_EQ(SectionOf(kStatusFile, "volume3"), (Pairs{{"uuid", "fs3"}, {"scrubbingstatus", "1"}}));
  // The peer's set of volume sections replaces the local one, so a volume that the peer does not
  // list is dropped.
  EXPECT_TRUE(SectionOf(kStatusFile, "volume2").empty());
  // Sections of spaces and arrays describe this node's own devices and stay local, even where the
  // peer has one of the same name.
  EXPECT_EQ(SectionOf(kStatusFile, "/dev/md2").at("uuid"), "local");
  EXPECT_EQ(SectionOf(kStatusFile, "md2").at("scrubbingstatus"), "1");
  // On the active node the peer's text is gone by now, overwritten with the merged status. Reading
  // a peer section after the first write would therefore give local values.
  EXPECT_EQ(ReadFile(kHaCopy), ReadFile(kStatusFile));
}

TEST_F(ConfigMigrate, APeerSectionWithoutKeysFailsBeforeAnyWrite) {
  ASSERT_TRUE(MakeDirectory("/var/lib/datascrubbing", 0755));
  Write(kConfigFile, kWholeGeneral);
  // The local volume2 would be dropped by a migration that went ahead, so its survival shows that
  // nothing was written.
  const std::string local = std::string(kWholeGeneralStatus) + "[volume2]\nuuid=\"fs2\"\n";
  Write(kStatusFile, local);
  // The general section can be read; volume1 has only its header, and a section that yields no
  // keys counts as a failed read.
  Write(kHaCopy, "[ScrubbingGeneral]\nschedulestatus=\"2\"\n[volume1]\n");
  EXPECT_EQ(ORVASpaceDataScrubbingConfigMigrate(), -1);
  // Comparing the whole text also shows that the peer's readable schedule status was not taken
  // over on its own.
  EXPECT_EQ(ReadFile(kStatusFile), local);
  EXPECT_EQ(LinesWith("Scrubbing:Failed to get section 'volume1' from HA synced file").size(), 1u);
}

}  // namespace
}  // namespace orva::test
