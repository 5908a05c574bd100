// The hooks of the space operations, as their programs see them: scripts in the sandbox's own /usr/orva/hooks record
// the environment they are run with.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include <orva/platform/errors.h>
#include <orva/platform/hooks.h>
#include <orva/storage/partition.h>
#include <orva/storage/raid.h>
#include <orva/storage/space.h>
#include <orva/storage/space_add_disk.h>
#include <orva/storage/space_hooks.h>
#include <orva/storage/space_meta.h>
#include <orva/storage/space_request.h>

#include "base/file.h"
#include "base/owned.h"
#include "base/text.h"
#include "unit/partition/layout_test_disks.h"
#include "unit/util/test_helpers.h"

namespace {

using orva::test::LinesWith;
using orva::test::ListOf;

// An event's programs live in <event>.d below this folder, so "create" is served from
// /usr/orva/hooks/space/create.d.
constexpr const char* kHooks = "/usr/orva/hooks/space";
constexpr const char* kRecords = "/tmp/space-hooks";
// Bounds the wait for a detached program. A blocking action needs no wait, because its programs
// have ended when it returns. When the time runs out the reader gets an empty map, so a test fails
// on its comparison instead of hanging.
constexpr auto kDetachedDeadline = std::chrono::seconds(20);
constexpr auto kPoll = std::chrono::milliseconds(20);

using Arguments = std::map<std::string, std::string>;

// Installs a program for an event ("create" for "space/create") that writes its hook variables, without their
// "ORVA_HOOK_" prefix, to /tmp/space-hooks/<event>.<action>, and fails when told so.
void Program(const std::string& event, int exitCode = 0) {
  const std::string folder = orva::Format("%s/%s.d", kHooks, event.c_str());
  std::filesystem::create_directories(folder);
  std::filesystem::create_directories(kRecords);
  // The shell expands $ORVA_HOOK_ACTION at run time, so one program serves both actions and leaves
  // separate files, such as expand.pre and expand.post. The output goes to a .new file first and
  // is then renamed: a reader that polls for the final name can never meet a half-written record.
  // The exit code comes last, so a program told to fail still leaves its record.
  const std::string body = orva::Format(
      "#!/bin/sh\n"
      "out=%s/%s.$ORVA_HOOK_ACTION\n"
      "env | grep '^ORVA_HOOK_' | sed 's/^ORVA_HOOK_//' | sort >$out.new && mv $out.new $out\n"
      "exit %d\n",
      kRecords, event.c_str(), exitCode);
  // The mode makes the script executable. A failed assertion leaves only this function, not the
  // calling test, which then goes on and fails on the missing record.
  ASSERT_TRUE(orva::ReplaceFile(folder + "/10-record", body, 0755));
}

// Since the record is renamed into place, its existence also means that it is complete.
bool Recorded(const std::string& event, const char* action) {
  return std::filesystem::exists(orva::Format("%s/%s.%s", kRecords, event.c_str(), action));
}

// What a program of the event received for the action; empty when it did not run. A detached program is waited for.
Arguments Received(const std::string& event, const char* action = "pre", bool wait = false) {
  const auto start = std::chrono::steady_clock::now();
  // Without wait the loop is skipped and the record is read at once. The steady clock keeps the
  // deadline independent of changes to the system time.
  while (wait && !Recorded(event, action) && std::chrono::steady_clock::now() - start < kDetachedDeadline) {
    std::this_thread::sleep_for(kPoll);
  }
  Arguments arguments;
  const auto text = orva::ReadFile(orva::Format("%s/%s.%s", kRecords, event.c_str(), action));
  if (!text) return arguments;
  for (const auto& line : orva::Split(*text, '\n')) {
    // Cuts at the first '=', so a value may itself contain one. Lines without '=', such as the
    // empty one after the last newline, are skipped.
    const auto at = line.find('=');
    if (at != std::string::npos) arguments[line.substr(0, at)] = line.substr(at + 1);
  }
  return arguments;
}

// Builds a space from zeroed memory, so whatever is not set here stays null or zero: there is no
// RAID list and the health is not degraded. Tests that need either set it themselves. The strings
// are copied without a length check and must fit the fields of SpaceInfo.
SpaceInfo Space(const char* path, const char* parent, uint32_t type, const char* reference) {
  SpaceInfo space{};
  std::strcpy(space.szPath, path);
  std::strcpy(space.szParent, parent);
  std::strcpy(space.szReference, reference);
  std::strcpy(space.szUUID, "0a1b2c3d:4e5f6a7b");
  space.type = type;
  space.deviceType = SPACE_DEVICE_RAID_GROUPS;
  space.status.action = SPACE_TASK_NONE;
  return space;
}

// Gives each test an empty hooks folder, an empty record folder and a registry that knows only
// pool_. A test installs its programs, opens an event into handle_, sets arguments, fires an
// action and compares the record. At most one event is open in handle_ at a time; a test that
// opens another closes the previous one first.
class SpaceHooks : public testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::remove_all("/usr/orva/hooks");
    std::filesystem::remove_all(kRecords);
    std::filesystem::create_directories("/run/space");
    ::unlink(SPACE_META_FILE);
    orva::test::ClearSyslog();
    // Clears the last error, so that a later check of the error code cannot be satisfied by one
    // left from an earlier test.
    OLIBCErrSetEx(0, nullptr, 0);
    // The old registry file has to be gone before this entry is written. The entry is what lets
    // pool_ resolve to "reuse_3"; unknownPool_ gets none, and its lookups fail for that reason.
    Owned<SpaceMeta> entry(ORVASpaceMetaAlloc());
    std::strcpy(entry->szReuseId, "reuse_3");
    ASSERT_EQ(ORVASpaceMetaRegister(pool_.szPath, entry.get()), 0);
  }
  void TearDown() override {
    // Closes whatever event the test left open. The handle may be 0 here, for a test that closed
    // its event itself.
    OLIBPluginExit(handle_);
    std::filesystem::remove_all("/usr/orva/hooks");
    std::filesystem::remove_all(kRecords);
    ::unlink(SPACE_META_FILE);
  }
  template <class T>
  using Owned = orva::Owned<T>;

  // Fires the before action, blocking, as the operations do.
  int Before() { return SpacePluginAction(SPACE_PLUGIN_BEFORE, handle_, 0, 1); }

  // Path and parent are the same, which makes this a top-level space. The volume below names the
  // pool as its parent instead.
  SpaceInfo pool_ = Space("/dev/vg2", "/dev/vg2", SPACE_TYPE_POOL, "@storage_pool");
  SpaceInfo poolVolume_ = Space("/dev/vg2/volume_1", "/dev/vg2", SPACE_TYPE_VOLUME, "/volume1");
  // A top-level pool that the registry does not know: its reuse id cannot be had.
  SpaceInfo unknownPool_ = Space("/dev/vg9", "/dev/vg9", SPACE_TYPE_POOL, "@storage_pool");
  // 0 stands for no open event. A test that closes the handle without opening another resets it to
  // 0, so that TearDown does not close it a second time.
  OLIBPluginHandle handle_ = 0;
};

TEST_F(SpaceHooks, EachInitOpensItsOwnEvent) {
  using Init = int (*)(OLIBPluginHandle*);
  const struct {
    Init init;
    const char* event;
  } kEvents[] = {
      {SpacePluginCreateInit, "create"},      {SpacePluginDeleteInit, "delete"},
      {SpacePluginRepairInit, "repair"},      {SpacePluginExpandInit, "expand"},
      {SpacePluginMigrateInit, "migrate"},    {SpacePluginDiskReplaceInit, "disk_replace"},
      {SpacePluginDegradeInit, "degrade"},    {SpacePluginExpandUnallocatedInit, "expand_unallocated"},
      {SpacePluginExpandLVInit, "expand_lv"},
  };
  // All nine programs are in place before the first event fires. An init that opened the wrong
  // event would then write another event's record, and the comparison below would find nothing
  // under the expected name.
  for (const auto& [init, event] : kEvents) Program(event);
  for (const auto& [init, event] : kEvents) {
    SCOPED_TRACE(event);
    // An init without a place for the handle is refused.
    EXPECT_EQ(init(nullptr), -1);
    OLIBPluginExit(handle_);
    handle_ = 0;
    ASSERT_EQ(init(&handle_), 0);
    ASSERT_EQ(Before(), 0);
    // The whole map is compared, so an extra variable fails the test as well. With no arguments
    // set, a program sees just the action, the event and the result that Before passes, 0.
    const Arguments expected = {{"ACTION", "pre"}, {"EVENT", std::string("space/") + event}, {"RESULT", "0"}};
    EXPECT_EQ(Received(event), expected);
  }
}

TEST_F(SpaceHooks, TheSpaceArgumentsCarryTheReuseIdOfATopLevelSpaceOnly) {
  Program("expand");
  // This volume is its own parent, as a pool is, yet it must not get a reuse id.
  SpaceInfo single = Space("/dev/sdc3", "/dev/sdc3", SPACE_TYPE_VOLUME, "/volume4");
  single.deviceType = SPACE_DEVICE_SINGLE;
  const struct {
    const SpaceInfo* space;
    const char* reuseId;
  } kCases[] = {{&pool_, "reuse_3"}, {&poolVolume_, ""}, {&single, ""}};
  for (const auto& [space, reuseId] : kCases) {
    SCOPED_TRACE(space->szPath);
    OLIBPluginExit(handle_);
    ASSERT_EQ(SpacePluginExpandInit(&handle_), 0);
    ASSERT_EQ(SpacePluginSetSpaceArgs(handle_, space), 0);
    ASSERT_EQ(Before(), 0);
    // An empty REUSE_ID must still be present as a variable; a missing key would make the maps
    // differ. Each round overwrites the same record file, and the differing SPACE_PATH shows that
    // the record belongs to this round.
    const Arguments expected = {
        {"ACTION", "pre"},     {"EVENT", "space/expand"},     {"REFERENCE_PATH", space->szReference}, {"RESULT", "0"},
        {"REUSE_ID", reuseId}, {"SPACE_PATH", space->szPath}, {"UUID", "0a1b2c3d:4e5f6a7b"}};
    EXPECT_EQ(Received("expand"), expected);
  }
  // A top-level pool without a registry entry makes setting the arguments fail, rather than
  // passing an empty reuse id on.
  EXPECT_EQ(SpacePluginSetSpaceArgs(handle_, &unknownPool_), -1);
  EXPECT_FALSE(LinesWith("Failed to get reused if for space [/dev/vg9]").empty());
  EXPECT_EQ(SpacePluginSetSpaceArgs(handle_, nullptr), -1);
  OLIBPluginExit(handle_);
  // The handle was closed just above, and a closed handle is refused like the null one below.
  EXPECT_EQ(SpacePluginSetSpaceArgs(handle_, &pool_), -1);
  handle_ = 0;
  EXPECT_EQ(SpacePluginSetSpaceArgs(0, &pool_), -1);
}

TEST_F(SpaceHooks, AnAddDiskRequestGivesItsLayoutItsDisksAndItsGroups) {
  Program("expand");
  // A target without a path, with the flag 1, shows up as "new_raid" with isNew true. The existing
  // one keeps its path and has isNew false.
  Owned<SpaceMultiRAIDAddDiskIn> fresh(ORVASpaceMultiRAIDAddDiskInAlloc(nullptr, 1));
  Owned<SpaceMultiRAIDAddDiskIn> existing(ORVASpaceMultiRAIDAddDiskInAlloc("/dev/md3", 0));
  SpaceMultiDiskGroupIn* groups = nullptr;
  for (const auto& [disks, target] : std::vector<std::pair<std::vector<std::string>, SpaceMultiRAIDAddDiskIn*>>{
           {{"/dev/sdc"}, fresh.get()}, {{"/dev/sdd", "/dev/sde"}, existing.get()}}) {
    SpaceMultiDiskGroupIn* group = ORVASpaceMultiDiskGroupInAlloc();
    for (const auto& disk : disks) OLIBCSzListPush(&group->pDisks, disk.c_str());
    group->pTarget = target;
    // Push returns the head of the list and keeps the order: the group of /dev/sdc is pushed first
    // and comes first in the expected text.
    groups = ORVASpaceMultiDiskGroupInPush(group, groups);
  }
  const auto disks = ListOf({"/dev/sdc", "/dev/sdd"});
  AddDiskInput input{};
  input.pSpace = &pool_;
  input.pslDisks = disks.get();
  input.pDiskGroups = groups;

  ASSERT_EQ(SpacePluginExpandInit(&handle_), 0);
  ASSERT_EQ(SpacePluginSetAddDiskArgs(handle_, &input), 0);
  ASSERT_EQ(Before(), 0);
  ASSERT_EQ(SpacePluginAction(SPACE_PLUGIN_AFTER, handle_, -1, 1), 0);
  // Frees the groups once both actions have run. Their targets belong to fresh and existing, which
  // release them at the end of the test.
  ORVASpaceMultiDiskGroupInFree(groups, nullptr);

  // The member disks of the test's pool cannot be read, so its layout is the newest one.
  const int index = ORVAPartitionLayoutIdxGet(8, 1);
  ASSERT_GE(index, 0);
  Arguments expected = {
      {"ACTION", "pre"},
      {"DISK_1", "/dev/sdc"},
      {"DISK_2", "/dev/sdd"},
      {"EVENT", "space/expand"},
      {"MULTI_DISK_GROUP_INPUT", R"([{"disks":["/dev/sdc"],"raidPath":"new_raid","isNew":true},)"
                                 R"({"disks":["/dev/sdd","/dev/sde"],"raidPath":"/dev/md3","isNew":false}])"},
      {"NUM_DISKS", "2"},
      {"PARTITITON_LAYOUT_INDEX", std::to_string(index)},
      {"PARTITITON_LAYOUT_VERSION", "8"},
      {"REFERENCE_PATH", "@storage_pool"},
      {"RESULT", "0"},
      {"REUSE_ID", "reuse_3"},
      {"SPACE_PATH", "/dev/vg2"},
      {"UUID", "0a1b2c3d:4e5f6a7b"},
  };
  // Exact comparison: disks are numbered from 1, and NUM_DISKS counts pslDisks alone, 2 here, not
  // the three disks named in the groups.
  EXPECT_EQ(Received("expand"), expected);
  // The after action carries the same arguments and the operation's result.
  expected["ACTION"] = "post";
  expected["RESULT"] = "-1";
  EXPECT_EQ(Received("expand", "post"), expected);

  // A zeroed input has no space, and without one there is nothing to describe.
  AddDiskInput noSpace{};
  EXPECT_EQ(SpacePluginSetAddDiskArgs(handle_, &noSpace), -1);
  EXPECT_EQ(SpacePluginSetAddDiskArgs(handle_, nullptr), -1);
}

// The layout arguments name the oldest layout among the space's member disks and its row of the layout table with RAID:
// rows 11 and 12 are versions 7 and 8.
TEST_F(SpaceHooks, TheLayoutArgumentsNameTheOldestLayoutOfTheMembers) {
  Program("disk_replace");
  using orva::test::FakePartition;
  orva::test::FakeDisks disks;
  constexpr uint64_t kSectors = 16 * 1024 * 1024;
  // The fields after the number are start and length in sectors. On sdc, 256 + 4980480 = 4980736,
  // where its second partition begins; on sdd, 2048 + 4980480 = 4982528. The two disks thus differ
  // only in where the partitions start, and that alone separates version 7 from version 8.
  disks.Add("sdc", kSectors, {FakePartition{1, 256, 4980480}, FakePartition{2, 4980736, 4194304}});
  disks.Add("sdd", kSectors, {FakePartition{1, 2048, 4980480}, FakePartition{2, 4982528, 4194304}});
  const struct {
    std::vector<const char*> members;
    const char* version;
    const char* index;
  } kCases[] = {
      {{"/dev/sdc3", "/dev/sdd3"}, "7", "11"},
      {{"/dev/sdd3"}, "8", "12"},
  };
  const auto added = ListOf({"/dev/sde"});
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.members.front());
    RAIDInfo* array = RAIDInfoAlloc();
    std::strcpy(array->szPath, "/dev/md2");
    for (const char* member : c.members) {
      RAIDDisk* disk = RAIDDiskListAlloc();
      std::strcpy(disk->szPath, member);
      RAIDDiskListPush(&array->pDisks, disk);
    }
    RAIDList* arrays = nullptr;
    ASSERT_EQ(RAIDListPush(&arrays, array), 0);
    // Owns the list, and the array in it, for this round only.
    const Owned<RAIDList> owned(arrays);
    // Works on a copy, so that poolVolume_ does not keep a pointer to a list that is freed at the
    // end of the round.
    SpaceInfo space = poolVolume_;
    space.pRaidList = arrays;
    AddDiskInput input{};
    input.pSpace = &space;
    input.pslDisks = added.get();
    input.szReplacedDisk = "/dev/sdb";
    OLIBPluginExit(handle_);
    ASSERT_EQ(SpacePluginDiskReplaceInit(&handle_), 0);
    ASSERT_EQ(SpacePluginSetDiskReplaceArgs(handle_, &input), 0);
    ASSERT_EQ(Before(), 0);
    const Arguments received = Received("disk_replace");
    EXPECT_EQ(received.at("PARTITITON_LAYOUT_VERSION"), c.version);
    EXPECT_EQ(received.at("PARTITITON_LAYOUT_INDEX"), c.index);
  }
}

TEST_F(SpaceHooks, TheGroupTextIsCutToItsRoom) {
  Program("expand");
  Owned<SpaceMultiRAIDAddDiskIn> fresh(ORVASpaceMultiRAIDAddDiskInAlloc(nullptr, 1));
  SpaceMultiDiskGroupIn* group = ORVASpaceMultiDiskGroupInAlloc();
  // Each name takes 14 characters with its quotes and comma, so 1000 disks need about 14000, well
  // beyond the room for the text.
  for (int i = 0; i < 1000; ++i) OLIBCSzListPush(&group->pDisks, orva::Format("/dev/sd%04d", i).c_str());
  group->pTarget = fresh.get();
  AddDiskInput input{};
  input.pSpace = &poolVolume_;
  input.pDiskGroups = group;
  ASSERT_EQ(SpacePluginExpandInit(&handle_), 0);
  ASSERT_EQ(SpacePluginSetAddDiskArgs(handle_, &input), 0);
  ASSERT_EQ(Before(), 0);
  ORVASpaceMultiDiskGroupInFree(group, nullptr);
  const Arguments received = Received("expand");
  // The input has no disk list, which an expansion accepts; NUM_DISKS is then left out instead of
  // being 0.
  EXPECT_EQ(received.count("NUM_DISKS"), 0u);
  ASSERT_EQ(received.count("MULTI_DISK_GROUP_INPUT"), 1u);
  const std::string& text = received.at("MULTI_DISK_GROUP_INPUT");
  // One less than 10240, which leaves space for a terminating null. The cut falls wherever the
  // room ends, so the text is no longer complete JSON, and only its beginning is compared.
  EXPECT_EQ(text.size(), 10239u);
  EXPECT_TRUE(text.starts_with(R"([{"disks":["/dev/sd0000","/dev/sd0001",)"));
}

TEST_F(SpaceHooks, AMigrationIsNamedByItsTask) {
  Program("migrate");
  // The last two tasks are no migrations. They do not fail the call: the event fires with the name
  // "unknown".
  const std::map<uint32_t, std::string> kNames = {
      {SPACE_TASK_TO_RAID1, "migrate_to_raid1"},
      {SPACE_TASK_RAID1_TO_RAID5, "migrate_to_raid5"},
      {SPACE_TASK_RAID5_TO_RAID6, "migrate_to_raid6"},
      {SPACE_TASK_ADD_MIRROR, "migrate_add_mirror"},
      {SPACE_TASK_TO_RAID5_SPARE, "migrate_to_raid5_add_spare"},
      {SPACE_TASK_JVX_TWO_DISK_REDUNDANCY, "migrate_jvx1_to_jvx2"},
      {SPACE_TASK_RAID1_SYNC, "unknown"},
      {SPACE_TASK_REPAIR, "unknown"},
  };
  const auto disks = ListOf({"/dev/sdf"});
  AddDiskInput input{};
  input.pSpace = &poolVolume_;
  input.pslDisks = disks.get();
  for (const auto& [task, name] : kNames) {
    // Each task gets a freshly opened event, so no argument of the previous round can remain.
    OLIBPluginExit(handle_);
    ASSERT_EQ(SpacePluginMigrateInit(&handle_), 0);
    ASSERT_EQ(SpacePluginSetMigrateArgs(handle_, &input, task), 0);
    ASSERT_EQ(Before(), 0);
    const Arguments received = Received("migrate");
    EXPECT_EQ(received.at("MIGRATE_TYPE"), name) << task;
    EXPECT_EQ(received.at("DISK_1"), "/dev/sdf");
  }
  EXPECT_EQ(SpacePluginSetMigrateArgs(handle_, nullptr, SPACE_TASK_TO_RAID1), -1);
}

TEST_F(SpaceHooks, ADiskReplacementNamesTheReplacedDisk) {
  Program("disk_replace");
  const auto disks = ListOf({"/dev/sdg"});
  AddDiskInput input{};
  input.pSpace = &poolVolume_;
  input.pslDisks = disks.get();
  input.szReplacedDisk = "/dev/sdb";
  ASSERT_EQ(SpacePluginDiskReplaceInit(&handle_), 0);
  ASSERT_EQ(SpacePluginSetDiskReplaceArgs(handle_, &input), 0);
  ASSERT_EQ(Before(), 0);
  const Arguments received = Received("disk_replace");
  EXPECT_EQ(received.at("REPLACED_DISK"), "/dev/sdb");
  EXPECT_EQ(received.at("NUM_DISKS"), "1");
  EXPECT_EQ(received.at("DISK_1"), "/dev/sdg");
  EXPECT_EQ(received.at("REUSE_ID"), "");
  // The volume has no RAID list and therefore no member whose layout could be read, so the newest
  // version is reported.
  EXPECT_EQ(received.at("PARTITITON_LAYOUT_VERSION"), "8");

  // Takes away one required input at a time. Unlike an expansion, a replacement is refused without
  // its disk list.
  input.szReplacedDisk = nullptr;
  EXPECT_EQ(SpacePluginSetDiskReplaceArgs(handle_, &input), -1);
  input.szReplacedDisk = "/dev/sdb";
  input.pslDisks = nullptr;
  EXPECT_EQ(SpacePluginSetDiskReplaceArgs(handle_, &input), -1);
}

TEST_F(SpaceHooks, GrowingALogicalVolumeGivesItsMountPointAndTheNewSizeInBytes) {
  Program("expand_lv");
  ASSERT_EQ(SpacePluginExpandLVInit(&handle_), 0);
  // The size is given in MiB: 1024 * 1048576 = 1073741824 bytes.
  ASSERT_EQ(SpacePluginSetExpandLVArgs(handle_, &poolVolume_, 1024), 0);
  ASSERT_EQ(Before(), 0);
  const Arguments received = Received("expand_lv");
  EXPECT_EQ(received.at("MOUNT_POINT"), "/volume1");
  EXPECT_EQ(received.at("NEW_SIZE"), "1073741824");
  // Sizes beyond 4 TiB do not wrap.
  ASSERT_EQ(SpacePluginSetExpandLVArgs(handle_, &poolVolume_, 8ULL << 20), 0);
  ASSERT_EQ(Before(), 0);
  EXPECT_EQ(Received("expand_lv").at("NEW_SIZE"), "8796093022208");
  // A pool is refused because its reference, "@storage_pool", is no mount point.
  EXPECT_EQ(SpacePluginSetExpandLVArgs(handle_, &pool_, 1024), -1);
  EXPECT_EQ(SpacePluginSetExpandLVArgs(handle_, nullptr, 1024), -1);
  EXPECT_EQ(SpacePluginSetExpandLVArgs(0, &poolVolume_, 1024), -1);
}

// A failing program is the answer of the action, passed on as it is.
TEST_F(SpaceHooks, AnActionAnswersWhatItsProgramsAnswer) {
  Program("repair", 1);
  ASSERT_EQ(SpacePluginRepairInit(&handle_), 0);
  EXPECT_EQ(Before(), 1);
  EXPECT_EQ(SpacePluginAction(SPACE_PLUGIN_AFTER, handle_, -1, 1), 1);
  // The operation's result, -1, reaches the program, while the call returns the program's own exit
  // code, 1. The two are not mixed.
  EXPECT_EQ(Received("repair", "post").at("RESULT"), "-1");
  // An action that is neither before nor after is refused, and so is a null handle.
  EXPECT_EQ(SpacePluginAction(3, handle_, 0, 1), -1);
  EXPECT_EQ(SpacePluginAction(SPACE_PLUGIN_BEFORE, 0, 0, 1), -1);
}

TEST_F(SpaceHooks, ADeactivationFiresTheDeleteEvent) {
  Program("delete");
  ASSERT_EQ(ORVASpaceDeactivatePluginInit(&pool_, &handle_), 0);
  // Takes the handle, the result and then the action, in another order than SpacePluginAction, and
  // has no blocking flag. The program runs detached, so its record has to be waited for.
  ASSERT_EQ(ORVASpaceDeactivatePluginAction(handle_, -1, SPACE_PLUGIN_AFTER), 0);
  const Arguments received = Received("delete", "post", true);
  EXPECT_EQ(received.at("EVENT"), "space/delete");
  EXPECT_EQ(received.at("SPACE_PATH"), "/dev/vg2");
  EXPECT_EQ(received.at("REUSE_ID"), "reuse_3");
  EXPECT_EQ(received.at("RESULT"), "-1");

  OLIBPluginHandle failed = 0;
  EXPECT_EQ(ORVASpaceDeactivatePluginInit(&unknownPool_, &failed), -1);
  // A failed init leaves the caller's handle at 0, so there is nothing to close.
  EXPECT_EQ(failed, 0u);
  EXPECT_FALSE(LinesWith("Failed to prepare plugin arguments: [/dev/vg9]").empty());
  EXPECT_EQ(ORVASpaceDeactivatePluginInit(nullptr, &failed), -1);
  EXPECT_EQ(OLIBCErrGet(), OLIBC_ERR_BAD_PARAMETER);
  EXPECT_EQ(ORVASpaceDeactivatePluginAction(0, 0, SPACE_PLUGIN_BEFORE), -1);
}

TEST_F(SpaceHooks, OnlyADegradedSpaceFiresTheDegradeEvent) {
  Program("degrade");
  // The health is still zero here. Skipping a space that is not degraded counts as success, so
  // only the log line tells it from a fired event.
  EXPECT_EQ(ORVASpaceDegradePluginExec(&poolVolume_, "/dev/md2"), 0);
  EXPECT_FALSE(LinesWith("Space [/dev/vg2/volume_1] is not degrade, skip exec plugin").empty());

  // A degraded space whose arguments cannot be had fires nothing.
  unknownPool_.status.health = SPACE_HEALTH_DEGRADED;
  EXPECT_EQ(ORVASpaceDegradePluginExec(&unknownPool_, "/dev/md2"), -1);
  EXPECT_FALSE(LinesWith("Failed to prepare plugin arguments: [/dev/vg9]").empty());

  poolVolume_.status.health = SPACE_HEALTH_DEGRADED;
  EXPECT_EQ(ORVASpaceDegradePluginExec(&poolVolume_, "/dev/md2"), 0);
  const Arguments expected = {{"ACTION", "post"},
                              {"EVENT", "space/degrade"},
                              {"RAID_PATH", "/dev/md2"},
                              {"REFERENCE_PATH", "/volume1"},
                              {"RESULT", "0"},
                              {"REUSE_ID", ""},
                              {"SPACE_PATH", "/dev/vg2/volume_1"},
                              {"UUID", "0a1b2c3d:4e5f6a7b"}};
  EXPECT_EQ(Received("degrade", "post", true), expected);
  // Checked after the post record has arrived: this event has no before action.
  EXPECT_FALSE(Recorded("degrade", "pre"));
  EXPECT_EQ(ORVASpaceDegradePluginExec(nullptr, "/dev/md2"), -1);
  EXPECT_EQ(OLIBCErrGet(), OLIBC_ERR_BAD_PARAMETER);
}

}  // namespace
