// Which system arrays one data disk joins: the model's settings, the disk's place and its members in md0 and md1.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include <orva/storage/raid.h>
#include <orva/storage/raid_wait.h>

namespace orva::space {

// The partitions of a data disk that carry the system: the root file system and swap.
constexpr int kSystemRootPartition = 1;
constexpr int kSystemSwapPartition = 2;

// The setting of /etc.defaults/orvainfo.conf that changes which disks carry the system. Those that keep data disks
// out of md0 ("no_disk_system") or md1 ("disk_swap") are applied where a disk's state in the arrays is read
// (RAIDSystemDiskStatusGet reads a kept-out array as in sync).
struct SystemSettings {
  bool isolated = false;  // "isolated_disk_system" = "yes": the system lives on the isolated system disks
};
SystemSettings ReadSystemSettings();

// The container of the disks that carry the system arrays.
int SystemContainer(const SystemSettings& settings);

// One partition to add to a system array.
struct SystemJoinStep {
  const RAIDInfo* array;
  int partition;
};

// What joining a disk takes: nothing when it is skipped (not a disk that carries the system), else the partitions
// to add, root first.
struct SystemJoinPlan {
  bool skipped = false;
  std::vector<SystemJoinStep> steps;
};

// The plan for a disk of a container; dual-head models let every disk join. Nothing when the disk's status in the
// system arrays cannot be read (logged).
std::optional<SystemJoinPlan> PlanSystemJoin(const SystemSettings& settings, bool dualHead, const RAIDSystem& system,
                                             const char* disk, int container);

}  // namespace orva::space
