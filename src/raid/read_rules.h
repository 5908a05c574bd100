// The rules by which the md readers turn what the kernel and md sysfs give into records.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include <orva/storage/raid.h>

namespace orva::raid {

// The level mask of a GET_ARRAY_INFO level number; RAID_LEVEL_NONE for a level without a bit.
uint32_t LevelMaskOf(int kernelLevel);

// The bytes each member gives to the array. GET_ARRAY_INFO's 32-bit `size` (KiB) holds it for a 0.90 superblock and
// for arrays below 4 GiB; otherwise md sysfs's component size (sectors) does. Striped and linear arrays give 0.
uint64_t MemberBytes(uint32_t levelMask, int superblockMajor, uint64_t arrayBytes, uint32_t recordedKiB,
                     uint64_t componentSectors);

// Seconds until a sync of sectors ends at a speed in KiB/s; 0 when the speed is 0 or unknown.
uint64_t SecondsLeft(uint64_t doneSectors, uint64_t totalSectors, uint64_t speedKiB);

// The rebuild status of a sync of that kind (0: none runs); a sync that has not moved yet has no seconds left.
RAIDRebuildStatus RebuildOf(uint64_t kind, uint64_t doneSectors, uint64_t totalSectors, uint64_t speedKiB);

// Adds one array's rebuild status into a sum: done of running syncs only, total of running and started ones, the
// longest time left.
void AddProgress(RAIDRebuildStatus& sum, const RAIDRebuildStatus& array);

// The disks of a stripe that hold data: 0 for mirrors and linear arrays, nothing for a level without a stripe rule.
std::optional<int> StripeDataDisks(uint32_t levelMask, int raidDisks);

// The start of an md array's name in /sys/block.
constexpr std::string_view kMdName = "md";

// The md number of a /sys/block name "md<N>"; nothing when it is none.
std::optional<int> MdNumberOfName(std::string_view name);

// Whether the array of that number is listed with the others.
bool IsListedMd(int mdNumber);

}  // namespace orva::raid
