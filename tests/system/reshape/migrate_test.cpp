// RAID-level migration of spaces that hold files, through the caller's road of the examples: a one-disk RAID1 volume
// becomes a mirror, takes a third mirror, turns into a RAID5 in place and then into a RAID6; a mirror whose member
// size is not 64 KiB aligned reaches RAID5 by being re-created over the same data; a hybrid volume moves from
// one-disk to two-disk protection. After every step the files read back unchanged, the space lists as normal, and
// its size is what the size estimate foretold before the step.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <orva/storage/raid.h>
#include <orva/storage/space.h>

#include "base/file.h"
#include "change_example.h"
#include "system/block_devices/devices.h"
#include "system/reshape/support.h"

namespace {

using blockdev::Output;
using blockdev::Shell;
using reshape::ArrayBytes;
using reshape::ExpectNormal;
using reshape::Listed;
using reshape::Paths;
using reshape::Shapes;
using reshape::SyslogTail;

// The disks in the order tests/system/CMakeLists.txt gives them. The small ones leave a data partition of 256 MiB past
// the system partitions; the large ones 1.5 GiB, of which the members take the 1 GiB cap.
constexpr const char* kSmall[] = {"DISK0", "DISK1", "DISK2", "DISK3"};
constexpr const char* kRecreate[] = {"DISK4", "DISK5", "DISK6"};
constexpr const char* kHybrid[] = {"DISK7", "DISK8", "DISK9", "DISK10"};

// A member size that md's level change takes (a multiple of 4 KiB) and that is not 64 KiB aligned.
constexpr uint64_t kUnalignedStepKiB = 16;
constexpr uint64_t kAlignmentKiB = 64;

[[maybe_unused]] testing::Environment* const kMachine =
    testing::AddGlobalTestEnvironment(new reshape::Machine(reshape::Syncs::kSlow));

uint64_t Migrate(const std::string& space, int task, const std::vector<std::string>& disks) {
  const std::vector<const char*> names = reshape::Names(disks);
  OrvaExampleChangeArgs args{};
  args.spacePath = space.c_str();
  args.disks = names.data();
  args.diskCount = names.size();
  uint64_t foretold = 0;
  EXPECT_EQ(OrvaExampleMigrate(&args, task, &foretold, stdout), 0)
      << "task " << task << ": " << OrvaExampleChangeError() << "\n"
      << SyslogTail();
  return foretold;
}

std::string FirstArray(const std::string& space) {
  auto record = Listed(space);
  if (!record || !record->pRaidList || !record->pRaidList->pInfo) return "";
  return record->pRaidList->pInfo->szPath;
}

std::string UuidOf(const std::string& md) { return blockdev::Detail(md)["MD_UUID"]; }

constexpr const char* kBuildFolder = "/run/space";
constexpr const char* kBuildFilePrefix = "space_building_";
constexpr auto kWatchPeriod = std::chrono::milliseconds(50);

bool Mounted(const std::string& path) {
  std::ifstream mounts("/proc/mounts");
  for (std::string device, point, rest; mounts >> device >> point && std::getline(mounts, rest);) {
    if (point == path) return true;
  }
  return false;
}

// The texts of the build files that exist now.
std::vector<std::string> BuildFiles() {
  std::vector<std::string> texts;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(kBuildFolder, error)) {
    if (entry.path().filename().string().starts_with(kBuildFilePrefix)) {
      texts.push_back(orva::ReadFile(entry.path().string()).value_or(""));
    }
  }
  return texts;
}

// Watches a volume while an operation runs: whether it was ever unmounted, and whether a build file named it with
// the build task of a pause.
class PauseWatch {
 public:
  PauseWatch(std::string mountPoint, int task)
      : mountPoint_(std::move(mountPoint)),
        buildLines_{"path=" + mountPoint_ + "\n", "build_task=" + std::to_string(task) + "\n"},
        thread_([this] { Watch(); }) {}
  ~PauseWatch() { Stop(); }
  PauseWatch(const PauseWatch&) = delete;
  PauseWatch& operator=(const PauseWatch&) = delete;

  void Stop() {
    done_ = true;
    if (thread_.joinable()) thread_.join();
  }
  bool SawUnmounted() const { return unmounted_; }
  bool SawBuildFile() const { return buildFile_; }

 private:
  void Watch() {
    while (!done_) {
      if (!Mounted(mountPoint_)) unmounted_ = true;
      for (const auto& text : BuildFiles()) {
        if (text.find(buildLines_[0]) != std::string::npos && text.find(buildLines_[1]) != std::string::npos) {
          buildFile_ = true;
        }
      }
      std::this_thread::sleep_for(kWatchPeriod);
    }
  }

  std::string mountPoint_;
  std::string buildLines_[2];
  std::atomic<bool> done_{false};
  std::atomic<bool> unmounted_{false};
  std::atomic<bool> buildFile_{false};
  std::thread thread_;
};

// One step of the chain: the task, the new disks by serial, and the arrays it leaves.
struct Step {
  int task;
  std::vector<const char*> disks;
  std::vector<std::string> shapes;
};

TEST(Migration, OneDiskToMirrorsToRaid5InPlaceToRaid6) {
  reshape::VolumeRequest request;
  request.level = RAID_LEVEL_RAID1;
  request.disks = Paths({kSmall[0]});
  request.reference = "/volume1";
  auto volume = reshape::MakeVolume(request);
  ASSERT_FALSE(volume.space.empty());
  const std::string md = FirstArray(volume.space);
  ASSERT_FALSE(md.empty());
  const std::string uuid = UuidOf(md);

  const Step steps[] = {
      {SPACE_TASK_TO_RAID1, {kSmall[1]}, {"raid1:2"}},
      {SPACE_TASK_ADD_MIRROR, {kSmall[2]}, {"raid1:3"}},
      {SPACE_TASK_RAID1_TO_RAID5, {}, {"raid5:3"}},
      {SPACE_TASK_RAID5_TO_RAID6, {kSmall[3]}, {"raid6:4"}},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE("task " + std::to_string(step.task));
    PauseWatch watch(volume.reference, SPACE_TASK_RAID1_TO_RAID5);
    const uint64_t foretold = Migrate(volume.space, step.task, Paths(step.disks));
    watch.Stop();
    // The volume stays in use throughout, and no build file outlives its operation.
    EXPECT_FALSE(watch.SawUnmounted());
    EXPECT_TRUE(BuildFiles().empty());
    volume.files.ExpectIntact();
    ExpectNormal(volume.space);
    EXPECT_EQ(Shapes(volume.space), step.shapes) << Output("cat /proc/mdstat");
    // A mirror more adds no room: the estimate answers the listed size, that of the array beneath the volume.
    if (step.task == SPACE_TASK_TO_RAID1 || step.task == SPACE_TASK_ADD_MIRROR) {
      EXPECT_EQ(foretold, Listed(volume.space)->ullSize);
    } else {
      EXPECT_EQ(foretold, ArrayBytes(volume.space));
    }
    // Every step keeps the array: a 64 KiB aligned mirror changes its level in place.
    EXPECT_EQ(UuidOf(md), uuid);
  }
}

TEST(Migration, UnalignedMirrorToRaid5ByRecreation) {
  reshape::VolumeRequest request;
  request.level = RAID_LEVEL_RAID1;
  request.disks = Paths({kRecreate[0], kRecreate[1]});
  request.reference = "/volume2";
  auto volume = reshape::MakeVolume(request);
  ASSERT_FALSE(volume.space.empty());
  const std::string md = FirstArray(volume.space);
  ASSERT_FALSE(md.empty());

  // The member grows by a little beyond what mdadm chose, as an explicit size leaves it; the volume group stays.
  const uint64_t memberKiB = std::stoull(blockdev::MdAttribute(md, "component_size"));
  ASSERT_EQ(memberKiB % kAlignmentKiB, 0u);
  const uint64_t unalignedKiB = memberKiB + kUnalignedStepKiB;
  ASSERT_EQ(Shell("mdadm --grow " + md + " -z " + std::to_string(unalignedKiB)), 0) << SyslogTail();
  ASSERT_TRUE(blockdev::WaitSync(md));
  ASSERT_EQ(std::stoull(blockdev::MdAttribute(md, "component_size")), unalignedKiB);
  const std::string uuid = UuidOf(md);

  PauseWatch watch(volume.reference, SPACE_TASK_RAID1_TO_RAID5);
  const uint64_t foretold = Migrate(volume.space, SPACE_TASK_RAID1_TO_RAID5, Paths({kRecreate[2]}));
  watch.Stop();
  // The volume was paused around the re-creation, under a build file of its own that is gone afterwards.
  EXPECT_TRUE(watch.SawUnmounted());
  EXPECT_TRUE(watch.SawBuildFile());
  EXPECT_TRUE(Mounted(volume.reference));
  EXPECT_TRUE(BuildFiles().empty());
  volume.files.ExpectIntact();
  ExpectNormal(volume.space);
  EXPECT_EQ(Shapes(volume.space), std::vector<std::string>{"raid5:3"});
  EXPECT_EQ(foretold, ArrayBytes(volume.space));
  // The same md path over the same data, under a new UUID.
  EXPECT_EQ(FirstArray(volume.space), md);
  EXPECT_NE(UuidOf(md), uuid);
  EXPECT_EQ(std::stoull(blockdev::MdAttribute(md, "component_size")), unalignedKiB);
}

TEST(Migration, HybridToTwoDiskProtection) {
  reshape::VolumeRequest request;
  request.devType = SPACE_DEVICE_JVX;
  request.redundancy = 1;
  request.lvMiB = 512;
  request.disks = Paths({kHybrid[0], kHybrid[1]});
  request.reference = "/volume3";
  auto volume = reshape::MakeVolume(request);
  ASSERT_FALSE(volume.space.empty());
  EXPECT_EQ(Listed(volume.space)->minRedundancy, 1);

  const uint64_t foretold = Migrate(volume.space, SPACE_TASK_JVX_TWO_DISK_REDUNDANCY, Paths({kHybrid[2], kHybrid[3]}));
  volume.files.ExpectIntact();
  ExpectNormal(volume.space);
  EXPECT_EQ(Shapes(volume.space), std::vector<std::string>{"raid6:4"}) << Output("cat /proc/mdstat");
  EXPECT_EQ(Listed(volume.space)->minRedundancy, 2);
  EXPECT_EQ(foretold, ArrayBytes(volume.space));
}

}  // namespace
