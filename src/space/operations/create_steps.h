// What the creation workers decide apart from the devices: the plan that partition preparation hands on, the result
// file of a disk group's worker, the level of an array, which arrays take bad-sector remapping, the devices a progress
// report names; the group workers with their preparation handed in, and the array read they share.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <orva/platform/containers.h>
#include <orva/storage/raid.h>
#include <orva/storage/space_create.h>
#include <orva/storage/space_request.h>

#include "base/owned.h"
#include "space/operations/partition_plan.h"

namespace orva::space {

// The plan that partition preparation hands on: for device types 2 and 6 one node, the primary data partition on
// every disk of every planned node in node order, as large as the smallest non-zero size; every other type's plan as
// planned.
PartitionPlan PreparedPlan(uint32_t devType, const PartitionPlan& planned);

// "/run/space/partition_list_result.<pid>": where the group worker of that pid reports its node.
std::string PartitionResultPath(pid_t pid);

// The four lines of a result file, each ended by a newline: the partition number ("%d"), its sectors ("%llu"), the
// disks joined by "," and "1" or "0" for whether it takes the rest of each disk.
std::vector<std::string> PartitionResultLines(const PlannedPartition& partition);

// The node that a result file reports, or nothing (logged, 0x0A00 in the error slot) when a line is missing or cannot
// be read.
std::optional<PlannedPartition> ParsePartitionResult(std::string_view text);

// What a group worker runs for its group: a request that carries only the device type, the RAID level and the
// group's disks, answered with the group's one merged node. 0 or -1.
using GroupPreparation = std::function<int(const SpaceCreateInput& group, Owned<SpacePartitionList>& node)>;

// PrepareGroupPartitions with the preparation of one group handed in.
int PrepareGroupPartitionsWith(const SpaceCreateInput& input, Owned<SpacePartitionList>& list,
                               const GroupPreparation& prepare);

// The level of one array over that many disks: a hybrid space's from its redundancy (RAID1 below three disks, else
// RAID5; RAID6 for two), every other from the request's level. Nothing for a redundancy outside 0 to 2 (logged): no
// array is asked for with a level that names none, so the failed creation is not logged for it.
std::optional<uint32_t> ArrayLevel(const SpaceCreateInput& input, int diskCount);

// Whether the full-device pass runs over an array with remapping of bad sectors: one with a single member, or one
// whose level keeps no redundancy.
bool TakesBadSectorRemap(int32_t raidDisks, uint32_t level);

// Reads the array under an md path as RAIDInfoGet does, once more when md was interrupted.
int ReadArray(const char* mdPath, Owned<RAIDInfo>& info);

// The devices that a progress report names: the one device first, then each of the list not named yet.
std::vector<std::string> ProgressDevices(const char* device, const OLIBCSzList* devices);

}  // namespace orva::space
