// The fstab lines of volumes in the sandbox's /etc/fstab: added, removed by mount path, and refused under a held lock.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include <orva/platform/errors.h>
#include <orva/platform/locks.h>
#include <orva/storage/fs.h>

#include "base/file.h"
#include "unit/util/test_helpers.h"

namespace orva::test {
namespace {

namespace fs = std::filesystem;

// Runs the add and remove functions on the real path /etc/fstab and compares the whole file
// afterwards. Each test first writes the file anew from kStatic, lines that belong to no volume
// and must come back byte for byte.
constexpr const char* kFstab = "/etc/fstab";
constexpr const char* kStatic = "# static\nproc /proc proc defaults 0 0\n";

TEST(Fstab, LinesOfAMountPathAreAddedAndAllRemovedTogether) {
  ASSERT_TRUE(ReplaceFile(kFstab, kStatic));
  EXPECT_EQ(ORVAFstabAddWithOpts("/dev/md2", "/volume1", "ext4", nullptr), 0);
  EXPECT_EQ(ORVAFstabAddWithOpts("/dev/vg1/volume_2", "/volume2", "btrfs", "noatime,ssd"), 0);
  EXPECT_EQ(ORVAFstabAddWithOpts("/dev/md3", "/volume1", "ext4", "ro"), 0);
  // Empty options are written as "defaults", just like null ones. "/volume1" now has three lines
  // from three devices, and one removal must take them all.
  EXPECT_EQ(ORVAFstabAddWithOpts("/dev/md4", "/volume1", "ext4", ""), 0);
  EXPECT_EQ(ReadFile(kFstab), std::string(kStatic) +
                                  "/dev/md2 /volume1 ext4 defaults 0 0\n"
                                  "/dev/vg1/volume_2 /volume2 btrfs noatime,ssd 0 0\n"
                                  "/dev/md3 /volume1 ext4 ro 0 0\n"
                                  "/dev/md4 /volume1 ext4 defaults 0 0\n");

  EXPECT_EQ(ORVAFstabRemove("/volume1"), 0);
  const std::string kept = std::string(kStatic) + "/dev/vg1/volume_2 /volume2 btrfs noatime,ssd 0 0\n";
  EXPECT_EQ(ReadFile(kFstab), kept);
  // A mount path only named as a device or a type is no line of its own.
  EXPECT_EQ(ORVAFstabRemove("btrfs"), 0);
  // A path without a line is no error, and the file stays as it was.
  EXPECT_EQ(ORVAFstabRemove("/volume9"), 0);
  EXPECT_EQ(ReadFile(kFstab), kept);

  fs::remove(kFstab);
  // A missing fstab counts as having nothing to remove.
  EXPECT_EQ(ORVAFstabRemove("/volume2"), 0);
}

TEST(Fstab, RefusesMissingPartsAndOverlongLines) {
  ASSERT_TRUE(ReplaceFile(kFstab, kStatic));
  const struct {
    const char* device;
    const char* mountPath;
    const char* fsName;
  } cases[] = {{nullptr, "/volume1", "ext4"}, {"/dev/md2", nullptr, "ext4"}, {"/dev/md2", "/volume1", nullptr}};
  for (const auto& c : cases) {
    EXPECT_EQ(ORVAFstabAddWithOpts(c.device, c.mountPath, c.fsName, nullptr), -1);
    EXPECT_EQ(OLIBCErrGet(), OLIBC_ERR_BAD_PARAMETER);
  }
  EXPECT_EQ(ORVAFstabRemove(nullptr), -1);
  EXPECT_EQ(ORVAFstabRemove(""), -1);

  // The longest line, with its line break, takes 1024 bytes.
  const std::string fixed = "/dev/md2 /volume1 ext4  0 0\n";
  // The fixed parts, with both spaces around the options and the line break, take 28 bytes, so 996
  // bytes of options fill the 1024 exactly. One byte more must be refused without touching the
  // file.
  const std::string longest(1024 - fixed.size(), 'o');
  EXPECT_EQ(ORVAFstabAddWithOpts("/dev/md2", "/volume1", "ext4", (longest + "o").c_str()), -1);
  EXPECT_EQ(ReadFile(kFstab), kStatic);
  EXPECT_EQ(ORVAFstabAddWithOpts("/dev/md2", "/volume1", "ext4", longest.c_str()), 0);
  EXPECT_EQ(ReadFile(kFstab)->size(), std::string(kStatic).size() + 1024);
}

TEST(Fstab, RemovalGivesUpWhileAnotherProcessHoldsTheLock) {
  ASSERT_TRUE(ReplaceFile(kFstab, std::string(kStatic) + "/dev/md2 /volume1 ext4 defaults 0 0\n"));
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  const pid_t holder = Spawn([&] {
    const char held =
        OLIBCFileLock(static_cast<unsigned int>(OLIBC_LOCK_FSTAB) | OLIBC_LOCK_EXCLUSIVE, 0) >= 0 ? 'y' : 'n';
    if (write(ready[1], &held, 1) != 1) return 1;
    // Outlasts the removal's wait of about five seconds, so the lock is still held when it gives
    // up.
    sleep(7);
    return 0;
  });
  // With the parent's write end closed, a holder that dies early ends the read below instead of
  // leaving it blocked.
  close(ready[1]);
  char held = 0;
  ASSERT_EQ(read(ready[0], &held, 1), 1);
  close(ready[0]);
  ASSERT_EQ(held, 'y');

  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(ORVAFstabRemove("/volume1"), -1);
  EXPECT_EQ(OLIBCErrGet(), OLIBC_ERR_LOCK);
  EXPECT_GE(SecondsSince(start), 4.5);
  // Giving up must leave the line in place; once the holder is gone, the same call removes it.
  EXPECT_EQ(ReadFile(kFstab), std::string(kStatic) + "/dev/md2 /volume1 ext4 defaults 0 0\n");
  Reap(holder);
  EXPECT_EQ(ORVAFstabRemove("/volume1"), 0);
  EXPECT_EQ(ReadFile(kFstab), kStatic);
}

}  // namespace
}  // namespace orva::test
