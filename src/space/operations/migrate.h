// RAID-level migration inside the library: the steps that the dispatcher, the RAID1 to RAID5 road and the two-member
// RAID1 share, and the pure decisions under them.
#ifndef ORVA_SPACE_OPERATIONS_MIGRATE_H
#define ORVA_SPACE_OPERATIONS_MIGRATE_H

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include <orva/platform/containers.h>
#include <orva/storage/raid.h>
#include <orva/storage/space.h>
#include <orva/storage/space_add_disk.h>
#include <orva/storage/space_create.h>

namespace orva::space::migrate {

// Only a crashed array fails a wait of a migration.
inline constexpr int32_t kNotCrashed = RAID_STATUS_NORMAL | RAID_STATUS_DEGRADED;

// Rewrites the space block of the space and dumps the space map; failures are only logged.
void RefreshBlock(const SpaceInfo& space);

// RAID1 to RAID5 of the input's target array with the new partitions (may be NULL): inside a pause of the space's
// volumes when the RAID1 has to be re-created, else with the volumes in use; a member size that cannot become RAID5
// is refused before either. Answers 0, or -1.
int RunRAID1To5(const AddDiskInput& input, const OLIBCSzList* parts);

// Pure decisions.

// The member size of a RAID1 that mdadm can shrink to two members in place: a whole multiple of 64 KiB. Any other
// size has the RAID1 re-created.
bool ReducibleInPlace(uint64_t memberBytes);

// The member size that the kernel takes when a two-member RAID1 becomes a RAID5: a whole multiple of 4 KiB.
bool LevelChangeable(uint64_t memberBytes);

// Which members the two-member RAID1 keeps, and what joins the RAID5 afterwards.
struct MemberChoice {
  std::string first;               // empty when none
  std::string second;              // empty when none
  std::vector<std::string> added;  // members beyond the first two slots in slot order, then the new partitions
};

// By the RAID1's designed device count: with one slot its first member and the first new partition; with more the
// members of slots 0 and 1; with none neither.
MemberChoice ChooseMembers(const RAIDInfo& raid1, std::vector<std::string> newParts);

// How a RAID1 is created anew over the two members that it keeps.
struct RecreatePlan {
  std::optional<uint64_t> dataOffsetKiB;  // none: the data starts at 0, where a new array of its version puts it
  bool resync = true;                     // false only when both kept members are in sync
};

// The data offset of a member in sectors, as md reports it; nothing when it cannot be read.
using OffsetReader = std::function<std::optional<uint64_t>(const std::string& member)>;

// The plan of a re-creation, or the reason it is refused: the first member must be an in-sync member, and every kept
// in-sync member must start its data at the same whole KiB, so that the new array finds the data where it lies.
// A kept second member that is not in sync is resynced, never created clean over the stale data it holds.
std::variant<RecreatePlan, std::string> PlanRecreate(const RAIDInfo& raid1, const std::string& first,
                                                     const std::string& second, const OffsetReader& offsetOf);

}  // namespace orva::space::migrate

#endif
