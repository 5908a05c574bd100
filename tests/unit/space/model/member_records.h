// Hand-built arrays with members in chosen states, and the spaces over them, for the capability and member-disk
// tests.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <orva/storage/raid.h>
#include <orva/storage/space.h>

#include "base/owned.h"
#include "base/text.h"

namespace orva::test {

constexpr uint64_t kMemberBytes = 1000ULL << 20;

struct Member {
  const char* path;
  uint32_t state = RAID_DISK_IN_SYNC;
};

struct ArraySpec {
  const char* path = "/dev/md2";
  uint32_t level = RAID_LEVEL_RAID5;
  uint32_t status = RAID_STATUS_NORMAL;
  std::vector<Member> members = {{"/dev/sda3"}, {"/dev/sdb3"}, {"/dev/sdc3"}};
  int raidDisks = -1;  // -1: every member that is not a hot spare holds a slot
  uint64_t devSize = kMemberBytes;
  int32_t sbMajor = 1;
  int32_t sbMinor = 2;
};

// The members keep the order of the spec; the counts follow md: active the in-sync ones, spare the others that
// hold no failed slot.
inline RAIDInfo* MakeArray(const ArraySpec& spec) {
  RAIDInfo* array = RAIDInfoAlloc();
  CopyText(array->szPath, spec.path);
  array->mdNumber =
      static_cast<int32_t>(ParseInt(std::string(spec.path).substr(std::string("/dev/md").size())).value_or(-1));
  array->level = spec.level;
  array->status = spec.status;
  array->ullDevSize = spec.devSize;
  array->sbMajor = spec.sbMajor;
  array->sbMinor = spec.sbMinor;
  int hotSpares = 0;
  for (auto it = spec.members.rbegin(); it != spec.members.rend(); ++it) {
    RAIDDisk* disk = RAIDDiskListAlloc();
    CopyText(disk->szPath, it->path);
    disk->state = it->state;
    RAIDDiskListPush(&array->pDisks, disk);
    if (it->state == RAID_DISK_IN_SYNC) ++array->activeDisks;
    if (it->state == RAID_DISK_REBUILDING || it->state == RAID_DISK_HOT_SPARE) ++array->spareDisks;
    if (it->state == RAID_DISK_HOT_SPARE) ++hotSpares;
  }
  array->raidDisks = spec.raidDisks >= 0 ? spec.raidDisks : static_cast<int32_t>(spec.members.size()) - hotSpares;
  return array;
}

// The arrays in the given order.
inline RAIDList* MakeArrays(const std::vector<ArraySpec>& specs) {
  RAIDList* list = nullptr;
  if (specs.empty()) return list;
  RAIDListPush(&list, MakeArray(specs.front()));
  for (std::size_t i = specs.size(); i-- > 1;) RAIDListPush(&list, MakeArray(specs[i]));
  return list;
}

// A top-level, healthy, idle space unless the caller changes it.
inline Owned<SpaceInfo> MakeSpace(const char* path, uint32_t type, uint32_t deviceType,
                                  const std::vector<ArraySpec>& arrays) {
  Owned<SpaceInfo> space(ORVASpaceInfoAlloc());
  CopyText(space->szPath, path);
  CopyText(space->szParent, path);
  space->type = type;
  space->deviceType = deviceType;
  space->status.activity = SPACE_ACTIVITY_IDLE;
  space->status.action = -1;
  space->minRedundancy = 1;
  space->pRaidList = MakeArrays(arrays);
  return space;
}

}  // namespace orva::test
