/*
 * Runs the LVM library calls against scripted command line tools, so that a test decides what vgs,
 * pvs or dmsetup print and how they exit. Scripts built with Recorder append their command line to
 * one shared file, and comparing that file with an exact text checks which commands ran, with
 * which arguments and in which order. The fixture clears this file and the captured syslog before
 * a test, and the objects returned by ScriptTool are held in locals while the calls run. The tests
 * write below /etc, /dev and /sys and mount file systems, so they need root on a system that may
 * be altered.
 */
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include <orva/platform/errors.h>
#include <orva/storage/lvm.h>
#include <orva/storage/resource.h>

#include "base/file.h"
#include "base/owned.h"
#include "base/text.h"
#include "support/scripted_tool.h"
#include "support/syslog_capture.h"

namespace orva::test {
namespace {

// All recording scripts share this one file, which is what keeps the order of runs across
// different tools. The path is fixed, so two of these tests must not run at the same time on one
// file system.
constexpr const char* kArgs = "/tmp/tool.args";

// Each scripted tool appends its name and arguments, one line per run. What reaches a tool is its stock form: the
// platform adds -y to lvcreate and drops the -k of umount.
std::string Recorder(const char* name) { return std::string("echo \"") + name + " $*\" >>" + kArgs + "; "; }
// Gives the whole history since SetUp, not just the runs since the last look. A missing file reads
// as empty text, so "" means that no recording tool ran.
std::string Runs() { return ReadFile(kArgs).value_or(""); }

// Gives each test the same start: a known configuration file, no recorded runs and an empty syslog
// capture.
class Lvm : public testing::Test {
 protected:
  void SetUp() override {
    // A fatal failure in SetUp makes gtest skip the test body, so no test goes on without this
    // configuration.
    ASSERT_TRUE(ReplaceFile("/etc/orvainfo.conf", "support_raid=\"yes\"\n"));
    // The result is ignored because the file does not exist until a recording tool has run.
    unlink(kArgs);
    ClearSyslog();
  }
};

TEST_F(Lvm, EnumReadsEveryGroupWithItsVolumes) {
  // The script picks its answer by the arguments: the group listing by vg_extent_size, the PV
  // queries by the whole command line, the volumes of vg1 by a pattern. A query that matches
  // nothing, such as the one for the volumes of vg2, prints nothing and still exits with 0.
  const auto vgs = ScriptTool("/sbin/vgs", R"(case "$*" in
  *vg_extent_size*) printf '  vg1|u1|1069547520B|859832320B|4194304B\n  vg2|u2|1069547520B|0B|4194304B\n' ;;
  "--noheading -o pv_name /dev/vg1") printf '  /dev/md2  \n' ;;
  "--noheading -o pv_name /dev/vg2") printf '  /dev/md4\n' ;;
  *"/dev/vg1 -o lv_name"*) printf '  volume_1|l1|104857600\n  volume_10|l10|104857600\n' ;;
esac)");
  Owned<LVMVgSBList> list;
  // The result is the number of groups read, here one for each of the two printed lines.
  ASSERT_EQ(LVMVgSBEnum(Out(list)), 2);
  // The last group read comes first.
  ASSERT_TRUE(list && list->pNext);
  // vg2 was read last and heads the list, so vg1 is the second entry.
  const LVMVgSB& vg1 = *list->pNext->pVgSB;
  EXPECT_STREQ(vg1.szPath, "/dev/vg1");
  // The unit letter is dropped: 859832320B is read as 859832320 bytes.
  EXPECT_EQ(vg1.ullFree, 859832320u);
  ASSERT_EQ(vg1.pPvList->count, 1);
  // The script prints this name with blanks on both sides, so the match shows that they are
  // trimmed.
  EXPECT_STREQ(OLIBCSzListGet(vg1.pPvList, 0), "/dev/md2");
  ASSERT_TRUE(vg1.pLvList && vg1.pLvList->pNext);
  // Unlike the groups, the volumes keep the order in which they were printed.
  EXPECT_STREQ(vg1.pLvList->szPath, "/dev/vg1/volume_1");
  EXPECT_STREQ(vg1.pLvList->pNext->szName, "volume_10");

  LVMVgSB* found = nullptr;
  // A null member leaves that criterion out, so vg2 is found by its PV alone.
  const LVMVgSBFilter byPv{nullptr, "/dev/md4"};
  EXPECT_EQ(LVMVgSBListSearch(list.get(), &byPv, &found), 1);
  // The search hands out a pointer into the list, not a copy. It must not be freed by the caller
  // and is valid only as long as the list is.
  EXPECT_EQ(found, list->pVgSB);
  const LVMVgSBFilter none{"u9", "/dev/md9"};
  EXPECT_EQ(LVMVgSBListSearch(list.get(), &none, &found), 0);
}

TEST_F(Lvm, EnumFailsAsAWholeOnAGroupWithoutPv) {
  // The group itself is listed, but the query for its PVs matches no pattern and gets an empty
  // answer. The whole call must then fail and leave the output null instead of returning a group
  // without PVs.
  const auto vgs = ScriptTool("/sbin/vgs", R"(case "$*" in
  *vg_extent_size*) printf '  vg1|u1|1069547520B|859832320B|4194304B\n' ;;
esac)");
  Owned<LVMVgSBList> broken;
  EXPECT_EQ(LVMVgSBEnum(Out(broken)), -1);
  EXPECT_FALSE(broken);
}

TEST_F(Lvm, GetOfAnUnreadableLineIsNoGroup) {
  const auto vgs = ScriptTool("/sbin/vgs", R"(printf '  vg1|u1|garbled\n')");
  Owned<LVMVgSB> group;
  // The line has three fields and its size is no number. The result is a count, so an unreadable
  // group gives 0, as for none found, and not -1.
  EXPECT_EQ(LVMVgSBGet("/dev/vg1", Out(group)), 0);
  EXPECT_FALSE(group);
}

// Recorded: for a group without volumes vgs prints nothing at all.
TEST_F(Lvm, GroupWithoutVolumesHasNoVolumeAndNoErrorLine) {
  const auto vgs = ScriptTool("/sbin/vgs", "exit 0");
  LVMLv* volumes = nullptr;
  EXPECT_EQ(LVMVgSBEnumLv("/dev/vg9", &volumes), 0);
  EXPECT_EQ(volumes, nullptr);
  EXPECT_EQ(SyslogLines(), std::vector<std::string>{});
}

TEST(LvmRecords, SharedGroupInfoIsFreedByItsLastHolder) {
  LVMVgInfo* info = LVMVgInfoAlloc();
  ASSERT_TRUE(info);
  // Stands for three holders, so three calls of the free function are needed: 3 to 2, 2 to 1, and
  // the last one releases the memory.
  info->refCount = 3;
  LVMVgInfoFree(info);
  // Reading the record after a free is valid here only because two holders are left.
  EXPECT_EQ(info->refCount, 2);
  LVMVgInfoFree(info);
  LVMVgInfoFree(info);  // the last holder frees it; ASan reports a leak otherwise
}

TEST(LvmRecords, InfoCopiesTheGroupsListsAndCountsItsPvs) {
  Owned<LVMVgSB> group(LVMVgSBAlloc());
  ASSERT_TRUE(group);
  CopyText(group->szPath, "/dev/vg1001");
  // The push takes the address of the list pointer and returns the new number of entries, hence 1
  // and then 2.
  ASSERT_EQ(OLIBCSzListPush(&group->pPvList, "/dev/md2"), 1);
  ASSERT_EQ(OLIBCSzListPush(&group->pPvList, "/dev/md3"), 2);
  LVMLv* lv = LVMLvAlloc();
  ASSERT_TRUE(lv);
  CopyText(lv->szName, "volume_2");
  // After the push the volume belongs to the group's list and goes away with the group, so the
  // test does not free it.
  ASSERT_EQ(LVMLvListPush(&group->pLvList, lv), 0);
  Owned<LVMVgInfo> info;
  ASSERT_EQ(LVMVgSB2Info(group.get(), Out(info)), 0);
  EXPECT_STREQ(info->szPath, "/dev/vg1001");
  EXPECT_EQ(info->designedPvCount, 2);
  EXPECT_EQ(info->blNormal, 1);
  ASSERT_TRUE(info->pLvList);
  // The volume list must be a copy of its own: group and info each free their list at the end of
  // the test, and a shared one would be freed twice.
  EXPECT_NE(info->pLvList, group->pLvList);
  EXPECT_STREQ(info->pLvList->szName, "volume_2");
  // There are three answers: 1 for group 1001, even when the path names a volume in it, 0 for
  // group 999, and -1 for a path that names no group.
  EXPECT_EQ(LVMIsSingleJVX("/dev/vg1001/volume_2"), 1);
  EXPECT_EQ(LVMIsSingleJVX("/dev/vg999"), 0);
  EXPECT_EQ(LVMIsSingleJVX("/dev/md2"), -1);
}

TEST_F(Lvm, LvExistFindsANameBesideALongerOne) {
  // The first name is printed with a trailing blank, so volume_1 is found only if names are
  // trimmed before the comparison.
  const auto lvs = ScriptTool("/sbin/lvs", R"(printf '  volume_1 \n  volume_10\n')");
  EXPECT_EQ(LVMLvExist("/dev/vg1", "volume_1"), 1);
  EXPECT_EQ(LVMLvExist("/dev/vg1", "volume_10"), 1);
  EXPECT_EQ(LVMLvExist("/dev/vg1", "volume_2"), 0);
}

TEST_F(Lvm, LvExistCannotTellWhenLvsFails) {
  // A held lock or an unreadable group: the volume may well be there, so nobody may clean it up as gone.
  const auto lvs = ScriptTool("/sbin/lvs", R"(echo '  Reading VG vg1 failed' >&2; exit 5)");
  // The result must be -1 and not 0, since a caller takes 0 as proof that the volume is gone.
  EXPECT_EQ(LVMLvExist("/dev/vg1", "volume_1"), -1);
}

TEST_F(Lvm, LvPathOfAPvIsNeverTakenFromAPvWithALongerName) {
  // Recorded order: /dev/md20 is listed after /dev/md2, and /dev/md2's last line is its free room.
  const auto pvs =
      ScriptTool("/sbin/pvs",
                 R"(printf '  /dev/md2:vg1:volume_1:\n  /dev/md2:vg1::\n  /dev/md20:vg20:volume_2:\n  /dev/md3:::\n')");
  char path[64] = {};
  ASSERT_EQ(LVMGetLVPath("/dev/md2", path, sizeof(path)), 0);
  EXPECT_STREQ(path, "/dev/vg1/volume_1");
  // /dev/md3 is listed but has neither group nor volume, so there is no path to build.
  EXPECT_EQ(LVMGetLVPath("/dev/md3", path, sizeof(path)), -1);
  const auto lvremove = ScriptTool("/sbin/lvremove", Recorder("lvremove") + "exit 0");
  const auto vgremove = ScriptTool("/sbin/vgremove", Recorder("vgremove") + "exit 0");
  const auto pvremove = ScriptTool("/sbin/pvremove", Recorder("pvremove") + "exit 0");
  // A PV without a volume counts as nothing to do: the call succeeds and none of the three removal
  // tools is started.
  EXPECT_EQ(LVMRemoveLV("/dev/md3"), 0);
  EXPECT_EQ(Runs(), "");
}

TEST_F(Lvm, VgRemoveTouchesNothingOutsideTheGroupsFolder) {
  const auto vgremove = ScriptTool("/sbin/vgremove", Recorder("vgremove") + "exit 0");
  const auto dmsetup = ScriptTool("/sbin/dmsetup", Recorder("dmsetup") + "exit 0");
  ASSERT_TRUE(MakeDirectory("/dev/mapper", 0755));
  // A node of vg1 exists, so code that took only the leading /dev/vg1 of the path as the group
  // would find something to remove.
  ASSERT_TRUE(ReplaceFile("/dev/mapper/vg1-volume_1", ""));
  EXPECT_EQ(LVMVgRemove("/dev/vg1/../../etc"), -1);
  // This call returns nothing, so its effect is judged by the recorded runs and by the file
  // checked below.
  LVMRemoveDev("/dev/vg1/../../etc");
  EXPECT_EQ(Runs(), "");
  // SetUp wrote this file, so its presence shows that the path was not followed into /etc.
  EXPECT_TRUE(Exists("/etc/orvainfo.conf"));
}

TEST_F(Lvm, VgRemoveKeepsTheFolderWhenTheGroupStays) {
  ASSERT_TRUE(MakeDirectory("/dev/vg1", 0755));
  {
    // The failing script lives in its own scope and is gone before another one is put at the same
    // path.
    const auto vgremove = ScriptTool("/sbin/vgremove", "exit 5");
    EXPECT_EQ(LVMVgRemove("/dev/vg1"), -1);
    EXPECT_TRUE(Exists("/dev/vg1"));
  }
  const auto vgremove = ScriptTool("/sbin/vgremove", Recorder("vgremove") + "exit 0");
  EXPECT_EQ(LVMVgRemove("/dev/vg1"), 0);
  // Only the second script records, so the failed first attempt leaves no line here.
  EXPECT_EQ(Runs(), "vgremove -f /dev/vg1\n");
  EXPECT_FALSE(Exists("/dev/vg1"));
}

// One request to LVMLvCreate: the size asked for in MiB, the expected return value and the exact
// text of the recorded runs, which is empty when lvcreate must not start.
struct SizeCase {
  const char* name;
  uint64_t sizeMiB;
  int result;
  const char* runs;
};

// Deriving from both the fixture and the parameter interface gives each size case the SetUp of
// Lvm.
class LvCreate : public Lvm, public testing::WithParamInterface<SizeCase> {};

// The group has 500 MiB free.
TEST_P(LvCreate, GivesAllFreeRoomToARequestSlightlyTooLarge) {
  const SizeCase& c = GetParam();
  // 524288000 bytes are 500 MiB, the free room that the sizes of the cases are measured against.
  const auto vgs = ScriptTool("/sbin/vgs", R"(case "$*" in
  *vg_extent_size*) printf '  vg1|u1|1069547520B|524288000B|4194304B\n' ;;
  *pv_name*) printf '  /dev/md2\n' ;;
esac)");
  const auto lvcreate = ScriptTool("/sbin/lvcreate", Recorder("lvcreate") + "exit 0");
  EXPECT_EQ(LVMLvCreate("/dev/vg1", "lv", c.sizeMiB), c.result);
  EXPECT_EQ(Runs(), c.runs);
}

// A size of 0 asks for all free room. With 500 MiB free, 400 is passed on as it is, 1500 is 1000
// too many and is cut down to all that is free, and 1600 is 1100 too many and is refused before
// lvcreate runs.
INSTANTIATE_TEST_SUITE_P(Sizes, LvCreate,
                         testing::Values(SizeCase{"AllFree", 0, 0, "lvcreate -y /dev/vg1 -n lv -l100%FREE\n"},
                                         SizeCase{"Fits", 400, 0, "lvcreate -y /dev/vg1 -n lv --size 400M\n"},
                                         SizeCase{"WithinSlack", 1500, 0, "lvcreate -y /dev/vg1 -n lv -l100%FREE\n"},
                                         SizeCase{"TooLarge", 1600, -1, ""}),
                         [](const auto& testCase) { return testCase.param.name; });

TEST_F(Lvm, VgExpandAndReduceRunTheirToolOnTheGroupAndThePv) {
  const auto vgextend = ScriptTool("/sbin/vgextend", Recorder("vgextend") + "exit 0");
  // This script records first and then fails, so the run is seen in the file while the call still
  // has to return -1.
  const auto vgreduce = ScriptTool("/sbin/vgreduce", Recorder("vgreduce") + "exit 3");
  EXPECT_EQ(LVMVgExpand("/dev/vg1", "/dev/md2"), 0);
  EXPECT_EQ(LVMVgReduce("/dev/vg1", "/dev/md3"), -1);
  // A null group or PV is refused before a tool starts; the two recorded lines come from the two
  // calls above.
  EXPECT_EQ(LVMVgExpand(nullptr, "/dev/md2"), -1);
  EXPECT_EQ(LVMVgReduce("/dev/vg1", nullptr), -1);
  EXPECT_EQ(Runs(), "vgextend /dev/vg1 /dev/md2\nvgreduce /dev/vg1 /dev/md3\n");
}

TEST_F(Lvm, LvCreateFailsWhenLvcreateDoes) {
  const auto vgs = ScriptTool("/sbin/vgs", R"(case "$*" in
  *vg_extent_size*) printf '  vg1|u1|1069547520B|524288000B|4194304B\n' ;;
esac)");
  const auto lvcreate = ScriptTool("/sbin/lvcreate", "exit 5");
  EXPECT_EQ(LVMLvCreate("/dev/vg1", "lv", 0), -1);
}

TEST_F(Lvm, LvExpandToASmallerSizeRunsNothing) {
  const auto lvs = ScriptTool("/sbin/lvs", R"(printf '  100.00\n')");
  const auto lvextend = ScriptTool("/sbin/lvextend", Recorder("lvextend") + "exit 0");
  // The volume already has 100 MiB, so a request for the same size succeeds without starting
  // lvextend.
  EXPECT_EQ(LVMLvExpand("/dev/vg1", "lv", 100), 0);
  EXPECT_EQ(Runs(), "");
  EXPECT_EQ(LVMLvExpand("/dev/vg1", "lv", 200), 0);
  // The size handed to lvextend is the new total, 200M, not the difference of 100M.
  EXPECT_EQ(Runs(), "lvextend --alloc inherit /dev/vg1/lv --size 200M\n");
}

TEST_F(Lvm, VgCreateTriesOnceMore) {
  // The first run creates the marker file and exits with 5; the next run finds the marker and
  // exits with 0.
  const auto vgcreate =
      ScriptTool("/sbin/vgcreate", Recorder("vgcreate") + "[ -e /tmp/second ] && exit 0; touch /tmp/second; exit 5");
  OLIBCSzList* list = OLIBCSzListAlloc(0);
  ASSERT_EQ(OLIBCSzListPush(&list, "/dev/md2"), 1);
  // The list is handed to its owner only after the push, which works on the raw pointer and may
  // change it.
  const Owned<OLIBCSzList> pvs(list);
  EXPECT_EQ(LVMVgCreate("/dev/vg1", pvs.get()), 0);
  // Both attempts are recorded because the script writes its line before it decides how to exit;
  // the retry uses the same arguments.
  EXPECT_EQ(Runs(),
            "vgcreate --physicalextentsize 4m /dev/vg1 /dev/md2\nvgcreate --physicalextentsize 4m /dev/vg1 /dev/md2\n");
}

TEST_F(Lvm, CreateReleasesTheReservedIdWhenAPvCannotBeMade) {
  const auto pvcreate = ScriptTool("/sbin/pvcreate", Recorder("pvcreate") + "exit 5");
  const auto vgcreate = ScriptTool("/sbin/vgcreate", Recorder("vgcreate") + "exit 0");
  OLIBCSzList* list = OLIBCSzListAlloc(0);
  ASSERT_EQ(OLIBCSzListPush(&list, "/dev/md2"), 1);
  const Owned<OLIBCSzList> pvs(list);
  EXPECT_EQ(LVMCreate(pvs.get(), "/dev/vg1", "lv", nullptr, 0), -1);
  // vgcreate would succeed and record itself, so its absence shows that the failed pvcreate ended
  // the work.
  EXPECT_EQ(Runs(), "pvcreate -ff -y --metadatasize 512K /dev/md2\n");
  int key = 0;
  // A reservation of the same id succeeds only if LVMCreate gave its own one back.
  EXPECT_EQ(ORVAStgCoreResourcePreserve(STG_RES_TYPE_POOL_VG, "/dev/vg1", &key), 0) << "the id stayed reserved";
  // Gives the id back, so that this test does not leave it reserved itself.
  EXPECT_EQ(ORVAStgCoreResourceRelease(STG_RES_TYPE_POOL_VG, "/dev/vg1", nullptr), 0);
}

TEST_F(Lvm, DeactivationTellsTheAfterHookThatItFailed) {
  constexpr const char* kHooks = "/usr/orva/hooks/lvm_vg/deactive.d";
  constexpr const char* kSeen = "/tmp/hook.seen";
  // The hook appends one line per call with the action, the device and the result it was given in
  // its environment.
  const auto hook =
      ScriptTool(std::string(kHooks) + "/10-record",
                 std::string("echo \"$ORVA_HOOK_ACTION $ORVA_HOOK_DEVICE $ORVA_HOOK_RESULT\" >>") + kSeen);
  const auto vgchange = ScriptTool("/sbin/vgchange", "exit 5");
  EXPECT_EQ(LVMVgDeActivate("/dev/vg1"), -1);
  // The hook programs run detached.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  // Polls every 20 ms until the line of the post hook appears, for at most 5 seconds, since the
  // return of the call does not mean that the hooks are done.
  while (ReadFile(kSeen).value_or("").find("post") == std::string::npos &&
         std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  const std::string seen = ReadFile(kSeen).value_or("");
  // Before the work there is no outcome yet and the hook gets 0; the hook after it gets the -1
  // that the caller got as well.
  EXPECT_NE(seen.find("pre /dev/vg1 0\n"), std::string::npos) << seen;
  EXPECT_NE(seen.find("post /dev/vg1 -1\n"), std::string::npos) << seen;
}

TEST_F(Lvm, StopOfAGroupWithoutDevicesSucceeds) {
  const auto dmsetup = ScriptTool("/sbin/dmsetup", Recorder("dmsetup") + "exit 0");
  ASSERT_TRUE(MakeDirectory("/dev/mapper", 0755));
  // The name vg70-lv begins with vg7, so a comparison without the separating hyphen would remove a
  // device of the wrong group.
  ASSERT_TRUE(ReplaceFile("/dev/mapper/vg70-lv", ""));
  EXPECT_EQ(LVMStop("vg7"), 0);
  EXPECT_EQ(Runs(), "");
  EXPECT_EQ(LVMStop("vg70"), 0);
  EXPECT_EQ(Runs(), "dmsetup remove /dev/mapper/vg70-lv\n");
}

TEST_F(Lvm, StopFailsWhenTheMapperFolderCannotBeRead) {
  // Without the folder nothing can be said about devices, which must give -1 and not the 0 of a
  // group that has none.
  std::filesystem::remove_all("/dev/mapper");
  EXPECT_EQ(LVMStop("vg1"), -1);
  const std::string log = Join(SyslogLines(), '\n');
  EXPECT_NE(log.find("read error: "), std::string::npos) << log;
}

TEST_F(Lvm, RemoveGoesOnAfterAFailedVgremoveSoThatACrashedPoolStaysDeletable) {
  const auto vgs = ScriptTool("/sbin/vgs", R"(case "$*" in
  *vg_extent_size*) printf '  vg3|u3|1069547520B|0B|4194304B\n' ;;
  *pv_name*) printf '  /dev/md3\n' ;;
esac)");
  // The failure of vgremove is recorded but must not end the removal; the wipe of the PV and the
  // removal of the mapper device still follow.
  const auto vgremove = ScriptTool("/sbin/vgremove", Recorder("vgremove") + "exit 5");
  const auto pvremove = ScriptTool("/sbin/pvremove", Recorder("pvremove") + "exit 0");
  const auto dmsetup = ScriptTool("/sbin/dmsetup", Recorder("dmsetup") + "exit 0");
  ASSERT_TRUE(MakeDirectory("/dev/mapper", 0755));
  ASSERT_TRUE(ReplaceFile("/dev/mapper/vg3-lv", ""));
  ASSERT_TRUE(ReplaceFile("/dev/mapper/vg30-lv", ""));
  OLIBCSzList* list = OLIBCSzListAlloc(0);
  ASSERT_EQ(OLIBCSzListPush(&list, "/dev/md3"), 1);
  const Owned<OLIBCSzList> pvs(list);
  EXPECT_EQ(LVMRemove("/dev/vg3", pvs.get()), 0);
  EXPECT_EQ(Runs(), "vgremove -f /dev/vg3\npvremove -ff -y /dev/md3\ndmsetup remove vg3-lv\n");
  // The scripted dmsetup only records its run, so it is LVMRemove that deletes the node. The one
  // of vg30 must survive although its name begins with vg3.
  EXPECT_FALSE(Exists("/dev/mapper/vg3-lv"));
  EXPECT_TRUE(Exists("/dev/mapper/vg30-lv"));
}

// A file system mounted from a logical volume, as /proc/mounts shows it: a tmpfs takes any source name.
class Mounted {
 public:
  Mounted(const std::string& device, std::string mountPoint) : mountPoint_(std::move(mountPoint)) {
    EXPECT_TRUE(MakeDirectory(mountPoint_, 0755));
    // A constructor cannot use the ASSERT macros, which return from the function, so a failed
    // mount is only reported here.
    EXPECT_EQ(mount(device.c_str(), mountPoint_.c_str(), "tmpfs", 0, nullptr), 0) << mountPoint_;
  }
  ~Mounted() {
    // The scripted umount does not unmount anything, so the real mount is undone here. It has to
    // come before rmdir, which fails on a mount point; MNT_DETACH detaches it even while it is in
    // use.
    umount2(mountPoint_.c_str(), MNT_DETACH);
    rmdir(mountPoint_.c_str());
  }
  // A copy would unmount the same folder a second time.
  Mounted(const Mounted&) = delete;
  Mounted& operator=(const Mounted&) = delete;

 private:
  std::string mountPoint_;
};

TEST_F(Lvm, PoweroffUnmountsVolumesInTheMapperFormToo) {
  const Mounted mapper("/dev/mapper/vg1-volume_1", "/tmp/v1");
  const Mounted plain("/dev/vg2/lv", "/tmp/v2");
  const Mounted other("/dev/md9", "/tmp/v9");
  const auto umount = ScriptTool("/bin/umount", Recorder("umount") + "exit 0");
  const auto vgchange = ScriptTool("/sbin/vgchange", Recorder("vgchange") + "exit 0");
  EXPECT_EQ(LVMPoweroff(), 0);
  // The mounts are undone in the reverse of the order in which they were made, and the one from
  // /dev/md9 is left alone. vgchange comes last because a volume that is still mounted cannot be
  // deactivated.
  EXPECT_EQ(Runs(), "umount -R -A /tmp/v2\numount -R -A /tmp/v1\nvgchange -an\n");
}

TEST_F(Lvm, RemoveLvTearsDownTheVolumeOnExactlyThatPv) {
  const Mounted mounted("/dev/mapper/vg20-volume_2", "/tmp/v2");
  const Mounted beside("/dev/mapper/vg1-volume_1", "/tmp/v1");
  // /dev/md2 is listed first and is the beginning of /dev/md20, so a loose comparison would tear
  // down volume_1 of vg1.
  const auto pvs = ScriptTool("/sbin/pvs", R"(printf '  /dev/md2:vg1:volume_1:\n  /dev/md20:vg20:volume_2:\n')");
  const auto umount = ScriptTool("/bin/umount", Recorder("umount") + "exit 0");
  const auto lvremove = ScriptTool("/sbin/lvremove", Recorder("lvremove") + "exit 0");
  const auto vgremove = ScriptTool("/sbin/vgremove", Recorder("vgremove") + "exit 0");
  const auto pvremove = ScriptTool("/sbin/pvremove", Recorder("pvremove") + "exit 0");
  EXPECT_EQ(LVMRemoveLV("/dev/md20"), 0);
  // The teardown goes from the top down: mount, volume, group, PV. lvremove runs for the mapper
  // form of the volume and then for its plain form.
  EXPECT_EQ(Runs(),
            "umount -R -A /tmp/v2\nlvremove -f /dev/mapper/vg20-volume_2\nlvremove -f /dev/vg20/volume_2\n"
            "vgremove -f /dev/vg20\npvremove -f /dev/md20\n");
}

// An LVM label in sector 1 of a device node: "LABELONE", its own sector, the CRC of the rest of the sector (LVM's
// CRC-32, initial value 0xf597a6cf, no final inversion), the offset of the PV header and "LVM2 001".
void WriteLabel(const std::string& device) {
  constexpr std::size_t kSector = 512;
  constexpr std::size_t kCrcStart = 20;
  constexpr uint32_t kCrcSeed = 0xf597a6cf;
  constexpr uint32_t kPolynomial = 0xedb88320;
  std::string sector(kSector, '\0');
  sector.replace(0, 8, "LABELONE");
  sector[8] = 1;    // the label's sector
  sector[20] = 32;  // the PV header's offset
  sector.replace(24, 8, "LVM2 001");
  // The sum is taken after the fields above are set, because the PV header's offset at byte 20 is
  // the first byte it covers. The four bytes before that hold the sum itself.
  uint32_t crc = kCrcSeed;
  for (std::size_t i = kCrcStart; i < kSector; ++i) {
    crc ^= static_cast<unsigned char>(sector[i]);
    for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ ((crc & 1) ? kPolynomial : 0);
  }
  // The sum is stored with its lowest byte first, in bytes 16 to 19.
  for (int i = 0; i < 4; ++i) sector[16 + i] = static_cast<char>(crc >> (8 * i));
  // blkid looks for no label on a device smaller than this.
  constexpr std::size_t kDeviceSize = 4 << 20;
  std::string node(kDeviceSize, '\0');
  // The label goes into the second sector, bytes 512 to 1023; the rest of the 4 MiB stays zero.
  node.replace(kSector, kSector, sector);
  ASSERT_TRUE(ReplaceFile(device, node));
}

// A SATA disk with one partition as sysfs shows it; nothing holds it, so a label on it is a leftover.
class MemberDisk {
 public:
  explicit MemberDisk(const std::string& name) : name_(name) {
    namespace fs = std::filesystem;
    // The ata1 part of the path is what makes the disk look like one on a SATA port.
    const fs::path block = fs::path(kDevices) / "ata1/host0/target0:0:0/0:0:0:0/block" / name;
    fs::create_directories(block / (name + "1"));
    // sysfs counts sectors of 512 bytes, so 2097152 means a disk of 1 GiB.
    std::ofstream(block / "size") << "2097152\n";
    std::ofstream(block / (name + "1") / "partition") << "1\n";
    fs::create_directory_symlink(block, "/sys/class/block/" + name);
    fs::create_directory_symlink(block / (name + "1"), "/sys/class/block/" + name + "1");
    fs::create_directory_symlink(block, "/sys/block/" + name);
  }
  ~MemberDisk() {
    // Errors are swallowed through this argument, since the throwing forms of remove must not
    // throw out of a destructor.
    std::error_code ignored;
    for (const std::string& link :
         {"/sys/class/block/" + name_, "/sys/class/block/" + name_ + "1", "/sys/block/" + name_}) {
      // Removes the link itself and not the folder it points to; the tree behind the links goes
      // last.
      std::filesystem::remove(link, ignored);
    }
    std::filesystem::remove_all(kDevices, ignored);
  }
  MemberDisk(const MemberDisk&) = delete;
  MemberDisk& operator=(const MemberDisk&) = delete;

 private:
  static constexpr const char* kDevices = "/tmp/orva-sata-devices/pci0000:00/0000:00:04.0";
  std::string name_;
};

TEST_F(Lvm, CleanIllegalWipesLeftoverLabelsOnMemberDisksOnly) {
  const MemberDisk member("sdy");
  WriteLabel("/dev/sdy1");
  const auto lvm = ScriptTool("/sbin/lvm", Recorder("lvm") + "exit 0");
  // sdz is not in sysfs: its port is unknown, as for a disk that carries the host's own groups.
  const auto pvs = ScriptTool("/sbin/pvs", R"(printf '  /dev/sdy1|data|u1|1|a--\n  /dev/sdz|vg4|u4|1|a--\n')");
  // A label that cannot be wiped is tried once, not in every pass.
  const auto pvremove = ScriptTool("/sbin/pvremove", Recorder("pvremove") + "exit 5");
  const auto vgremove = ScriptTool("/sbin/vgremove", Recorder("vgremove") + "exit 5");
  EXPECT_EQ(LVMCleanIllegal(), 0);
  // The first pass tries sdy1 and fails, the second pass finds nothing untried and ends the loop.
  // sdz is never wiped, and vgremove does not run.
  EXPECT_EQ(Runs(), "lvm pvscan\npvremove -ff -y /dev/sdy1\nlvm pvscan\n");
  const auto failing = ScriptTool("/sbin/lvm", "exit 5");
  EXPECT_EQ(LVMCleanIllegal(), -1);
}

TEST_F(Lvm, MappingTableIsReadOnlyFromASucceedingDmsetup) {
  {
    const auto dmsetup =
        ScriptTool("/sbin/dmsetup", R"(printf '0 204800 linear 9:2 206848\n204800 8192 linear 9:20 2048\n')");
    Owned<LVMLvLBAMapping> table;
    ASSERT_EQ(LVMLvLBAMappingGet("/dev/mapper/vg1-volume_10", Out(table)), 0);
    ASSERT_TRUE(table && table->pNext);
    // The last line comes first.
    EXPECT_EQ(table->minor, 20);
    // The second segment starts at sector 204800, just where the first one with its 204800 sectors
    // ends.
    EXPECT_EQ(table->ullStart, 204800u);
    EXPECT_EQ(table->pNext->ullOffset, 206848u);
  }
  const auto dmsetup = ScriptTool("/sbin/dmsetup", R"(echo "Device /dev/x not found" >&2; exit 1)");
  Owned<LVMLvLBAMapping> table;
  // A failed dmsetup gives -1, sets the library's error code and leaves the output null.
  EXPECT_EQ(LVMLvLBAMappingGet("/dev/x", Out(table)), -1);
  EXPECT_EQ(OLIBCErrGet(), OLIBC_ERR_REGISTRY);
  EXPECT_FALSE(table);
}

}  // namespace
}  // namespace orva::test
