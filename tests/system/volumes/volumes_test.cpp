// Volumes on real devices, made as the appliance's programs make them: a btrfs, an ext4 and an ext3 volume, each in
// a pool of its own over two blank disks. Each must be mounted with the options of its type as the kernel shows them,
// with its fstab line, its "@tmp" folder and its hook programs told of every step; remounted read-only and back, and
// grown while mounted once its logical volume grew, with the files written before unchanged. A busy volume must stay
// mounted when asked to unmount, a mounted device must never be formatted, and an ext4 volume whose inode was cleared
// under a file must be repaired, reported as repaired and mount again.
//
// The suite FirstBoot runs on the first boot of a kept machine, the suite SecondBoot on the next: the start-up finds
// every space from the disks alone and mounts every volume with its files unchanged, and deleting them leaves nothing.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <ranges>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <orva/platform/errors.h>
#include <orva/platform/fs.h>
#include <orva/storage/fs.h>
#include <orva/storage/pool_volume.h>
#include <orva/storage/resource.h>
#include <orva/storage/space.h>
#include <orva/storage/space_block.h>
#include <orva/storage/space_map.h>
#include <orva/storage/volume.h>
#include <orva/storage/volume_conf.h>

#include "base/file.h"
#include "base/owned.h"
#include "storage_example.h"
#include "support/await.h"
#include "system/block_devices/devices.h"
#include "util/sz_list.h"

namespace {

using blockdev::DevOf;
using blockdev::DiskBySerial;
using blockdev::Output;
using blockdev::Shell;
using orva::test::Await;

constexpr uint64_t kMiB = 1024 * 1024;
// A btrfs of one device needs more than 114 MiB; each volume grows by half.
constexpr uint64_t kVolumeMiB = 512;
constexpr uint64_t kGrownMiB = 768;
// What a file system keeps for itself: the growth it shows must reach this share of its device's growth.
constexpr double kShownGrowthShare = 0.9;
constexpr int kRandomFileMiB = 4;
constexpr mode_t kTmpMode = 01777;

// Kept across the reboot: /var survives it, /tmp does not.
constexpr const char* kKeptFolder = "/var/lib/volumes-test";
constexpr const char* kKeptSums = "/var/lib/volumes-test/sums";
constexpr const char* kHookRecord = "/var/lib/volumes-test/hooks";
constexpr const char* kHookRoot = "/usr/orva/hooks/volume";
constexpr const char* kHookEvents[] = {"create", "mount", "unmount", "remount", "expand", "mount_all", "unmount_all"};
constexpr int kFirstDataPartition = 3;  // 1 and 2 are the system arrays' own
constexpr const char* kMdMagic = "Magic : a92b4efc";
constexpr const char* kVolumeSettings = "/usr/orva/etc/volume.conf";

// One volume of the test: its type, its disks, and the options that /proc/mounts must show for it, after the
// platform's translation (beside "rw" and the access-time option).
struct VolumeCase {
  const char* reference;
  int type;
  const char* typeName;
  const char* serials[2];
  std::vector<std::string> options;
};
const VolumeCase kBtrfs{"/volume1", ORVA_FS_BTRFS, "btrfs", {"DISK0", "DISK1"}, {"ssd", "subvol=/@orva"}};
const VolumeCase kExt4{"/volume2",
                       ORVA_FS_EXT4,
                       "ext4",
                       {"DISK2", "DISK3"},
                       {"jqfmt=vfsv0", "usrjquota=aquota.user", "grpjquota=aquota.group"}};
const VolumeCase kExt3{"/volume3", ORVA_FS_EXT3, "ext3", {"DISK4", "DISK5"}, {"usrquota", "grpquota"}};
const VolumeCase* const kVolumes[] = {&kBtrfs, &kExt4, &kExt3};

// The ext3 volume is switched to noatime on the first boot; the second boot must mount it so.
const char* AtimeOf(const VolumeCase& volume, bool secondBoot) {
  return secondBoot && &volume == &kExt3 ? "noatime" : "relatime";
}

std::string Trim(std::string text) {
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.pop_back();
  const auto first = text.find_first_not_of(" \t\n");
  return first == std::string::npos ? "" : text.substr(first);
}

std::vector<std::string> Words(const std::string& text, char separator = ' ') {
  std::vector<std::string> words;
  std::istringstream in(text);
  for (std::string word; std::getline(in, word, separator);) {
    if (!Trim(word).empty()) words.push_back(Trim(word));
  }
  return words;
}

// A line of /proc/mounts.
struct Mount {
  std::string device;
  std::string type;
  std::set<std::string> options;
};

// What the kernel has mounted at a path; empty when nothing.
std::optional<Mount> MountAt(const std::string& path) {
  std::ifstream mounts("/proc/mounts");
  std::optional<Mount> found;
  for (std::string line; std::getline(mounts, line);) {
    const auto fields = Words(line);
    if (fields.size() < 4 || fields[1] != path) continue;
    const auto options = Words(fields[3], ',');
    found = Mount{fields[0], fields[2], {options.begin(), options.end()}};
  }
  return found;
}

std::vector<std::string> MountPointsUnder(const std::string& prefix) {
  std::vector<std::string> points;
  std::ifstream mounts("/proc/mounts");
  for (std::string line; std::getline(mounts, line);) {
    const auto fields = Words(line);
    if (fields.size() > 1 && fields[1].starts_with(prefix)) points.push_back(fields[1]);
  }
  return points;
}

// The fstab lines whose second field is the path.
std::vector<std::vector<std::string>> FstabLinesOf(const std::string& path) {
  std::vector<std::vector<std::string>> lines;
  std::ifstream fstab("/etc/fstab");
  for (std::string line; std::getline(fstab, line);) {
    auto fields = Words(line);
    if (fields.size() > 1 && fields[1] == path) lines.push_back(std::move(fields));
  }
  return lines;
}

std::string Sha256(const std::string& path) {
  return Trim(Output("sha256sum " + path + " 2>/dev/null | cut -d' ' -f1"));
}

void DropCaches() { Shell("sync; echo 3 >/proc/sys/vm/drop_caches"); }

uint64_t ShownBytes(const std::string& path) {
  struct statvfs facts{};
  if (statvfs(path.c_str(), &facts) != 0) return 0;
  return static_cast<uint64_t>(facts.f_blocks) * facts.f_frsize;
}

bool Writable(const std::string& folder) {
  const std::string probe = folder + "/probe";
  orva::Fd fd(open(probe.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
  if (!fd) return false;
  unlink(probe.c_str());
  return true;
}

// The environment of every hook program run, one record per run: "EVENT", "ACTION", "MOUNTPOINT", ... without their
// "ORVA_HOOK_" prefix.
using HookRun = std::map<std::string, std::string>;

std::vector<HookRun> HookRuns() {
  std::vector<HookRun> runs;
  std::ifstream file(kHookRecord);
  for (std::string line; std::getline(file, line);) {
    HookRun run;
    for (const auto& word : Words(line)) {
      const auto equal = word.find('=');
      if (word.starts_with("ORVA_HOOK_") && equal != std::string::npos) {
        run[word.substr(std::strlen("ORVA_HOOK_"), equal - std::strlen("ORVA_HOOK_"))] = word.substr(equal + 1);
      }
    }
    runs.push_back(std::move(run));
  }
  return runs;
}

std::string ValueOf(const HookRun& run, const std::string& name) {
  const auto found = run.find(name);
  return found == run.end() ? "" : found->second;
}

std::string HookText() { return orva::ReadFile(kHookRecord).value_or("(no hook ran)"); }

// Whether a run of the event's action carried every one of the arguments.
bool HookRan(const std::string& event, const std::string& action, const HookRun& arguments) {
  return std::ranges::any_of(HookRuns(), [&](const HookRun& run) {
    auto has = [&](const std::string& key, const std::string& value) {
      return run.contains(key) && ValueOf(run, key) == value;
    };
    return has("EVENT", event) && has("ACTION", action) &&
           std::ranges::all_of(arguments, [&](const auto& argument) { return has(argument.first, argument.second); });
  });
}

// After actions that do not block run on their own time.
bool AwaitHook(const std::string& event, const std::string& action, const HookRun& arguments) {
  return Await([&] { return HookRan(event, action, arguments); });
}

void ForgetHooks() { std::filesystem::remove(kHookRecord); }

// One program per event records its whole environment on one line.
void InstallHookRecorder() {
  for (const char* event : kHookEvents) {
    const std::string folder = std::string(kHookRoot) + "/" + event + ".d";
    std::filesystem::create_directories(folder);
    ASSERT_TRUE(orva::ReplaceFile(
        folder + "/50-record",
        std::string("#!/bin/sh\necho $(env | grep '^ORVA_HOOK_' | sort) >>") + kHookRecord + "\n", 0755));
  }
}

orva::Owned<SpaceInfo> Space(const std::string& path) {
  orva::Owned<SpaceInfo> space;
  if (ORVASpaceInfoGet(path.c_str(), orva::Out(space)) != 1) space.reset();
  return space;
}

// The volume's space, found by its volume path.
orva::Owned<SpaceInfo> SpaceOf(const VolumeCase& volume) {
  SpaceFilter filter{};
  filter.szReference = volume.reference;
  orva::Owned<SpaceInfo> found;
  if (ORVASpaceInfoFilter(&filter, orva::Out(found)) != 1) found.reset();
  return found;
}

// A volume's device: the top device of its space's layers, or its space path when it has none.
std::string DeviceOf(const VolumeCase& volume) {
  const auto space = SpaceOf(volume);
  if (!space) return "";
  return *space->szTopDev ? space->szTopDev : space->szPath;
}

dev_t NodeOf(const std::string& device) {
  struct stat node{};
  return stat(device.c_str(), &node) == 0 && S_ISBLK(node.st_mode) ? node.st_rdev : 0;
}

std::string FsTypeOn(const std::string& device) {
  return Trim(Output("blkid -p -o value -s TYPE " + device + " 2>/dev/null"));
}

std::string FsUuidOn(const std::string& device) {
  return Trim(Output("blkid -p -o value -s UUID " + device + " 2>/dev/null"));
}

// The checksums of the files that the first boot wrote, by path; written once, read on both boots.
std::map<std::string, std::string> KeptSums() {
  std::map<std::string, std::string> sums;
  std::ifstream file(kKeptSums);
  for (std::string path, sum; file >> path >> sum;) sums[path] = sum;
  return sums;
}

void Keep(const std::string& path, const std::string& sum) {
  std::ofstream(kKeptSums, std::ios::app) << path << ' ' << sum << '\n';
}

// Files of random data and a folder tree, written once per volume; their checksums are kept.
void WriteFiles(const std::string& mountPath) {
  const std::vector<std::string> paths = {mountPath + "/data.bin", mountPath + "/share/docs/a.txt",
                                          mountPath + "/lost.bin"};
  std::filesystem::create_directories(mountPath + "/share/docs");
  for (const auto& path : paths) {
    ASSERT_EQ(Shell("dd if=/dev/urandom of=" + path + " bs=1M count=" + std::to_string(kRandomFileMiB) + " conv=fsync"),
              0)
        << path;
    const std::string sum = Sha256(path);
    ASSERT_EQ(sum.size(), 64u) << path;
    Keep(path, sum);
  }
}

// Every kept file that lies on a volume is read back from the device with its checksum.
void ExpectFilesUnchanged(const std::string& mountPath, const std::set<std::string>& gone = {}) {
  DropCaches();
  int checked = 0;
  for (const auto& [path, sum] : KeptSums()) {
    if (!path.starts_with(mountPath + "/") || gone.contains(path)) continue;
    EXPECT_EQ(Sha256(path), sum) << path;
    ++checked;
  }
  EXPECT_GT(checked, 0) << "no file kept on " << mountPath;
}

// The kernel shows the volume mounted from its device with its type's options.
void ExpectMounted(const VolumeCase& volume, bool secondBoot) {
  SCOPED_TRACE(volume.reference);
  const auto mount = MountAt(volume.reference);
  ASSERT_TRUE(mount) << Output("cat /proc/mounts");
  EXPECT_EQ(mount->type, volume.typeName);
  EXPECT_EQ(NodeOf(mount->device), NodeOf(DeviceOf(volume))) << mount->device;
  EXPECT_NE(NodeOf(mount->device), 0u) << mount->device;
  std::string shown;
  for (const auto& option : mount->options) shown += option + ",";
  for (const auto& option : volume.options) EXPECT_TRUE(mount->options.contains(option)) << option << " in " << shown;
  EXPECT_TRUE(mount->options.contains("rw")) << shown;
  EXPECT_TRUE(mount->options.contains(AtimeOf(volume, secondBoot))) << shown;

  // Its one fstab line names the device, the type, and the options as the library wrote them, which the platform
  // keeps to what the stock mount accepts.
  const auto lines = FstabLinesOf(volume.reference);
  ASSERT_EQ(lines.size(), 1u) << orva::ReadFile("/etc/fstab").value_or("");
  const auto& line = lines.front();
  ASSERT_EQ(line.size(), 6u);
  EXPECT_EQ(line[0], DeviceOf(volume));
  EXPECT_EQ(line[2], volume.typeName);
  const auto written = Words(line[3], ',');
  for (const auto& option : volume.options) {
    if (!option.starts_with("subvol=")) {
      EXPECT_NE(std::ranges::count(written, option), 0) << line[3];
    }
  }
  EXPECT_NE(std::ranges::count(written, AtimeOf(volume, secondBoot)), 0) << line[3];
  EXPECT_EQ(line[4] + line[5], "00");

  struct stat tmp{};
  ASSERT_EQ(lstat((std::string(volume.reference) + "/@tmp").c_str(), &tmp), 0);
  EXPECT_TRUE(S_ISDIR(tmp.st_mode));
  EXPECT_EQ(tmp.st_mode & 07777, kTmpMode);
  EXPECT_EQ(tmp.st_uid, 0u);
  EXPECT_EQ(tmp.st_gid, 0u);
}

// A process that holds a file of a volume open until it is killed.
class Holder {
 public:
  explicit Holder(const std::string& path) {
    pid_ = fork();
    if (pid_ == 0) {
      const int fd = open(path.c_str(), O_RDONLY);
      if (fd < 0) _exit(1);
      pause();
      _exit(0);
    }
  }
  ~Holder() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }
  Holder(const Holder&) = delete;
  Holder& operator=(const Holder&) = delete;

 private:
  pid_t pid_ = -1;
};

bool HoldsOpenFile(const std::string& mountPath) {
  return Shell("ls -l /proc/[0-9]*/fd 2>/dev/null | grep -q ' " + mountPath + "/'") == 0;
}

// ---------------------------------------------------------------------------------------------------------------
// The first boot.

class FirstBoot : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    std::filesystem::create_directories(kKeptFolder);
    std::filesystem::remove(kKeptSums);
    InstallHookRecorder();
  }
};

TEST_F(FirstBoot, VolumesAreMadeAndMountedWithTheirOptionsFstabTmpAndHooks) {
  for (const VolumeCase* volume : kVolumes) {
    SCOPED_TRACE(volume->reference);
    std::vector<std::string> paths;
    for (const char* serial : volume->serials) {
      const std::string disk = DiskBySerial(serial);
      ASSERT_FALSE(disk.empty()) << serial;
      paths.push_back(DevOf(disk));
    }
    const char* disks[] = {paths[0].c_str(), paths[1].c_str()};
    OrvaExampleCreateArgs args{};
    args.disks = disks;
    args.diskCount = std::size(disks);
    args.volumePath = volume->reference;
    args.sizeMiB = kVolumeMiB;
    args.fsType = volume->type;
    OrvaExampleCreated created{};
    ForgetHooks();
    ASSERT_EQ(OrvaExampleCreate(&args, &created, stdout), 0) << OrvaExampleError() << "\n"
                                                             << Output("tail -n 60 /var/log/syslog");

    const std::string device = created.volumeSpace;
    EXPECT_EQ(DeviceOf(*volume), device);
    EXPECT_EQ(FsTypeOn(device), volume->typeName);
    ExpectMounted(*volume, false);
    const HookRun done{{"MOUNTPOINT", volume->reference}, {"DEVICE", device}, {"RESULT", "0"}};
    EXPECT_TRUE(AwaitHook("volume/create", "pre", {{"MOUNTPOINT", volume->reference}})) << HookText();
    EXPECT_TRUE(AwaitHook("volume/create", "post", done)) << HookText();
    HookRun mounted = done;
    mounted.insert({{"TYPE", volume->typeName}, {"ACCESS_MODE", "RW"}, {"UUID", FsUuidOn(device)}});
    EXPECT_TRUE(AwaitHook("volume/mount", "post", mounted)) << HookText();
    ASSERT_NO_FATAL_FAILURE(WriteFiles(volume->reference));
  }
}

TEST_F(FirstBoot, VolumesAreRemountedReadOnlyAndBack) {
  for (const VolumeCase* volume : kVolumes) {
    SCOPED_TRACE(volume->reference);
    ForgetHooks();
    ASSERT_EQ(ORVAVolRemount(volume->reference, VOLUME_REMOUNT_RO), 0);
    auto mount = MountAt(volume->reference);
    ASSERT_TRUE(mount);
    EXPECT_TRUE(mount->options.contains("ro"));
    EXPECT_FALSE(Writable(volume->reference));
    EXPECT_EQ(errno, EROFS);
    EXPECT_TRUE(AwaitHook("volume/remount", "pre", {{"MOUNTPOINT", volume->reference}, {"NEW_ACCESS_MODE", "RO"}}))
        << HookText();
    EXPECT_TRUE(AwaitHook(
        "volume/remount", "post",
        {{"MOUNTPOINT", volume->reference}, {"ORIG_ACCESS_MODE", "RW"}, {"NEW_ACCESS_MODE", "RO"}, {"RESULT", "0"}}))
        << HookText();

    ASSERT_EQ(ORVAVolRemount(volume->reference, VOLUME_REMOUNT_RW), 0);
    mount = MountAt(volume->reference);
    ASSERT_TRUE(mount);
    EXPECT_TRUE(mount->options.contains("rw"));
    EXPECT_TRUE(Writable(volume->reference));
    EXPECT_TRUE(AwaitHook("volume/remount", "post", {{"NEW_ACCESS_MODE", "RW"}, {"RESULT", "0"}})) << HookText();
    ExpectFilesUnchanged(volume->reference);
  }
}

TEST_F(FirstBoot, VolumesGrowWhileMountedOnceTheirLogicalVolumeGrew) {
  for (const VolumeCase* volume : kVolumes) {
    SCOPED_TRACE(volume->reference);
    const auto space = SpaceOf(*volume);
    ASSERT_TRUE(space);
    const uint64_t before = ShownBytes(volume->reference);
    ASSERT_GT(before, 0u);
    ASSERT_EQ(ORVASpacePoolLvExpand(space->szParent, space->szPath, kGrownMiB), 0);
    EXPECT_EQ(blockdev::SectorsOf(space->szPath) * blockdev::kSectorSize, kGrownMiB * kMiB);
    EXPECT_EQ(ShownBytes(volume->reference), before) << "the file system grew by itself";

    ForgetHooks();
    const auto grown = Space(space->szPath);
    ASSERT_TRUE(grown);
    EXPECT_EQ(ORVAVolumeExpand(grown.get()), 0) << Output("tail -n 40 /var/log/syslog");
    EXPECT_GE(static_cast<double>(ShownBytes(volume->reference) - before),
              kShownGrowthShare * static_cast<double>((kGrownMiB - kVolumeMiB) * kMiB));
    EXPECT_TRUE(MountAt(volume->reference)) << "still mounted";
    EXPECT_TRUE(AwaitHook("volume/expand", "post", {{"MOUNTPOINT", volume->reference}, {"RESULT", "0"}})) << HookText();
    ExpectFilesUnchanged(volume->reference);
  }
}

TEST_F(FirstBoot, ABusyVolumeFailsToUnmountAndStaysWhole) {
  const std::string mountPath = kExt4.reference;
  {
    const Holder holder(mountPath + "/data.bin");
    ASSERT_TRUE(Await([&] { return HoldsOpenFile(mountPath); }));
    ForgetHooks();
    OLIBCErrSetEx(0, nullptr, 0);
    EXPECT_EQ(VolumeUnmount(mountPath.c_str()), -1);
    EXPECT_NE(OLIBCErrGet(), 0);
    EXPECT_TRUE(orva::test::LoggedSoon("Failed to unmount '" + mountPath + "'"));
    EXPECT_TRUE(orva::test::LoggedSoon("target is busy")) << "umount's own reason is logged";
    EXPECT_TRUE(AwaitHook("volume/unmount", "post", {{"MOUNTPOINT", mountPath}, {"RESULT", "-1"}})) << HookText();
    ExpectMounted(kExt4, false);
  }
  ExpectFilesUnchanged(mountPath);

  // Once the file is closed the same call unmounts it and takes its fstab line.
  ASSERT_EQ(VolumeUnmount(mountPath.c_str()), 0);
  EXPECT_FALSE(MountAt(mountPath));
  EXPECT_TRUE(FstabLinesOf(mountPath).empty());
  ASSERT_EQ(VolumeMount(DeviceOf(kExt4).c_str(), mountPath.c_str()), 0);
  ExpectMounted(kExt4, false);
}

TEST_F(FirstBoot, AMountedDeviceIsNeverFormatted) {
  for (const VolumeCase* volume : kVolumes) {
    SCOPED_TRACE(volume->reference);
    const auto space = SpaceOf(*volume);
    ASSERT_TRUE(space);
    const std::string uuid = FsUuidOn(space->szPath);
    ASSERT_FALSE(uuid.empty());
    const int other = volume->type == ORVA_FS_EXT4 ? ORVA_FS_EXT3 : ORVA_FS_EXT4;
    EXPECT_EQ(ORVAVolumeCreateFS(space.get(), other), -1);
    EXPECT_EQ(FsTypeOn(space->szPath), volume->typeName);
    EXPECT_EQ(FsUuidOn(space->szPath), uuid);
    EXPECT_TRUE(MountAt(volume->reference));
    ExpectFilesUnchanged(volume->reference);
  }
  // Nothing was written under the ext3 volume either: its own check, unmounted, finds it clean.
  const std::string device = DeviceOf(kExt3);
  ASSERT_EQ(VolumeUnmount(kExt3.reference), 0);
  EXPECT_EQ(Shell("e2fsck -fn " + device), 0) << Output("e2fsck -fn " + device + " 2>&1");
  ASSERT_EQ(VolumeMount(device.c_str(), kExt3.reference), 0);
}

TEST_F(FirstBoot, ADamagedExt4IsRepairedReportedAsRepairedAndMounts) {
  const std::string mountPath = kExt4.reference;
  const std::string device = DeviceOf(kExt4);
  const std::string lost = mountPath + "/lost.bin";
  struct stat file{};
  ASSERT_EQ(stat(lost.c_str(), &file), 0);
  ASSERT_EQ(VolumeUnmount(mountPath.c_str()), 0);

  // The inode of a file is cleared under its directory entry; the kernel meets the damage at the next look-up and
  // marks the file system as having errors, as it does on a volume in use.
  ASSERT_EQ(Shell("debugfs -w -R 'clri <" + std::to_string(file.st_ino) + ">' " + device), 0);
  ASSERT_EQ(VolumeMount(device.c_str(), mountPath.c_str()), 0);
  DropCaches();
  std::error_code error;
  EXPECT_FALSE(std::filesystem::exists(lost, error));
  EXPECT_EQ(error.value(), EUCLEAN) << error.message();
  ASSERT_EQ(VolumeUnmount(mountPath.c_str()), 0);
  ASSERT_NE(Shell("e2fsck -n " + device), 0) << "the damage does not show";

  EXPECT_EQ(ORVAFSCheck(device.c_str()), 1) << Output("tail -n 40 /var/log/syslog");
  EXPECT_TRUE(orva::test::LoggedSoon("fsck fixed [" + device + "]"));
  EXPECT_EQ(Shell("e2fsck -fn " + device), 0) << Output("e2fsck -fn " + device + " 2>&1");
  EXPECT_EQ(ORVAFSCheck(device.c_str()), 0) << "a repaired file system is clean";

  ASSERT_EQ(VolumeMount(device.c_str(), mountPath.c_str()), 0);
  ExpectMounted(kExt4, false);
  EXPECT_FALSE(std::filesystem::exists(lost));
  ExpectFilesUnchanged(mountPath, {lost});
  EXPECT_TRUE(Writable(mountPath));
}

TEST_F(FirstBoot, SettingsOfAVolumeAreKeptForItsNextMount) {
  // The ext3 volume is to mount with noatime: the second boot shows whether the start-up honours it.
  VolumeConf settings{};
  std::strcpy(settings.atime_opt, "noatime");
  EXPECT_EQ(ORVAVolumeConfSet(DeviceOf(kExt3).c_str(), &settings, VOLUME_CONF_ATIME_OPT), 0);
  VolumeConf read{};
  EXPECT_EQ(ORVAVolumeConfGet(DeviceOf(kExt3).c_str(), &read), 1);
  EXPECT_STREQ(read.atime_opt, "noatime");
  ForgetHooks();
}

// ---------------------------------------------------------------------------------------------------------------
// The second boot: /run and /tmp are empty, the arrays stopped, nothing mounted.

TEST(SecondBoot, TheStartUpFindsEverySpaceAndMountsEveryVolume) {
  for (const VolumeCase* volume : kVolumes) EXPECT_FALSE(MountAt(volume->reference)) << volume->reference;
  ASSERT_EQ(OrvaExampleStartup(0, stdout), 0) << OrvaExampleError() << "\n" << Output("tail -n 60 /var/log/syslog");

  orva::Owned<SpaceInfo> spaces;
  ASSERT_GE(ORVASpaceInfoEnum(SPACE_TYPES_ALL, orva::Out(spaces)), 0);
  std::set<std::string> pools;
  for (const VolumeCase* volume : kVolumes) {
    SCOPED_TRACE(volume->reference);
    const auto space = SpaceOf(*volume);
    ASSERT_TRUE(space);
    EXPECT_EQ(space->type, static_cast<uint32_t>(SPACE_TYPE_VOLUME));
    EXPECT_EQ(space->ullSize, kGrownMiB * kMiB);
    pools.insert(space->szParent);
    const auto pool = Space(space->szParent);
    ASSERT_TRUE(pool) << space->szParent;
    EXPECT_EQ(pool->type, static_cast<uint32_t>(SPACE_TYPE_POOL));
    EXPECT_EQ(ORVASpaceIsNormal(pool.get()), 1);
    ExpectMounted(*volume, true);
    ExpectFilesUnchanged(volume->reference, {std::string(kExt4.reference) + "/lost.bin"});
    EXPECT_TRUE(Writable(volume->reference));
  }
  EXPECT_EQ(pools.size(), std::size(kVolumes));
  // One after action tells of every volume, numbered in the volume table's order.
  EXPECT_TRUE(AwaitHook("volume/mount_all", "post", {{"RESULT", "0"}, {"VOLUME_NUMBER", "3"}})) << HookText();
  for (const HookRun& run : HookRuns()) {
    if (ValueOf(run, "EVENT") != "volume/mount_all") continue;
    std::set<std::string> told;
    for (std::size_t n = 1; n <= std::size(kVolumes); ++n) {
      const std::string number = std::to_string(n);
      told.insert(ValueOf(run, "MOUNTPOINT_" + number) + " " + ValueOf(run, "TYPE_" + number) + " " +
                  ValueOf(run, "DEVICE_" + number));
    }
    std::set<std::string> volumes;
    for (const VolumeCase* volume : kVolumes) {
      volumes.insert(std::string(volume->reference) + " " + volume->typeName + " " + DeviceOf(*volume));
    }
    EXPECT_EQ(told, volumes);
  }
  EXPECT_EQ(OrvaExampleList(stdout), 0) << OrvaExampleError();
}

TEST(SecondBoot, DeletedVolumesAndPoolsLeaveNothingBehind) {
  std::map<std::string, std::string> uuids;
  std::vector<std::string> members;
  for (const VolumeCase* volume : kVolumes) {
    uuids[volume->reference] = FsUuidOn(DeviceOf(*volume));
    for (const char* serial : volume->serials) members.push_back(DevOf(DiskBySerial(serial)));
  }
  for (const VolumeCase* volume : kVolumes) {
    EXPECT_EQ(OrvaExampleDelete(volume->reference, stdout), 0)
        << volume->reference << ": " << OrvaExampleError() << "\n"
        << Output("tail -n 40 /var/log/syslog");
  }

  EXPECT_TRUE(MountPointsUnder("/volume").empty()) << Output("cat /proc/mounts");
  const std::string fstab = orva::ReadFile("/etc/fstab").value_or("");
  EXPECT_EQ(fstab.find("/volume"), std::string::npos) << fstab;
  orva::Owned<SpaceInfo> spaces;
  EXPECT_EQ(ORVASpaceInfoEnum(SPACE_TYPES_ALL, orva::Out(spaces)), 0);
  const std::string map = orva::ReadFile(SPACE_MAP_FILE).value_or("");
  EXPECT_EQ(map.find("/dev/vg"), std::string::npos) << map;
  EXPECT_EQ(Trim(Output("vgs --noheadings -o vg_name 2>/dev/null")), "");
  EXPECT_EQ(Trim(Output("pvs --noheadings -o pv_name 2>/dev/null")), "");
  const std::string mdstat = orva::ReadFile("/proc/mdstat").value_or("");
  for (const auto& line : Words(mdstat, '\n')) {
    if (line.starts_with("md")) {
      EXPECT_TRUE(line.starts_with("md0 ") || line.starts_with("md1 ")) << mdstat;
    }
  }
  const std::string settings = orva::ReadFile(kVolumeSettings).value_or("");
  for (const auto& [reference, uuid] : uuids) {
    EXPECT_FALSE(uuid.empty()) << reference;
    EXPECT_EQ(settings.find(uuid), std::string::npos) << reference << ": " << settings;
  }
  orva::Owned<OLIBCSzList> owners;
  EXPECT_EQ(ORVAStgCoreResourceUUIDListGet(STG_RES_TYPE_VOLUME, orva::Out(owners)), 0);
  for (const auto& owner : orva::ItemsOf(owners.get())) {
    EXPECT_EQ(std::ranges::count(uuids | std::views::values, owner), 0) << "volume id still held by " << owner;
  }
  for (const auto& disk : members) {
    const orva::Owned<SpaceBlock> block(ORVASpaceBlockAlloc());
    EXPECT_EQ(OLIBSpaceDiskBlockGetByOffset(disk.c_str(), SPACE_BLOCK_OFFSET_HIGH, block.get()), 0) << disk;
    // No data partition keeps an md superblock (known by its magic: mdadm -E also answers for the boot record of an
    // extended partition) or a file system.
    for (const auto& [number, slice] : blockdev::Dump(std::filesystem::path(disk).filename().string()).partitions) {
      if (number < kFirstDataPartition) continue;
      const std::string partition = disk + std::to_string(number);
      EXPECT_EQ(Output("mdadm -E " + partition + " 2>/dev/null").find(kMdMagic), std::string::npos) << partition;
      EXPECT_EQ(FsTypeOn(partition), "") << partition;
    }
  }
}

}  // namespace
