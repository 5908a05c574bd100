// Repair of degraded spaces through the caller's road: a volume on a RAID1, a RAID5, a RAID6 and a hybrid pool, each
// with files on it, loses a disk that is pulled out of the machine; the caller flags it, repairs with a blank disk
// and grows the file system. The space must end normal, with every file intact and the size the library foretold.
// All disks are 6 GiB, so that a hybrid tier fits; every member is capped at 1 GiB.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "grow_example.h"
#include "storage_example.h"
#include "system/block_devices/devices.h"
#include "system/reshape/support.h"

namespace {

using blockdev::Output;

constexpr uint32_t kHybrid = RAID_LEVEL_NONE;

[[maybe_unused]] testing::Environment* const kMachine =
    testing::AddGlobalTestEnvironment(new reshape::Machine(reshape::Syncs::kFast));

struct RepairCase {
  const char* name;
  uint32_t level;  // kHybrid: a hybrid pool with one volume
  std::vector<const char*> members;
  const char* pulled;  // one of the members
  const char* fresh;   // the blank disk that replaces it
  const char* reference;
};

// The pulled disks are gone for good; the others serve the next case once its space is deleted.
const RepairCase kCases[] = {
    {"Raid1", RAID_LEVEL_RAID1, {"DISK0", "DISK1"}, "DISK1", "DISK2", "/volume1"},
    {"Raid5", RAID_LEVEL_RAID5, {"DISK0", "DISK2", "DISK3"}, "DISK3", "DISK4", "/volume2"},
    {"Raid6", RAID_LEVEL_RAID6, {"DISK0", "DISK2", "DISK4", "DISK5"}, "DISK5", "DISK6", "/volume3"},
    {"Hybrid", kHybrid, {"DISK0", "DISK2"}, "DISK2", "DISK4", "/volume4"},
};

void PrintTo(const RepairCase& repair, std::ostream* out) { *out << repair.name; }

class Repair : public testing::TestWithParam<RepairCase> {};

TEST_P(Repair, BringsBackAPulledDiskWithTheFilesAndTheForetoldSize) {
  const RepairCase& repair = GetParam();
  const std::vector<std::string> members = reshape::Paths(repair.members);
  const std::string pulled = blockdev::DevOf(reshape::Disk(repair.pulled));
  const std::string fresh = blockdev::DevOf(reshape::Disk(repair.fresh));

  const std::string space = repair.level == kHybrid ? reshape::MakeHybridVolume(members, repair.reference, 0).pool
                                                    : reshape::MakeRaidVolume(repair.level, members, repair.reference);
  ASSERT_FALSE(space.empty());
  reshape::ExpectNormal(space);
  const reshape::Files files(repair.reference);

  blockdev::Pull(pulled.substr(std::strlen("/dev/")));
  files.ExpectIntact();  // md learns of the loss at the next read
  {
    const auto degraded = reshape::Listed(space);
    ASSERT_TRUE(degraded);
    EXPECT_NE(degraded->status.health, 0) << Output("cat /proc/mdstat");
  }

  const char* disks[] = {fresh.c_str()};
  OrvaExampleGrowArgs args{};
  args.spacePath = space.c_str();
  args.disks = disks;
  args.diskCount = 1;
  args.failedDisk = pulled.c_str();
  uint64_t foretold = 0;
  ASSERT_EQ(OrvaExampleRepair(&args, &foretold, stdout), 0) << OrvaExampleError() << "\n"
                                                            << Output("cat /proc/mdstat; tail -n 80 /var/log/syslog");

  reshape::ExpectNormal(space);
  files.ExpectIntact();
  reshape::ExpectForetold(space, foretold);

  std::vector<std::string> left{fresh};
  for (const auto& member : members) {
    if (member != pulled) left.push_back(member);
  }
  reshape::DeleteVolume(repair.reference, left);
}

INSTANTIATE_TEST_SUITE_P(Degraded, Repair, testing::ValuesIn(kCases),
                         [](const auto& param) { return std::string(param.param.name); });

}  // namespace
