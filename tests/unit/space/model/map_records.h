// Builders of the records that the space map holds, for the tests of its writer, reader and rules.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include <orva/platform/containers.h>
#include <orva/storage/lvm.h>
#include <orva/storage/raid.h>
#include <orva/storage/space.h>

#include "base/owned.h"
#include "base/text.h"

namespace orva::test {

// Builds heap records of the storage library from short literal specs, so that a test names only
// the fields it cares about and takes defaults for the rest. A test makes a space, hangs a group
// and arrays on it, then chains several spaces with ListOf. Ownership moves along that path: a
// record pushed into a list or assigned to a space belongs to that parent from then on, and the
// Owned head stands for the whole chain.
struct Member {
  const char* path;
  uint32_t state = RAID_DISK_IN_SYNC;
  int32_t slot = 0;
};

inline Owned<RAIDInfo> MakeArray(const char* path, const char* uuid, uint32_t level,
                                 std::initializer_list<Member> members = {}) {
  Owned<RAIDInfo> array(RAIDInfoAlloc());
  CopyText(array->szPath, path);
  CopyText(array->szUUID, uuid);
  array->level = level;
  // These two numbers become the version 1.2 in the expected document.
  array->sbMajor = 1;
  array->sbMinor = 2;
  for (const Member& member : members) {
    RAIDDisk* disk = RAIDDiskListAlloc();
    CopyText(disk->szPath, member.path);
    disk->state = member.state;
    disk->slot = member.slot;
    RAIDDiskListPush(&array->pDisks, disk);
  }
  return array;
}

inline void AddArray(SpaceInfo& space, Owned<RAIDInfo> array) {
  // The array is released only after the push succeeded; on a failure ASSERT_EQ returns here and
  // the Owned still frees it.
  ASSERT_EQ(RAIDListPush(&space.pRaidList, array.get()), 0);
  array.release();
}

struct GroupSpec {
  const char* path;
  const char* uuid;
  int32_t designed = 2;
  uint64_t total = 0;
  uint64_t free = 0;
  uint64_t extent = 0;
  bool normal = true;
  bool expansible = false;
  uint64_t maxKiB = 0;
};

// Returns a raw pointer, so the caller has to attach the group to a space or wrap it.
inline LVMVgInfo* MakeGroup(const GroupSpec& spec) {
  LVMVgInfo* group = LVMVgInfoAlloc();
  CopyText(group->szPath, spec.path);
  // Drops the five characters of "/dev/", so "/dev/vg1" gives "vg1"; a path of fewer than five
  // characters makes substr throw.
  CopyText(group->szName, std::string(spec.path).substr(5));
  CopyText(group->szUUID, spec.uuid);
  group->designedPvCount = spec.designed;
  group->ullTotal = spec.total;
  group->ullFree = spec.free;
  group->ullExtentSize = spec.extent;
  group->blNormal = spec.normal ? 1 : 0;
  group->blExpansible = spec.expansible ? 1 : 0;
  group->ullExpansibleKB = spec.maxKiB;
  return group;
}

inline void AddLv(LVMVgInfo& group, const char* name, const char* reference, const char* uuid, int32_t type) {
  LVMLv* lv = LVMLvAlloc();
  CopyText(lv->szName, name);
  // Built from the group's path, which must be set by now: "/dev/vg1" and "volume_1" give
  // "/dev/vg1/volume_1".
  CopyText(lv->szPath, std::string(group.szPath) + "/" + name);
  CopyText(lv->szUUID, uuid);
  CopyText(lv->szReference, reference);
  lv->type = type;
  LVMLvListPush(&group.pLvList, lv);
}

struct SpaceSpec {
  uint32_t type;
  const char* path;
  const char* reference;
  const char* uuid = "";
  uint32_t deviceType = SPACE_DEVICE_RAID_GROUP;
  int32_t driveType = 0;
  uint32_t containerType = 2;
  int32_t limit = -1;
  const char* parent = nullptr;  // the path when NULL
};

inline Owned<SpaceInfo> MakeSpace(const SpaceSpec& spec) {
  Owned<SpaceInfo> space(ORVASpaceInfoAlloc());
  space->type = spec.type;
  CopyText(space->szPath, spec.path);
  CopyText(space->szReference, spec.reference);
  CopyText(space->szParent, spec.parent ? spec.parent : spec.path);
  CopyText(space->szUUID, spec.uuid);
  space->deviceType = spec.deviceType;
  space->driveType = spec.driveType;
  space->containerType = spec.containerType;
  space->raidGroupLimit = spec.limit;
  return space;
}

// Links records into one list, in order.
inline Owned<SpaceInfo> ListOf(std::vector<Owned<SpaceInfo>> spaces) {
  Owned<SpaceInfo> head;
  SpaceInfo* last = nullptr;
  for (auto& space : spaces) {
    // Each wrapper lets go of its record, which is then reached through pNext; an empty vector
    // gives an empty head.
    SpaceInfo* raw = space.release();
    if (last) {
      last->pNext = raw;
    } else {
      head.reset(raw);
    }
    last = raw;
  }
  return head;
}

inline Owned<OLIBCSzHash> HashOf(const std::map<std::string, std::string>& values) {
  OLIBCSzHash* hash = OLIBCSzHashAlloc(8);
  // The call takes the address of the pointer and may replace it, so the Owned is made only after
  // the last insert.
  for (const auto& [key, value] : values) OLIBCSzHashSetValue(&hash, key.c_str(), value.c_str());
  return Owned<OLIBCSzHash>(hash);
}

// The physical volumes of a group, in order.
inline std::vector<std::string> Pvs(const LVMVgInfo& group) {
  std::vector<std::string> pvs;
  // A group without a volume list gives an empty vector.
  for (int i = 0; group.pPvList && i < group.pPvList->count; ++i) pvs.emplace_back(OLIBCSzListGet(group.pPvList, i));
  return pvs;
}

// Document lines, each indented by its depth in tabs.
inline std::string Lines(std::initializer_list<std::pair<int, std::string>> lines) {
  std::string text;
  // The depth must not be negative, as it becomes an unsigned count of tabs.
  for (const auto& [depth, line] : lines) text += std::string(static_cast<std::size_t>(depth), '\t') + line + "\n";
  return text;
}

}  // namespace orva::test
