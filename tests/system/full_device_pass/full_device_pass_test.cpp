// The full-device pass on real disks, run as the core runs it ("/bin/orvadd"): the write pass leaves nothing but
// zeroes, past the page cache, and leaves a disk in use alone; the read pass reads a disk through; a pass over a large
// disk tells its progress and stops when killed.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include <orva/platform/disk.h>
#include <orva/platform/process.h>

#include "base/file.h"
#include "system/block_devices/devices.h"

namespace {

using blockdev::Await;
using blockdev::DevOf;
using blockdev::DiskBySerial;
using blockdev::Shell;

constexpr const char* kPass = "/bin/orvadd";
constexpr const char* kSmallDisk = "DISK0";  // 1 GiB
constexpr const char* kLargeDisk = "DISK1";  // 64 GiB, sparse: a read pass over it takes a while
constexpr uint64_t kSmallBytes = uint64_t{1} << 30;
constexpr uint64_t kLargeSectors = uint64_t{64} << 21;

std::string Disk(const char* serial) {
  const std::string disk = DiskBySerial(serial);
  EXPECT_FALSE(disk.empty()) << serial;
  return DevOf(disk);
}

TEST(FullDevicePass, TheWritePassLeavesOnlyZeroesAndTheReadPassReadsItThrough) {
  const std::string disk = Disk(kSmallDisk);
  // Data at the start, in the middle and in the last MiB, written through the page cache the pass bypasses.
  for (const char* seek : {"0", "511", "1023"}) {
    ASSERT_EQ(Shell("head -c 1M /dev/urandom | dd of=" + disk + " bs=1M seek=" + seek + " conv=notrunc 2>/dev/null"),
              0);
  }
  const std::string allZero = "cmp -s -n " + std::to_string(kSmallBytes) + " " + disk + " /dev/zero";
  ASSERT_NE(Shell(allZero), 0);
  EXPECT_EQ(OLIBCExec(kPass, "-w", disk.c_str(), nullptr, nullptr), 0);
  Shell("echo 3 >/proc/sys/vm/drop_caches");
  EXPECT_EQ(Shell(allZero), 0);
  EXPECT_EQ(OLIBCExec(kPass, "-r", disk.c_str(), nullptr, nullptr), 0);
  EXPECT_TRUE(orva::EntriesOf("/run/orvadd").empty());
  unsigned long long done = 1, total = 1;
  EXPECT_EQ(DiskDDStatusGet(disk.c_str(), &done, &total), 0);
  EXPECT_EQ(total, 0U);
}

// A disk with a mounted file system is held: no zero reaches it.
TEST(FullDevicePass, TheWritePassLeavesADiskInUseAlone) {
  const std::string disk = Disk(kSmallDisk);
  ASSERT_EQ(Shell("mkfs.ext4 -q -F " + disk + " && mkdir -p /mnt/held && mount " + disk + " /mnt/held"), 0);
  ASSERT_EQ(Shell("echo kept >/mnt/held/file && sync"), 0);
  EXPECT_EQ(OLIBCExec(kPass, "-w", disk.c_str(), nullptr, nullptr), 1);
  EXPECT_EQ(orva::ReadFile("/mnt/held/file").value_or(""), "kept\n");
  ASSERT_EQ(Shell("umount /mnt/held"), 0);
  EXPECT_EQ(Shell("fsck.ext4 -n " + disk + " >/dev/null 2>&1"), 0);
  EXPECT_TRUE(orva::EntriesOf("/run/orvadd").empty());
}

TEST(FullDevicePass, APassTellsItsProgressAndStopsWhenKilled) {
  const std::string disk = Disk(kLargeDisk);
  const pid_t runner = fork();
  if (runner == 0) _exit(OLIBCExec(kPass, "-r", disk.c_str(), nullptr, nullptr));

  unsigned long long done = 0, total = 0;
  ASSERT_TRUE(Await([&] { return DiskDDStatusGet(disk.c_str(), &done, &total) == 1 && done > 0; }));
  EXPECT_EQ(total, kLargeSectors);
  EXPECT_LT(done, total);
  EXPECT_EQ(DiskDDKill(disk.c_str()), 0);
  EXPECT_EQ(DiskDDStatusGet(disk.c_str(), &done, &total), 0);
  int status = 0;
  ASSERT_EQ(waitpid(runner, &status, 0), runner);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status;
  EXPECT_TRUE(orva::EntriesOf("/run/orvadd").empty());
}

}  // namespace
