// Making the arrays of a new space, one per node of its partition plan: in forked children on models with RAID
// groups, else one after the other; on failure the arrays that the call made are removed again, and no other.
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include <orva/platform/containers.h>
#include <orva/platform/disk.h>
#include <orva/platform/errors.h>
#include <orva/platform/model.h>
#include <orva/storage/raid.h>
#include <orva/storage/raid_array.h>
#include <orva/storage/space.h>
#include <orva/storage/space_add_disk.h>

#include "base/list.h"
#include "base/log.h"
#include "base/owned.h"
#include "space/operations/create_steps.h"
#include "space/operations/create_workers.h"
#include "util/fork_each.h"
#include "util/sz_list.h"

namespace orva::space {

namespace {

constexpr std::size_t kMemberPathSize = 64;
constexpr int kNoSpares = 0;
constexpr uint64_t kWholeMembers = 0;
constexpr int kHybridSingleParity = 1;
constexpr int kHybridDoubleParity = 2;
// A hybrid tier of fewer disks than this is a mirror.
constexpr int kHybridParityDisks = 3;

// The member partitions of a node, in disk order; nothing when a path cannot be made.
Owned<OLIBCSzList> MembersOf(const SpacePartitionList& node) {
  OLIBCSzList* members = OLIBCSzListAlloc(node.pDisks ? node.pDisks->count : 0);
  if (!members) {
    REPORT_WITH(OLIBC_ERR_NO_MEMORY, "Failed to alloc list");
    return nullptr;
  }
  Owned<OLIBCSzList> owner(members);
  for (const std::string& disk : ItemsOf(node.pDisks)) {
    char path[kMemberPathSize] = {};
    if (ORVADiskDevicePartitionPathGet(disk.c_str(), node.partNo, path, sizeof path) < 0) {
      LOG(LOG_ERR, "Failed to get partition %d of %s", node.partNo, disk.c_str());
      return nullptr;
    }
    if (OLIBCSzListPush(&members, path) < 0) {
      REPORT_WITH(OLIBC_ERR_NO_MEMORY, "Failed to alloc list");
      return nullptr;
    }
  }
  return owner;
}

// RAID Q4 builds its members worst disk first.
Owned<OLIBCSzList> WorstFirst(const OLIBCSzList& members) {
  Owned<OLIBCSzList> sorted(OLIBCSzListAlloc(members.count));
  if (!sorted) {
    REPORT_WITH(OLIBC_ERR_NO_MEMORY, "Failed to alloc list");
    return nullptr;
  }
  OLIBCSzList* raw = sorted.release();
  const int reordered = ReorderDevListByLife(&members, &raw);
  sorted.reset(raw);
  if (reordered < 0) {
    LOG(LOG_ERR, "Failed to sort worst device");
    return nullptr;
  }
  return sorted;
}

// What became of the array of one node, as a child's exit code tells it too: made and running, not made (or made and
// stopped again), or made and left standing when it did not come up running and could not be stopped.
constexpr int kArrayMade = 0;
constexpr int kArrayNotMade = 1;
constexpr int kArrayLeftStanding = 2;

bool Made(int outcome) { return outcome == kArrayMade || outcome == kArrayLeftStanding; }

// Stops an array that did not come up running, as its maker. Whether it is gone.
bool RemoveBrokenArray(const char* mdPath) {
  Owned<RAIDInfo> info;
  const int read = ReadArray(mdPath, info);
  if (read != 1 || !info) {
    LOG(LOG_ERR, "Get RAID [%s] info result is [%d], fail to get RAID info. (0x%X)", mdPath, read, OLIBCErrGet());
    return read == 0;
  }
  if (RAIDRemove(info.get()) < 0) {
    LOG(LOG_ERR, "Fail to remove RAID [%s]. (0x%X)", mdPath, OLIBCErrGet());
    return false;
  }
  return true;
}

// Makes the array of one node under that md path: kArrayMade, kArrayNotMade or kArrayLeftStanding.
int MakeArray(const SpaceCreateInput& input, const char* mdPath, const SpacePartitionList& node) {
  Owned<OLIBCSzList> members = MembersOf(node);
  if (!members) return kArrayNotMade;
  const auto level = ArrayLevel(input, members->count);
  if (!level) return kArrayNotMade;
  if (input.raidLevel == RAID_LEVEL_RAIDQ4) {
    members = WorstFirst(*members);
    if (!members) return kArrayNotMade;
  }
  const int count = members->count;
  LOG(LOG_WARNING, "[Info] Create RAID: %s, RAID level: %d, device items: %d, spare disk: %d, device type: %d", mdPath,
      *level, count, kNoSpares, input.devType);
  const RAIDCreateArgs args{mdPath, nullptr,       *level,        kNoSpares,
                            count,  kWholeMembers, members.get(), static_cast<int32_t>(input.blWaitSync)};
  if (RAIDCreate(&args) < 0) {
    LOG(LOG_ERR, "Failed to Create RAID: %s, RAID level: %d, device items: %d, spare disk: %d", mdPath, *level, count,
        kNoSpares);
    return kArrayNotMade;
  }
  const int active = OLIBRaidCheckActive(mdPath);
  if (active == 1) return kArrayMade;
  LOG(LOG_ERR, "Check RAID state failed [%d], stop it. " ERRSLOT_FMT, active, ERRSLOT);
  return RemoveBrokenArray(mdPath) ? kArrayNotMade : kArrayLeftStanding;
}

// Removes the arrays that this call made, after a failed creation. An array under any other path of the list may
// have come from another creation or an assembly since the paths were checked.
void RemoveArrays(const std::vector<std::string>& made) {
  LOG(LOG_ERR, "Error occur, remove all abnormal RAID");
  for (const std::string& mdPath : made) {
    Owned<RAIDInfo> info;
    const int read = ReadArray(mdPath.c_str(), info);
    if (read != 1 || !info) continue;
    if (RAIDRemove(info.get()) < 0) LOG(LOG_ERR, "Fail to remove RAID [%s]", mdPath.c_str());
  }
}

// Makes every array: in children of their own when the model groups its arrays, else in order until one fails. The
// md paths of the arrays made go into made.
bool MakeAll(const SpaceCreateInput& input, const std::vector<std::string>& mdPaths,
             const std::vector<const SpacePartitionList*>& nodes, std::vector<std::string>& made) {
  const auto make = [&](int index) {
    const auto at = static_cast<std::size_t>(index);
    return MakeArray(input, mdPaths[at].c_str(), *nodes[at]);
  };
  const int count = static_cast<int>(nodes.size());
  if (!OLIBCSupportRAIDGroup()) {
    for (int index = 0; index < count; ++index) {
      const int outcome = make(index);
      if (Made(outcome)) made.push_back(mdPaths[static_cast<std::size_t>(index)]);
      if (outcome != kArrayMade) return false;
    }
    return true;
  }
  const util::ForkedChildren forked = util::ForkAll(count, make, "Failed to fork create RAID processes.");
  bool succeeded = !forked.forkFailed;
  for (std::size_t index = 0; index < forked.children.size(); ++index) {
    const util::ForkedChild& child = forked.children[index];
    // A child that did not exit cannot tell whether it made its array: what stands there is left alone.
    if (Made(child.exitCode)) made.push_back(mdPaths[index]);
    if (child.succeeded) continue;
    LOG(LOG_ERR, "Create RAID parallel job error.");
    succeeded = false;
  }
  return succeeded;
}

}  // namespace

std::optional<uint32_t> ArrayLevel(const SpaceCreateInput& input, int diskCount) {
  if (input.devType != SPACE_DEVICE_JVX) return input.raidLevel;
  switch (input.redundancy) {
    case 0:
    case kHybridSingleParity:
      return diskCount < kHybridParityDisks ? RAID_LEVEL_RAID1 : RAID_LEVEL_RAID5;
    case kHybridDoubleParity:
      return RAID_LEVEL_RAID6;
    default:
      LOG(LOG_ERR, "redundant disk count (%d) should be 0, 1 or 2", static_cast<int>(input.redundancy));
      return std::nullopt;
  }
}

int CreateArrays(const SpaceCreateInput& input, const OLIBCSzList& mdPaths, const SpacePartitionList& plan) {
  if (mdPaths.count < 1) return FAIL_WITH(OLIBC_ERR_BAD_PARAMETER, "Bad parameters");
  const std::vector<std::string> listed = ItemsOf(&mdPaths);
  std::vector<const SpacePartitionList*> nodes;
  for (const auto& node : Each(&plan)) nodes.push_back(&node);
  if (nodes.size() > listed.size()) {
    return FAIL_WITH(OLIBC_ERR_BAD_PARAMETER, "Number of partition list are bigger than RAID path");
  }
  // An array found under a listed path belongs to someone else: nothing is made over it.
  for (const std::string& mdPath : listed) {
    if (MdPathTaken(mdPath)) return -1;
  }
  std::vector<std::string> made;
  if (MakeAll(input, listed, nodes, made)) return 0;
  RemoveArrays(made);
  return -1;
}

bool MdPathTaken(const std::string& mdPath) {
  Owned<RAIDInfo> info;
  const int read = ReadArray(mdPath.c_str(), info);
  if (read == 0) return false;
  if (read > 0) {
    REPORT_WITH(OLIBC_ERR_PRESENT, "RAID path %s is in use", mdPath.c_str());
  } else {
    LOG(LOG_ERR, "Failed to get RAID info '%s' " ERRSLOT_FMT, mdPath.c_str(), ERRSLOT);
  }
  return true;
}

}  // namespace orva::space
