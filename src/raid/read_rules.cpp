/*
 * Turns raw md values into what the RAID records hold: level masks, sizes in bytes, sync progress
 * and array numbers. The functions do no I/O and keep no state, so a result depends on the
 * arguments alone. The mask from LevelMaskOf is what MemberBytes and StripeDataDisks choose by,
 * and the record from RebuildOf is what AddProgress sums up. Progress is counted in sectors but
 * speed in KiB per second, so the units must not be mixed.
 */
#include "raid/read_rules.h"

#include <algorithm>

#include "base/text.h"

namespace orva::raid {
namespace {

constexpr uint64_t kKiB = 1024;
constexpr uint64_t kSectorsPerKiB = 2;
// Arrays from this size on may have a member size that GET_ARRAY_INFO's 32-bit field cannot hold.
constexpr uint64_t kSmallArrayBytes = 0xFFFFFFFF;
// Superblock major version 0 (0.90) always records the member size in GET_ARRAY_INFO.
constexpr int kOldSuperblockMajor = 0;
// The appliance keeps this number for an array of its own.
constexpr int kReservedMdNumber = 500;

struct KernelLevel {
  int kernel;
  uint32_t mask;
};
// Kernel levels without a row, such as 4, become RAID_LEVEL_NONE.
constexpr KernelLevel kLevels[] = {
    {0, RAID_LEVEL_RAID0},   {1, RAID_LEVEL_RAID1},   {5, RAID_LEVEL_RAID5},   {6, RAID_LEVEL_RAID6},
    {10, RAID_LEVEL_RAID10}, {-1, RAID_LEVEL_LINEAR}, {45, RAID_LEVEL_RAIDQ4},
};

}  // namespace

uint32_t LevelMaskOf(int kernelLevel) {
  for (const auto& [kernel, mask] : kLevels) {
    if (kernel == kernelLevel) return mask;
  }
  return RAID_LEVEL_NONE;
}

uint64_t MemberBytes(uint32_t levelMask, int superblockMajor, uint64_t arrayBytes, uint32_t recordedKiB,
                     uint64_t componentSectors) {
  // Members of these levels may differ in size, so there is no single figure to give.
  if (levelMask & (RAID_LEVEL_RAID0 | RAID_LEVEL_LINEAR)) return 0;
  const bool recorded = superblockMajor == kOldSuperblockMajor || (arrayBytes < kSmallArrayBytes && recordedKiB != 0);
  // With 2000 sectors and no usable record this is 2000 / 2 * 1024 = 1024000 bytes.
  return (recorded ? recordedKiB : componentSectors / kSectorsPerKiB) * kKiB;
}

uint64_t SecondsLeft(uint64_t doneSectors, uint64_t totalSectors, uint64_t speedKiB) {
  // Guards the division by zero and the unsigned subtraction, which would wrap round to a huge
  // value.
  if (speedKiB == 0 || totalSectors < doneSectors) return 0;
  // With 1000000 sectors left at 50000 KiB/s: 500000 KiB, so 10 seconds.
  return (totalSectors - doneSectors) / kSectorsPerKiB / speedKiB;
}

RAIDRebuildStatus RebuildOf(uint64_t kind, uint64_t doneSectors, uint64_t totalSectors, uint64_t speedKiB) {
  RAIDRebuildStatus rebuild{};
  if (kind == 0) return rebuild;
  rebuild.ullDone = doneSectors;
  rebuild.ullTotal = totalSectors;
  if (doneSectors == 0) {
    rebuild.state = RAID_REBUILD_STARTED;
  } else {
    rebuild.state = RAID_REBUILD_RUNNING;
    rebuild.ullSecondsLeft = SecondsLeft(doneSectors, totalSectors, speedKiB);
  }
  return rebuild;
}

void AddProgress(RAIDRebuildStatus& sum, const RAIDRebuildStatus& array) {
  if (array.state == RAID_REBUILD_IDLE) return;
  if (array.state == RAID_REBUILD_RUNNING) sum.ullDone += array.ullDone;
  sum.ullTotal += array.ullTotal;
  // Estimates aren't added up: 600 and 200 seconds give 600.
  sum.ullSecondsLeft = std::max(sum.ullSecondsLeft, array.ullSecondsLeft);
}

// Zero means a level without stripes, while no value means a level that isn't handled. A RAID6 of
// 6 disks gives 4.
std::optional<int> StripeDataDisks(uint32_t levelMask, int raidDisks) {
  constexpr int kRaid6Parity = 2;
  switch (levelMask) {
    case RAID_LEVEL_RAID1:
    case RAID_LEVEL_LINEAR:
      return 0;
    case RAID_LEVEL_RAID0:
      return raidDisks;
    case RAID_LEVEL_RAID5:
    case RAID_LEVEL_RAIDQ4:
      return raidDisks - 1;
    case RAID_LEVEL_RAID6:
      return raidDisks - kRaid6Parity;
    default:
      return std::nullopt;
  }
}

std::optional<int> MdNumberOfName(std::string_view name) {
  if (!StartsWith(name, kMdName)) return std::nullopt;
  const auto number = ParseInt(name.substr(kMdName.size()));
  if (!number || *number < 0) return std::nullopt;
  return static_cast<int>(*number);
}

bool IsListedMd(int mdNumber) { return mdNumber != kReservedMdNumber; }

}  // namespace orva::raid
