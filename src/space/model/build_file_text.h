// The text of a build file and the names of the build files, persistent copies and busy markers: pure functions over
// values. The key=value format is described in <orva/storage/space_build.h>.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <orva/storage/space_build.h>

namespace orva::space {

inline constexpr const char* kRunFolder = "/run/space";
inline constexpr const char* kMarkerFolder = "/run/orvastorage";
inline constexpr const char* kPersistentParent = "/var/lib/space";
inline constexpr const char* kPersistentFolder = "/var/lib/space/building";

// Room of a joined list value, and of one group's joined disks, without the terminating zero.
inline constexpr std::size_t kListValueMax = 8191;
inline constexpr std::size_t kGroupDisksMax = 4095;

// "/run/space/space_building_<pid>_<seq>", its temporary sibling, "/var/lib/space/building/<pid>_<seq>" and
// "/run/orvastorage/space_busy.<pid>".
std::string BuildFilePath(int pid, int seq);
std::string BuildFileTemporaryPath(int pid, int seq);
std::string PersistentCopyPath(int pid, int seq);
std::string BusyMarkerPath(int pid);

// What the name of an entry of the build-file folder or of the persistent folder says.
struct BuildFileName {
  int pid = 0;
  int seq = 0;
  bool temporary = false;  // the writer's sibling, named with ".tmp" after the build file's name
  bool operator==(const BuildFileName&) const = default;
};
// "space_building_<pid>_<seq>" or its ".tmp" sibling, matched to the end: pid above 0, both whole decimal ints.
std::optional<BuildFileName> ParseBuildFileName(std::string_view name);
// "<pid>_<seq>", matched to the end as above.
std::optional<BuildFileName> ParsePersistentName(std::string_view name);

// The pieces joined by the separator, as many whole pieces from the first on as fit in max characters.
std::string JoinWithin(const std::vector<std::string>& pieces, char separator, std::size_t max);

// The value of "multi_raid_disks": groups joined by ";", each "<raid name>|<disks>". A group's raid name is
// "newraid_<i>" when it makes a new array or the task is a creation (and for a group without target), else its
// array's path.
std::string MultiRaidDisksText(const SpaceMultiDiskGroupIn* groups, int buildTask);

// One group as a "multi_raid_disks" value spells it.
struct DiskGroupText {
  std::string raid;
  std::vector<std::string> disks;
  bool operator==(const DiskGroupText&) const = default;
};
// The groups of a "multi_raid_disks" value; nothing when a piece is not "<raid name>|<disks>" with both parts there.
std::optional<std::vector<DiskGroupText>> ParseMultiRaidDisks(std::string_view value);

// The whole text of a record's build file.
std::string BuildFileText(const SpaceBuildFileObj& record);

// A list of groups with their targets, freed when the owner goes.
struct GroupsDeleter {
  void operator()(SpaceMultiDiskGroupIn* groups) const {
    ORVASpaceMultiDiskGroupInFree(groups, ORVASpaceMultiRAIDAddDiskInFree);
  }
};
using OwnedGroups = std::unique_ptr<SpaceMultiDiskGroupIn, GroupsDeleter>;

// The keys of the format, in their order.
inline constexpr const char* kBuildFileKeys[] = {"pid",
                                                 "path",
                                                 "space_type",
                                                 "device_type",
                                                 "step",
                                                 "build_task",
                                                 "building_devices",
                                                 "raid_level",
                                                 "pool_path",
                                                 "reuse_space_id",
                                                 "target_space_path",
                                                 "disks",
                                                 "multi_raid_disks",
                                                 "cur_step_count",
                                                 "total_step_count"};

// Fills a record from the values that a build file holds (valueOf answers NULL for an absent key). Every key
// present replaces its field or is appended to its list; a number that is not a whole decimal int, or a list that
// cannot be appended to, leaves its field as it was (logged). Answers the number of keys of the format present.
// std::bad_alloc when memory runs out.
int ApplyBuildFileValues(const std::function<const char*(const char*)>& valueOf, SpaceBuildFileObj* record);

}  // namespace orva::space
