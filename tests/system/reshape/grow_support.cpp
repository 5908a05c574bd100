/*
 * Creates RAID and hybrid volumes, puts checksummed files on them and verifies them after they
 * have grown. A global test environment prepares the machine before the first test, so linking
 * this code in is enough. Callers make a volume, construct Files on its mount point, grow the
 * space, then use ExpectNormal, ExpectIntact and ExpectForetold, and finally DeleteVolume to free
 * the disks for the next test. The checks list the space anew each time and share no state apart
 * from the checksums held by a Files object.
 */
#include "system/reshape/grow_support.h"

#include <gtest/gtest.h>
#include <sys/statvfs.h>

#include <filesystem>

#include <orva/platform/fs.h>
#include <orva/storage/lvm.h>
#include <orva/storage/raid_array.h>
#include <orva/storage/space_create.h>
#include <orva/storage/virtual_space.h>
#include <orva/storage/volume.h>

#include "base/file.h"
#include "base/guard.h"
#include "base/text.h"
#include "storage_example.h"
#include "system/block_devices/devices.h"

namespace reshape {
namespace {

using blockdev::DevOf;
using blockdev::Output;
using blockdev::Shell;

constexpr int kRaidGroupLimit = 12;
constexpr std::size_t kOutSize = 256;
constexpr uint64_t kSha256Text = 64;
// The files of a volume: names and sizes in MiB, a few MiB in all.
constexpr std::pair<const char*, int> kFiles[] = {{"a.bin", 3}, {"folder/b.bin", 2}, {"folder/c.bin", 1}};
// What LVM keeps in front of the extents of a physical volume made with its defaults.
constexpr uint64_t kPvMetadataBytes = 1 * kMiB;
constexpr const char* kSettingFolders[] = {"/usr/orva/etc", "/var/lib/space"};

std::string Sum(const std::string& path) {
  // The cut to 64 characters drops the newline after the digest.
  return Output("sha256sum '" + path + "' | cut -d' ' -f1").substr(0, kSha256Text);
}

// Syncs run at full speed, every member is capped at 1 GiB, and the system arrays take every data disk.
class Machine : public testing::Environment {
 public:
  void SetUp() override {
    Shell("echo 200000 >/proc/sys/dev/raid/speed_limit_min; echo 2000000 >/proc/sys/dev/raid/speed_limit_max");
    for (const char* folder : kSettingFolders) std::filesystem::create_directories(folder);
    ASSERT_TRUE(orva::ReplaceFile(kMemberCap, ""));
    // A missing settings file counts as empty; existing settings are kept and the new one is added
    // after them.
    const std::string settings = orva::ReadFile("/etc/orvainfo.conf").value_or("");
    ASSERT_TRUE(orva::ReplaceFile("/etc/orvainfo.conf", settings + "max_sys_raid_disks=\"16\"\n"));
  }
};
// Registered during static initialisation, ahead of RUN_ALL_TESTS; googletest owns the object and
// deletes it. The variable exists only to make the call happen.
[[maybe_unused]] testing::Environment* const kMachine = testing::AddGlobalTestEnvironment(new Machine);

}  // namespace

std::string Disk(const std::string& serial) {
  const std::string disk = blockdev::DiskBySerial(serial);
  EXPECT_FALSE(disk.empty()) << serial;
  return disk;
}

std::vector<std::string> Paths(const std::vector<std::string>& serials) {
  std::vector<std::string> paths;
  paths.reserve(serials.size());
  for (const auto& serial : serials) paths.push_back(DevOf(Disk(serial)));
  return paths;
}

orva::Owned<SpaceInfo> Listed(const std::string& path) {
  orva::Owned<SpaceInfo> list;
  // Callers get null unless exactly 1 is returned, so they test the pointer and never see a
  // partial result.
  if (ORVASpaceInfoGet(path.c_str(), orva::Out(list)) != 1) list.reset();
  return list;
}

std::string MakeRaidVolume(uint32_t level, const std::vector<std::string>& disks, const std::string& reference,
                           const std::vector<std::vector<std::string>>& groups) {
  const auto list = blockdev::ListOf(disks);
  SpaceMultiDiskGroupIn* head = nullptr;
  std::vector<orva::Owned<SpaceMultiRAIDAddDiskIn>> targets;
  for (const auto& group : groups) {
    SpaceMultiDiskGroupIn* node = ORVASpaceMultiDiskGroupInAlloc();
    for (const auto& disk : group) OLIBCSzListPush(&node->pDisks, disk.c_str());
    targets.emplace_back(ORVASpaceMultiRAIDAddDiskInAlloc(nullptr, 1));
    // The node only points at its target; the targets vector stays the owner until the function
    // ends.
    node->pTarget = targets.back().get();
    head = ORVASpaceMultiDiskGroupInPush(node, head);
  }
  // Covers every return below. Being declared after targets, it runs before they are destroyed, so
  // the nodes are freed while the records they point at still exist.
  const orva::Guard freeGroups([&] { ORVASpaceMultiDiskGroupInFree(head, nullptr); });
  SpaceCreateInput input{};
  input.spaceType = SPACE_TYPE_VOLUME;
  // Without groups the disks form a single RAID group; with groups the layout comes from
  // pDiskGroups, and disks may be empty.
  input.devType = groups.empty() ? SPACE_DEVICE_RAID_GROUP : SPACE_DEVICE_RAID_GROUPS;
  input.pDiskGroups = head;
  input.raidLevel = level;
  input.raidGroupLimit = kRaidGroupLimit;
  input.blWaitSync = 1;
  input.fsType = ORVA_FS_EXT4;
  input.pslDisks = disks.empty() ? nullptr : list.get();
  orva::CopyText(input.szReferencePath, reference);
  char out[kOutSize] = "";
  if (ORVASpaceCreate(&input, out, sizeof out) != 0) {
    // ASSERT macros need a void function, so the failure is recorded by hand and "" tells the
    // caller to stop.
    ADD_FAILURE() << "creating " << reference << "\n" << Output("tail -n 60 /var/log/syslog");
    return "";
  }
  auto space = Listed(out);
  EXPECT_TRUE(space) << out;
  if (!space) return "";
  char top[VSPACE_DEVICE_SIZE] = "";
  EXPECT_EQ(ORVAVSpaceLoadAll(space.get(), nullptr, top, sizeof top), 0) << out;
  // The first record predates the loading of the layers; the volume is created from a new one.
  space = Listed(out);
  EXPECT_EQ(ORVAVolumeCreate(space.get(), ORVA_FS_EXT4), 0) << Output("tail -n 40 /var/log/syslog");
  return out;
}

Hybrid MakeHybridVolume(const std::vector<std::string>& disks, const std::string& reference, uint64_t sizeMiB) {
  std::vector<const char*> names;
  names.reserve(disks.size());
  // These pointers refer to the caller's strings, which outlive the create call below.
  for (const auto& disk : disks) names.push_back(disk.c_str());
  OrvaExampleCreateArgs args{};
  args.disks = names.data();
  args.diskCount = names.size();
  args.volumePath = reference.c_str();
  args.sizeMiB = sizeMiB;
  args.fsType = ORVA_FS_EXT4;
  args.waitBuild = 1;
  OrvaExampleCreated created{};
  EXPECT_EQ(OrvaExampleCreate(&args, &created, stdout), 0) << OrvaExampleError() << "\n"
                                                           << Output("tail -n 60 /var/log/syslog");
  return {created.poolPath, created.volumeSpace};
}

void DeleteVolume(const std::string& reference, const std::vector<std::string>& disks) {
  EXPECT_EQ(OrvaExampleDelete(reference.c_str(), stdout), 0) << OrvaExampleError();
  // Runs only after the volume is gone. The list should name every disk the volume ended with,
  // including those added by growth; the result is ignored, so a refusal here fails no test.
  for (const auto& disk : disks) ORVAStgRaidRemoveDiskFromSystem(disk.c_str());
}

Files::Files(std::string mountPoint) : mountPoint_(std::move(mountPoint)) {
  for (const auto& [name, mib] : kFiles) {
    const std::string path = mountPoint_ + "/" + name;
    // "folder/b.bin" needs its folder made first; for "a.bin" the parent is the mount point
    // itself, which already exists.
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    EXPECT_EQ(
        Shell("dd if=/dev/urandom of='" + path + "' bs=1M count=" + std::to_string(mib) + " conv=fsync status=none"), 0)
        << path;
    sums_[name] = Sum(path);
  }
}

void Files::ExpectIntact() const {
  // Unwritten pages cannot be dropped, so the sync comes first; the reads below then have to come
  // from the disks.
  Shell("sync; echo 3 >/proc/sys/vm/drop_caches");
  for (const auto& [name, sum] : sums_) EXPECT_EQ(Sum(mountPoint_ + "/" + name), sum) << mountPoint_ << "/" << name;
}

uint64_t FileSystemBytes(const std::string& mountPoint) {
  struct statvfs fs{};
  if (statvfs(mountPoint.c_str(), &fs) != 0) return 0;
  // f_blocks counts units of f_frsize, not of f_bsize: 262144 blocks of 4096 bytes are 1 GiB. This
  // is the total size, not the free space, so writing files does not change it. A failed call
  // gives 0.
  return static_cast<uint64_t>(fs.f_blocks) * fs.f_frsize;
}

void ExpectNormal(const std::string& path) {
  const auto space = Listed(path);
  ASSERT_TRUE(space) << path;
  EXPECT_EQ(space->status.health, 0) << path << "\n" << Output("cat /proc/mdstat");
  for (const RAIDList* node = space->pRaidList; node; node = node->pNext) {
    if (!node->pInfo) continue;
    EXPECT_EQ(node->pInfo->status, static_cast<uint32_t>(RAID_STATUS_NORMAL)) << node->pInfo->szPath;
    // A status of normal is not enough: a rebuild that is still under way or waiting must fail the
    // check too.
    EXPECT_EQ(node->pInfo->rebuild.state, static_cast<uint32_t>(RAID_REBUILD_IDLE)) << node->pInfo->szPath;
  }
}

void ExpectForetold(const std::string& path, uint64_t foretold) {
  const auto space = Listed(path);
  ASSERT_TRUE(space) << path;
  uint64_t arrays = 0;
  int count = 0;
  for (const RAIDList* node = space->pRaidList; node; node = node->pNext) {
    if (!node->pInfo) continue;
    arrays += node->pInfo->ullArraySize;
    ++count;
  }
  // With no volume group on top, nothing is taken off the arrays, so the listed size has to match
  // to the byte.
  if (!space->pVgInfo) {
    EXPECT_EQ(space->ullSize, foretold) << path;
    return;
  }
  EXPECT_EQ(arrays, foretold) << path << ": the arrays against the estimate";
  // Each array, as a physical volume, loses its metadata area and less than one extent to
  // rounding. Two arrays with 4 MiB extents give 2 * (1 + 4) = 10 MiB, so for a foretold 3072 MiB
  // the space must be larger than 3062 MiB and at most 3072 MiB.
  const uint64_t slack = count * (kPvMetadataBytes + space->pVgInfo->ullExtentSize);
  EXPECT_LE(space->ullSize, foretold) << path;
  // The subtraction is unsigned: a space larger than foretold wraps to a huge number and fails
  // here as well. With no arrays slack is 0 and the check cannot pass.
  EXPECT_LT(foretold - space->ullSize, slack) << path << ": the volume group against the estimate";
}

std::string Fingerprint(const std::string& disk) {
  // The argument goes to sfdisk as it is, so it must be a device path and not the bare name that
  // Disk returns. Take one print before the request and one after, and compare them as text.
  return Output("sfdisk --dump " + disk + " 2>/dev/null") + blockdev::Checksum(disk, 1);
}

}  // namespace reshape
