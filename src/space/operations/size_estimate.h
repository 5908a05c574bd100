// The arithmetic of the size estimate, over values the caller has gathered: sizes of planned arrays, of arrays
// that grow or change level, and of new members. Disk and partition sizes are 512-byte sectors, array and member
// sizes bytes, the test cap of /tmp/volume.<N> KiB; every answer is in bytes. An answer that would rest on a level
// whose parity is unknown is none: counting such an array would promise a data disk that does not exist.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include <orva/storage/raid.h>
#include <orva/storage/space.h>
#include <orva/storage/space_action.h>
#include <orva/storage/space_request.h>
#include <orva/storage/space_size.h>

namespace orva::space::estimate {

constexpr uint64_t kSectorBytes = 512;
constexpr uint64_t kKiB = 1024;
// RAIDSizeLimitGet answers no cap.
constexpr uint64_t kNoCap = 0;
// Arrays of an expansion unit are numbered above this, and use their disks whole.
constexpr int kLastInternalMd = 100;

// A size and its SizeEstimateFlag bits.
struct Estimate {
  uint64_t bytes = 0;
  uint32_t flags = 0;
  bool operator==(const Estimate&) const = default;
};

// The data disks of an array of a level over that many devices; none for a level whose parity is unknown.
std::optional<int> DataDisks(uint32_t level, int devices);

// The level of an array that a hybrid space builds for one tier: RAID6 for two-disk protection, else RAID1 below
// three members and RAID5 from three; none for a redundancy other than 0, 1 or 2.
std::optional<uint32_t> HybridLevel(int redundancy, int devices);

// An array of a level over that many members of a size, each member first capped at twice the cap in sectors.
std::optional<uint64_t> RaidUsableBytes(uint64_t memberSectors, int devices, uint32_t level, uint64_t capKiB);

// A planned array over the nodes of a plan: RAID0 and linear add every node's disks in full, other levels take the
// smallest node over all their disks. An empty plan gives 0.
std::optional<uint64_t> PartitionListBytes(uint32_t level, const SpacePartitionList* plan, uint64_t capKiB);

// A new hybrid space of a plan: a plan of one node on one disk is a one-member RAID1 over all of it; otherwise
// every node with more than one disk becomes an array of the level its disk count and the redundancy give.
std::optional<uint64_t> HybridCreateBytes(const SpacePartitionList* plan, int redundancy, uint64_t capKiB);

// What one planned step adds to a hybrid space: a create its new array, a grow its new members, a RAID1 to RAID5
// change one member; repairs, replacements and the changes to RAID1 and RAID6 add nothing. memberBytes is the
// member size of the step's array (unused for a create). None for a kind without an estimate or an unknown level.
std::optional<Estimate> ActionGain(const RAIDAction& action, int minRedundancy, uint64_t memberBytes, uint64_t capKiB);

// An array repaired or grown onto new disks: when md says its members can grow to newMemberKiB, the smallest new
// disk less the reserved room caps that growth, over the array's data disks. An array that cannot grow, or whose
// smallest new disk offers no more than the reserved room (unreadable or tiny), keeps its current size.
std::optional<Estimate> ExpansibleBytes(const RAIDInfo& array, bool expansible, uint64_t newMemberKiB,
                                        uint64_t smallestDiskSectors, uint64_t reservedSectors);

// A RAID group changed to RAID5 or RAID6 with new disks: the data disks of the target level over the designed
// members, the new disks and, for RAID6, the hot spares, each of the array's member size.
std::optional<Estimate> LevelChangeBytes(const RAIDInfo& array, int newDisks, uint32_t targetLevel);

// Whether an array lies in an expansion unit, by its md number.
bool InExpansionUnit(const RAIDInfo& array);

// Whether new disks add their own sizes to the array (RAID0 and linear), and whether each is first reduced by the
// reserved room (such an array inside the unit); other levels gain by the array's member size alone.
bool GainsDiskSizes(const RAIDInfo& array);
bool KeepsReservedRoom(const RAIDInfo& array);

// New disks added to an array: RAID0 and linear gain each disk's size, less the reserved room where it is kept;
// RAID5, RAID6, RAID10 and RAID Q4 one member size per disk; RAID1 nothing.
uint64_t DiskUsableBytes(const RAIDInfo& array, const std::vector<uint64_t>& diskSectors, uint64_t reservedSectors);

// A RAID1 group changed to RAID5 with a spare: one parity and one spare member among the designed and new ones. A
// RAID5 group keeps the space's size. None for other levels.
std::optional<Estimate> SpareConversionBytes(const RAIDInfo& array, int newDisks, uint64_t spaceBytes);

// One array of a growth into unallocated room: its current size, and whether and to what size md can grow it.
struct ArrayReach {
  uint64_t currentBytes = 0;
  bool canGrow = false;
  uint64_t reachableBytes = 0;
};

// The arrays' sizes after a growth into unallocated room, under the file system's limit (none: no limit), and
// whether any array counts as growing. A limit at or below an array's current size is what that array gives, and
// it does not count as growing.
struct Reach {
  uint64_t bytes = 0;
  bool growing = false;
  bool operator==(const Reach&) const = default;
};
Reach ReachableBytes(const std::vector<ArrayReach>& arrays, std::optional<uint64_t> fsLimitBytes);

}  // namespace orva::space::estimate
