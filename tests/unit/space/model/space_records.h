// Hand-built space records, arrays and volume groups for the tests of the space record and its listing.
#pragma once

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <vector>

#include <orva/storage/lvm.h>
#include <orva/storage/raid.h>
#include <orva/storage/space.h>

#include "base/owned.h"
#include "base/text.h"

namespace orva::test {

struct ArraySpec {
  const char* path;
  uint32_t level = RAID_LEVEL_RAID5;
  uint32_t status = RAID_STATUS_NORMAL;
  std::vector<const char*> members = {"/dev/sda3", "/dev/sdb3", "/dev/sdc3"};
  RAIDRebuildStatus rebuild = {};
  int spareDisks = 0;
};

inline RAIDInfo* MakeArray(const ArraySpec& spec) {
  RAIDInfo* array = RAIDInfoAlloc();
  CopyText(array->szPath, spec.path);
  array->level = spec.level;
  array->status = spec.status;
  array->rebuild = spec.rebuild;
  array->raidDisks = static_cast<int32_t>(spec.members.size());
  array->activeDisks = array->raidDisks;
  array->spareDisks = spec.spareDisks;
  for (const char* member : spec.members) {
    RAIDDisk* disk = RAIDDiskListAlloc();
    CopyText(disk->szPath, member);
    disk->state = RAID_DISK_IN_SYNC;
    RAIDDiskListPush(&array->pDisks, disk);
  }
  return array;
}

// A list of arrays in the given order: the first is the head, the others follow it in turn.
inline RAIDList* MakeArrays(std::initializer_list<ArraySpec> specs) {
  RAIDList* list = nullptr;
  std::vector<RAIDInfo*> arrays;
  for (const ArraySpec& spec : specs) arrays.push_back(MakeArray(spec));
  if (arrays.empty()) return nullptr;
  RAIDListPush(&list, arrays.front());
  for (std::size_t i = arrays.size(); i-- > 1;) RAIDListPush(&list, arrays[i]);
  return list;
}

struct LvSpec {
  const char* name;
  int32_t type;
  const char* reference;
  uint64_t size = 1ULL << 30;
};

inline LVMVgInfo* MakeGroup(const char* path, std::initializer_list<const char*> pvs, std::initializer_list<LvSpec> lvs,
                            uint64_t freeBytes = 100ULL << 30) {
  LVMVgInfo* group = LVMVgInfoAlloc();
  group->refCount = 1;
  CopyText(group->szPath, path);
  CopyText(group->szName, std::string(path).substr(std::string("/dev/").size()));
  CopyText(group->szUUID, std::string("uuid-of-") + group->szName);
  group->designedPvCount = static_cast<int32_t>(pvs.size());
  group->ullTotal = 500ULL << 30;
  group->ullFree = freeBytes;
  group->blNormal = 1;
  for (const char* pv : pvs) OLIBCSzListPush(&group->pPvList, pv);
  for (const LvSpec& spec : lvs) {
    LVMLv* lv = LVMLvAlloc();
    CopyText(lv->szName, spec.name);
    CopyText(lv->szPath, std::string(path) + "/" + spec.name);
    CopyText(lv->szUUID, std::string("uuid-of-") + spec.name);
    CopyText(lv->szReference, spec.reference);
    lv->type = spec.type;
    lv->ullSize = spec.size;
    LVMLvListPush(&group->pLvList, lv);
  }
  return group;
}

// A top-level space (its parent is its path) unless a parent is given.
inline Owned<SpaceInfo> MakeSpace(const char* path, uint32_t type, uint32_t deviceType, const char* reference = "",
                                  const char* parent = nullptr) {
  Owned<SpaceInfo> space(ORVASpaceInfoAlloc());
  CopyText(space->szPath, path);
  CopyText(space->szParent, parent ? parent : path);
  CopyText(space->szReference, reference);
  CopyText(space->szUUID, std::string("uuid-of-") + path);
  space->type = type;
  space->deviceType = deviceType;
  space->status.activity = SPACE_ACTIVITY_IDLE;
  space->status.action = -1;
  return space;
}

// The records of a list in order.
inline std::vector<const SpaceInfo*> Records(const SpaceInfo* head) {
  std::vector<const SpaceInfo*> records;
  for (; head; head = head->pNext) records.push_back(head);
  return records;
}

}  // namespace orva::test
