/*
 * Builds spaces on the test machine's disks through the storage library and measures what a change
 * did to them. MakeRaidVolume and MakeVolume both go through MakeFileSystem, which calls
 * CreateSpace and then puts ext4 on the result, while MakeHybridVolume and DeleteVolume go through
 * the example program's calls. The checks keep no record between calls: each one lists the space
 * anew, so it sees the state after the latest change. Failures are recorded in gtest and mostly do
 * not stop the caller, which has to test for an empty path itself. PrepareMachine has to run
 * before the first space is made.
 */
#include "system/reshape/support.h"

#include <gtest/gtest.h>
#include <sys/statvfs.h>

#include <algorithm>
#include <filesystem>
#include <utility>

#include <orva/platform/errors.h>
#include <orva/platform/fs.h>
#include <orva/storage/lvm.h>
#include <orva/storage/raid_array.h>
#include <orva/storage/space_create.h>
#include <orva/storage/virtual_space.h>
#include <orva/storage/volume.h>

#include "base/file.h"
#include "base/guard.h"
#include "base/list.h"
#include "base/text.h"
#include "storage_example.h"
#include "system/block_devices/devices.h"

namespace reshape {

namespace {

using blockdev::DevOf;
using blockdev::Output;
using blockdev::Shell;

constexpr const char* kSettingFolders[] = {"/usr/orva/etc", "/var/lib/space"};
constexpr const char* kSettings = "/etc/orvainfo.conf";
constexpr int kRaidGroupLimit = 12;
constexpr std::size_t kOutSize = 256;
// A SHA-256 sum in hex: 32 bytes, two digits each.
constexpr std::size_t kSha256Text = 64;
// The files of a volume: names and sizes in MiB.
constexpr std::pair<const char*, int> kFiles[] = {{"a.bin", 8}, {"folder/b.bin", 4}, {"folder/c.bin", 4}};
// What LVM keeps in front of the extents of a physical volume made with its defaults.
constexpr uint64_t kPvMetadataBytes = 1 * kMiB;

void Progress(AddDiskProgress*) {}

// Error text is merged into the output on purpose: for an unreadable file the first field is
// "sha256sum:", which is shorter than 64 characters and so fails the length check in the Files
// constructor. Cutting to 64 also drops the trailing newline. The path stands in single quotes, so
// it must not contain one.
std::string Sum(const std::string& path) {
  return Output("sha256sum '" + path + "' 2>&1 | cut -d' ' -f1").substr(0, kSha256Text);
}

}  // namespace

// A missing disk records a failure but does not end the test; the caller goes on with an empty
// name.
std::string Disk(const std::string& serial) {
  const std::string disk = blockdev::DiskBySerial(serial);
  EXPECT_FALSE(disk.empty()) << serial;
  return disk;
}

std::vector<std::string> Paths(const std::vector<const char*>& serials) {
  std::vector<std::string> paths;
  paths.reserve(serials.size());
  for (const char* serial : serials) paths.push_back(DevOf(Disk(serial)));
  return paths;
}

std::vector<const char*> Names(const std::vector<std::string>& texts) {
  std::vector<const char*> names;
  names.reserve(texts.size());
  for (const auto& text : texts) names.push_back(text.c_str());
  return names;
}

// The limits are in KiB/s per device. md holds a sync down towards the minimum while other I/O is
// active, so the minimum decides how much a sync disturbs a running change: 1000 is about 1 MiB/s,
// 200000 about 195 MiB/s.
void PrepareMachine(Syncs syncs) {
  for (const char* folder : kSettingFolders) std::filesystem::create_directories(folder);
  ASSERT_TRUE(orva::ReplaceFile(kMemberCap, ""));
  if (syncs == Syncs::kSlow) {
    Shell("echo 1000 >/proc/sys/dev/raid/speed_limit_min; echo 200000 >/proc/sys/dev/raid/speed_limit_max");
    return;
  }
  Shell("echo 200000 >/proc/sys/dev/raid/speed_limit_min; echo 2000000 >/proc/sys/dev/raid/speed_limit_max");
  // A missing file reads as empty and is then created with this one line; existing settings are
  // kept in front of it.
  const std::string settings = orva::ReadFile(kSettings).value_or("");
  ASSERT_TRUE(orva::ReplaceFile(kSettings, settings + "max_sys_raid_disks=\"16\"\n"));
}

Files::Files(std::string mountPoint) : mountPoint_(std::move(mountPoint)) {
  for (const auto& [name, mib] : kFiles) {
    const std::string path = mountPoint_ + "/" + name;
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    // With conv=fsync, dd flushes the file before it exits, so a write that fails on its way to
    // the disk shows in the exit code.
    EXPECT_EQ(
        Shell("dd if=/dev/urandom of='" + path + "' bs=1M count=" + std::to_string(mib) + " conv=fsync status=none"), 0)
        << path;
    sums_[name] = Sum(path);
    EXPECT_EQ(sums_[name].size(), kSha256Text) << path;
  }
}

void Files::ExpectIntact() const {
  // The kernel drops only clean pages, so sync has to come first. Without both, the sums could be
  // computed from memory and hide damage on the array.
  Shell("sync; echo 3 >/proc/sys/vm/drop_caches");
  // A default-made Files, such as MakeVolume answers after a failure, holds no sums; the loop
  // below would then pass without checking anything.
  ASSERT_FALSE(sums_.empty()) << mountPoint_;
  for (const auto& [name, sum] : sums_) EXPECT_EQ(Sum(mountPoint_ + "/" + name), sum) << mountPoint_ << "/" << name;
}

std::string CreateSpace(const VolumeRequest& request) {
  const auto disks = blockdev::ListOf(request.disks);
  SpaceMultiDiskGroupIn* head = nullptr;
  // Owns the targets that the group nodes only point to, so it has to live until the create call
  // has returned.
  std::vector<orva::Owned<SpaceMultiRAIDAddDiskIn>> targets;
  for (const auto& group : request.groups) {
    SpaceMultiDiskGroupIn* node = ORVASpaceMultiDiskGroupInAlloc();
    for (const auto& disk : group) OLIBCSzListPush(&node->pDisks, disk.c_str());
    targets.emplace_back(ORVASpaceMultiRAIDAddDiskInAlloc(nullptr, 1));
    node->pTarget = targets.back().get();
    head = ORVASpaceMultiDiskGroupInPush(node, head);
  }
  // Declared after the targets, so it runs before they are destroyed, on the failing return as
  // well as the good one. Without groups the head is still null here.
  const orva::Guard freeGroups([&] { ORVASpaceMultiDiskGroupInFree(head, nullptr); });
  SpaceCreateInput input{};
  input.spaceType = request.spaceType;
  input.devType = request.devType;
  input.pDiskGroups = head;
  input.raidLevel = request.level;
  input.redundancy = request.redundancy;
  input.ullLvSizeMB = request.lvMiB;
  input.blWaitSync = 1;
  input.raidGroupLimit = kRaidGroupLimit;
  input.pfnProgress = Progress;
  input.fsType = ORVA_FS_EXT4;
  input.pslDisks = request.disks.empty() ? nullptr : disks.get();
  orva::CopyText(input.szReferencePath, request.reference);
  char out[kOutSize] = "";
  OLIBCErrSetEx(0, nullptr, 0);
  if (ORVASpaceCreate(&input, out, sizeof out) != 0) {
    ADD_FAILURE() << "creating " << request.reference << "\n" << SyslogTail();
    return "";
  }
  return out;
}

// Only a space that could not be created or listed gives "". A failed load or volume creation is
// recorded in gtest, yet the path is still answered, so a path alone does not prove that the
// volume exists.
std::string MakeFileSystem(const VolumeRequest& request) {
  const std::string path = CreateSpace(request);
  if (path.empty()) return path;
  auto space = Listed(path);
  EXPECT_TRUE(space) << path;
  if (!space) return "";
  char top[VSPACE_DEVICE_SIZE] = "";
  EXPECT_EQ(ORVAVSpaceLoadAll(space.get(), nullptr, top, sizeof top), 0) << path;
  // Listed again so that the volume is made from a record taken after the layers were loaded, not
  // from the earlier one.
  space = Listed(path);
  EXPECT_EQ(ORVAVolumeCreate(space.get(), ORVA_FS_EXT4), 0) << path << "\n" << SyslogTail();
  return path;
}

Volume MakeVolume(const VolumeRequest& request) {
  const std::string path = MakeFileSystem(request);
  // No files are written without a space: the Files constructor creates missing folders, so the
  // data would land on the file system beneath the mount point.
  if (path.empty()) return {path, request.reference, {}};
  return {path, request.reference, Files(request.reference)};
}

std::string MakeRaidVolume(uint32_t level, const std::vector<std::string>& disks, const std::string& reference,
                           const std::vector<std::vector<std::string>>& groups) {
  VolumeRequest request;
  request.devType = groups.empty() ? SPACE_DEVICE_RAID_GROUP : SPACE_DEVICE_RAID_GROUPS;
  request.level = level;
  request.disks = disks;
  request.groups = groups;
  request.reference = reference;
  return MakeFileSystem(request);
}

Hybrid MakeHybridVolume(const std::vector<std::string>& disks, const std::string& reference, uint64_t sizeMiB) {
  const std::vector<const char*> names = Names(disks);
  OrvaExampleCreateArgs args{};
  args.disks = names.data();
  args.diskCount = names.size();
  args.volumePath = reference.c_str();
  args.sizeMiB = sizeMiB;
  args.fsType = ORVA_FS_EXT4;
  args.waitBuild = 1;
  OrvaExampleCreated created{};
  EXPECT_EQ(OrvaExampleCreate(&args, &created, stdout), 0) << OrvaExampleError() << "\n" << SyslogTail();
  return {created.poolPath, created.volumeSpace};
}

void DeleteVolume(const std::string& reference, const std::vector<std::string>& disks) {
  EXPECT_EQ(OrvaExampleDelete(reference.c_str(), stdout), 0) << OrvaExampleError();
  // The result is not checked. The repair test leaves the pulled disk out of this list and adds
  // the fresh one.
  for (const auto& disk : disks) ORVAStgRaidRemoveDiskFromSystem(disk.c_str());
}

uint64_t FileSystemBytes(const std::string& mountPoint) {
  struct statvfs fs{};
  if (statvfs(mountPoint.c_str(), &fs) != 0) return 0;
  // f_blocks counts units of f_frsize, not of f_bsize: 262144 blocks of 4096 bytes are 1 GiB. A
  // failed statvfs answers 0.
  return static_cast<uint64_t>(fs.f_blocks) * fs.f_frsize;
}

orva::Owned<SpaceInfo> Listed(const std::string& path) {
  orva::Owned<SpaceInfo> list;
  // Any answer other than 1 drops whatever the call left in the list, so callers need only test
  // for null.
  if (ORVASpaceInfoGet(path.c_str(), orva::Out(list)) != 1) list.reset();
  return list;
}

// An unlisted space answers 0, just like one without arrays.
uint64_t ArrayBytes(const std::string& path) {
  auto space = Listed(path);
  uint64_t bytes = 0;
  if (!space) return bytes;
  for (const auto& node : orva::Each(space->pRaidList)) {
    if (node.pInfo) bytes += node.pInfo->ullArraySize;
  }
  return bytes;
}

void ExpectNormal(const std::string& path) {
  SCOPED_TRACE(path);
  const auto space = Listed(path);
  ASSERT_TRUE(space) << SyslogTail();
  EXPECT_EQ(space->status.health, 0) << Output("cat /proc/mdstat");
  EXPECT_NE(space->status.activity, SPACE_ACTIVITY_BACKGROUND);
  for (const auto& node : orva::Each(space->pRaidList)) {
    if (!node.pInfo) continue;
    EXPECT_EQ(node.pInfo->status, static_cast<uint32_t>(RAID_STATUS_NORMAL)) << node.pInfo->szPath;
    EXPECT_EQ(node.pInfo->rebuild.state, static_cast<uint32_t>(RAID_REBUILD_IDLE)) << node.pInfo->szPath;
    for (const auto& member : orva::Each(node.pInfo->pDisks)) {
      EXPECT_EQ(member.state, RAID_DISK_IN_SYNC) << node.pInfo->szPath << " " << member.szPath;
    }
  }
}

// Level and count come from md's own detail, not from the library's listing, so the two can be
// held against each other. A value that md does not report becomes "?". Sorting frees the expected
// lists from the order of the arrays: a raid5 of three and a raid1 of two always read "raid1:2",
// "raid5:3".
std::vector<std::string> Shapes(const std::string& path) {
  std::vector<std::string> shapes;
  auto space = Listed(path);
  if (!space) return shapes;
  for (const auto& node : orva::Each(space->pRaidList)) {
    if (!node.pInfo) continue;
    const auto detail = blockdev::Detail(node.pInfo->szPath);
    const auto level = detail.find("MD_LEVEL");
    const auto devices = detail.find("MD_DEVICES");
    shapes.push_back((level == detail.end() ? "?" : level->second) + ":" +
                     (devices == detail.end() ? "?" : devices->second));
  }
  std::sort(shapes.begin(), shapes.end());
  return shapes;
}

void ExpectForetold(const std::string& path, uint64_t foretold) {
  const auto space = Listed(path);
  ASSERT_TRUE(space) << path;
  uint64_t arrays = 0;
  uint64_t count = 0;
  for (const auto& node : orva::Each(space->pRaidList)) {
    if (!node.pInfo) continue;
    arrays += node.pInfo->ullArraySize;
    ++count;
  }
  if (!space->pVgInfo) {
    EXPECT_EQ(space->ullSize, foretold) << path;
    return;
  }
  EXPECT_EQ(arrays, foretold) << path << ": the arrays against the estimate";
  // With two arrays and 4 MiB extents the slack is 2 * (1 + 4) = 10 MiB, so a foretold 3072 MiB
  // accepts a space above 3062 and up to 3072 MiB. The upper bound is strict because rounding down
  // loses less than one whole extent per array.
  const uint64_t slack = count * (kPvMetadataBytes + space->pVgInfo->ullExtentSize);
  EXPECT_LE(space->ullSize, foretold) << path;
  // The sizes are unsigned: a space larger than foretold wraps to a huge difference and fails here
  // as well as above.
  EXPECT_LT(foretold - space->ullSize, slack) << path << ": the volume group against the estimate";
}

std::string Fingerprint(const std::string& disk) {
  std::string print = Output("sfdisk --dump " + DevOf(disk) + " 2>/dev/null") + blockdev::Checksum(DevOf(disk), 1);
  for (const auto& [number, slice] : blockdev::Dump(disk).partitions) {
    // Only the identifying lines are kept, since a superblock also holds values such as its update
    // time and event count that change while an array merely runs. A partition without a
    // superblock adds nothing.
    print += Output("mdadm -E " + blockdev::PartitionOf(disk, number) +
                    " 2>/dev/null | grep -E 'Array UUID|Raid Level|Raid Devices|Device Role|Data Offset'");
  }
  return print;
}

std::string SyslogTail() { return Output("tail -n 60 /var/log/syslog"); }

}  // namespace reshape
