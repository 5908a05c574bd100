/*
 * Checks the life of build files, the key=value texts in which a process records a running space
 * operation: formatting, writing, listing, committing to a persistent copy, restoring and
 * removing. Most tests build a record with NewRecord, write it with Set or Update and compare what
 * Listed parses back from disk. The BuildFiles tests work on real folders shared by the whole
 * machine and wiped in SetUp, so they need write access there and must not run side by side. A
 * file belongs to the pid in its name, and a listing deletes the files of dead processes;
 * LiveChild and DeadPid supply pids of both sorts.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include <orva/platform/errors.h>
#include <orva/storage/raid.h>
#include <orva/storage/space_build.h>
#include <orva/storage/space_request.h>

#include "base/owned.h"
#include "space/model/build_file_text.h"
#include "support/scripted_tool.h"
#include "unit/util/test_helpers.h"
#include "util/sz_list.h"

namespace orva::test {
namespace {

namespace fs = std::filesystem;
namespace sp = space;

using Record = Owned<SpaceBuildFileObj>;

std::string Read(const std::string& path) {
  std::ifstream file(path);
  std::stringstream text;
  // A missing file and an empty one both give "", so callers that must tell them apart check for
  // existence as well.
  text << file.rdbuf();
  return text.str();
}

void Write(const std::string& path, const std::string& text) {
  // Tests may write before the library has made its folders, and opening the stream would not
  // create them.
  fs::create_directories(fs::path(path).parent_path());
  std::ofstream(path) << text;
}

void Push(OLIBCSzList* list, const std::vector<std::string>& items) {
  // Only this function's copy of the pointer is handed on, so the list must already be allocated
  // by the caller.
  for (const auto& item : items) ASSERT_GE(OLIBCSzListPush(&list, item.c_str()), 0);
}

Record NewRecord(int task, const char* path, int seq = 0) {
  Record record(ORVASpaceBuildFileObjAlloc());
  EXPECT_TRUE(record);
  // The record starts at step 3 and carries the pid of the test process, so a listing regards its
  // file as alive.
  EXPECT_EQ(ORVASpaceBuildFileObjInit(seq, task, 3, path, SPACE_TYPE_VOLUME, SPACE_DEVICE_RAID_GROUP, record.get()), 0);
  return record;
}

// Appends a group that the record owns: a new array for a NULL target.
void AddGroup(SpaceBuildFileObj* record, const char* target, const std::vector<std::string>& disks) {
  SpaceMultiDiskGroupIn* group = ORVASpaceMultiDiskGroupInAlloc();
  ASSERT_TRUE(group);
  // Path and flag go together: a null target means a new array and sets the flag to 1, a named one
  // sets it to 0.
  group->pTarget = ORVASpaceMultiRAIDAddDiskInAlloc(target, target ? 0 : 1);
  Push(group->pDisks, disks);
  record->multi_raid_disks = ORVASpaceMultiDiskGroupInPush(group, record->multi_raid_disks);
  // The flag marks the groups as the record's own. A listing sets it as well when it has parsed
  // groups, and leaves it at 0 when it got none.
  record->blOwnGroups = 1;
}

// A group as plain values, so that whole lists can be compared with one defaulted operator and
// without owning anything.
struct GroupView {
  std::string raid;
  int isNew;
  std::vector<std::string> disks;
  bool operator==(const GroupView&) const = default;
};

std::vector<GroupView> GroupsOf(const SpaceBuildFileObj& record) {
  std::vector<GroupView> groups;
  for (const auto* group = record.multi_raid_disks; group; group = group->pNext) {
    // A group without a target shows up as "?" and -1, which fails a comparison instead of
    // following a null pointer.
    groups.push_back({group->pTarget ? group->pTarget->szPath : "?", group->pTarget ? group->pTarget->isNew : -1,
                      ItemsOf(group->pDisks)});
  }
  return groups;
}

// A process that stays alive until the owner goes.
class LiveChild {
 public:
  // The child blocks reading a pipe to which nothing is written; closing the last writing end
  // gives it end of file and lets it exit.
  LiveChild() {
    int fds[2];
    // Without a pipe no child is started, and pid_ stays at -1 so that the destructor waits for
    // nobody.
    if (pipe(fds) != 0) return;
    const Fd reader(fds[0]);
    writer_ = Fd(fds[1]);
    pid_ = Spawn([&] {
      // The child must close its own writing end. While it held one, its read would never see the
      // end of the pipe.
      writer_.Close();
      char byte;
      // End of file makes read return 0, which is the normal way out; only a read error gives exit
      // code 1.
      return read(reader.Get(), &byte, 1) < 0 ? 1 : 0;
    });
  }
  // A copy would share the child, and two destructors would then try to reap the same pid.
  LiveChild(const LiveChild&) = delete;
  LiveChild& operator=(const LiveChild&) = delete;
  ~LiveChild() {
    // The order matters: closing the pipe lets the child finish, and reaping first would wait for
    // a child that is still waiting for this end.
    writer_.Close();
    if (pid_ > 0) Reap(pid_);
  }
  pid_t Pid() const { return pid_; }

 private:
  Fd writer_;
  pid_t pid_ = -1;
};

pid_t DeadPid() {
  const pid_t pid = Spawn([] { return 0; });
  // An exited child keeps its pid until it is reaped, so only after this does the number name no
  // process.
  Reap(pid);
  return pid;
}

// Every test starts on a machine without build files.
class BuildFiles : public testing::Test {
 protected:
  void SetUp() override {
    // The parent of the persistent folder goes too, so a commit has to make both levels.
    for (const char* folder : {sp::kRunFolder, sp::kMarkerFolder, sp::kPersistentParent}) fs::remove_all(folder);
  }

  static Record Listed() {
    // The pointer must start as null, because the listing call refuses one that is already filled.
    SpaceBuildFileObj* raw = nullptr;
    EXPECT_EQ(ORVASpaceBuildFileGet(&raw), 0);
    return Record(raw);
  }

  static std::vector<std::string> PathsOf(const SpaceBuildFileObj* list) {
    std::vector<std::string> paths;
    for (; list; list = list->pNext) paths.emplace_back(list->path);
    // Sorting keeps the tests independent of the order in which a listing finds the files.
    std::sort(paths.begin(), paths.end());
    return paths;
  }
};

struct TextCase {
  const char* name;
  std::function<void(SpaceBuildFileObj&)> fill;
  std::string text;
};

class BuildFileText : public testing::TestWithParam<TextCase> {};

TEST_P(BuildFileText, HoldsTheKeysInOrder) {
  Record record(ORVASpaceBuildFileObjAlloc());
  ASSERT_TRUE(record);
  // The pid is fixed so that the expected texts can be written out. The sequence number appears in
  // none of them, as it lives only in the file name.
  record->pid = 77;
  record->fileSeq = 5;
  GetParam().fill(*record);
  EXPECT_EQ(sp::BuildFileText(*record), GetParam().text);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BuildFileText,
    testing::Values(
        TextCase{"Expansion",
                 [](SpaceBuildFileObj& record) {
                   record.space_type = 4;
                   record.device_type = 1;
                   record.step = 3;
                   record.build_task = SPACE_TASK_EXPAND_WITH_DISKS;
                   record.raid_level = 4;
                   record.cur_step_count = 1;
                   record.total_step_count = 5;
                   strcpy(record.path, "/dev/vg1");
                   strcpy(record.pool_path, "/dev/vg1");
                   strcpy(record.reuse_space_id, "reuse_1");
                   Push(record.building_devices, {"/dev/md3"});
                   Push(record.disks, {"/dev/sda", "/dev/sdb", "/dev/sdc"});
                   // A new array has no path yet and is written as newraid_0, while the group for
                   // /dev/md2 keeps its path.
                   AddGroup(&record, nullptr, {"/dev/sda", "/dev/sdb"});
                   AddGroup(&record, "/dev/md2", {"/dev/sdc"});
                 },
                 "pid=77\npath=/dev/vg1\nspace_type=4\ndevice_type=1\nstep=3\nbuild_task=6\n"
                 "building_devices=/dev/md3\nraid_level=4\npool_path=/dev/vg1\nreuse_space_id=reuse_1\n"
                 "target_space_path=\ndisks=/dev/sda,/dev/sdb,/dev/sdc\n"
                 "multi_raid_disks=newraid_0|/dev/sda,/dev/sdb;/dev/md2|/dev/sdc\n"
                 "cur_step_count=1\ntotal_step_count=5\n"},
        TextCase{"CreationNamesEveryGroupNew",
                 [](SpaceBuildFileObj& record) {
                   // In a creation even a group with a path counts as new: /dev/md4 is written as
                   // newraid_0, and the numbers run on through all three groups.
                   record.build_task = SPACE_TASK_CREATE;
                   AddGroup(&record, "/dev/md4", {"a"});
                   AddGroup(&record, nullptr, {"b"});
                   AddGroup(&record, "/dev/md5", {"c", "d"});
                 },
                 "pid=77\npath=\nspace_type=0\ndevice_type=0\nstep=0\nbuild_task=1\nbuilding_devices=\nraid_level=0\n"
                 "pool_path=\nreuse_space_id=\ntarget_space_path=\ndisks=\n"
                 "multi_raid_disks=newraid_0|a;newraid_1|b;newraid_2|c,d\ncur_step_count=0\ntotal_step_count=0\n"},
        TextCase{"WithoutListsNoListLines",
                 [](SpaceBuildFileObj& record) {
                   // The exchange leaves null behind, so the record will not free the list again.
                   // A null list drops its line altogether, whereas an empty one still writes
                   // "disks=" as in the case above.
                   OLIBCSzListFree(std::exchange(record.building_devices, nullptr));
                   OLIBCSzListFree(std::exchange(record.disks, nullptr));
                   record.build_task = SPACE_TASK_FREE_SPACE_TREE;
                   record.step = 13;
                   strcpy(record.target_space_path, "/dev/vg9");
                 },
                 "pid=77\npath=\nspace_type=0\ndevice_type=0\nstep=13\nbuild_task=28\nraid_level=0\npool_path=\n"
                 "reuse_space_id=\ntarget_space_path=/dev/vg9\ncur_step_count=0\ntotal_step_count=0\n"}),
    [](const auto& testCase) { return testCase.param.name; });

TEST(BuildFileTextLimits, ListsKeepTheWholeEntriesThatFit) {
  // The limit is inclusive: "ab,cd" has exactly 5 characters, and ",ef" would make it 8.
  EXPECT_EQ(sp::JoinWithin({"ab", "cd", "ef"}, ',', 5), "ab,cd");
  EXPECT_EQ(sp::JoinWithin({"ab", "cd", "ef"}, ',', 4), "ab");
  // An entry is never cut, so a first entry of 6 characters leaves nothing under a limit of 5.
  EXPECT_EQ(sp::JoinWithin({"abcdef"}, ',', 5), "");
  EXPECT_EQ(sp::JoinWithin({}, ',', 5), "");

  Record record(ORVASpaceBuildFileObjAlloc());
  const std::string disk(100, 'd');
  std::vector<std::string> many(100, disk);  // 100 * 101 - 1 characters joined
  Push(record->disks, many);
  const std::string text = sp::BuildFileText(*record);
  // The 6 is the length of "disks=". The search cannot stop at multi_raid_disks, because this
  // record has no groups.
  const auto start = text.find("disks=") + 6;
  const std::string value = text.substr(start, text.find('\n', start) - start);
  EXPECT_LE(value.size(), sp::kListValueMax);
  // Each entry takes 100 characters and a comma: 81 of them make 8180, while 82 would make 8281
  // and pass the limit.
  EXPECT_EQ(value.size(), 81 * 101 - 1) << "81 whole entries fit in 8191 characters";
}

struct GroupCase {
  const char* name;
  const char* value;
  // No value means that the whole text was refused, which is different from an empty list of
  // groups.
  std::optional<std::vector<sp::DiskGroupText>> groups;
};

class MultiRaidDisksValue : public testing::TestWithParam<GroupCase> {};

TEST_P(MultiRaidDisksValue, ParsesGroupsOrNothing) {
  EXPECT_EQ(sp::ParseMultiRaidDisks(GetParam().value), GetParam().groups);
}

// Empty pieces between semicolons or commas are skipped, but a piece without a bar, a name or
// disks refuses the whole value. So "a|b;junk" yields nothing, although "a|b" alone would be fine.
INSTANTIATE_TEST_SUITE_P(
    Cases, MultiRaidDisksValue,
    testing::Values(
        GroupCase{"NewArray", "newraid_0|d1,d2", std::vector<sp::DiskGroupText>{{"newraid_0", {"d1", "d2"}}}},
        GroupCase{"TwoGroups", "newraid_0|d1,d2;/dev/md2|d3",
                  std::vector<sp::DiskGroupText>{{"newraid_0", {"d1", "d2"}}, {"/dev/md2", {"d3"}}}},
        GroupCase{"EmptyPiecesDropped", ";/dev/md2|d3,,d4;",
                  std::vector<sp::DiskGroupText>{{"/dev/md2", {"d3", "d4"}}}},
        GroupCase{"DisksEndAtABlank", "/dev/md2|d3 d4", std::vector<sp::DiskGroupText>{{"/dev/md2", {"d3"}}}},
        GroupCase{"NoBar", "/dev/md2", std::nullopt}, GroupCase{"NoName", "|d1", std::nullopt},
        GroupCase{"NoDisks", "/dev/md2|", std::nullopt}, GroupCase{"OneBadPieceSpoilsAll", "a|b;junk", std::nullopt},
        GroupCase{"Empty", "", std::nullopt}, GroupCase{"OnlySeparators", ";;|;", std::nullopt}),
    [](const auto& testCase) { return testCase.param.name; });

struct NameCase {
  const char* name;
  std::optional<sp::BuildFileName> parsed;
};

TEST(BuildFileNames, MatchToTheirEnd) {
  // The pid has to be positive, carry no sign and fit its type, while the sequence number may be
  // -1. After it only the end or a single ".tmp" may follow, so "12_3x" and "12_3.bak" are turned
  // away.
  const NameCase cases[] = {
      {"space_building_12_3", sp::BuildFileName{12, 3, false}},
      {"space_building_12_3.tmp", sp::BuildFileName{12, 3, true}},
      {"space_building_12_-1", sp::BuildFileName{12, -1, false}},
      {"space_building_12_3x", std::nullopt},
      {"space_building_12_3.tmp.tmp", std::nullopt},
      {"space_building_12_3.bak", std::nullopt},
      {"space_building_12", std::nullopt},
      {"space_building_0_1", std::nullopt},
      {"space_building_-4_1", std::nullopt},
      {"space_building_+4_1", std::nullopt},
      {"space_building_4_1_2", std::nullopt},
      {"space_building_99999999999_1", std::nullopt},
      {"xspace_building_4_1", std::nullopt},
      {"space_meta.status", std::nullopt},
  };
  for (const auto& [name, parsed] : cases) {
    EXPECT_TRUE(sp::ParseBuildFileName(name) == parsed) << name;
  }
  // Persistent copies use the bare "pid_sequence" form, and neither kind of name is accepted as
  // the other.
  EXPECT_TRUE(sp::ParsePersistentName("12_3"));
  EXPECT_FALSE(sp::ParsePersistentName("12_3.tmp"));
  EXPECT_FALSE(sp::ParsePersistentName("space_building_12_3"));
}

TEST_F(BuildFiles, WrittenFilesAreListedBackWithEveryField) {
  Record record = NewRecord(SPACE_TASK_EXPAND_WITH_DISKS, "/dev/vg3", 2);
  record->raid_level = RAID_LEVEL_RAID5;
  record->cur_step_count = 2;
  record->total_step_count = 7;
  strcpy(record->pool_path, "/dev/vg3");
  strcpy(record->reuse_space_id, "reuse_3");
  strcpy(record->target_space_path, "/dev/vg4");
  Push(record->disks, {"/dev/sda", "/dev/sdb"});
  AddGroup(record.get(), nullptr, {"/dev/sda"});
  AddGroup(record.get(), "/dev/md7", {"/dev/sdb", "/dev/sdc"});
  // Update puts the new step and device into the record before writing, so the listing shows step
  // 5 and not the 3 that NewRecord set.
  ASSERT_EQ(ORVASpaceBuildFileUpdate(5, "/dev/md9", record.get()), 0);

  const std::string file = sp::BuildFilePath(getpid(), 2);
  struct stat status;
  ASSERT_EQ(stat(file.c_str(), &status), 0);
  // The mask drops the file type but keeps the setuid, setgid and sticky bits, so the comparison
  // covers those too.
  EXPECT_EQ(status.st_mode & 07777, 0644u);
  EXPECT_TRUE(fs::exists(sp::BusyMarkerPath(getpid())));
  // The text is first written under the temporary name and then renamed, so none may remain after
  // a success.
  EXPECT_FALSE(fs::exists(sp::BuildFileTemporaryPath(getpid(), 2)));

  const Record listed = Listed();
  ASSERT_TRUE(listed);
  EXPECT_FALSE(listed->pNext);
  EXPECT_EQ(listed->pid, getpid());
  EXPECT_EQ(listed->fileSeq, 2);
  EXPECT_EQ(listed->space_type, SPACE_TYPE_VOLUME);
  EXPECT_EQ(listed->device_type, SPACE_DEVICE_RAID_GROUP);
  EXPECT_EQ(listed->build_task, SPACE_TASK_EXPAND_WITH_DISKS);
  EXPECT_EQ(listed->step, 5);
  EXPECT_STREQ(listed->path, "/dev/vg3");
  EXPECT_EQ(ItemsOf(listed->building_devices), std::vector<std::string>{"/dev/md9"});
  EXPECT_EQ(ItemsOf(listed->disks), (std::vector<std::string>{"/dev/sda", "/dev/sdb"}));
  EXPECT_STREQ(listed->pool_path, "/dev/vg3");
  EXPECT_EQ(listed->raid_level, RAID_LEVEL_RAID5);
  EXPECT_STREQ(listed->reuse_space_id, "reuse_3");
  EXPECT_STREQ(listed->target_space_path, "/dev/vg4");
  EXPECT_EQ(listed->blOwnGroups, 1);
  // The flag for a new array is not part of the text, so both groups come back with 0, even the
  // one that was written as new.
  EXPECT_EQ(GroupsOf(*listed),
            (std::vector<GroupView>{{"newraid_0", 0, {"/dev/sda"}}, {"/dev/md7", 0, {"/dev/sdb", "/dev/sdc"}}}))
      << "a new array reads back under its made-up name";
  EXPECT_EQ(listed->cur_step_count, 2);
  EXPECT_EQ(listed->total_step_count, 7);
}

TEST_F(BuildFiles, OnlyARepairMakesNoBusyMarker) {
  for (const int task : {SPACE_TASK_REPAIR, SPACE_TASK_CREATE, SPACE_TASK_FREE_SPACE_TREE}) {
    // The marker is named after the pid alone, so one left by the previous task would be mistaken
    // for this one's.
    fs::remove_all(sp::kMarkerFolder);
    const Record record = NewRecord(task, "/dev/md2");
    ASSERT_EQ(ORVASpaceBuildFileSet(record.get()), 0);
    // Two truth values are compared: the marker must exist for the other tasks and must be absent
    // for a repair.
    EXPECT_EQ(fs::exists(sp::BusyMarkerPath(getpid())), task != SPACE_TASK_REPAIR) << "task " << task;
  }
}

// Whatever a build file holds, a listing never crashes and takes what it can.
struct HostileCase {
  const char* name;
  std::string text;
  bool listed;
  // Left empty for files that must not be listed; the loop skips those before it would call an
  // empty function.
  std::function<void(const SpaceBuildFileObj&)> check;
};

TEST_F(BuildFiles, HostileFilesAreReadSafely) {
  const std::string longPath(300, 'p');
  // The binary text is given with its length of 10, as it contains a NUL at which a plain literal
  // would end. No text has a pid key, so the pid must come from the file name.
  const HostileCase cases[] = {
      {"Empty", "", false, nullptr},
      {"OnlyUnknownKeys", "foo=1\nbar=2\n", false, nullptr},
      {"Binary", std::string("\x01\xff\x00\x7f=\n\n==\x80", 10), false, nullptr},
      {"CutMidLine", "path=/dev/md2\nspace_type=1\nbuild_ta", true,
       [](const SpaceBuildFileObj& record) {
         EXPECT_STREQ(record.path, "/dev/md2");
         EXPECT_EQ(record.space_type, 1);
         EXPECT_EQ(record.build_task, 0) << "an absent key keeps the zeroed field";
       }},
      {"BadNumbers", "path=/dev/md2\nstep=12abc\nbuild_task=99999999999\nraid_level=-4\n", true,
       [](const SpaceBuildFileObj& record) {
         // A number with trailing letters and one too large for the field both count as absent and
         // leave 0, while the negative level is a valid number and is taken.
         EXPECT_EQ(record.step, 0);
         EXPECT_EQ(record.build_task, 0);
         EXPECT_EQ(record.raid_level, -4);
       }},
      {"LongTextsAreCut", "path=" + longPath + "\npool_path=" + longPath + "\n", true,
       [&](const SpaceBuildFileObj& record) {
         // The two fields have different room: path keeps 256 characters and pool_path 127, each
         // followed by its NUL.
         EXPECT_EQ(std::string(record.path), longPath.substr(0, 256));
         EXPECT_EQ(std::string(record.pool_path), longPath.substr(0, 127));
       }},
      {"GarbledGroups", "path=/dev/vg1\nmulti_raid_disks=||;;|x\n", true,
       [](const SpaceBuildFileObj& record) {
         // The bad group value costs only the groups; the record itself is still listed with its
         // path.
         EXPECT_FALSE(record.multi_raid_disks);
         EXPECT_EQ(record.blOwnGroups, 0);
       }},
      {"GroupNameTooLong", "path=/dev/vg1\nmulti_raid_disks=" + longPath + "|d1\n", true,
       [](const SpaceBuildFileObj& record) { EXPECT_FALSE(record.multi_raid_disks); }},
      {"EmptyListPieces", "disks=,,/dev/sda,,\nbuilding_devices=\n", true,
       [](const SpaceBuildFileObj& record) {
         EXPECT_EQ(ItemsOf(record.disks), std::vector<std::string>{"/dev/sda"});
         EXPECT_TRUE(ItemsOf(record.building_devices).empty());
       }},
      {"LongestList", "path=/dev/md2\ndisks=" + std::string(sp::kListValueMax, 'x') + "\n", true,
       [](const SpaceBuildFileObj& record) { EXPECT_EQ(ItemsOf(record.disks).size(), 1u); }},
      {"HugeLine", "path=/dev/md2\ndisks=" + std::string(1 << 20, 'x') + "\n", false, nullptr},
  };
  int seq = 0;
  for (const auto& testCase : cases) {
    SCOPED_TRACE(testCase.name);
    // Each case needs an empty folder, or the file of the case before would be listed along with
    // it.
    fs::remove_all(sp::kRunFolder);
    Write(sp::BuildFilePath(getpid(), ++seq), testCase.text);
    const Record listed = Listed();
    // Having one known key decides whether a file is listed. The huge line is the exception: its
    // path is good, yet the overlong line after it rejects the whole file.
    ASSERT_EQ(listed != nullptr, testCase.listed);
    if (!listed) continue;
    EXPECT_EQ(listed->pid, getpid()) << "a file without its pid takes the pid of its name";
    EXPECT_EQ(listed->fileSeq, seq);
    testCase.check(*listed);
  }
}

TEST_F(BuildFiles, ReadingAMissingFileFailsWithAStateFileError) {
  const Record record(ORVASpaceBuildFileObjAlloc());
  EXPECT_EQ(ReadSpaceBuildFromFile("/run/space/none", record.get()), -1);
  // The error code is read right after the first call, before the next one can change it.
  EXPECT_EQ(OLIBCErrGet(), OLIBC_ERR_STATE_FILE);
  EXPECT_EQ(ReadSpaceBuildFromFile("/run/space/none", nullptr), -1);
}

TEST_F(BuildFiles, WithoutTheFolderTheListIsEmpty) {
  EXPECT_FALSE(Listed());
  SpaceBuildFileObj* notEmpty = ORVASpaceBuildFileObjAlloc();
  // A filled pointer is refused and left alone, so the test still owns the record and has to free
  // it.
  EXPECT_EQ(ORVASpaceBuildFileGet(&notEmpty), -1);
  ORVASpaceBuildFileObjFree(notEmpty);
}

TEST_F(BuildFiles, FilesOfDeadProcessesAreDeletedAndNotListed) {
  const pid_t dead = DeadPid();
  const LiveChild live;
  for (const pid_t pid : {dead, live.Pid()}) {
    Record record = NewRecord(SPACE_TASK_CREATE, pid == dead ? "/dev/md2" : "/dev/md3");
    // The pid is replaced after NewRecord, because the names of the build file and of its marker
    // are made from this field.
    record->pid = pid;
    ASSERT_EQ(ORVASpaceBuildFileSet(record.get()), 0);
    Write(sp::BuildFileTemporaryPath(pid, 0), "pid=1\n");
  }
  // A second file of the dead process, without a pid key, shows that the clean-up goes by the name
  // and covers more than one sequence number.
  Write(sp::BuildFilePath(dead, 1), "path=/dev/md4\n");

  // Listing is also what deletes, so the checks on the files only make sense after this call.
  const Record listed = Listed();
  EXPECT_EQ(PathsOf(listed.get()), std::vector<std::string>{"/dev/md3"});
  for (const std::string& gone : {sp::BuildFilePath(dead, 0), sp::BuildFilePath(dead, 1),
                                  sp::BuildFileTemporaryPath(dead, 0), sp::BusyMarkerPath(dead)}) {
    EXPECT_FALSE(fs::exists(gone)) << gone;
  }
  EXPECT_TRUE(fs::exists(sp::BusyMarkerPath(live.Pid())));
  EXPECT_TRUE(fs::exists(sp::BuildFileTemporaryPath(live.Pid(), 0))) << "a live writer's temporary file is its own";
}

TEST_F(BuildFiles, AHalfWrittenTemporaryFileIsNotListed) {
  const Record record = NewRecord(SPACE_TASK_EXPAND_WITH_DISKS, "/dev/vg1");
  ASSERT_EQ(ORVASpaceBuildFileSet(record.get()), 0);
  // The temporary file claims another task than the finished one, so reading it by mistake would
  // show in build_task.
  Write(sp::BuildFileTemporaryPath(getpid(), 0), "pid=1\npath=/dev/vg1\nbuild_task=3\n");
  // This temporary file has no finished counterpart and must not appear as a second record either.
  Write(sp::BuildFileTemporaryPath(getpid(), 8), "path=/dev/vg2\n");
  const Record listed = Listed();
  ASSERT_TRUE(listed);
  EXPECT_FALSE(listed->pNext);
  EXPECT_EQ(listed->build_task, SPACE_TASK_EXPAND_WITH_DISKS);
}

// A write that cannot be done keeps the previous build file, leaves no temporary file and the caller's umask, logs
// the step that failed, and takes away a busy marker that only it made.
struct FailureCase {
  const char* name;
  // The text that exactly one syslog line must contain after the failed write.
  std::string logged;
  std::function<std::function<void()>()> provoke;  // answers its undo
};

TEST_F(BuildFiles, AFailedWriteKeepsThePreviousFile) {
  const std::string file = sp::BuildFilePath(getpid(), 0);
  const std::string temporary = sp::BuildFileTemporaryPath(getpid(), 0);
  const std::string marker = sp::BusyMarkerPath(getpid());
  const FailureCase cases[] = {
      {"TemporaryNameHeldByAFolder", "Failed to fopen " + temporary + ", errno=",
       [temporary] {
         // A directory cannot be opened for writing, and with something inside it a plain removal
         // will not clear it out of the way either.
         fs::create_directories(temporary + "/keep");
         return std::function<void()>([temporary] { fs::remove_all(temporary); });
       }},
      {"WriteBeyondTheFileSizeLimit", "Failed to write " + temporary + ", errno=",
       [] {
         // Exceeding the limit raises SIGXFSZ, which by default ends the process; ignored, it lets
         // the write fail with an error instead.
         const auto handler = signal(SIGXFSZ, SIG_IGN);
         rlimit before{};
         getrlimit(RLIMIT_FSIZE, &before);
         rlimit small = before;
         // Only the soft limit drops, so the undo may raise it again. 64 bytes are less than the
         // disks line alone needs, with 20 entries making 179 characters.
         small.rlim_cur = 64;
         setrlimit(RLIMIT_FSIZE, &small);
         return std::function<void()>([before, handler] {
           setrlimit(RLIMIT_FSIZE, &before);
           signal(SIGXFSZ, handler);
         });
       }},
      {"RenameOntoADirectory", "Fail to rename [" + temporary + "] to [" + file + "]. ",
       [file] {
         // A file cannot be renamed onto a directory. The undo does nothing, since the directory
         // must still be there for the comparison and the next round wipes the folder.
         fs::remove(file);
         fs::create_directories(file + "/keep");
         return std::function<void()>([] {});
       }},
  };
  // What is at the build file's path: its text, or a mark for a directory.
  const auto present = [&file] { return fs::is_directory(file) ? std::string("a directory") : Read(file); };
  for (const bool previous : {true, false}) {
    for (const auto& testCase : cases) {
      SCOPED_TRACE(std::string(testCase.name) + (previous ? " over a previous file" : " as the first write"));
      fs::remove_all(sp::kRunFolder);
      fs::remove_all(sp::kMarkerFolder);
      Record record = NewRecord(SPACE_TASK_EXPAND_WITH_DISKS, "/dev/vg1");
      if (previous) {
        ASSERT_EQ(ORVASpaceBuildFileSet(record.get()), 0);
      }
      // The record grows after the first write, so a previous file that was replaced after all
      // would differ from the text noted before.
      Push(record->disks, std::vector<std::string>(20, "/dev/sdx"));

      // The folder is made beforehand so that the provoked obstacle has a place and the write gets
      // as far as the step under test.
      ASSERT_EQ(ORVASpaceTmpFolderCreate(), 0);
      const auto undo = testCase.provoke();
      // Noted after the provocation, because the rename case itself changes what stands at this
      // path.
      const std::string before = present();
      // Lines logged by earlier writes would spoil the count of exactly one.
      ClearSyslog();
      const mode_t callers = umask(027);
      const int answer = ORVASpaceBuildFileUpdate(9, "/dev/md5", record.get());
      // Setting a umask returns the one before, so this line both restores the caller's mask and
      // tells what the write left behind.
      const mode_t after = umask(callers);
      // This has to be looked at before the undo, which deletes the temporary path in one case.
      // Asking for a regular file leaves out the directory put there on purpose.
      const bool temporaryLeft = fs::is_regular_file(temporary);
      // The file size limit holds for the whole process, so it is lifted before any check can fail
      // and write its report.
      undo();

      EXPECT_EQ(answer, -1);
      EXPECT_EQ(after, 027u) << "the umask is the caller's again";
      EXPECT_FALSE(temporaryLeft);
      EXPECT_EQ(present(), before);
      // With a previous file the marker was there before and stays; without one the failed write
      // made it and has to take it away.
      EXPECT_EQ(fs::exists(marker), previous) << "the marker stays only with the build file it was made with";
      EXPECT_EQ(LinesWith(testCase.logged).size(), 1u) << testCase.logged;
    }
  }
}

TEST_F(BuildFiles, AFolderThatCannotBeMadeFailsTheWriteAndKeepsTheUmask) {
  // A plain file under the folder's name makes creating the folder fail.
  Write("/run/space", "a file where the folder belongs");
  const Record record = NewRecord(SPACE_TASK_CREATE, "/dev/md2");
  const mode_t callers = umask(077);
  const int answer = ORVASpaceBuildFileSet(record.get());
  EXPECT_EQ(umask(callers), 077u);
  EXPECT_EQ(answer, -1);
  // With the obstacle gone, the refusal below can only be due to the null record.
  fs::remove("/run/space");
  EXPECT_EQ(ORVASpaceBuildFileSet(nullptr), -1);
}

TEST_F(BuildFiles, CommittedCopiesComeBackOnceOnRestore) {
  SpaceBuildFileObj* none = nullptr;
  // A missing folder gets the answer 1, distinct from the 0 given when the folder exists but holds
  // nothing.
  EXPECT_EQ(ORVASpaceBuildFileRestore(&none), 1) << "no folder yet";
  EXPECT_EQ(OLIBCErrGet(), OLIBC_ERR_STATE_FILE);
  EXPECT_FALSE(none);

  Record first = NewRecord(SPACE_TASK_EXPAND_WITH_DISKS, "/dev/vg1", 1);
  Record second = NewRecord(SPACE_TASK_TO_RAID1, "/dev/md2", 2);
  AddGroup(second.get(), "/dev/md2", {"/dev/sdd"});
  for (const auto* record : {first.get(), second.get()}) {
    ASSERT_EQ(ORVASpaceBuildFileSet(record), 0);
    // Committing copies the build file, so the file has to be written first.
    ASSERT_EQ(ORVASpaceBuildFileCommit(record), 0) << "/var/lib/space is made too";
  }
  EXPECT_EQ(Read(sp::PersistentCopyPath(getpid(), 2)), Read(sp::BuildFilePath(getpid(), 2)));
  // Three kinds of leftover: a name of the wrong form, a temporary name, and a proper name whose
  // text has no known key. None may be restored, and all must go.
  Write(std::string(sp::kPersistentFolder) + "/stray", "pid=1\n");
  Write(std::string(sp::kPersistentFolder) + "/7_1.tmp", "pid=7\n");
  Write(std::string(sp::kPersistentFolder) + "/7_2", "no key of a build file\n");

  const auto runFolder = [] {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(sp::kRunFolder)) names.push_back(entry.path().filename());
    // A directory is read in no particular order, so the names are sorted before two readings are
    // compared.
    std::sort(names.begin(), names.end());
    return names;
  };
  const auto before = runFolder();
  SpaceBuildFileObj* raw = nullptr;
  ASSERT_EQ(ORVASpaceBuildFileRestore(&raw), 0);
  const Record restored(raw);
  EXPECT_EQ(runFolder(), before) << "restoring writes and removes no build file";
  EXPECT_EQ(PathsOf(restored.get()), (std::vector<std::string>{"/dev/md2", "/dev/vg1"}));
  const SpaceBuildFileFilter filter{"/dev/md2", nullptr};
  const SpaceBuildFileObj* found = ORVASpaceBuildFileSearch(restored.get(), &filter);
  ASSERT_TRUE(found);
  // The sequence number is not in the text, so it must have come from the name of the copy.
  EXPECT_EQ(found->fileSeq, 2);
  EXPECT_EQ(GroupsOf(*found), (std::vector<GroupView>{{"/dev/md2", 0, {"/dev/sdd"}}}));
  EXPECT_TRUE(fs::is_empty(sp::kPersistentFolder)) << "copies, unreadable copies and strays are deleted";

  // The first list belongs to restored by now, and the pointer is cleared so that the second call
  // starts from an empty one.
  raw = nullptr;
  ASSERT_EQ(ORVASpaceBuildFileRestore(&raw), 0);
  EXPECT_FALSE(raw) << "nothing comes back twice";
}

TEST_F(BuildFiles, CommitAfterTheBuildFileIsGoneDeletesTheCopy) {
  const Record record = NewRecord(SPACE_TASK_EXPAND_WITH_DISKS, "/dev/vg1");
  ASSERT_EQ(ORVASpaceBuildFileSet(record.get()), 0);
  ASSERT_EQ(ORVASpaceBuildFileCommit(record.get()), 0);
  ASSERT_TRUE(fs::exists(sp::PersistentCopyPath(getpid(), 0)));
  // Without a build file a commit has nothing to copy; it treats the operation as over, deletes
  // the copy and answers 0.
  fs::remove(sp::BuildFilePath(getpid(), 0));
  EXPECT_EQ(ORVASpaceBuildFileCommit(record.get()), 0);
  EXPECT_FALSE(fs::exists(sp::PersistentCopyPath(getpid(), 0)));
  EXPECT_EQ(ORVASpaceBuildFileCommit(nullptr), -1);
}

TEST_F(BuildFiles, CommitAnswersTheCopyProgramsExitCode) {
  const Record record = NewRecord(SPACE_TASK_EXPAND_WITH_DISKS, "/dev/vg1");
  ASSERT_EQ(ORVASpaceBuildFileSet(record.get()), 0);
  {
    // The scripted program stands in for the real one only until the end of this block.
    const auto copy = ScriptTool("/bin/cp", "exit 3");
    EXPECT_EQ(ORVASpaceBuildFileCommit(record.get()), 3);
  }
  // The failed commit must leave nothing behind that a later restore could take for a valid copy.
  EXPECT_FALSE(fs::exists(sp::PersistentCopyPath(getpid(), 0)));
  EXPECT_EQ(ORVASpaceBuildFileCommit(record.get()), 0) << "the real copy program";
  EXPECT_TRUE(fs::exists(sp::PersistentCopyPath(getpid(), 0)));
}

TEST_F(BuildFiles, RemoveDeletesTheFileItsCopyAndTheMarker) {
  Record head = NewRecord(SPACE_TASK_EXPAND_WITH_DISKS, "/dev/vg1", 1);
  // The push works on a raw list head, so ownership is given up here and taken back for both
  // records at once below.
  SpaceBuildFileObj* list = head.release();
  ORVASpaceBuildFileObjPush(&list, NewRecord(SPACE_TASK_CREATE, "/dev/md5", 2).release());
  const Record records(list);
  for (const auto* record = records.get(); record; record = record->pNext) {
    ASSERT_EQ(ORVASpaceBuildFileSet(record), 0);
    ASSERT_EQ(ORVASpaceBuildFileCommit(record), 0);
  }
  // Given the head, the call works through the whole list, which is why both folders are empty
  // afterwards.
  EXPECT_EQ(ORVASpaceBuildFileRemove(records.get()), 0);
  EXPECT_TRUE(fs::is_empty(sp::kRunFolder));
  EXPECT_TRUE(fs::is_empty(sp::kPersistentFolder));
  EXPECT_FALSE(fs::exists(sp::BusyMarkerPath(getpid())));
  EXPECT_EQ(ORVASpaceBuildFileRemove(records.get()), 0) << "files already gone are fine";

  // A directory with contents in place of the build file cannot be removed as a file, so one path
  // stays behind.
  fs::create_directories(sp::BuildFilePath(getpid(), 1) + "/full");
  EXPECT_EQ(ORVASpaceBuildFileRemove(records.get()), -1) << "a file that stays is reported";
}

// An operation that pauses its own space writes a second build file and removes it again: the process stays busy.
TEST_F(BuildFiles, TheMarkerStaysWhileTheProcessHoldsAnotherBuildFile) {
  // Both records have the pid of this process and differ in their sequence number, so they share
  // one marker.
  const Record own = NewRecord(SPACE_TASK_RAID1_TO_RAID5, "/dev/vg1", 1);
  const Record pause = NewRecord(SPACE_TASK_RAID1_TO_RAID5, "/volume1", 2);
  ASSERT_EQ(ORVASpaceBuildFileSet(own.get()), 0);
  ASSERT_EQ(ORVASpaceBuildFileSet(pause.get()), 0);
  // The marker goes with the last build file of the process, not with the one that is removed
  // first.
  EXPECT_EQ(ORVASpaceBuildFileRemove(pause.get()), 0);
  EXPECT_TRUE(fs::exists(sp::BusyMarkerPath(getpid())));
  EXPECT_EQ(ORVASpaceBuildFileRemove(own.get()), 0);
  EXPECT_FALSE(fs::exists(sp::BusyMarkerPath(getpid())));
}

TEST_F(BuildFiles, InitPushAndSearch) {
  Record record(ORVASpaceBuildFileObjAlloc());
  // These fields are filled beforehand to show which of them the initialisation clears and which
  // it leaves.
  strcpy(record->reuse_space_id, "reuse_2");
  strcpy(record->pool_path, "/dev/vg2");
  record->raid_level = 8;
  Push(record->disks, {"/dev/sda"});
  const std::string longPath(300, 'q');
  ASSERT_EQ(ORVASpaceBuildFileObjInit(4, SPACE_TASK_REPAIR, 6, longPath.c_str(), 4, 6, record.get()), 0);
  EXPECT_EQ(record->pid, getpid());
  EXPECT_EQ(record->fileSeq, 4);
  EXPECT_EQ(std::string(record->path), longPath.substr(0, 256));
  EXPECT_TRUE(ItemsOf(record->disks).empty());
  EXPECT_STREQ(record->pool_path, "");
  EXPECT_EQ(record->raid_level, 0);
  EXPECT_STREQ(record->reuse_space_id, "reuse_2") << "kept";
  EXPECT_EQ(ORVASpaceBuildFileObjInit(0, 0, 0, nullptr, 0, 0, record.get()), -1);

  // Pushed records go right after the head.
  SpaceBuildFileObj* list = nullptr;
  const char* paths[] = {"/dev/md2", "/dev/md3", "/dev/md4"};
  const char* disks[] = {"/dev/sda", "/dev/sdb", "/dev/sdb"};
  // The insertion point gives an order that is not the order of pushing: md2 alone, then md2 and
  // md3, then md4 goes in behind the head, giving md2, md4, md3.
  for (int i = 0; i < 3; ++i) {
    Record one = NewRecord(SPACE_TASK_CREATE, paths[i]);
    Push(one->disks, {disks[i]});
    ORVASpaceBuildFileObjPush(&list, one.release());
  }
  const Record records(list);
  EXPECT_EQ(PathsOf(records.get()), (std::vector<std::string>{"/dev/md2", "/dev/md3", "/dev/md4"}));
  EXPECT_STREQ(records->path, "/dev/md2");
  EXPECT_STREQ(records->pNext->path, "/dev/md4");

  struct {
    const char* path;
    const char* disk;
    const char* found;
  } const searches[] = {
      {"/dev/md3", nullptr, "/dev/md3"},    {nullptr, "/dev/sdb", "/dev/md4"},
      {"/dev/md3", "/dev/sdb", "/dev/md4"},  // the first record matching either, in list order
      {"/dev/md9", "/dev/sdz", nullptr},    {nullptr, nullptr, nullptr},
  };
  // With the list in the order md2, md4, md3, the disk /dev/sdb is found on md4 first, even when
  // the path of md3 is asked for as well. A null field of the filter matches nothing.
  for (const auto& search : searches) {
    const SpaceBuildFileFilter filter{search.path, search.disk};
    const SpaceBuildFileObj* found = ORVASpaceBuildFileSearch(records.get(), &filter);
    EXPECT_EQ(found ? std::string(found->path) : "none", search.found ? search.found : "none");
  }
  EXPECT_FALSE(ORVASpaceBuildFileSearch(records.get(), nullptr));
}

TEST_F(BuildFiles, ARecordOfTheCallersOwnGainsNoLists) {
  // Zeroed on the stack, this record has null list pointers, and the initialisation must not
  // allocate lists that nobody would free.
  SpaceBuildFileObj own{};
  ASSERT_EQ(ORVASpaceBuildFileObjInit(0, SPACE_TASK_FREE_SPACE_TREE, 8, "/volume1", SPACE_TYPE_VOLUME,
                                      SPACE_DEVICE_RAID_GROUP, &own),
            0);
  EXPECT_FALSE(own.building_devices);
  EXPECT_FALSE(own.disks);
  ASSERT_EQ(ORVASpaceBuildFileSet(&own), 0);
  const std::string text = Read(sp::BuildFilePath(getpid(), 0));
  EXPECT_EQ(text.find("building_devices="), std::string::npos) << text;
  // The line break in front keeps a multi_raid_disks line from matching.
  EXPECT_EQ(text.find("\ndisks="), std::string::npos) << text;
  EXPECT_NE(text.find("step=8\n"), std::string::npos) << text;
}

TEST(DiskReplaceGroup, TargetsTheArrayOfTheReplacedDisk) {
  RAIDList* arrays = nullptr;
  const std::vector<std::pair<const char*, std::vector<const char*>>> layout = {
      {"/dev/md2", {"/dev/sda3", "/dev/sdb3"}}, {"/dev/md3", {"/dev/sdc3", "/dev/sdd3"}}};
  for (const auto& [path, members] : layout) {
    // Zeroed memory gives the array a null disk list, onto which the members below are pushed.
    auto* array = static_cast<RAIDInfo*>(calloc(1, sizeof(RAIDInfo)));
    strcpy(array->szPath, path);
    for (const char* member : members) {
      RAIDDisk* disk = RAIDDiskListAlloc();
      strcpy(disk->szPath, member);
      RAIDDiskListPush(&array->pDisks, disk);
    }
    ASSERT_EQ(RAIDListPush(&arrays, array), 0);
  }
  // This owner alone frees the arrays; the space record only borrows the pointer.
  const Owned<RAIDList> owner(arrays);
  SpaceInfo space{};
  space.pRaidList = arrays;

  SpaceMultiDiskGroupIn* group = nullptr;
  // /dev/sdd3 is a member of /dev/md3, so the group targets that array as an existing one, and its
  // disk list holds the new disk, not the replaced one.
  ASSERT_EQ(ORVASpaceDiskReplaceFakeMultiRaidInputGet(&space, "/dev/sdd3", "/dev/sde", &group), 0);
  ASSERT_TRUE(group);
  EXPECT_FALSE(group->pNext);
  ASSERT_TRUE(group->pTarget);
  EXPECT_STREQ(group->pTarget->szPath, "/dev/md3");
  EXPECT_EQ(group->pTarget->isNew, 0);
  EXPECT_EQ(ItemsOf(group->pDisks), std::vector<std::string>{"/dev/sde"});
  // /dev/sda3 would be found in /dev/md2, so the refusal is due only to the pointer still holding
  // the first group.
  EXPECT_EQ(ORVASpaceDiskReplaceFakeMultiRaidInputGet(&space, "/dev/sda3", "/dev/sde", &group), -1)
      << "the group pointer must be empty";
  ORVASpaceMultiDiskGroupInFree(group, ORVASpaceMultiRAIDAddDiskInFree);

  // Cleared, or the next call would fail for the filled pointer and not for the unknown disk.
  group = nullptr;
  EXPECT_EQ(ORVASpaceDiskReplaceFakeMultiRaidInputGet(&space, "/dev/sdz3", "/dev/sde", &group), -1);
  EXPECT_FALSE(group);
  // A space without any arrays has nowhere to look for the disk, so it is refused as well.
  SpaceInfo single{};
  EXPECT_EQ(ORVASpaceDiskReplaceFakeMultiRaidInputGet(&single, "/dev/sda3", "/dev/sde", &group), -1);
}

}  // namespace
}  // namespace orva::test
