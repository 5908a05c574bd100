// The platform's bridges to the stock tools on real devices: the appliance's mount and unmount command lines, its
// mkfs and resize2fs options, the btrfs trial resize, the btrfs scrub with its progress file, the subvolume
// information and quota sizes, and what the volume information and the status dump see of a mounted logical volume.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <orva/platform/btrfs.h>
#include <orva/platform/files.h>
#include <orva/platform/fs.h>
#include <orva/platform/process.h>
#include <orva/platform/system.h>
#include <orva/platform/volume.h>
#include <orva/platform/volume_table.h>

#include "base/file.h"
#include "base/owned.h"
#include "base/text.h"
#include "system/block_devices/devices.h"

namespace {

using blockdev::DevOf;
using blockdev::DiskBySerial;
using blockdev::Shell;
using orva::test::Await;

constexpr const char* kVolume = "/volume1";
constexpr const char* kDevice = "/dev/vgp/volume_1";
// The exit code the trial resize gives when the logical volume has no room left for the growth it
// asks about.
constexpr int kCannotGrow = 27;
constexpr int kBusy = 32;
constexpr int kScrubCancelled = 125;
constexpr useconds_t kSample = 100000;

// Gives each test a new 256 MiB logical volume on the same disk, without a file system: the test
// makes its own. A fatal failure in SetUp skips the test body, but TearDown still runs.
class Platform : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string disk = DevOf(DiskBySerial("DISK0"));
    ASSERT_EQ(
        Shell("pvcreate -qy " + disk + " && vgcreate -q vgp " + disk + " && lvcreate -qy -L 256M -n volume_1 vgp"), 0);
    ASSERT_EQ(Shell("mkdir -p /volume1 /run/orvastorage"), 0);
    ASSERT_TRUE(orva::ReplaceFile(VOLUME_TABLE_FILE,
                                  std::string(kDevice) + " /volume1 normal not-building loc-internal cnr-internal\n"));
  }
  // The commands are joined by semicolons, so the rest still run when the volume is already
  // unmounted. The unmount comes first because a mounted logical volume is in use and would keep
  // the group from being removed.
  void TearDown() override { Shell("umount /volume1; vgremove -qfy vgp; rm -f /etc/fstab"); }

  static void MountBtrfs() {
    ASSERT_EQ(Shell(std::string("mkfs.btrfs -q -f ") + kDevice + " && mount " + kDevice + " /volume1"), 0);
  }
};

// The appliance's scrub progress file, as the storage core seeds it and reads it back.
class ScrubProgress {
 public:
  // Needs the btrfs volume mounted already, since the file's name ends in the UUID read through
  // the mount point. A constructor cannot hold a fatal assertion, hence EXPECT.
  ScrubProgress() {
    char fsid[40] = "";
    EXPECT_EQ(ORVAFSGetBTRFSUuid(kVolume, fsid, sizeof fsid), 0);
    file_ = std::string("/tmp/.btrfs_scrub.progress.") + fsid;
  }
  // Puts the file back to "0" and "running" before each run, so that a count or a "finished" read
  // later cannot be left over from the run before.
  void Seed() const {
    EXPECT_EQ(OLIBCFileSetKeyValue(file_.c_str(), "total_scrubbed_bytes", "0", nullptr), 1);
    EXPECT_EQ(OLIBCFileSetKeyValue(file_.c_str(), "status", "running", nullptr), 1);
  }
  std::string Get(const char* key) const {
    char value[64] = "";
    return OLIBCFileGetKeyValue(file_.c_str(), key, value, sizeof value, 0) == 1 ? value : "";
  }
  // A missing or unreadable count is taken as 0, so polling may begin before the scrub has written
  // anything.
  uint64_t Scrubbed() const { return orva::ParseUnsigned(Get("total_scrubbed_bytes")).value_or(0); }

 private:
  std::string file_;
};

// With -B the scrub stays in the foreground: the call blocks until it ends, and the exit code is
// that of the whole scrub. A test that wants to watch or cancel it must therefore run it on a
// thread of its own.
int Scrub(const char* verb) {
  return OLIBCExecl("/sbin/btrfs", OLIBC_EXEC_STORAGE, "scrub", verb, "-B", "-c3", "-n7", kVolume, nullptr);
}

TEST_F(Platform, ABtrfsVolumeMountsRemountsAndGrowsWithTheAppliancesOptions) {
  ASSERT_EQ(Shell(std::string("mkfs.btrfs -q -f ") + kDevice), 0);
  const char* options = "auto_reclaim_space,ssd,orvaacl,relatime,relatime_period=30";
  ASSERT_EQ(OLIBCExecl("/bin/mount", OLIBC_EXEC_STORAGE, "-t", "btrfs", "-o", options, kDevice, kVolume, nullptr), 0);
  // The line has to be there before the remount, which names the mount point alone: stock mount
  // then merges the options of the matching fstab line with the ones given.
  ASSERT_EQ(
      OLIBCFileAddLine("/etc/fstab", (std::string(kDevice) + " /volume1 btrfs " + options + " 0 0").c_str(), 0, 0), 1);
  EXPECT_EQ(OLIBCExecl("/bin/mount", OLIBC_EXEC_STORAGE, "-o", "remount,relatime,relatime_period=1", kVolume, nullptr),
            0);

  VolumeInfo info{};
  // The file does not exist; the path only has to lie below the mount point for its volume to be
  // found.
  ASSERT_EQ(ORVAMountVolInfoGet("/volume1/some/file", &info), 0);
  EXPECT_STREQ(info.szDevName, kDevice);  // not /dev/mapper/vgp-volume_1, as the mount table shows it
  EXPECT_EQ(info.blMounted, 1);
  EXPECT_EQ(info.blReadWrite, 1);
  EXPECT_EQ(info.fsType, ORVA_FS_BTRFS);
  char fsid[40] = {}, uuid[40] = {};
  ASSERT_EQ(ORVAFSGetBTRFSUuid(kVolume, fsid, sizeof fsid), 0);
  ASSERT_EQ(ORVAFSUuidGetFromDisk(kDevice, uuid, sizeof uuid), 0);
  EXPECT_STREQ(fsid, uuid);

  // Asks whether the file system could grow by 128 MiB without growing it. At first it fills its
  // 256 MiB device, so the answer is 27. With the device at 448 MiB, 192 MiB are spare and the
  // answer is 0. After "max" has taken them, it is 27 again.
  const auto trial = [] {
    return OLIBCExecl("/sbin/btrfs", OLIBC_EXEC_STORAGE, "filesystem", "resize", "+?128M", kVolume, nullptr);
  };
  EXPECT_EQ(trial(), kCannotGrow);
  ASSERT_EQ(Shell("lvextend -q -L +192M vgp/volume_1"), 0);
  EXPECT_EQ(trial(), 0);
  ASSERT_EQ(OLIBCExecl("/sbin/btrfs", OLIBC_EXEC_STORAGE, "filesystem", "resize", "max", kVolume, nullptr), 0);
  EXPECT_EQ(trial(), kCannotGrow);
}

TEST_F(Platform, AnExtVolumeIsMadeGrownOnlineAndUnmountedOnceFree) {
  ASSERT_EQ(OLIBCExecl("/sbin/mkfs.ext4", OLIBC_EXEC_STORAGE, kDevice, "-a", "8189", "-F", "-P", nullptr), 0);
  ASSERT_EQ(OLIBCExecl("/bin/mount", OLIBC_EXEC_STORAGE, "-t", "ext4", "-o",
                       "usrjquota=aquota.user,grpjquota=aquota.group,jqfmt=vfsv0,orvaacl,relatime", kDevice, kVolume,
                       nullptr),
            0);
  const char* resize = "/sbin/resize2fs";
  EXPECT_EQ(OLIBCExec(resize, "-q", kDevice, nullptr, nullptr), 0);
  EXPECT_EQ(OLIBCExec(resize, "-L", kDevice, nullptr, nullptr), 0);
  // The check answers 1 while the file system already fills its device, and 0 once lvextend has
  // made room. Both sizes given below are the new 512 MiB: 1048576 sectors of 512 bytes, and
  // 524288 KiB.
  EXPECT_EQ(OLIBCExec(resize, "-c", kDevice, nullptr, nullptr), 1);
  ASSERT_EQ(Shell("lvextend -q -L 512M vgp/volume_1"), 0);
  EXPECT_EQ(OLIBCExec(resize, "-c", kDevice, "1048576s", nullptr), 0);
  EXPECT_EQ(OLIBCExec(resize, "-fpF", kDevice, "524288K", nullptr), 0);
  // The file is named after the device path without "/dev/", its slash turned into a dot.
  EXPECT_EQ(orva::ReadFile("/tmp/resize2fs.progress.vgp.volume_1"), "100");
  EXPECT_EQ(OLIBCExec(resize, "-c", kDevice, nullptr, nullptr), 1);
  // 512 MiB are 524288 KiB; the lower bound of 450000 leaves room for the file system's own
  // structures, yet is far above the old 256 MiB. awk's exit code is 0 when the size exceeds it.
  EXPECT_EQ(Shell("df -k /volume1 | awk 'NR==2 { exit !($2 > 450000) }'"), 0);

  // An open directory is enough to keep the file system busy. The status dump must be taken before
  // the close, as it is expected to list this path among what is held open.
  int held = ::open("/volume1/lost+found", O_RDONLY | O_DIRECTORY);
  ASSERT_GE(held, 0);
  const auto unmount = [] {
    return OLIBCExecl("/bin/umount", OLIBC_EXEC_STORAGE, "-R", "-A", "-k", "-f", "-T", "30", kVolume, nullptr);
  };
  EXPECT_EQ(unmount(), kBusy);
  ASSERT_EQ(ORVASysStatusDump(), 0);
  const std::string log = orva::ReadFile(ORVA_SYS_STATUS_LOG).value_or("");
  EXPECT_NE(log.find(" /volume1/lost+found\n"), std::string::npos) << log;
  ::close(held);
  EXPECT_EQ(unmount(), 0);
  VolumeInfo info{};
  ASSERT_EQ(ORVAMountVolInfoGet(kVolume, &info), 0);
  // The mount table no longer knows the volume, yet the call succeeds and still tells the file
  // system type.
  EXPECT_EQ(info.blMounted, 0);
  EXPECT_EQ(info.fsType, ORVA_FS_EXT4);
}

// A scrub keeps the appliance's progress file: a rising count while it runs, "finished" at its end; a cancelled one
// ends with 125 and "aborted", and its resume counts on from where it stopped; a resume with nothing to resume
// starts anew.
TEST_F(Platform, AStockScrubKeepsTheAppliancesProgressFile) {
  // The 900 MiB of data would not fit into the first 256 MiB. Growing the device before mkfs lets
  // the file system span all of it.
  ASSERT_EQ(Shell("lvextend -q -L 1536M vgp/volume_1"), 0);
  MountBtrfs();
  ASSERT_EQ(Shell("dd if=/dev/urandom of=/volume1/data bs=1M count=900 status=none && sync"), 0);
  const ScrubProgress progress;

  progress.Seed();
  int code = -1;
  // Atomic because the loop below polls it while the scrub thread sets it. The exit code can be a
  // plain int: it is read only after the join.
  std::atomic<bool> ended = false;
  std::thread scrub([&] {
    code = Scrub("start");
    ended = true;
  });
  std::vector<uint64_t> seen;
  for (; !ended; usleep(kSample)) seen.push_back(progress.Scrubbed());
  scrub.join();
  EXPECT_EQ(code, 0);
  EXPECT_EQ(progress.Get("status"), "finished");
  EXPECT_TRUE(std::ranges::is_sorted(seen));
  // Rising: at least two counts above 0 while it ran.
  std::erase(seen, 0);
  // Removing neighbouring repeats leaves distinct counts only because the samples are sorted: 0,
  // 0, 5, 5, 9 becomes 5, 9.
  seen.erase(std::ranges::unique(seen).begin(), seen.end());
  EXPECT_GE(seen.size(), 2U);

  progress.Seed();
  scrub = std::thread([&] { code = Scrub("start"); });
  // The cancel has to wait until the scrub has counted something, since a cancel with no scrub
  // running fails. The seed above ensures that a count above 0 comes from this run.
  EXPECT_TRUE(Await([&] { return progress.Scrubbed() > 0; }));
  EXPECT_EQ(OLIBCExecl("/sbin/btrfs", OLIBC_EXEC_STORAGE, "scrub", "cancel", kVolume, nullptr), 0);
  scrub.join();
  EXPECT_EQ(code, kScrubCancelled);
  EXPECT_EQ(progress.Get("status"), "aborted");
  const uint64_t stopped = progress.Scrubbed();

  // This sets the count in the file to 0, so the resume cannot take its starting point from there;
  // its total must still not fall below the count at the cancel.
  progress.Seed();
  EXPECT_EQ(Scrub("resume"), 0);
  EXPECT_EQ(progress.Get("status"), "finished");
  EXPECT_GE(progress.Scrubbed(), stopped);
  // The resume before this one ran to its end, so now there is nothing left to resume.
  progress.Seed();
  EXPECT_EQ(Scrub("resume"), 0);
  EXPECT_EQ(progress.Get("status"), "finished");
  // Nothing runs: stock btrfs refuses the cancel, and the file keeps its word.
  EXPECT_NE(OLIBCExecl("/sbin/btrfs", OLIBC_EXEC_STORAGE, "scrub", "cancel", kVolume, nullptr), 0);
  EXPECT_EQ(progress.Get("status"), "finished");
}

// The subvolume information and quota size from their stock sources, the file system's UUID from its device, and the
// type of any path inside a subvolume.
TEST_F(Platform, SubvolumesAreDescribedFromTheirStockSources) {
  MountBtrfs();
  // The snapshot is made read-only because btrfs send accepts no other kind. Receiving it creates
  // /volume1/recv/snap, a subvolume that records which one it was sent from.
  ASSERT_EQ(Shell("btrfs -q subvolume create /volume1/share && btrfs -q subvolume create /volume1/share/inner && "
                  "dd if=/dev/urandom of=/volume1/share/file bs=1M count=8 status=none && "
                  "btrfs -q subvolume snapshot -r /volume1/share /volume1/snap && mkdir /volume1/recv && "
                  "btrfs -q send /volume1/snap | btrfs -q receive /volume1/recv && sync"),
            0);
  const auto infoOf = [](const char* path) {
    OLIBCBtrfsSubvolInfo info{};
    const orva::Fd fd(::open(path, O_RDONLY | O_DIRECTORY));
    EXPECT_EQ(OLIBCBtrfsSubvolInfoGet(fd.Get(), &info), 0) << path << ": " << std::strerror(errno);
    return info;
  };
  // Taking the array by reference keeps its length, which the range algorithm needs; a plain
  // pointer would lose it.
  const auto zero = [](const uint8_t(&uuid)[OLIBC_BTRFS_UUID_SIZE]) {
    return std::ranges::all_of(uuid, [](uint8_t byte) { return byte == 0; });
  };
  const OLIBCBtrfsSubvolInfo share = infoOf("/volume1/share");
  const OLIBCBtrfsSubvolInfo snap = infoOf("/volume1/snap");
  const OLIBCBtrfsSubvolInfo received = infoOf("/volume1/recv/snap");
  EXPECT_EQ(share.flags, 0U);
  EXPECT_EQ(snap.flags, OLIBC_BTRFS_SUBVOL_READ_ONLY);
  EXPECT_EQ(received.flags, OLIBC_BTRFS_SUBVOL_READ_ONLY);
  EXPECT_FALSE(zero(share.uuid));
  // Had the first mismatch been at the end, the two UUIDs would be equal: a snapshot gets a UUID
  // of its own.
  EXPECT_NE(std::ranges::mismatch(share.uuid, snap.uuid).in1, std::end(share.uuid));
  EXPECT_TRUE(zero(share.receivedUuid));
  EXPECT_TRUE(zero(snap.receivedUuid));
  // Only the received copy carries a received UUID, and it is the sent snapshot's own.
  EXPECT_TRUE(std::ranges::equal(received.receivedUuid, snap.uuid));

  const auto quotaOf = [](const char* path) {
    // Starts at 1 so that the 0 expected while quotas are off must have been written by the call.
    uint64_t bytes = 1;
    const orva::Fd fd(::open(path, O_RDONLY | O_DIRECTORY));
    EXPECT_EQ(OLIBCBtrfsSubvolQuotaSizeGet(fd.Get(), &bytes), 0) << path << ": " << std::strerror(errno);
    return bytes;
  };
  EXPECT_EQ(quotaOf("/volume1/share"), 0U);  // quotas are off
  // The sync commits the removal before the second rescan counts, and -w waits for each rescan to
  // end, so the sizes read below are settled.
  ASSERT_EQ(Shell("btrfs quota enable /volume1 && btrfs quota rescan -w /volume1 >/dev/null && "
                  "rm /volume1/share/file && sync && btrfs quota rescan -w /volume1 >/dev/null"),
            0);
  // The snapshot alone holds the file now; the share holds only its own metadata.
  EXPECT_GE(quotaOf("/volume1/snap"), 8U << 20);
  EXPECT_LT(quotaOf("/volume1/share"), 1U << 20);

  char fsid[40] = {}, uuid[40] = {};
  // Asked of a nested subvolume, the call must answer with the UUID of the whole file system, as
  // the device holds it, and not with the subvolume's own.
  ASSERT_EQ(ORVAFSGetBTRFSUuid("/volume1/share/inner", fsid, sizeof fsid), 0);
  ASSERT_EQ(ORVAFSGetBTRFSUuidFromDisk(kDevice, uuid, sizeof uuid), 0);
  EXPECT_STREQ(fsid, uuid);
  // The link itself lies outside the btrfs volume, so the type found for it must be that of its
  // target; /tmp alone is expected to be unknown.
  ASSERT_EQ(::symlink("/volume1/share/inner", "/tmp/inner"), 0);
  for (const char* path : {"/volume1", "/volume1/share/inner", "/tmp/inner"}) {
    EXPECT_EQ(ORVAGetFSType(path, ORVA_GET_FS_TYPE_ANY_PATH), ORVA_FS_BTRFS) << path;
  }
  EXPECT_EQ(ORVAGetFSType("/tmp", ORVA_GET_FS_TYPE_ANY_PATH), ORVA_FS_UNKNOWN);
  ::unlink("/tmp/inner");
}

}  // namespace
