// Array creation, assembly and member operations against a scripted mdadm, a fake md sysfs tree and the real id
// registry, all in the sandbox.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <orva/platform/containers.h>
#include <orva/storage/raid.h>
#include <orva/storage/raid_array.h>
#include <orva/storage/resource.h>

#include "base/file.h"
#include "base/list.h"
#include "base/owned.h"
#include "base/text.h"
#include "support/scripted_tool.h"
#include "support/syslog_capture.h"

namespace orva::test {
namespace {

// Runs the array functions against a shell script in place of mdadm, which logs its arguments,
// answers -E from files and exits as the test tells it. A test sets up markers, sysfs attributes
// or superblocks, calls the function, and then compares its answer with the logged calls, the
// owners in the id registry and the captured syslog. These all live at fixed paths shared by the
// tests, so the fixture clears them before each one, and a test that calls a function repeatedly
// clears the call log itself.
constexpr const char* kCalls = "/tmp/mdadm.calls";
// Holds one file per member, named without "/dev/"; a member without a file has no superblock to
// show.
constexpr const char* kExamine = "/tmp/examine";
constexpr const char* kMd = "/dev/md5";
constexpr const char* kMdSysfs = "/sys/block/md5/md";
constexpr const char* kOldUUID = "aaaaaaaa:aaaaaaaa:aaaaaaaa:aaaaaaaa";
constexpr const char* kNewUUID = "bbbbbbbb:bbbbbbbb:bbbbbbbb:bbbbbbbb";

// What mdadm -E prints for a member of an array with that UUID.
std::string Superblock(const char* uuid) {
  // The array number is read from the Name line; a later test replaces "guest:5" there to get
  // another number.
  return Format(
      "/dev/sdx3:\n          Magic : a92b4efc\n        Version : 1.2\n     Array UUID : %s\n           Name : guest:5\n"
      "     Raid Level : raid5\n   Raid Devices : 3\n         Events : 0\n   Device Role : Active device 0\n",
      uuid);
}

// How the scripted mdadm answers: every call is appended to /tmp/mdadm.calls; -E prints /tmp/examine/<name>; -C
// gives the members listed in "writes" a superblock of the new UUID, sets up md5 in sysfs when it "starts" the
// array, and exits with "createExit"; the option in "failing" (such as "-f") exits 1; all else exits "otherExit".
// It records what the platform runs: stock mdadm options, and kernel names of members that have no node here.
struct Mdadm {
  int createExit = 0;
  // Names without "/dev/", separated by blanks. When empty, the shell loop runs over nothing and
  // no superblock is written.
  std::string writes;
  bool starts = false;
  std::string failing;
  int otherExit = 0;
  std::string extra;  // shell lines run before the dispatch
};

ScriptedTool ScriptMdadm(const Mdadm& how) {
  // The call is logged before anything else, so that calls which are killed or made to fail still
  // show up in Calls().
  std::string body = Format("echo \"$*\" >>%s\n%s\n", kCalls, how.extra.c_str());
  // The blanks around the arguments and the option make it match as a whole word: "-f" is not
  // found inside a longer option. Without a failing option the pattern looks for "never", a word
  // the expected calls do not contain.
  body += Format("case \" $* \" in *' %s '*) exit 1 ;; esac\n", how.failing.empty() ? "never" : how.failing.c_str());
  // "-E /dev/sda3" prints /tmp/examine/sda3 and exits 1 even when there was something to print, so
  // the caller has to go by the text and not by the exit code.
  body += Format("case \"$1\" in\n  -E) cat \"%s/${2#/dev/}\" 2>/dev/null; exit 1 ;;\n", kExamine);
  // Joined by hand because the shell's own '%s' must reach the script unchanged; Format would take
  // it for a conversion of its own.
  body += "  -C) for m in " + how.writes + "; do printf '%s' \"$NEWSB\" >" + kExamine + "/$m; done\n";
  if (how.starts) body += Format("      mkdir -p %s; echo inactive >%s/array_state\n", kMdSysfs, kMdSysfs);
  body += Format("      exit %d ;;\nesac\nexit %d\n", how.createExit, how.otherExit);
  // The superblock spans several lines, so it is passed in single quotes as a shell variable ahead
  // of the body that writes it out.
  return ScriptTool("/sbin/mdadm", "NEWSB='" + Superblock(kNewUUID) + "'\n" + body);
}

std::vector<std::string> Calls() {
  const auto text = ReadFile(kCalls);
  // No log means that mdadm was not run since the log was last removed.
  if (!text) return {};
  std::vector<std::string> lines = Split(*text, '\n');
  // The newline after the last call would otherwise count as one more, empty call.
  if (!lines.empty() && lines.back().empty()) lines.pop_back();
  return lines;
}

// The calls of mdadm whose arguments start with the piece.
std::vector<std::string> CallsStarting(const std::string& piece) {
  std::vector<std::string> found;
  for (const std::string& call : Calls()) {
    // Matches from the first argument on. Member operations start with the array's path, so "-f"
    // would not find them, and the tests compare those through Calls().
    if (StartsWith(call, piece)) found.push_back(call);
  }
  return found;
}

int LoggedCount(const std::string& piece) {
  return static_cast<int>(std::ranges::count_if(
      SyslogLines(), [&](const std::string& line) { return line.find(piece) != std::string::npos; }));
}

bool Logged(const std::string& piece) { return LoggedCount(piece) > 0; }

Owned<OLIBCSzList> List(const std::vector<const char*>& items) {
  OLIBCSzList* list = OLIBCSzListAlloc(static_cast<int>(items.size()));
  // The push gets the address of the pointer and may change it, so ownership is taken only after
  // the last one.
  for (const char* item : items) OLIBCSzListPush(&list, item);
  return Owned<OLIBCSzList>(list);
}

std::vector<std::string> MdOwners() {
  Owned<OLIBCSzList> owners;
  std::vector<std::string> values;
  const int listed = ORVAStgCoreResourceUUIDListGet(STG_RES_TYPE_MD, Out(owners));
  // A listing that fails looks the same as an empty one to the callers.
  if (listed < 0 || !owners) return values;
  for (int i = 0; i < owners->count; ++i) values.emplace_back(owners->items[i]);
  return values;
}

// Makes the folders on the way and ends the value with a newline, as sysfs attributes do. The
// ASSERT leaves this helper only; the calling test goes on.
void WriteAttribute(const std::string& path, const std::string& value) {
  std::filesystem::create_directories(DirectoryOf(path));
  ASSERT_TRUE(ReplaceFile(path, value + "\n"));
}

class Arrays : public testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::remove_all(kExamine);
    std::filesystem::create_directories(kExamine);
    std::remove(kCalls);
    for (const char* marker : {"/tmp/no_sync", "/tmp/volume.1", "/tmp/volume.2", "/tmp/volume.x"}) {
      // remove_all rather than remove, because a marker may have been left as a directory.
      std::filesystem::remove_all(marker);
    }
    // Clears the arrays under /sys/block but keeps the folder itself, which the iterator needs to
    // exist.
    for (const auto& entry : std::filesystem::directory_iterator("/sys/block")) std::filesystem::remove_all(entry);
    std::filesystem::remove_all("/var/lib/space");
    std::filesystem::remove_all("/etc/raid");
    ClearSyslog();
  }

  // Three slots, no spares, with a resync. The arguments hold just a pointer to the members, so
  // the list must outlive them.
  static RAIDCreateArgs RAID5(const OLIBCSzList* members) {
    return RAIDCreateArgs{kMd, nullptr, RAID_LEVEL_RAID5, 0, 3, 0, members, 1};
  }
};

TEST_F(Arrays, CreationRunsThePlannedCommandLine) {
  const auto mdadm = ScriptMdadm({});
  const auto members = List({"/dev/sda3"});
  // The final 0 asks for no resync, which yields --assume-clean; the single slot yields -f.
  const RAIDCreateArgs args{kMd, nullptr, RAID_LEVEL_RAID1, 0, 1, 0, members.get(), 0};
  EXPECT_EQ(RAIDCreate(&args), 0);
  // Compares the -C calls alone, since a creation may also read superblocks through -E.
  EXPECT_EQ(CallsStarting("-C"),
            std::vector<std::string>{
                "-C /dev/md5 --data-offset=1024K -e 1.2 -amd --assume-clean -R -l1 -f -n1 -x0 /dev/sda3"});
}

TEST_F(Arrays, NoSyncMarkerCountsOnlyAsARegularFileOfRootOrTheCaller) {
  const auto mdadm = ScriptMdadm({});
  const auto members = List({"/dev/sda3", "/dev/sdb3", "/dev/sdc3"});
  const RAIDCreateArgs args = RAID5(members.get());
  // Answers whether one creation was run with --assume-clean. The log is removed first so that an
  // earlier creation is not counted, and the id is released because a held one makes RAIDCreate
  // fail before it reaches mdadm.
  const auto assumesClean = [&] {
    std::remove(kCalls);
    ORVAStgCoreResourceRelease(STG_RES_TYPE_MD, kMd, nullptr);  // the sandbox cannot read the array to assign it
    EXPECT_EQ(RAIDCreate(&args), 0);
    const auto creates = CallsStarting("-C");
    return creates.size() == 1 && creates[0].find("--assume-clean") != std::string::npos;
  };

  // The baseline: the arguments ask for a resync, so --assume-clean can come from the marker
  // alone.
  EXPECT_FALSE(assumesClean());
  ASSERT_TRUE(ReplaceFile("/tmp/no_sync", ""));
  EXPECT_TRUE(assumesClean());
  EXPECT_TRUE(Logged("RAID5/6 \"no resync mode\" is enabled."));

  std::filesystem::remove("/tmp/no_sync");
  ASSERT_TRUE(ReplaceFile("/tmp/real_no_sync", ""));
  // The target is a regular file of the caller, so it is the link itself that gets refused.
  std::filesystem::create_symlink("/tmp/real_no_sync", "/tmp/no_sync");
  EXPECT_FALSE(assumesClean());

  std::filesystem::remove("/tmp/no_sync");
  std::filesystem::create_directory("/tmp/no_sync");
  EXPECT_FALSE(assumesClean());

  std::filesystem::remove("/tmp/no_sync");
  ASSERT_TRUE(ReplaceFile("/tmp/no_sync", ""));
  constexpr uid_t kOtherUser = 4321;
  // A group of -1 leaves the group as it is. Where the sandbox maps no second user the chown
  // fails, and the last check is skipped rather than reported as a failure.
  if (::chown("/tmp/no_sync", kOtherUser, static_cast<gid_t>(-1)) != 0) GTEST_SKIP() << "no other user is mapped";
  EXPECT_FALSE(assumesClean());
}

TEST_F(Arrays, ACreationThatCannotReserveTheIdLeavesItsHolderAlone) {
  const auto mdadm = ScriptMdadm({});
  // Another array already holds the id, so the creation must give up before mdadm runs and must
  // not release what it did not reserve.
  ASSERT_EQ(ORVAStgCoreResourceRegister(STG_RES_TYPE_MD, kMd, kOldUUID), 0);
  const auto members = List({"/dev/sda3", "/dev/sdb3", "/dev/sdc3"});
  const RAIDCreateArgs args = RAID5(members.get());
  EXPECT_EQ(RAIDCreate(&args), -1);
  EXPECT_TRUE(CallsStarting("-C").empty());
  EXPECT_EQ(MdOwners(), std::vector<std::string>{kOldUUID});
}

TEST_F(Arrays, AFailedCreationReleasesItsReservation) {
  const auto mdadm = ScriptMdadm({.createExit = 1});
  const auto members = List({"/dev/sda3", "/dev/sdb3", "/dev/sdc3"});
  const RAIDCreateArgs args = RAID5(members.get());
  EXPECT_EQ(RAIDCreate(&args), -1);
  // The one -C call shows that the creation got past its reservation, so the empty registry below
  // means that it was released again.
  EXPECT_EQ(CallsStarting("-C").size(), 1u);
  EXPECT_TRUE(MdOwners().empty());
  EXPECT_TRUE(Logged("Failed to do '/sbin/mdadm -C /dev/md5"));
}

TEST_F(Arrays, AFailedCreationWipesOnlyTheSuperblocksItWrote) {
  // sda3 keeps the old array's superblock, sdb3 was blank and sdc3 carried the old array: both got the new one.
  for (const char* name : {"sda3", "sdc3"})
    ASSERT_TRUE(ReplaceFile(std::string(kExamine) + "/" + name, Superblock(kOldUUID)));
  // The script writes the two superblocks first and exits 1 afterwards, like a creation that
  // breaks off halfway.
  const auto mdadm = ScriptMdadm({.createExit = 1, .writes = "sdb3 sdc3"});
  const auto members = List({"/dev/sda3", "/dev/sdb3", "/dev/sdc3"});
  const RAIDCreateArgs args = RAID5(members.get());
  EXPECT_EQ(RAIDCreate(&args), -1);
  // sdc3 and sda3 both carried the old UUID beforehand, so they can be told apart only by
  // comparing the readings from before and after -C: sda3 still shows the old one and is left
  // alone.
  EXPECT_EQ(CallsStarting("--zero-superblock"),
            (std::vector<std::string>{"--zero-superblock /dev/sdb3", "--zero-superblock /dev/sdc3"}));
  EXPECT_TRUE(CallsStarting("-S").empty());  // nothing was started
}

TEST_F(Arrays, AFailedCreationStopsOnlyAnArrayItStarted) {
  {
    // There is no array_state before the call, and the script's -C creates one, so the array
    // counts as started by this creation.
    const auto mdadm = ScriptMdadm({.createExit = 1, .starts = true});
    const auto members = List({"/dev/sda3", "/dev/sdb3", "/dev/sdc3"});
    const RAIDCreateArgs args = RAID5(members.get());
    EXPECT_EQ(RAIDCreate(&args), -1);
    EXPECT_EQ(CallsStarting("-S"), std::vector<std::string>{"-S /dev/md5"});
    EXPECT_TRUE(CallsStarting("--zero-superblock").empty());  // mdadm refused before writing any
  }
  // Drops the -S logged by the first half, which would otherwise fail the last check.
  std::remove(kCalls);
  WriteAttribute(std::string(kMdSysfs) + "/array_state", "clean");  // another array runs there
  // This -C overwrites the state with "inactive", so the running array can be recognised only by a
  // look taken before mdadm was run.
  const auto mdadm = ScriptMdadm({.createExit = 1, .starts = true});
  const auto members = List({"/dev/sda3", "/dev/sdb3", "/dev/sdc3"});
  const RAIDCreateArgs args = RAID5(members.get());
  EXPECT_EQ(RAIDCreate(&args), -1);
  EXPECT_TRUE(CallsStarting("-S").empty());
}

TEST_F(Arrays, CreationRefusesBadArguments) {
  const auto mdadm = ScriptMdadm({});
  const auto members = List({"/dev/sda3", "/dev/sdb3", "/dev/sdc3"});
  RAIDCreateArgs args = RAID5(members.get());
  // Three spares out of three members would leave none for the slots.
  args.spares = 3;
  EXPECT_EQ(RAIDCreate(&args), -1);
  args = RAID5(nullptr);
  EXPECT_EQ(RAIDCreate(&args), -1);
  EXPECT_EQ(RAIDCreate(nullptr), -1);
  // Not even -E was run: the arguments are checked before any member is read.
  EXPECT_TRUE(Calls().empty());
  EXPECT_TRUE(MdOwners().empty());
}

TEST_F(Arrays, SizeCapCountsOnlyTrustedDecimalMarkers) {
  // Starts at 1 to show that the function sets it to 0 when there is no cap.
  uint64_t cap = 1;
  EXPECT_EQ(RAIDSizeLimitGet(&cap), 0);
  EXPECT_EQ(cap, 0u);
  ASSERT_TRUE(ReplaceFile("/tmp/volume.x", ""));
  ASSERT_TRUE(ReplaceFile("/tmp/real_volume", ""));
  std::filesystem::create_symlink("/tmp/real_volume", "/tmp/volume.1");
  // Neither marker counts: "x" is not a number, and volume.1 is a link.
  EXPECT_EQ(RAIDSizeLimitGet(&cap), 0);
  ASSERT_TRUE(ReplaceFile("/tmp/volume.2", ""));
  EXPECT_EQ(RAIDSizeLimitGet(&cap), 1);
  // The marker's number is in GiB and the answer in KiB, so volume.2 gives 2 * 1048576.
  EXPECT_EQ(cap, 2u * 1048576);
  EXPECT_EQ(RAIDSizeLimitGet(nullptr), 0);
}

TEST_F(Arrays, AssemblyAnswersMdadmsExitCode) {
  const auto members = List({"/dev/sda3", "/dev/sdb3"});
  const RAIDAssembleArgs args{kMd, nullptr, 0, 0, members.get(), 0};
  {
    const auto mdadm = ScriptMdadm({.otherExit = 3});
    EXPECT_EQ(RAIDAssemble(&args), 3);
  }
  {
    // The shell kills itself, so there is no exit code to pass on and the answer is -1.
    const auto mdadm = ScriptMdadm({.extra = "kill -KILL $$"});
    EXPECT_EQ(RAIDAssemble(&args), -1);
  }
  const RAIDAssembleArgs none{kMd, nullptr, 0, 0, nullptr, 0};
  EXPECT_EQ(RAIDAssemble(&none), -1);
}

TEST_F(Arrays, AssemblyPassesTheNewestBackupAndIssuesNothingElse) {
  // The md50 backup has the latest stamp but belongs to another array, so the one of 2024 is
  // expected.
  for (const char* name : {"md5_20230101_000000", "md5_20240101_000000", "md50_20250101_000000"}) {
    WriteAttribute(std::string("/etc/raid/bkp_reshape/") + name, "");
  }
  WriteAttribute(std::string(kMdSysfs) + "/array_state", "read-auto");
  const auto mdadm = ScriptMdadm({});
  const auto members = List({"/dev/sda3", "/dev/sdb3"});
  const RAIDAssembleArgs args{kMd, "u:u:u:u", 1, 0, members.get(), RAID_ASSEMBLE_LAYOUT_ORIGINAL};
  // A "read-auto" array is the platform's to avoid (md's start_ro), not the core's to switch.
  EXPECT_EQ(RAIDAssemble(&args), 0);
  // The whole log is compared, so a further call of any kind would fail the test.
  EXPECT_EQ(Calls(), (std::vector<std::string>{
                         "/dev/md5 -A -f -u u:u:u:u --run --backup-file /etc/raid/bkp_reshape/md5_20240101_000000 "
                         "--update=layout-original /dev/sda3 /dev/sdb3"}));
}

TEST_F(Arrays, AssemblyByRecordFailsWhenTheArrayDoesNotComeUp) {
  const auto mdadm = ScriptMdadm({.otherExit = 1});
  Owned<RAIDInfo> info(RAIDInfoAlloc());
  std::strcpy(info->szPath, kMd);
  std::strcpy(info->szUUID, kOldUUID);
  // A push puts the disk at the head, so sda3, pushed last, comes first on the command line.
  for (const char* path : {"/dev/sdb3", "/dev/sda3"}) {
    RAIDDisk* disk = RAIDDiskListAlloc();
    std::strcpy(disk->szPath, path);
    RAIDDiskListPush(&info->pDisks, disk);
  }
  // mdadm's exit code 1 becomes -1 here, whereas RAIDAssemble hands the code through.
  EXPECT_EQ(RAIDAssembleByInfo(info.get()), -1);
  EXPECT_EQ(Calls(),
            std::vector<std::string>{std::string("/dev/md5 -A -u ") + kOldUUID + " --run /dev/sda3 /dev/sdb3"});
  EXPECT_TRUE(Logged("Failed to assemble /dev/md5"));
  EXPECT_EQ(RAIDAssembleByInfo(nullptr), -1);
}

TEST_F(Arrays, ExpandGrowsToTheMostWithoutASizeAndNeverShrinksBlindly) {
  const auto mdadm = ScriptMdadm({.otherExit = 4});
  // A size of 0 means as large as the members allow and becomes "-z max"; mdadm's exit code 4 is
  // the answer.
  EXPECT_EQ(RAIDExpand(kMd, 0), 4);
  EXPECT_EQ(Calls(), std::vector<std::string>{"--grow /dev/md5 -z max"});
  std::remove(kCalls);
  // Without a readable array the current member size is unknown, so no size is given to mdadm.
  EXPECT_EQ(RAIDExpand(kMd, 1048576), -1);
  EXPECT_TRUE(Calls().empty());
  EXPECT_EQ(RAIDExpand(nullptr, 0), -1);
  uint64_t size = 0;
  EXPECT_EQ(RAIDExpansible(nullptr, &size), -1);
  EXPECT_EQ(RAIDSizeUnallocGet(nullptr, &size), -1);
}

TEST_F(Arrays, StopNeedsItsHookArguments) {
  // The hook's arguments come from the running array; without one the array is not stopped.
  const auto mdadm = ScriptMdadm({});
  EXPECT_EQ(RAIDStop(kMd), -1);
  EXPECT_TRUE(Calls().empty());
  EXPECT_TRUE(Logged("Failed to set raid plugin args for RAID '/dev/md5'. "));
}

TEST_F(Arrays, RemovalWithoutAStopStillSucceedsWhenAWipeFails) {
  ASSERT_EQ(ORVAStgCoreResourceRegister(STG_RES_TYPE_MD, kMd, kOldUUID), 0);
  const auto mdadm = ScriptMdadm({.failing = "--zero-superblock"});
  Owned<OLIBCSzHash> hash(OLIBCSzHashAlloc(8));
  // Setting a value takes the address of the pointer and may change it, so the hash is released
  // from its owner for the two calls and handed back afterwards.
  OLIBCSzHash* raw = hash.release();
  OLIBCSzHashSetValue(&raw, "/dev/sdb3", kOldUUID);
  // This member carries another array's UUID, so its superblock must not be wiped.
  OLIBCSzHashSetValue(&raw, "/dev/sdc3", kNewUUID);
  hash.reset(raw);
  Owned<RAIDInfo> info(RAIDInfoAlloc());
  std::strcpy(info->szPath, kMd);
  std::strcpy(info->szUUID, kOldUUID);
  info->level = RAID_LEVEL_RAID1;
  // The 0 leaves out the stop. The failing wipe of sdb3 does not change the answer, and the id is
  // still released.
  EXPECT_EQ(RAIDRemoveUsingHash(info.get(), 0, hash.get()), 0);
  EXPECT_EQ(CallsStarting("--zero-superblock"), std::vector<std::string>{"--zero-superblock /dev/sdb3"});
  EXPECT_TRUE(MdOwners().empty());
  EXPECT_EQ(RAIDRemoveUsingHash(nullptr, 0, nullptr), -1);
}

TEST_F(Arrays, RemovalPausesAfterEveryFailedStop) {
  // The stop's hook has no running array to describe here, so every stop fails.
  const auto mdadm = ScriptMdadm({});
  Owned<RAIDInfo> info(RAIDInfoAlloc());
  std::strcpy(info->szPath, kMd);
  std::strcpy(info->szUUID, kOldUUID);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(RAIDRemoveUsingHash(info.get(), 1, nullptr), -1);
  // A pause of one second after each of the three failures makes three seconds; pausing just
  // between them would make two. The steady clock is not affected by changes of the system time.
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::seconds(3));
  EXPECT_EQ(LoggedCount("Fail to stop [/dev/md5], try again"), 3);
  EXPECT_TRUE(Logged("Reach RAID stop retry limit"));
  // As the array could not be stopped, its members keep their superblocks.
  EXPECT_TRUE(CallsStarting("--zero-superblock").empty());
}

TEST_F(Arrays, RemovingAMemberFailsItWaitsAndRemovesIt) {
  const std::string member = std::string(kMdSysfs) + "/dev-sdb3";
  // The script does not touch sysfs, so the state that the wait looks for after -f is put there
  // beforehand.
  WriteAttribute(member + "/state", "faulty");
  WriteAttribute(member + "/slot", "none");
  {
    const auto mdadm = ScriptMdadm({});
    // The 1 asks for the member to be failed first; mdadm gets its kernel name, without "/dev/".
    EXPECT_EQ(RAIDRemoveDisk(kMd, "/dev/sdb3", 1), 0);
    EXPECT_EQ(Calls(), (std::vector<std::string>{"/dev/md5 -f sdb3", "/dev/md5 --remove sdb3"}));
  }
  {
    std::remove(kCalls);
    const auto mdadm = ScriptMdadm({.failing = "-f"});
    // -2 tells a failed -f from a failed --remove, which gives -1; after it the removal is not
    // tried.
    EXPECT_EQ(RAIDRemoveDisk(kMd, "/dev/sdb3", 1), -2);
    EXPECT_EQ(Calls(), std::vector<std::string>{"/dev/md5 -f sdb3"});
  }
  {
    std::remove(kCalls);
    const auto mdadm = ScriptMdadm({.failing = "--remove"});
    EXPECT_EQ(RAIDRemoveDisk(kMd, "/dev/sdb3", 0), -1);
    EXPECT_EQ(Calls(), std::vector<std::string>{"/dev/md5 --remove sdb3"});
  }
  // Even for a missing array path the answer depends on whether failing the member was asked for.
  EXPECT_EQ(RAIDRemoveDisk(nullptr, "/dev/sdb3", 1), -2);
  EXPECT_EQ(RAIDRemoveDisk(nullptr, "/dev/sdb3", 0), -1);
}

TEST_F(Arrays, AMemberThatKeepsItsSlotIsNotRemoved) {
  const std::string member = std::string(kMdSysfs) + "/dev-sdb3";
  // mdadm accepts the -f, but the member stays in slot 1, so the wait runs out and --remove is
  // never issued.
  WriteAttribute(member + "/state", "in_sync");
  WriteAttribute(member + "/slot", "1");
  const auto mdadm = ScriptMdadm({});
  EXPECT_EQ(RAIDRemoveDisk(kMd, "/dev/sdb3", 1), -1);
  EXPECT_EQ(Calls(), std::vector<std::string>{"/dev/md5 -f sdb3"});
  EXPECT_TRUE(Logged("Failed to wait [/dev/sdb3] become faulty"));
}

TEST_F(Arrays, DeactivationMakesTheDiskFolderForItsFlag) {
  std::filesystem::remove_all("/run/orvastorage");
  EXPECT_EQ(RAIDDiskIsDeactivatedFlagTouched("/dev/sdd"), 0);
  EXPECT_EQ(RAIDDiskDeactivate(nullptr, "/dev/sdd"), -1);  // the sandbox has no serial number to report
  // The flag is there although the call answered -1, so it is made before the step that fails.
  EXPECT_TRUE(Exists("/run/orvastorage/disks/sdd/deactivated"));
  EXPECT_EQ(RAIDDiskIsDeactivatedFlagTouched("/dev/sdd"), 1);
  // The flag alone is not enough for this answer, unlike for the one above.
  EXPECT_EQ(RAIDDiskIsDeactivated("/dev/sdd"), 0);  // not a block device here
  EXPECT_EQ(RAIDDiskDeactivate(nullptr, "sdd"), -1);
  EXPECT_EQ(RAIDDiskIsDeactivatedFlagTouched("sdd"), 0);
}

TEST_F(Arrays, ADiskNameCannotLeaveTheFlagFolder) {
  std::filesystem::remove_all("/run/orvastorage");
  std::filesystem::remove_all("/run/x");
  // Appended to /run/orvastorage/disks, "../../x" would lead to /run/x, which is why that folder
  // is checked next.
  EXPECT_EQ(RAIDDiskDeactivate(nullptr, "/dev/../../x"), -1);
  EXPECT_FALSE(Exists("/run/x"));
  EXPECT_FALSE(Exists("/run/orvastorage"));
  EXPECT_TRUE(Logged("Bad Parameters"));

  // Puts a flag exactly where the unchecked path would lead, so the 0 shows that the name was
  // refused and not that the flag was missing.
  WriteAttribute("/run/x/deactivated", "");
  EXPECT_EQ(RAIDDiskIsDeactivatedFlagTouched("/dev/../../x"), 0);
  std::filesystem::remove_all("/run/x");
}

TEST_F(Arrays, AWholeDiskCountsAsUsedFromArray101) {
  const auto mdadm = ScriptMdadm({});
  const auto examine = [](const char* disk, const char* name) {
    std::string superblock = Superblock(kOldUUID);
    // Swaps the array's name, and with it the number after the colon, in an otherwise equal
    // superblock.
    superblock.replace(superblock.find("guest:5"), std::strlen("guest:5"), name);
    return ReplaceFile(std::string(kExamine) + "/" + disk, superblock);
  };
  ASSERT_TRUE(examine("sdx", "guest:5"));
  ASSERT_TRUE(examine("sdy", "guest:101"));
  int number = 0;
  // Array 5 does not count as a use of the disk, while 101 does and is also returned as the
  // number.
  EXPECT_EQ(RAIDDiskIsUsedByRAID("/dev/sdx", &number), 0);
  EXPECT_EQ(RAIDDiskIsUsedByRAID("/dev/sdy", &number), 1);
  EXPECT_EQ(number, 101);
  EXPECT_EQ(RAIDDiskIsUsedByRAID(nullptr, &number), -1);
}

// A list of arrays, each with members (path, state, slot) from the head.
Owned<RAIDList> ArrayList(const std::vector<std::pair<const char*, std::vector<const char*>>>& arrays) {
  RAIDList* list = nullptr;
  for (const auto& [path, members] : arrays) {
    RAIDInfo* info = RAIDInfoAlloc();
    std::strcpy(info->szPath, path);
    info->level = RAID_LEVEL_RAID1;
    info->status = RAID_STATUS_NORMAL;
    info->raidDisks = static_cast<int32_t>(members.size());
    // Runs backwards because a push puts the disk at the head; the list then has the order given.
    for (auto it = members.rbegin(); it != members.rend(); ++it) {
      RAIDDisk* disk = RAIDDiskListAlloc();
      std::strcpy(disk->szPath, *it);
      disk->state = RAID_DISK_IN_SYNC;
      RAIDDiskListPush(&info->pDisks, disk);
    }
    RAIDListPush(&list, info);
  }
  return Owned<RAIDList>(list);
}

TEST_F(Arrays, DeactivationSafetyLooksAtEveryArrayWithAMemberOnTheDisk) {
  const auto list = ArrayList({{"/dev/md2", {"/dev/sda3", "/dev/sdb3"}}, {"/dev/md3", {"/dev/sda5", "/dev/sdc5"}}});
  RAIDInfo* found = nullptr;
  // Of the two arrays only md2 has a member on sdb, namely sdb3. It has two in-sync members, so
  // one may leave.
  EXPECT_EQ(RAIDDiskIsDeactivationSafe(list.get(), "/dev/sdb", &found), 1);
  ASSERT_NE(found, nullptr);
  EXPECT_STREQ(found->szPath, "/dev/md2");
  // 0 is the answer both for a disk without a member in the list and for one that may not leave.
  EXPECT_EQ(RAIDDiskIsDeactivationSafe(list.get(), "/dev/sdd", nullptr), 0);
  EXPECT_EQ(RAIDDiskIsDeactivationSafe(nullptr, "/dev/sdb", nullptr), 0);
  for (auto& node : Each(list.get())) node.pInfo->raidDisks = 1;  // a basic RAID1 may lose nothing
  EXPECT_EQ(RAIDDiskIsDeactivationSafe(list.get(), "/dev/sdb", nullptr), 0);
}

TEST_F(Arrays, DeactivationStopsAtAFailStepThatFails) {
  std::filesystem::remove_all("/run/orvastorage");
  const auto list = ArrayList({{"/dev/md2", {"/dev/sda3", "/dev/sdd3"}}});
  const auto mdadm = ScriptMdadm({.failing = "-f"});
  EXPECT_EQ(RAIDDiskDeactivate(list.get(), "/dev/sdd"), -1);
  EXPECT_EQ(Calls(), std::vector<std::string>{"/dev/md2 -f sdd3"});
  // The failed -f ends the deactivation before the flag is made.
  EXPECT_EQ(RAIDDiskIsDeactivatedFlagTouched("/dev/sdd"), 0);
}

TEST_F(Arrays, ArrayAttributes) {
  EXPECT_EQ(OLIBRaidCheckActive(kMd), -1);
  for (const auto& [state, answer] : std::vector<std::pair<const char*, int>>{
           {"clean", 1}, {"active", 1}, {" active-idle ", 1}, {"read-auto", 0}, {"inactive", 0}}) {
    WriteAttribute(std::string(kMdSysfs) + "/array_state", state);
    EXPECT_EQ(OLIBRaidCheckActive(kMd), answer) << state;
  }
  EXPECT_EQ(OLIBRaidCheckActive(nullptr), -1);

  EXPECT_EQ(RAIDFastRepairHintLimitGet(kMd), -1);
  WriteAttribute(std::string(kMdSysfs) + "/hints_limit", "0");
  // A limit of 0 is an answer of its own, distinct from the -1 for a missing attribute.
  EXPECT_EQ(RAIDFastRepairHintLimitGet(kMd), 0);
  WriteAttribute(std::string(kMdSysfs) + "/hints_limit", "12");
  EXPECT_EQ(RAIDFastRepairHintLimitGet(kMd), 12);

  EXPECT_EQ(RAIDBadSectorRemap(kMd, 1), -1);  // stock kernels have no auto_remap
  WriteAttribute(std::string(kMdSysfs) + "/auto_remap", "0");
  EXPECT_EQ(RAIDBadSectorRemap(kMd, 1), 0);
  EXPECT_EQ(ReadFile(std::string(kMdSysfs) + "/auto_remap"), "1\n");
  // Switches on for 1 only; the 2 is accepted but written as 0.
  EXPECT_EQ(RAIDBadSectorRemap(kMd, 2), 0);
  EXPECT_EQ(ReadFile(std::string(kMdSysfs) + "/auto_remap").value_or("").substr(0, 1), "0");
}

}  // namespace
}  // namespace orva::test
