// How the gathering makes the records of the space map and the registry's entries from what it read: the running
// arrays with their space blocks, the volume groups that LVM reports, the pools' metadata and, for arrays whose own
// record cannot be made now, the previous map and the registry. Pure: what else a step needs comes through
// PlanSources.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <orva/storage/lvm.h>
#include <orva/storage/raid.h>
#include <orva/storage/space.h>
#include <orva/storage/space_block.h>
#include <orva/storage/space_meta.h>

#include "base/owned.h"
#include "space/model/map_classify.h"

namespace orva::space {

// The records in map order, the registry's entries, and how many records there are.
struct GatheredSpaces {
  Chain<SpaceInfo> spaces;
  Chain<SpaceMeta> metas;
  int count = 0;
};

// What a new record needs besides the array, its block and its group.
struct PlanSources {
  // Writes the path that a logical volume of a new record's group serves into its reference and answers its
  // PoolLvKind, 0 when it serves nothing; nothing when its name cannot be read.
  std::function<std::optional<int32_t>(SpaceBlock& block, LVMVgInfo& group, LVMLv& lv)> lvKind;
  // The keys and values of a pool's metadata, in its order; none when it cannot be read.
  std::function<std::vector<std::pair<std::string, std::string>>(const char* poolPath)> poolMeta;
};

// Adds a volume that a single device holds, with the registry entry of its space block.
void AddDeviceVolume(GatheredSpaces& gathered, std::string_view reference, std::string_view device,
                     const SpaceBlock& block);

// Fills the block that an old expansion unit's array stands for, which carries none: a volume, on the volume group
// that lists the array as a physical volume, "/volume<N>" of that group's "/dev/vg<N>", else without group
// "/volumeX<array number - 100>". False when the groups cannot be searched or the group's path has no number.
bool MakeEunitBlock(const RAIDInfo& array, int number, const LVMVgSBList* groups, SpaceBlock& block);

// Adds an array whose space block was read: into the record that holds its volume group already, else as a new
// record (with a copy of the group when LVM reports it) and its registry entries. False when no record can be made
// for it, so that it is taken over from the previous map.
bool AddArray(GatheredSpaces& gathered, const RAIDInfo& array, SpaceBlock& block, const LVMVgSBList* groups,
              const PlanSources& sources);

// What the previous map held, read when the first array must be taken over from it.
struct PreviousMap {
  Owned<SpaceInfo> pools;    // the listing of pools, SSD caches and unused spaces
  Owned<SpaceInfo> volumes;  // the listing of volume and LUN spaces
  // False when either listing failed or was withheld (the no-volume marker): it cannot tell what the map held.
  bool listed = false;
  // When not listed: whether the map file itself could be read, and its raw records.
  bool mapRead = false;
  Owned<SpaceInfo> mapped;
  Owned<SpaceMeta> registry;  // the registry's entries as they stand
};

// The record of the previous listing that an array is taken over from: the first pool, SSD cache or unused space
// that holds it, else the first top-level volume or LUN space that does; nothing when none does.
SpaceInfo* PreviousRecordOf(std::string_view mdPath, SpaceInfo* pools, SpaceInfo* volumes);

enum class TakeOver {
  kTaken,    // its previous record is moved to the end of the records
  kJoined,   // its previous record is gathered already and now holds the array too
  kLeftOut,  // the previous map held it in no space
  kUnknown,  // the previous map cannot tell: the map must not be replaced
};
// Keeps what the previous map gave an array whose own record cannot be made now: moves its previous record
// (PreviousRecordOf) to the end of the records, with the registry entry of its path and, for a pool, those of its
// volumes, every text of each; or, when a record of that path is gathered already, adds the array to that record.
TakeOver TakeOverArray(GatheredSpaces& gathered, std::string_view mdPath, PreviousMap& previous);

// Appends to the group of every record the path of each of its arrays that the group does not list yet.
void ListArraysAsPvs(GatheredSpaces& gathered);

}  // namespace orva::space
