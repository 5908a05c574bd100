// Partition creation and removal: the appliance's sfdisk command lines each function runs, in order, and what a
// failing sfdisk makes of the answer. The sfdisk at the platform's helper path records every command line.
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

#include <orva/platform/errors.h>
#include <orva/platform/fs.h>
#include <orva/storage/partition_table.h>

#include "base/file.h"
#include "support/scripted_tool.h"
#include "support/syslog_capture.h"
#include "unit/partition/layout_test_disks.h"

namespace orva::test {
namespace {

constexpr const char* kModel = "/etc/orvainfo.conf";
// The script appends to this file, so a test that checks a second run must delete it in between.
constexpr const char* kCalls = "/tmp/sfdisk.calls";
// Command lines (as "$*" joins them) at which the recording sfdisk fails; "once:" fails only the first time.
constexpr const char* kFailures = "/tmp/sfdisk.fail";
// The line is recorded before a failure is decided, so refused commands show up in Calls too. grep
// matches whole lines as fixed text, and the -- keeps a pattern such as "-M1 /dev/sda" from being
// read as an option. A "once:" entry is taken out of the file as it is used, so the same command
// succeeds the next time.
constexpr const char* kRecordingSfdisk = R"(
echo "$*" >>/tmp/sfdisk.calls
if [ -f /tmp/sfdisk.fail ] && grep -qxF -- "$*" /tmp/sfdisk.fail; then echo refused >&2; exit 1; fi
if [ -f /tmp/sfdisk.fail ] && grep -qxF -- "once:$*" /tmp/sfdisk.fail; then
  grep -vxF -- "once:$*" /tmp/sfdisk.fail >/tmp/sfdisk.left; mv /tmp/sfdisk.left /tmp/sfdisk.fail; exit 1
fi
exit 0
)";
// With this model the partitions get type fd; without it, 83 for partitions 1 and 3 and 82 for
// partition 2.
constexpr const char* kRaidModel = "support_raid=\"yes\"\n";

// A missing file gives an empty vector, so after an unlink an empty result means that sfdisk was
// not run.
std::vector<std::string> Calls() {
  std::vector<std::string> calls;
  std::ifstream file(kCalls);
  for (std::string line; std::getline(file, line);) calls.push_back(line);
  return calls;
}

bool Logged(const std::string& piece) {
  for (const auto& line : SyslogLines()) {
    if (line.find(piece) != std::string::npos) return true;
  }
  return false;
}

class PartitionTable : public testing::Test {
 protected:
  // Leftovers of an aborted run would add old commands, refuse new ones or set a model, so all
  // three files go first.
  void SetUp() override {
    ::unlink(kCalls);
    ::unlink(kFailures);
    ::unlink(kModel);
    ClearSyslog();
  }
  void TearDown() override {
    ::unlink(kCalls);
    ::unlink(kFailures);
    ::unlink(kModel);
  }
  static void Model(const std::string& content) { ASSERT_TRUE(ReplaceFile(kModel, content)); }
  // Replaces the whole list, so failures set by an earlier call no longer apply.
  static void FailAt(const std::string& lines) { ASSERT_TRUE(ReplaceFile(kFailures, lines)); }

  // The disks of a test, and sfdisk recording what it is asked.
  FakeDisks disks_{kRecordingSfdisk};
};

TEST_F(PartitionTable, CreatesTheLayoutPartitionsWithTheModelsTypes) {
  struct Case {
    const char* model;
    int flags;
    std::vector<std::string> calls;
  };
  // -j is the number of sectors left free behind the previous partition and -z the size, with -1
  // for the rest of the disk. Partition 2 follows directly with -j0; partition 3 gets the layout's
  // gap, 4982528 + 4194304 + 260352 = 9437184.
  const Case cases[] = {
      {kRaidModel,
       PARTITION_CREATE_SYSTEM,
       {"-M1 /dev/sda", "-N1 -uS -q -f -j2048 -z4980480 -tfd -F /dev/sda",
        "-N2 -uS -q -f -j0 -z4194304 -tfd -F /dev/sda"}},
      {"",
       PARTITION_CREATE_SYSTEM,
       {"-M1 /dev/sda", "-N1 -uS -q -f -j2048 -z4980480 -t83 -F /dev/sda",
        "-N2 -uS -q -f -j0 -z4194304 -t82 -F /dev/sda"}},
      // Partition 3 starts at 9437184; the empty argument stands where a SAS disk gets -A.
      {kRaidModel, PARTITION_CREATE_DATA, {"-N3  -uS -q -f -j260352 -z-1 -tfd -F /dev/sda"}},
      {"", PARTITION_CREATE_DATA, {"-N3  -uS -q -f -j260352 -z-1 -t83 -F /dev/sda"}},
      // Both flags: the fresh table of the system partitions would erase the disk, so only partition 3 is made.
      {kRaidModel, PARTITION_CREATE_SYSTEM | PARTITION_CREATE_DATA, {"-N3  -uS -q -f -j260352 -z-1 -tfd -F /dev/sda"}},
  };
  for (const auto& c : cases) {
    // The cases share one loop, so a failure is labelled with the first command expected of the
    // case.
    SCOPED_TRACE(c.calls.front());
    ::unlink(kCalls);
    Model(c.model);
    // The version goes in by pointer, so it is set afresh for each case.
    int version = 8;
    EXPECT_EQ(PartitionCreate("/dev/sda", c.flags, &version), 0);
    EXPECT_EQ(Calls(), c.calls);
  }
  int version = 8;
  ::unlink(kCalls);
  // No flag, no path and an unknown version are all refused before sfdisk runs, as the empty
  // record below shows.
  EXPECT_EQ(PartitionCreate("/dev/sda", 0, &version), -1);
  EXPECT_EQ(PartitionCreate(nullptr, PARTITION_CREATE_DATA, &version), -1);
  version = 4;  // no such layout
  EXPECT_EQ(PartitionCreate("/dev/sda", PARTITION_CREATE_DATA, &version), -1);
  EXPECT_TRUE(Calls().empty());
  EXPECT_TRUE(Logged("Failed to get partition layout: version=4"));
}

TEST_F(PartitionTable, StopsAtTheFirstFailedStep) {
  Model(kRaidModel);
  int version = 8;
  FailAt("-M1 /dev/sda\n");
  EXPECT_EQ(PartitionCreate("/dev/sda", PARTITION_CREATE_SYSTEM, &version), -1);
  // Without a fresh table neither system partition may be attempted, so the record ends at the
  // failed command.
  EXPECT_EQ(Calls(), std::vector<std::string>{"-M1 /dev/sda"});
  EXPECT_TRUE(Logged("Failed to partition disk /dev/sda, err=255"));

  ::unlink(kCalls);
  // The two spaces after -N3 come from the empty argument and must be kept, as the script compares
  // whole lines.
  FailAt("-N3  -uS -q -f -j260352 -z-1 -tfd -F /dev/sda\n");
  EXPECT_EQ(PartitionCreate("/dev/sda", PARTITION_CREATE_DATA, &version), -1);
  // Here the message carries the exit status 1 of the script, whereas the failed system step above
  // reports 255.
  EXPECT_TRUE(Logged("Failed to [/sbin/sfdisk -N3  -uS -q -f -j260352 -z-1 -tfd -F /dev/sda], err=1"));
}

TEST_F(PartitionTable, CleanWritesAFreshTableOnlyWhenEveryPartitionGoes) {
  struct Case {
    int mode;
    std::vector<std::string> calls;
  };
  // Ranges are first:last, so 3:128 takes the data partitions and leaves 1 and 2. Removing all
  // uses -1 and is the one mode followed by -M1; a mode outside the three runs nothing and still
  // returns 0.
  const Case cases[] = {
      {PARTITION_CLEAN_SYSTEM, {"--fast-delete 1:2 /dev/sda"}},
      {PARTITION_CLEAN_DATA, {"--fast-delete 3:128 /dev/sda"}},
      {PARTITION_CLEAN_ALL, {"--fast-delete -1 /dev/sda", "-M1 /dev/sda"}},
      {7, {}},  // no range: nothing runs
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mode);
    ::unlink(kCalls);
    EXPECT_EQ(PartitionClean("/dev/sda", c.mode), 0);
    EXPECT_EQ(Calls(), c.calls);
  }
  EXPECT_EQ(PartitionClean(nullptr, PARTITION_CLEAN_ALL), -1);
}

TEST_F(PartitionTable, CleanFailsWhenAPartitionRemainsOrTheTableCannotBeWritten) {
  // One list serves three disks, each failing at its own step: sda at the data range, sdb at
  // deleting all, sdc at writing the table after its deletion went through.
  FailAt("--fast-delete 3:128 /dev/sda\n--fast-delete -1 /dev/sdb\n-M1 /dev/sdc\n");
  EXPECT_EQ(PartitionClean("/dev/sda", PARTITION_CLEAN_DATA), -1);
  EXPECT_TRUE(Logged("Failed to do '/sbin/sfdisk --fast-delete 3:128 /dev/sda'"));
  EXPECT_EQ(PartitionClean("/dev/sdb", PARTITION_CLEAN_ALL), -1);
  EXPECT_EQ(PartitionClean("/dev/sdc", PARTITION_CLEAN_ALL), -1);
  // The table of a disk whose partitions could not all go is left as it is.
  EXPECT_EQ(Calls(), (std::vector<std::string>{"--fast-delete 3:128 /dev/sda", "--fast-delete -1 /dev/sdb",
                                               "--fast-delete -1 /dev/sdc", "-M1 /dev/sdc"}));
}

TEST_F(PartitionTable, ASystemDiskIsWipedBeforeItsSystemPartitionsAreMade) {
  Model(kRaidModel);
  EXPECT_EQ(SysCreatePartition("/dev/sda", 0), 0);  // version 8
  // -M1 stands there twice because two steps write a table: cleaning all partitions ends with it,
  // and creating the system partitions begins with it.
  EXPECT_EQ(Calls(), (std::vector<std::string>{"--fast-delete -1 /dev/sda", "-M1 /dev/sda", "-M1 /dev/sda",
                                               "-N1 -uS -q -f -j2048 -z4980480 -tfd -F /dev/sda",
                                               "-N2 -uS -q -f -j0 -z4194304 -tfd -F /dev/sda"}));
  EXPECT_TRUE(Logged("[Info] Create system partition of disk path [/dev/sda], diskID.cnr ["));

  ::unlink(kCalls);
  // When the wipe fails nothing is created, and the table is not rewritten either.
  FailAt("--fast-delete -1 /dev/sda\n");
  EXPECT_EQ(SysCreatePartition("/dev/sda", 0), -1);
  EXPECT_TRUE(Logged("Failed to clean all partition of [/dev/sda]"));
  EXPECT_EQ(Calls(), std::vector<std::string>{"--fast-delete -1 /dev/sda"});
  EXPECT_EQ(SysCreatePartition(nullptr, 0), -1);
}

TEST_F(PartitionTable, ExecCreatesAndDeletesOnePartition) {
  // The members are number, type, free sectors before the partition and size. Size 0 means the
  // rest of the disk and turns into -z-1.
  const PartitionRequest first{1, 0x83, 2048, 0};
  const PartitionRequest second{2, 0xFD, 0, 4194304};
  // Creating partition 1 writes a fresh table first, which would wipe any others; partition 2 is
  // added to the table that is there.
  EXPECT_EQ(PartitionExec(PARTITION_EXEC_CREATE, "/dev/sdb", &first), 0);
  EXPECT_EQ(PartitionExec(PARTITION_EXEC_CREATE, "/dev/sdb", &second), 0);
  // Deleting sets start, size and type of the entry to 0; of the request just the number shows up
  // in the command.
  EXPECT_EQ(PartitionExec(PARTITION_EXEC_DELETE, "/dev/sdb", &second), 0);
  EXPECT_EQ(Calls(), (std::vector<std::string>{"-M1 /dev/sdb", "-N1 -uS -q -f -j2048 -z-1 -t83 -F /dev/sdb",
                                               "-N2 -uS -q -f -j0 -z4194304 -tfd -F /dev/sdb",
                                               "-N2 -q -f --no-reread -o0 -z0 -t0 -F -D /dev/sdb"}));
  ::unlink(kCalls);
  // An operation that is neither create nor delete is refused like a null path or request, without
  // a command.
  EXPECT_EQ(PartitionExec(3, "/dev/sdb", &first), -1);
  EXPECT_EQ(PartitionExec(PARTITION_EXEC_CREATE, nullptr, &first), -1);
  EXPECT_EQ(PartitionExec(PARTITION_EXEC_CREATE, "/dev/sdb", nullptr), -1);
  EXPECT_TRUE(Calls().empty());
  FailAt("-N2 -q -f --no-reread -o0 -z0 -t0 -F -D /dev/sdb\n");
  EXPECT_EQ(PartitionExec(PARTITION_EXEC_DELETE, "/dev/sdb", &second), -1);
}

TEST_F(PartitionTable, LogicalPartitionsFollowThePreviousOne) {
  const ScriptedTool mdadm = ScriptTool("/sbin/mdadm", "exit 0");  // no superblock on the new partition
  // Partition 5 ends at 9453280 + 1000000 = 10453280. With 16096 sectors left free, partition 6
  // starts at 10469376, which is the -o below.
  disks_.Add("sda", 20000000, {{1, 2048, 4980480}, {2, 4982528, 4194304}, {5, 9453280, 1000000}});
  // The version may be null here, as the start comes from the partition before and not from a
  // layout. Size 0 takes the rest; 500 is passed on unchanged.
  EXPECT_EQ(PartitionLogicalCreate("/dev/sda", nullptr, 6, 0, 0xFD), 0);
  EXPECT_EQ(PartitionLogicalCreate("/dev/sda", nullptr, 6, 500, 0xFD), 0);
  EXPECT_EQ(Calls(), (std::vector<std::string>{"-N6 -uS -q -f -o10469376 -z-1 -tfd -F /dev/sda",
                                               "-N6 -uS -q -f -o10469376 -z500 -tfd -F /dev/sda"}));
  // One failure is tried again; two fail.
  ::unlink(kCalls);
  FailAt("once:-N6 -uS -q -f -o10469376 -z-1 -tfd -F /dev/sda\n");
  EXPECT_EQ(PartitionLogicalCreate("/dev/sda", nullptr, 6, 0, 0xFD), 0);
  // The first try is refused and the second goes through, so two identical commands are recorded
  // and the call succeeds.
  EXPECT_EQ(Calls().size(), 2u);
  FailAt("-N6 -uS -q -f -o10469376 -z-1 -tfd -F /dev/sda\n");
  EXPECT_EQ(PartitionLogicalCreate("/dev/sda", nullptr, 6, 0, 0xFD), -1);
  EXPECT_EQ(PartitionLogicalCreate("/dev/sda", nullptr, 8, 0, 0xFD), -1);  // no partition 7
  EXPECT_TRUE(Logged("Fail to get start offset and size of [/dev/sda7]"));
  // Logical partitions are numbered from 5, so 4 is refused.
  EXPECT_EQ(PartitionLogicalCreate("/dev/sda", nullptr, 4, 0, 0xFD), -1);
}

TEST_F(PartitionTable, AStaleMemberSuperblockOnANewLogicalPartitionIsCleared) {
  // mdadm finds a superblock on every partition; clearing it fails while /tmp/mdadm.fail exists.
  const ScriptedTool mdadm = ScriptTool("/sbin/mdadm", R"(
case "$1" in
  -E) printf '/dev/sda6:\n          Magic : a92b4efc\n        Version : 1.2\n     Array UUID : dcdbafdd:e4abd723:47747331:af27cc27\n' ;;
  *) echo "$*" >>/tmp/mdadm.calls; [ ! -f /tmp/mdadm.fail ] ;;
esac)");
  disks_.Add("sda", 20000000, {{1, 2048, 4980480}, {2, 4982528, 4194304}, {5, 9453280, 1000000}});
  EXPECT_EQ(PartitionLogicalCreate("/dev/sda", nullptr, 6, 0, 0xFD), 0);
  EXPECT_TRUE(Logged("[Info] Clean existing RAID superblock on '/dev/sda6'"));
  ASSERT_TRUE(ReplaceFile("/tmp/mdadm.fail", ""));
  // sfdisk succeeds in this run: the superblock that cannot be cleared is enough to fail the
  // creation.
  EXPECT_EQ(PartitionLogicalCreate("/dev/sda", nullptr, 6, 0, 0xFD), -1);
  EXPECT_TRUE(Logged("Failed to clean MD metadata. disk: /dev/sda, partNo: 6"));
  std::ifstream calls("/tmp/mdadm.calls");
  std::vector<std::string> lines;
  for (std::string line; std::getline(calls, line);) lines.push_back(line);
  // The vector holds two equal lines, one for each creation, so a failed clearing is not tried
  // again.
  EXPECT_EQ(lines, (std::vector<std::string>(2, "--zero-superblock /dev/sda6")));
  ::unlink("/tmp/mdadm.calls");
  ::unlink("/tmp/mdadm.fail");
}

TEST_F(PartitionTable, TheFirstLogicalPartitionOfAGptDiskFollowsTheGap) {
  const ScriptedTool mdadm = ScriptTool("/sbin/mdadm", "exit 0");
  // There is no partition 3 or 4 to follow, so the start has to come from partition 2 and the
  // layout.
  disks_.Add("sda", 20000000, {{1, 2048, 4980480}, {2, 4982528, 4194304}});
  {
    // A protective MBR: the signature and a 0xEE entry.
    std::fstream device("/dev/sda", std::ios::in | std::ios::out | std::ios::binary);
    // Offset 450 is the type byte of the first entry and 510 the signature; the rest of the sector
    // stays zero.
    device.seekp(450).put(static_cast<char>(0xEE));
    device.seekp(510).put(static_cast<char>(0x55)).put(static_cast<char>(0xAA));
  }
  // Number 5 needs the version, since the gap behind partition 2 is taken from that layout.
  int version = 8;
  EXPECT_EQ(PartitionLogicalCreate("/dev/sda", &version, 5, 0, 0xFD), 0);
  // 4982528 + 4194304 + 260352 + 16096
  EXPECT_EQ(Calls(), (std::vector<std::string>{"--fast-delete 3:128 /dev/sda",
                                               "-N5 -uS -q -f -o9453280 -z-1 -tfd -F /dev/sda"}));
  // Data partitions that cannot all be deleted leave no room for the new ones.
  ::unlink(kCalls);
  FailAt("--fast-delete 3:128 /dev/sda\n");
  // The first command fails, so no partition is made and the record holds the deletion alone.
  EXPECT_EQ(PartitionLogicalCreate("/dev/sda", &version, 5, 0, 0xFD), -1);
  EXPECT_EQ(Calls(), std::vector<std::string>{"--fast-delete 3:128 /dev/sda"});
}

TEST_F(PartitionTable, TheFirstLogicalPartitionOfAnMbrDiskLiesInAnExtendedPartitionOfWholeCylinders) {
  const ScriptedTool mdadm = ScriptTool("/sbin/mdadm", "exit 0");
  // Partition 3 as the kernel will show it once the extended partition is made.
  disks_.Add("sda", 20000000, {{1, 2048, 4980480}, {2, 4982528, 4194304}, {3, 9437184, 10554688, 0x0F}});
  {
    std::fstream device("/dev/sda", std::ios::in | std::ios::out | std::ios::binary);
    // The signature alone makes this an MBR sector, as the first entry is not 0xEE. That is what
    // adds the step for the extended partition.
    device.seekp(510).put(static_cast<char>(0x55)).put(static_cast<char>(0xAA));
  }
  int version = 8;
  // The room is 20000000 - 9437184 sectors. A cylinder has 16065, and 658 of them would be
  // 10570770, more than there is. The logical partition starts 16096 behind the extended one,
  // 9437184 + 16096 = 9453280, and keeps the size asked for.
  EXPECT_EQ(PartitionLogicalCreate("/dev/sda", &version, 5, 1000000, 0xFD), 0);
  // Room 10562816 sectors: 657 cylinders are 10554705, a multiple of 32 below is 10554688.
  EXPECT_EQ(Calls(), (std::vector<std::string>{"--fast-delete 3:128 /dev/sda",
                                               "-N3 -E -uS -q -f -j260352 -z10554688 -tf -F /dev/sda",
                                               "-N5 -uS -q -f -o9453280 -z1000000 -tfd -F /dev/sda"}));
}

TEST_F(PartitionTable, TypeChangeFailureLeavesTheFileSystemUsable) {
  EXPECT_EQ(ORVAPartitionModifyPartitionFSType("/dev/sdq", 1, ORVA_FS_EXT4), 0);
  FailAt("-N1 -t83 /dev/sdq\n");
  // A refused type change is logged but still returns 0, so callers cannot learn of it from the
  // result.
  EXPECT_EQ(ORVAPartitionModifyPartitionFSType("/dev/sdq", 1, ORVA_FS_EXT4), 0);
  EXPECT_TRUE(Logged("sfdisk failed!!, szCmd=[/sbin/sfdisk -N1 -t83 /dev/sdq]"));
  EXPECT_EQ(Calls(), (std::vector<std::string>{"-N1 -t83 /dev/sdq", "-N1 -t83 /dev/sdq"}));

  EXPECT_EQ(ORVAPartitionModifyPartitionFSType(nullptr, 1, ORVA_FS_EXT4), -1);
  EXPECT_EQ(OLIBCErrGet(), OLIBC_ERR_BAD_PARAMETER);
  EXPECT_EQ(ORVAPartitionModifyPartitionFSType("/dev/sdq", 0, ORVA_FS_EXT4), -1);
  EXPECT_TRUE(Logged("Invaild Argument (0 < iPartiionNumber)=[0]"));
  // This file system has no partition type, so the call ends before sfdisk and the record stays at
  // two commands.
  EXPECT_EQ(ORVAPartitionModifyPartitionFSType("/dev/sdq", 1, ORVA_FS_BTRFS), -1);
  EXPECT_EQ(Calls().size(), 2u);
}

TEST_F(PartitionTable, CloudVolumeSizeDefaultsToOneTebibyte) {
  constexpr uint64_t kTiB = 1ULL << 40;
  uint64_t max = 0;
  // The limit itself is still valid; one byte more is not. The limit is also written to the second
  // argument.
  EXPECT_EQ(CheckIsValidSize(kTiB, &max), 1);
  EXPECT_EQ(max, kTiB);
  EXPECT_EQ(CheckIsValidSize(kTiB + 1, &max), 0);
  // The setting counts in GiB: "2" becomes 2 << 30 bytes, so the size accepted a moment ago is now
  // too big.
  ASSERT_TRUE(ReplaceFile("/usr/orva/etc/tuvora_custom.conf", "maxvolumesize=\"2\"\n"));
  EXPECT_EQ(CheckIsValidSize(kTiB, &max), 0);
  EXPECT_EQ(max, 2ULL << 30);
  ::unlink("/usr/orva/etc/tuvora_custom.conf");
  EXPECT_EQ(CheckIsValidSize(1, nullptr), 0);
}

TEST_F(PartitionTable, TheVirtualMachinePartitionTakesTheRestOfTheDisk) {
  // Without virtual_edition in the model the function refuses and leaves the disk alone.
  EXPECT_EQ(PartitionCreateForVKOV("/dev/sda"), -1);
  EXPECT_TRUE(Calls().empty());
  Model("virtual_edition=\"yes\"\n");
  EXPECT_EQ(PartitionCreateForVKOV("/dev/sda"), 0);
  EXPECT_EQ(Calls(), std::vector<std::string>{"-N1 -uS -q -f -o2048 -z-1 -t83 -F /dev/sda"});
  // The cloud edition caps it at the largest volume.
  disks_.Add("sdb", 3ULL << 31, {});  // 3 TiB
  // The file is replaced as a whole, so virtual_edition has to be given again.
  Model("virtual_edition=\"yes\"\ncloud_edition=\"yes\"\n");
  ::unlink(kCalls);
  EXPECT_EQ(PartitionCreateForVKOV("/dev/sdb"), 0);
  // 1 TiB is 2147483648 sectors. The 2048 in front of the partition are taken off, 2147483648 -
  // 2048 = 2147481600, so it ends at 1 TiB from the start of the disk.
  EXPECT_EQ(Calls(), std::vector<std::string>{"-N1 -uS -q -f -o2048 -z2147481600 -t83 -F /dev/sdb"});
}

TEST_F(PartitionTable, MemberSuperblocksAreClearedWithMdadm) {
  // The last test in the script is its exit status, so mdadm fails for /dev/sdb3 and succeeds for
  // other devices.
  const ScriptedTool mdadm = ScriptTool("/sbin/mdadm", R"(echo "$*" >>/tmp/mdadm.calls; [ "$2" != /dev/sdb3 ])");
  EXPECT_EQ(PartitionCleanRAID("/dev/sda", 3), 0);
  EXPECT_EQ(PartitionCleanRAID("/dev/sdb", 3), -1);
  EXPECT_EQ(PartitionCleanRAID("/dev/sda", 0), -1);
  std::ifstream calls("/tmp/mdadm.calls");
  std::string first, second, third;
  std::getline(calls, first);
  std::getline(calls, second);
  EXPECT_EQ(first, "--zero-superblock /dev/sda3");
  EXPECT_EQ(second, "--zero-superblock /dev/sdb3");
  // There is no third line because partition number 0 is refused before mdadm is called.
  EXPECT_FALSE(std::getline(calls, third));
  ::unlink("/tmp/mdadm.calls");
}

TEST_F(PartitionTable, SystemArraysAreNotWidenedBeyondTwelveDisks) {
  // The script leaves a file behind on any call, so a missing file shows that mdadm was not run.
  const ScriptedTool mdadm = ScriptTool("/sbin/mdadm", "echo called >>/tmp/mdadm.calls");
  Model("support_raid=\"yes\"\nmax_sys_raid_disks=\"16\"\n");
  // With 16 disks in the model the function does nothing and reports success, not an error.
  EXPECT_EQ(SysEnlargeMaxDisk(), 0);
  EXPECT_FALSE(Exists("/tmp/mdadm.calls"));
}

}  // namespace
}  // namespace orva::test
