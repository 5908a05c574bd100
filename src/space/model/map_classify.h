// The rules by which the gathering of spaces builds and classifies the records of the space map: pure, over records
// and over facts read for them.
#pragma once

#include <cstdint>
#include <functional>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include <orva/platform/containers.h>
#include <orva/storage/lvm.h>
#include <orva/storage/raid.h>
#include <orva/storage/space.h>
#include <orva/storage/space_meta.h>

#include "base/list.h"
#include "base/owned.h"

namespace orva::space {

// A list of the C interface built at its tail, without walking it.
template <class Node>
class Chain {
 public:
  void Append(Owned<Node> node) {
    node->pNext = nullptr;
    Node* raw = node.release();
    if (last_) {
      last_->pNext = raw;
    } else {
      head_.reset(raw);
    }
    last_ = raw;
  }
  Node* Head() const { return head_.get(); }

 private:
  Owned<Node> head_;
  Node* last_ = nullptr;
};

// Calls the visitor with the path of every member of every array of a record.
template <class Visit>
void EachMember(const SpaceInfo& space, Visit visit) {
  for (const RAIDList& node : Each(space.pRaidList)) {
    if (!node.pInfo) continue;
    for (const RAIDDisk& disk : Each(node.pInfo->pDisks)) visit(disk.szPath);
  }
}

// The path of every member of every array of a record. std::bad_alloc when memory runs out.
inline Owned<OLIBCSzList> MemberPaths(const SpaceInfo& space) {
  Owned<OLIBCSzList> members(OLIBCSzListAlloc(0));
  if (!members) throw std::bad_alloc();
  EachMember(space, [&](const char* member) {
    OLIBCSzList* raw = members.get();
    if (OLIBCSzListPush(&raw, member) < 0) throw std::bad_alloc();
  });
  return members;
}

// Arrays numbered above this one belong to an old expansion unit, which carries no space block.
constexpr int kEunitMdNumberMin = 101;
// The first sector of a hybrid RAID's arrays, past the layout's data start.
constexpr uint64_t kJvxStartOffset = 16096;
// A hybrid RAID's logical partition.
constexpr int kJvxLogicalPartition = 5;
// The data partition of a RAID group's disks.
constexpr int kDataPartition = 3;
// Members on partitions numbered from here on are not looked at by the layout test.
constexpr int kPartitionNumberEnd = 129;

// The paths of md arrays and of volume groups begin so.
constexpr std::string_view kMdPrefix = "/dev/md";
constexpr std::string_view kVgPrefix = "/dev/vg";

// N of "/dev/md<N>"; nothing for another path.
std::optional<int> MdNumberOf(std::string_view path);
// N of "/dev/vg<N>" (or of a path below it); nothing for another path.
std::optional<int> VgNumberOf(std::string_view path);

// The first data sector of a partition layout version.
uint64_t LayoutDataStart(int layoutVersion);
// Whether a member partition of the hybrid RAID's layout starts where its arrays start: 16096 sectors after the
// layout's data start, or, for the logical partition 5, anywhere but the data start.
bool IsJvxStart(int partition, int layoutVersion, uint64_t startSector);

// The facts the device type rests on, read only when a rule asks for them.
struct DeviceProbe {
  std::function<bool()> jvxLayout;           // the arrays' lowest member lies on the hybrid RAID's layout
  std::function<bool()> memberOnPartition3;  // some member is partition 3 of its disk
  std::function<int()> portType;             // the platform's port type of the space path
};
// The SpaceDeviceType of a gathered record, or nothing when no rule gives one.
std::optional<uint32_t> DeviceTypeOf(const SpaceInfo& space, const DeviceProbe& probe);

// The drive type from the members' SSD answers: 2 both kinds, 1 only SSDs, 0 only other disks, -1 none answered.
int32_t DriveTypeOf(int ssds, int others);
// The drive type of a gathered record: isSsd is asked about the path of a single device, else about every member of
// every array, and answers nothing when it cannot tell.
int32_t DriveTypeOfSpace(const SpaceInfo& space, const std::function<std::optional<bool>(const char*)>& isSsd);

// The UUID of a gathered record; lvUuid answers the UUID of a logical volume path, or NULL. Nothing for a space type
// outside the five.
std::optional<std::string> SpaceUuidOf(const SpaceInfo& space, const std::function<const char*(const char*)>& lvUuid);

// A volume group's growth over its physical volumes: expansible when any of them is, the sum of their maximum sizes
// in KiB. A physical volume missing from a hash is logged and skipped.
struct Growth {
  bool expansible = false;
  uint64_t maxKiB = 0;
};
Growth GrowthOf(const OLIBCSzList* pvs, const OLIBCSzHash* expansible, const OLIBCSzHash* maxSizes);

// The RAID-group limit of a space block's tag: 6, 12, 24, or -1.
int32_t RaidGroupLimitOf(std::string_view tag);

// The path and parent of a new record of that SpaceType on a volume group; nothing for another type.
struct GroupPaths {
  std::string path;
  std::string parent;
};
std::optional<GroupPaths> GroupPathsOf(uint32_t spaceType, std::string_view groupPath);

// Pushes an array into a list, which takes it over; false, the array freed, when the list cannot take it.
inline bool PushArray(RAIDList*& list, Owned<RAIDInfo> array) {
  if (RAIDListPush(&list, array.get()) < 0) return false;
  [[maybe_unused]] const RAIDInfo* taken = array.release();
  return true;
}
inline bool PushArray(Owned<RAIDList>& list, Owned<RAIDInfo> array) {
  RAIDList* head = list.release();
  const bool pushed = PushArray(head, std::move(array));
  list.reset(head);
  return pushed;
}

// Whether a list holds an array of that path.
bool HoldsArray(const RAIDList* arrays, std::string_view mdPath);

// Appends to a group's physical volumes the path of every array that it does not list yet. std::bad_alloc when
// memory runs out.
void AddArrayPvs(LVMVgInfo& group, const RAIDList* arrays);

}  // namespace orva::space
