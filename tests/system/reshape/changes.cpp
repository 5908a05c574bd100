/*
 * Builds volumes on test disks, fills them with random files and checks later that data, arrays
 * and disks are in the expected state. Disks found by serial become device paths for a
 * VolumeRequest, which MakeVolume takes through CreateSpace, loading and volume creation to
 * WriteFiles; ExpectFilesIntact then compares against the checksums kept in the Volume.
 * PrepareMachine must run before the first space is made, since the member cap is a marker file.
 * The state checks fetch a new record through Listed on each call, so they see the space as it is
 * at that moment.
 */
#include "system/reshape/changes.h"

#include <gtest/gtest.h>

#include <filesystem>

#include <orva/platform/errors.h>
#include <orva/platform/fs.h>
#include <orva/storage/raid.h>
#include <orva/storage/space_create.h>
#include <orva/storage/virtual_space.h>
#include <orva/storage/volume.h>

#include "base/file.h"
#include "base/list.h"
#include "base/text.h"
#include "system/block_devices/devices.h"

namespace reshape {

namespace {

using blockdev::Output;
using blockdev::Shell;

constexpr const char* kSettingFolders[] = {"/usr/orva/etc", "/var/lib/space"};
// Every array member is capped at 1 GiB (the marker's number, in GiB).
constexpr const char* kMemberCap = "/tmp/volume.1";
constexpr int kRaidGroupLimit = 12;
constexpr int kFileMiB = 8;
constexpr std::size_t kOutSize = 256;
constexpr const char* kFiles[] = {"photos.bin", "notes.bin"};

void Progress(AddDiskProgress*) {}

}  // namespace

std::string Disk(const char* serial) {
  const std::string disk = blockdev::DiskBySerial(serial);
  // Non-fatal, because a function returning a value cannot use ASSERT; the caller goes on with an
  // empty name.
  EXPECT_FALSE(disk.empty()) << serial;
  return disk;
}

std::vector<std::string> Paths(const std::vector<const char*>& serials) {
  std::vector<std::string> paths;
  paths.reserve(serials.size());
  for (const char* serial : serials) paths.push_back(blockdev::DevOf(Disk(serial)));
  return paths;
}

void PrepareMachine() {
  for (const char* folder : kSettingFolders) std::filesystem::create_directories(folder);
  ASSERT_TRUE(orva::ReplaceFile(kMemberCap, ""));
  // md reads these limits in KiB/s per device: the minimum is what a sync is granted even while
  // other I/O competes.
  Shell("echo 1000 >/proc/sys/dev/raid/speed_limit_min; echo 200000 >/proc/sys/dev/raid/speed_limit_max");
}

std::string CreateSpace(const VolumeRequest& request) {
  SpaceCreateInput input{};
  input.spaceType = request.spaceType;
  input.devType = request.devType;
  input.raidLevel = request.level;
  input.redundancy = request.redundancy;
  input.ullLvSizeMB = request.lvMiB;
  input.blWaitSync = 1;
  input.raidGroupLimit = kRaidGroupLimit;
  input.pfnProgress = Progress;
  input.fsType = ORVA_FS_EXT4;
  orva::CopyText(input.szReferencePath, request.reference);
  // The input only borrows this list through a raw pointer, so it has to live until the create has
  // returned.
  auto disks = blockdev::ListOf(request.disks);
  input.pslDisks = disks.get();
  // Starts empty, so a create that writes no path yields "", which MakeVolume takes as failure.
  char out[kOutSize] = "";
  OLIBCErrSetEx(0, nullptr, 0);
  EXPECT_EQ(ORVASpaceCreate(&input, out, sizeof out), 0) << request.reference << "\n" << SyslogTail();
  return out;
}

Volume MakeVolume(const VolumeRequest& request) {
  Volume volume{CreateSpace(request), request.reference, {}};
  // The early returns leave sums empty, and ExpectFilesIntact fails on such a volume instead of
  // passing with nothing compared.
  if (volume.space.empty()) return volume;
  auto space = Listed(volume.space);
  EXPECT_TRUE(space) << volume.space;
  if (!space) return volume;
  char top[VSPACE_DEVICE_SIZE] = "";
  EXPECT_EQ(ORVAVSpaceLoadAll(space.get(), nullptr, top, sizeof top), 0) << volume.space;
  // Read again, so that the volume is made from a record taken after the layers were loaded.
  space = Listed(volume.space);
  EXPECT_EQ(ORVAVolumeCreate(space.get(), ORVA_FS_EXT4), 0) << volume.space << "\n" << SyslogTail();
  WriteFiles(volume);
  return volume;
}

void WriteFiles(Volume& volume) {
  for (const char* name : kFiles) {
    // The checksums are keyed by full path, so the volume must still be mounted at the same
    // reference when they are compared.
    const std::string file = volume.reference + "/" + name;
    ASSERT_EQ(
        Shell("dd if=/dev/urandom of=" + file + " bs=1M count=" + std::to_string(kFileMiB) + " conv=fsync 2>/dev/null"),
        0)
        << file;
    volume.sums[file] = Output("sha256sum " + file + " | cut -d' ' -f1");
    // 64 hex digits and the newline that ends the output; an error or an empty result has another
    // length.
    ASSERT_EQ(volume.sums[file].size(), 65u) << file;
  }
}

void ExpectFilesIntact(const Volume& volume) {
  // The kernel drops only clean pages, hence the sync first; without both steps the files could be
  // read from memory and not from the arrays.
  Shell("sync; echo 3 >/proc/sys/vm/drop_caches");
  ASSERT_FALSE(volume.sums.empty()) << volume.reference;
  for (const auto& [file, sum] : volume.sums) {
    // Error output is merged in, so an unreadable file compares as "sha256sum:" and shows up as a
    // mismatch.
    EXPECT_EQ(Output("sha256sum " + file + " 2>&1 | cut -d' ' -f1"), sum) << file;
  }
}

orva::Owned<SpaceInfo> Listed(const std::string& path) {
  orva::Owned<SpaceInfo> list;
  // Any result other than 1 counts as not listed, and whatever was filled in is released.
  if (ORVASpaceInfoGet(path.c_str(), orva::Out(list)) != 1) list.reset();
  return list;
}

uint64_t ArrayBytes(const std::string& path) {
  auto space = Listed(path);
  uint64_t bytes = 0;
  // A space that is not listed gives 0, the same as one without arrays.
  if (!space) return bytes;
  for (const auto& node : orva::Each(space->pRaidList)) {
    if (node.pInfo) bytes += node.pInfo->ullArraySize;
  }
  return bytes;
}

void ExpectNormal(const std::string& path) {
  SCOPED_TRACE(path);
  auto space = Listed(path);
  ASSERT_TRUE(space) << SyslogTail();
  EXPECT_EQ(space->status.health, 0);
  EXPECT_NE(space->status.activity, SPACE_ACTIVITY_BACKGROUND);
  for (const auto& node : orva::Each(space->pRaidList)) {
    // Entries without array details are skipped, so they neither fail the check nor prove
    // anything.
    if (!node.pInfo) continue;
    EXPECT_EQ(node.pInfo->status, RAID_STATUS_NORMAL) << node.pInfo->szPath;
    for (const auto& member : orva::Each(node.pInfo->pDisks)) {
      EXPECT_EQ(member.state, RAID_DISK_IN_SYNC) << node.pInfo->szPath << " " << member.szPath;
    }
  }
}

std::vector<std::string> Shapes(const std::string& path) {
  std::vector<std::string> shapes;
  auto space = Listed(path);
  if (!space) return shapes;
  for (const auto& node : orva::Each(space->pRaidList)) {
    if (!node.pInfo) continue;
    const auto detail = blockdev::Detail(node.pInfo->szPath);
    const auto level = detail.find("MD_LEVEL");
    const auto devices = detail.find("MD_DEVICES");
    // An array lacking a key is kept with "?", so the number of shapes still matches the arrays: a
    // missing count gives "raid5:?".
    shapes.push_back((level == detail.end() ? "?" : level->second) + ":" +
                     (devices == detail.end() ? "?" : devices->second));
  }
  // Sorting makes the result independent of the listing order. It compares text, so "raid1:2"
  // precedes "raid5:3", but "raid5:10" also precedes "raid5:3"; expected lists need the same
  // order.
  std::sort(shapes.begin(), shapes.end());
  return shapes;
}

std::string Fingerprint(const std::string& disk) {
  std::string print =
      Output("sfdisk --dump " + blockdev::DevOf(disk) + " 2>/dev/null") + blockdev::Checksum(blockdev::DevOf(disk), 1);
  for (const auto& [number, slice] : blockdev::Dump(disk).partitions) {
    // Only identity lines are kept, because a superblock also holds an update time and an event
    // count that change while an array merely runs.
    print += Output("mdadm -E " + blockdev::PartitionOf(disk, number) +
                    " 2>/dev/null | grep -E 'Array UUID|Raid Level|Raid Devices|Device Role|Data Offset'");
  }
  return print;
}

std::string SyslogTail() { return Output("tail -n 60 /var/log/syslog"); }

}  // namespace reshape
