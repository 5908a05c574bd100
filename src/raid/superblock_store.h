// What the superblock cache, the UUID lookups and the RAID table share inside the library.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <orva/platform/containers.h>
#include <orva/storage/raid.h>
#include <orva/storage/raid_superblock.h>

namespace orva::raid {

inline constexpr const char* kRaidTable = "/run/orvastorage/raidtab";
inline constexpr const char* kMappingSection = "path-uuid-mapping";
// Room for an array UUID read from the RAID table.
inline constexpr std::size_t kUUIDRoom = 64;

// The partitions whose superblocks count: those of the internal, expansion-unit and cache-slot disks.
inline constexpr int kPartitionContainerMask = 35;
inline constexpr int kPartitionListHint = 512;

// Every partition path of /proc/partitions on those disks; nothing when they cannot be listed.
std::optional<std::vector<std::string>> ListPartitions();

// RAIDSBCacheUpdateParallel of the paths.
int RefreshInParallel(const std::vector<std::string>& partitions);

// Reads one member's superblock, live or from its cache file: 1, 0 or -1 as RAIDSBGet does.
using SuperblockReader = std::function<int(const char* partition, RAIDSB* sb)>;

// The UUID of an array from its members in member-list order, else from the RAID table. 1 with a UUID that is never
// empty, -1 when neither gives one (logged).
int UUIDOfMembers(const RAIDInfo& info, const SuperblockReader& read, std::string& uuid);

// Fills the hash partition -> UUID from the cache files of the partitions, after refreshing them: all at once, and
// when that fails each alone, leaving out those whose refresh fails. Partition 2 and whole disks are left out.
void HashOfPartitions(const std::vector<std::string>& partitions, OLIBCSzHash* hash);

// Records an array in the RAID table: its section (member disks and md path) and its mapping line. False, logged,
// when a member's disk cannot be named or the table cannot be written.
bool RecordArray(const RAIDInfo& info, const std::string& uuid);

}  // namespace orva::raid
